#include "link/serial_link.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "link/port_list.h"
#include "link/port_lock.h"

namespace dc {

namespace {

// Whether this process has the group, as its own group or a supplementary one.
bool InGroup(gid_t gid) {
    if (::getegid() == gid) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// A wait of `ms`, cut to limitMs when that is smaller and not negative.
QDeadlineTimer LimitedDeadline(qint64 ms, qint64 limitMs) {
    return QDeadlineTimer(limitMs >= 0 ? std::min(ms, limitMs) : ms);
}

// How long a drain sleeps at most before it looks at the output queue again.
constexpr qint64 kDrainLookMs = 20;

}  // namespace

SerialLink::SerialLink(QObject* parent) : QObject(parent) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wakeError_ = wakeFd_ < 0 ? errno : 0;
    port_.setReadBufferSize(kInputQueueSize);
    // The system's error number must be taken before anything else can change it.
    connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        const int systemError = errno;
        OnError(error, systemError);
    });
}

SerialLink::~SerialLink() {
    Close();
    disconnect(&port_, nullptr, this, nullptr);
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

bool SerialLink::Apply(bool accepted, int* code) const {
    if (!accepted) {
        *code = lastSystemError_ != 0 ? lastSystemError_ : static_cast<int>(port_.error());
    }
    return accepted;
}

SerialLink::OpenOutcome SerialLink::Open(const QString& portName, const LineSettings& line) {
    if (port_.isOpen()) {
        return {OpenStatus::AlreadyOpen, 0};
    }
    ++generation_;
    lost_ = false;
    // The path itself, so that a relative path with a slash is not looked up under /dev.
    const QString location = PortLocation(portName);
    if (wakeFd_ < 0) {
        // Without its wake-up a wait could not be ended early: the port is not used at all.
        OpenOutcome outcome(OpenStatus::OpenFailed, wakeError_, OpenFailure::Other,
                            QStringLiteral("no descriptor left for the port's wake-up: %1")
                                .arg(QString::fromLocal8Bit(std::strerror(wakeError_))));
        outcome.location = location;
        return outcome;
    }
    // The port's lock comes first, whatever name leads to the device: a second program never
    // shares the line.
    PortLock::Attempt lock = PortLock::Take(location);
    if (lock.status == PortLock::Status::InUse || lock.status == PortLock::Status::Refused) {
        OpenOutcome outcome =
            lock.status == PortLock::Status::InUse
                ? InUseBy(lock.holder)
                : OpenOutcome(OpenStatus::OpenFailed, 0, OpenFailure::LockRefused, lock.path);
        outcome.location = location;
        return outcome;
    }
    lock_ = std::move(lock.lock);
    port_.setPortName(location);
    // The port opens raw at settings every device takes; the chosen ones are applied after, so
    // that a refusal is told apart from a device that cannot be opened. A parity left alone is
    // therefore none.
    port_.setBaudRate(QSerialPort::Baud9600);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);

    errno = 0;
    lastSystemError_ = 0;
    if (!port_.open(QIODevice::ReadWrite)) {
        const int systemError = lastSystemError_;
        int code = 0;
        Apply(false, &code);
        lock_.Release();
        OpenOutcome outcome = ClassifyOpenFailure(location, port_.error(), systemError, port_.errorString());
        outcome.code = code;
        outcome.location = location;
        return outcome;
    }

    int code = 0;
    const auto step = [&](auto set) {
        errno = 0;
        lastSystemError_ = 0;
        return Apply(set(), &code);
    };
    const bool applied = step([&] { return port_.setBaudRate(line.baudRate); }) &&
                         step([&] { return port_.setDataBits(line.dataBits); }) &&
                         step([&] { return port_.setStopBits(line.stopBits); }) &&
                         (!line.parity || step([&] { return port_.setParity(*line.parity); }));
    if (!applied) {
        port_.close();
        lock_.Release();
        return {OpenStatus::SettingsRefused, code};
    }
    port_.clear(QSerialPort::AllDirections);
    lowLatency_ = RequestLowLatency(port_.handle());
    lineRate_ = line.baudRate;
    bitsPerByte_ = BitsPerByte(line);
    location_ = location;
    NotePortOpenHere(location_, true);
    OpenOutcome opened(OpenStatus::Opened, 0);
    opened.note = StaleLockText(lock);
    return opened;
}

void SerialLink::Close(qint64 limitMs, const std::atomic<bool>* stop) {
    if (!port_.isOpen()) {
        return;
    }
    if (!lost_) {
        // Write() has handed every byte to the system. Closing restores the line settings the
        // device had before; let the last bytes leave the wire at the settings they were written
        // with. Without flow control this takes the transmission time of what the system still
        // holds; a line that does not drain (output stopped, a far end that reads nothing) gets
        // that long and the margin, and what it holds then is dropped.
        int queued = 0;
        if (::ioctl(port_.handle(), TIOCOUTQ, &queued) != 0 || queued < 0) {
            queued = kOutputQueueSize;
        }
        Drain(LimitedDeadline(LineTimeMs(queued) + kWriteMarginMs, limitMs), stop);
    }
    port_.close();
    lost_ = false;
    lineRate_ = 0;
    lowLatency_ = LowLatency::Refused;
    NoteClosed();
}

void SerialLink::Drain(const QDeadlineTimer& deadline, const std::atomic<bool>* stop) {
    const int fd = port_.handle();
    int queued = 0;
    while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (deadline.hasExpired() || (stop != nullptr && stop->load())) {
            ::tcflush(fd, TCOFLUSH);
            return;
        }
        // A sleep, not a spin: the queue is looked at again after a part of its line time.
        const qint64 ms = std::min({LineTimeMs(queued), kDrainLookMs, deadline.remainingTime()});
        ::poll(nullptr, 0, static_cast<int>(std::max<qint64>(ms, 1)));
    }
    // The driver's queue is empty; the device's own buffer (a few bytes) leaves within its time.
    ::tcdrain(fd);
}

void SerialLink::TakeWakeUp() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
}

void SerialLink::NoteClosed() {
    if (!location_.isEmpty()) {
        NotePortOpenHere(location_, false);
        location_.clear();
    }
    lock_.Release();
}

qint64 SerialLink::LineTimeMs(qint64 bytes) const {
    return dc::LineTimeMs(bytes, lineRate_, bitsPerByte_);
}

void SerialLink::DiscardInput() {
    if (port_.isOpen()) {
        port_.clear(QSerialPort::Input);
    }
}

// On Unix the frame goes to the device directly, not through QSerialPort's write buffer: that
// buffer is handed to the system only from the event loop or from waitForBytesWritten(), and
// waitForBytesWritten() gives up at once, with the bytes still queued, whenever unread input is
// waiting while the port's read buffer is full (kInputQueueSize bytes that nobody asked for). A
// frame written then, the disconnect frame above all since the port closes right after, never
// reached the wire.
bool SerialLink::Write(const QByteArray& bytes, const std::atomic<bool>* stop, qint64 limitMs) {
    if (!port_.isOpen() || lost_) {
        return false;
    }
    if (bytes.isEmpty()) {
        return true;
    }
    const QDeadlineTimer deadline =
        LimitedDeadline(LineTimeMs(bytes.size() + kOutputQueueSize) + kWriteMarginMs, limitMs);
    const int fd = port_.handle();
    const char* next = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, next, static_cast<size_t>(left));
        if (n > 0) {
            next += n;
            left -= n;
            continue;
        }
        const int error = n < 0 ? errno : EAGAIN;
        if (error == EINTR) {
            continue;
        }
        if (error != EAGAIN && error != EWOULDBLOCK) {
            lastSystemError_ = error;
            if (DeviceGone(QSerialPort::WriteError, error)) {
                LoseDevice();
            }
            return false;
        }
        // The system's output queue is full: sleep until it takes more (the line drains it), the
        // time is up, or the writer is told to stop.
        if (deadline.hasExpired() || (stop != nullptr && stop->load())) {
            return false;
        }
        pollfd watched[2] = {{fd, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
        const int ready =
            ::poll(watched, 2, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1 << 30)));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready > 0 && (watched[1].revents & POLLIN) != 0) {
            // A cancel sets its flag before it wakes the line, so the flag is looked at after.
            TakeWakeUp();
        }
    }
    return true;
}

std::uint16_t SerialLink::RxBytesAvailable() {
    if (!port_.isOpen() || lost_) {
        return 0;
    }
    qint64 waiting = port_.bytesAvailable();
    int queued = 0;
    if (::ioctl(port_.handle(), FIONREAD, &queued) == 0 && queued > 0) {
        waiting += queued;
    }
    return static_cast<std::uint16_t>(std::min<qint64>(waiting, kInputQueueSize));
}

std::uint16_t SerialLink::ReadSerial(std::uint8_t* destination, std::uint16_t n) {
    if (!port_.isOpen() || lost_ || destination == nullptr || n == 0) {
        return 0;
    }
    // What the port took in from its thread's event loop comes first, in the order it arrived.
    qint64 got = 0;
    if (port_.bytesAvailable() > 0) {
        got = std::max<qint64>(port_.read(reinterpret_cast<char*>(destination), n), 0);
    }
    while (got < n) {
        const ssize_t r = ::read(port_.handle(), destination + got, static_cast<size_t>(n - got));
        if (r > 0) {
            got += r;
            continue;
        }
        const int error = r < 0 ? errno : 0;
        if (error == EINTR) {
            continue;
        }
        // Nothing more waiting; an end of file or another error may mean the device has gone.
        if (error != EAGAIN && error != EWOULDBLOCK && DeviceGone(QSerialPort::ReadError, error)) {
            lastSystemError_ = error;
            LoseDevice();
        }
        break;
    }
    return static_cast<std::uint16_t>(got);
}

void SerialLink::WaitForBytes(int timeoutMs) {
    if (timeoutMs <= 0 || RxBytesAvailable() > 0) {
        return;
    }
    const bool open = port_.isOpen() && !lost_;
    pollfd watched[2] = {{wakeFd_, POLLIN, 0}, {open ? port_.handle() : -1, POLLIN, 0}};
    const int ready = ::poll(watched, open ? 2 : 1, timeoutMs);
    if (ready <= 0) {
        return;  // the time is up (or a signal came; the caller looks again)
    }
    if ((watched[0].revents & POLLIN) != 0) {
        TakeWakeUp();
    }
    // A device that is gone keeps its descriptor readable or hung up for good: stop using it.
    if (open && (watched[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && RxBytesAvailable() == 0 &&
        DeviceGone(QSerialPort::ResourceError, 0)) {
        LoseDevice();
    }
}

void SerialLink::InterruptWait() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void SerialLink::LoseDevice() {
    lost_ = true;
    FinishLoss(generation_);
}

void SerialLink::OnError(QSerialPort::SerialPortError error, int systemError) {
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) {
        return;
    }
    lastSystemError_ = systemError;
    if (!port_.isOpen() || lost_) {
        return;
    }
    const bool ioFailure = error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                           error == QSerialPort::WriteError;
    if (ioFailure && DeviceGone(error, systemError)) {
        // A device that is gone keeps the port readable forever; stop using it. The port is
        // closed from the event loop, outside the port's own notification.
        lost_ = true;
        QMetaObject::invokeMethod(
            this, [this, generation = generation_] { FinishLoss(generation); }, Qt::QueuedConnection);
    }
}

bool SerialLink::DeviceGone(QSerialPort::SerialPortError error, int systemError) const {
    Q_UNUSED(error);
    if (systemError == EIO || systemError == ENXIO || systemError == ENODEV) {
        return true;
    }
    // Otherwise (a queue full for the moment shows as EAGAIN, a hung-up line reads as end of
    // file) ask the device itself whether its line has gone.
    pollfd p{port_.handle(), POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) {
        return false;
    }
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void SerialLink::FinishLoss(quint64 generation) {
    if (generation != generation_ || !port_.isOpen() || !lost_) {
        return;
    }
    port_.close();
    lost_ = false;
    lineRate_ = 0;
    NoteClosed();
    emit portLost();
}

SerialLink::OpenOutcome SerialLink::InUseBy(const PortHolder& holder) {
    OpenOutcome outcome(OpenStatus::OpenFailed, 0, OpenFailure::InUse);
    outcome.holderPid = holder.pid;
    outcome.holderProgram = holder.program;
    if (holder.pid == 0) {
        outcome.detail = QCoreApplication::applicationName();
    } else if (holder.pid < 0) {
        outcome.detail = holder.program;
    } else if (!holder.program.isEmpty()) {
        outcome.detail = QStringLiteral("PID %1, %2").arg(holder.pid).arg(holder.program);
    } else {
        outcome.detail = QStringLiteral("PID %1").arg(holder.pid);
    }
    return outcome;
}

SerialLink::OpenOutcome SerialLink::ClassifyOpenFailure(const QString& location,
                                                        QSerialPort::SerialPortError error, int systemError,
                                                        const QString& errorText) {
    OpenOutcome outcome;
    outcome.status = OpenStatus::OpenFailed;
    outcome.reason = OpenFailure::Other;
    outcome.detail = errorText;
    struct stat device {};
    const bool exists = ::stat(QFile::encodeName(location).constData(), &device) == 0;
    // A name that leads nowhere, or to a folder ("/dev/" for an empty name), is no device.
    if ((!exists && (errno == ENOENT || errno == ENOTDIR)) || (exists && S_ISDIR(device.st_mode))) {
        outcome.reason = OpenFailure::NoSuchDevice;
        outcome.detail.clear();
        return outcome;
    }
    // A holder found by its lock file is told first: Qt reports the port's own lock as a
    // permission error, with whatever error number the lock attempt left.
    if (const std::optional<PortHolder> holder = FindPortHolder(location)) {
        return InUseBy(*holder);
    }
    if (error == QSerialPort::DeviceNotFoundError || systemError == ENOENT || systemError == ENODEV ||
        systemError == ENXIO) {
        outcome.reason = OpenFailure::NoSuchDevice;
        outcome.detail.clear();
        return outcome;
    }
    if (systemError == EBUSY) {
        outcome.reason = OpenFailure::InUse;
        outcome.detail.clear();
        return outcome;
    }
    if (systemError == EACCES || systemError == EPERM || error == QSerialPort::PermissionError) {
        outcome.detail.clear();
        // Qt takes the port's lock file before it opens the device, and removes its own lock again
        // when the device refuses. A lock file still there, with no live holder (told above), is
        // one it could not replace: the lock refused, not the device.
        const QString lock = PortLockFile(location);
        if (lock.isEmpty() || QFileInfo::exists(lock)) {
            outcome.reason = OpenFailure::LockRefused;
            outcome.detail = lock;
            return outcome;
        }
        // Root passes every mode and group: what refuses it is a security policy.
        if (::geteuid() == 0) {
            outcome.reason = OpenFailure::DeniedToRoot;
            return outcome;
        }
        outcome.reason = OpenFailure::PermissionDenied;
        // The group is named only when joining it would help: the process is not in it yet.
        if (exists && !InGroup(device.st_gid)) {
            const group* owner = ::getgrgid(device.st_gid);
            outcome.detail =
                owner != nullptr ? QString::fromLocal8Bit(owner->gr_name) : QString::number(device.st_gid);
        }
        return outcome;
    }
    return outcome;
}

QString SerialLink::OpenFailureText(const OpenOutcome& outcome) {
    switch (outcome.reason) {
        case OpenFailure::None:
            return {};
        case OpenFailure::NoSuchDevice:
            return QStringLiteral("No such device.");
        case OpenFailure::PermissionDenied:
            if (outcome.detail.isEmpty()) {
                return QStringLiteral("Permission denied.");
            }
            return QStringLiteral(
                       "Permission denied: the user is not in the port's group %1. Fix: sudo usermod "
                       "-aG %1 $USER, then log in again.")
                .arg(outcome.detail);
        case OpenFailure::DeniedToRoot:
            return QStringLiteral(
                "Permission denied although running as root: a security policy (AppArmor, SELinux) or "
                "the container's device rules refuse the device. Fix: allow the device there.");
        case OpenFailure::LockRefused:
            if (outcome.detail.isEmpty()) {
                return QStringLiteral(
                    "The port's lock file cannot be made: no lock folder (/var/lock, /run/lock, /tmp) is "
                    "writable. Fix: sudo chmod 1777 /run/lock.");
            }
            return QStringLiteral(
                       "The port's lock file %1 is left by a program that has ended, and this user cannot "
                       "replace it. Fix: sudo rm %1")
                .arg(outcome.detail);
        case OpenFailure::InUse:
            if (outcome.holderPid > 0) {
                return QStringLiteral("The port is in use by PID %1%2.")
                    .arg(outcome.holderPid)
                    .arg(outcome.holderProgram.isEmpty()
                             ? QString()
                             : QStringLiteral(" (%1)").arg(outcome.holderProgram));
            }
            if (outcome.holderPid == 0) {
                return QStringLiteral("The port is in use by this program.");
            }
            return QStringLiteral(
                "The port is in use by another program. A modem manager service (such as ModemManager) "
                "may hold USB modems.");
        case OpenFailure::Other:
            return outcome.detail;
    }
    return {};
}

}  // namespace dc
