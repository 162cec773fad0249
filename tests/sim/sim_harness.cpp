/*
 * Test harness for the simulator. SimRack starts a simulator process and talks to it through its
 * standard input and output. PtyPeer opens a pseudo-terminal end in raw mode and exchanges bytes
 * with it. PtyPeer keeps incoming bytes in `held_`, which Drain fills from the descriptor whenever
 * the read notifier fires or a method calls it. Read, ReadSerial and RxBytesAvailable then hand
 * out bytes from that buffer. Waiting runs a local event loop until a notifier signal arrives or a
 * deadline passes.
 */
#include "tests/sim/sim_harness.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cerrno>

namespace dc::test {

namespace {

// Runs the event loop until `signal` of `sender` fires or timeoutMs passes.
template <typename Sender, typename Signal>
bool WaitForSignal(Sender* sender, Signal signal, int timeoutMs) {
    // A nested event loop lets queued signals, including the notifier's, be delivered while the
    // caller waits.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool fired = false;
    QObject::connect(sender, signal, &loop, [&] {
        fired = true;
        loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A negative timeout is clamped to 0, so an expired deadline still spins the loop once before
    // giving up.
    deadline.start(std::max(timeoutMs, 0));
    loop.exec();
    return fired;
}

}  // namespace

// The simulator process is started with the link directory, the count and the first serial,
// followed by any extra arguments.
SimRack::SimRack(const QString& linkDir, int count, const QString& firstSerial, const QStringList& more)
    : sim_(QStringList{"--link-dir", linkDir, "--count", QString::number(count), "--sn", firstSerial} + more),
      dir_(linkDir) {
    // The trailing space makes `plugged dtu-1 ` fail to match `plugged dtu-10 `, so only the last
    // terminal's line ends the wait.
    if (!WaitForLine(QStringLiteral("plugged dtu-%1 ").arg(count))) {
        ADD_FAILURE() << "the rack did not plug its terminals in: " << sim_.Error().toStdString()
                      << sim_.Stdout().toStdString();
    }
}

void SimRack::Command(const QString& line) {
    sim_.Write((line + u'\n').toUtf8());
}

// True only if the standard output collected within 30 seconds contains the text.
bool SimRack::WaitForLine(const QString& text) {
    return sim_.WaitForStdout(text, 30000).contains(text);
}

PtyPeer::PtyPeer(const QString& device) {
    SetUp(::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

std::unique_ptr<PtyPeer> PtyPeer::OpenMaster(QString* slavePath) {
    std::unique_ptr<PtyPeer> peer(new PtyPeer());
    // If opening fails, the peer is still returned, but `slavePath` is left untouched.
    if (peer->pty_.Open({.nonBlocking = true, .holdSlave = true})) {
        *slavePath = peer->pty_.Path();
        peer->SetUp(peer->pty_.Master());
    }
    return peer;
}

void PtyPeer::SetUp(int fd) {
    fd_ = fd;
    if (fd_ < 0) {
        return;
    }
    termios t{};
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    // Sets 8 data bits with no parity and one stop bit. CLOCAL ignores modem control lines, and
    // CREAD enables reception.
    t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | CSTOPB)) | CS8 | CLOCAL | CREAD;
    // If the settings cannot be applied, the descriptor is closed and no notifiers are created.
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
        CloseFd();
        return;
    }
    // The read notifier stays enabled, so incoming bytes are drained into `held_` as the event
    // loop runs.
    readable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(readable_.get(), &QSocketNotifier::activated, [this] { Drain(); });
    writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    // A write notifier fires as long as there is room to write, so it stays off until Send has to
    // wait.
    writable_->setEnabled(false);
}

PtyPeer::~PtyPeer() {
    readable_.reset();
    writable_.reset();
    CloseFd();
}

void PtyPeer::CloseFd() {
    // A master opened through `pty_` is closed by `pty_`, which also releases the slave it holds.
    // Any other descriptor is closed directly.
    if (fd_ >= 0 && fd_ == pty_.Master()) {
        pty_.Close();  // with the slave it holds
    } else if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
}

void PtyPeer::Drain() {
    char buffer[4096];
    ssize_t n = 0;
    // The loop reads until `read` returns 0 or an error, such as EAGAIN on this non-blocking
    // descriptor, so one call takes everything waiting.
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
        held_.append(buffer, n);
    }
}

bool PtyPeer::WaitForNotifier(QSocketNotifier* notifier, int timeoutMs) {
    notifier->setEnabled(true);
    const bool fired = WaitForSignal(notifier, &QSocketNotifier::activated, timeoutMs);
    if (notifier == writable_.get()) {
        notifier->setEnabled(false);
    }
    return fired;
}

void PtyPeer::Send(const QByteArray& bytes) {
    qsizetype done = 0;
    QDeadlineTimer deadline(5000);
    while (done < bytes.size() && !deadline.hasExpired()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            WaitForNotifier(writable_.get(), static_cast<int>(deadline.remainingTime()));
        } else if (!(n < 0 && errno == EINTR)) {
            return;
        }
    }
}

QByteArray PtyPeer::Read(int n, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    Drain();
    // Read returns fewer than `n` bytes, possibly none, if the deadline passes first.
    while (held_.size() < n && !deadline.hasExpired()) {
        WaitForNotifier(readable_.get(), static_cast<int>(deadline.remainingTime()));
    }
    const QByteArray out = held_.left(n);
    held_.remove(0, out.size());
    return out;
}

std::uint16_t PtyPeer::RxBytesAvailable() {
    Drain();
    // The count is capped at 0xFFFF so that it fits the 16-bit return type.
    return static_cast<std::uint16_t>(std::min<qsizetype>(held_.size(), 0xFFFF));
}

std::uint16_t PtyPeer::ReadSerial(std::uint8_t* destination, std::uint16_t n) {
    // ReadSerial copies only what is already held and does not drain, so callers call
    // RxBytesAvailable or WaitForBytes first.
    const auto count = static_cast<std::uint16_t>(std::min<qsizetype>(n, held_.size()));
    std::copy_n(held_.constData(), count, reinterpret_cast<char*>(destination));
    held_.remove(0, count);
    return count;
}

void PtyPeer::WaitForBytes(int timeoutMs) {
    Drain();
    if (held_.isEmpty()) {
        WaitForNotifier(readable_.get(), timeoutMs);
    }
}

}  // namespace dc::test
