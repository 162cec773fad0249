#include "sim/channel.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dc::sim {

PtyChannel::PtyChannel(QObject* parent) : Channel(parent) {
    retryRead_.setSingleShot(true);
    connect(&retryRead_, &QTimer::timeout, this, [this] { readNotifier_->setEnabled(true); });
}

PtyChannel::~PtyChannel() {
    readNotifier_.reset();
    writeNotifier_.reset();
    if (slave_ >= 0) {
        ::close(slave_);
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

bool PtyChannel::open(QString* error) {
    auto fail = [&](const char* what) {
        *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                              QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        return fail("posix_openpt");
    }
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return fail("grantpt/unlockpt");
    }
    const char* name = ::ptsname(master_);
    if (name == nullptr) {
        return fail("ptsname");
    }
    path_ = QString::fromLocal8Bit(name);
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        return fail("open slave");
    }
    termios t{};
    if (::tcgetattr(slave_, &t) != 0) {
        return fail("tcgetattr");
    }
    ::cfmakeraw(&t);
    if (::tcsetattr(slave_, TCSANOW, &t) != 0) {
        return fail("tcsetattr");
    }
    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail("fcntl");
    }
    readNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &PtyChannel::readReady);
    writeNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &PtyChannel::flush);
    return true;
}

void PtyChannel::readReady() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            emit received(QByteArray(buffer, n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        // End of file or a hang-up: cannot happen while our own slave descriptor is open, but if
        // it does, look again a little later instead of spinning on the notifier.
        readNotifier_->setEnabled(false);
        retryRead_.start(50);
        return;
    }
}

void PtyChannel::write(const QByteArray& bytes) {
    pending_.append(bytes);
    if (!writeNotifier_->isEnabled()) {
        flush();
    }
}

void PtyChannel::flush() {
    qsizetype done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::write(master_, pending_.constData() + done, pending_.size() - done);
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;  // the tool's side is full: go on when the master takes bytes again
        } else {
            done = pending_.size();  // the line is gone; what was queued is lost, as on a wire
        }
    }
    pending_.remove(0, done);
    writeNotifier_->setEnabled(!pending_.isEmpty());
}

SerialChannel::SerialChannel(QObject* parent) : Channel(parent) {
    connect(&port_, &QSerialPort::readyRead, this, [this] { emit received(port_.readAll()); });
}

bool SerialChannel::open(const QString& device, int baud, QString* error) {
    path_ = device;
    port_.setPortName(device);
    if (!port_.open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("%1: %2").arg(device, port_.errorString());
        return false;
    }
    if (!port_.setBaudRate(baud) || !port_.setDataBits(QSerialPort::Data8) ||
        !port_.setParity(QSerialPort::NoParity) || !port_.setStopBits(QSerialPort::OneStop) ||
        !port_.setFlowControl(QSerialPort::NoFlowControl)) {
        *error = QStringLiteral("%1: %2").arg(device, port_.errorString());
        port_.close();
        return false;
    }
    return true;
}

}  // namespace dc::sim
