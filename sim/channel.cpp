#include "sim/channel.h"

#include <unistd.h>

#include <cerrno>

namespace dc::sim {

PtyChannel::PtyChannel(QObject* parent) : Channel(parent) {
    retryRead_.setSingleShot(true);
    connect(&retryRead_, &QTimer::timeout, this, [this] { readNotifier_->setEnabled(true); });
}

PtyChannel::~PtyChannel() {
    readNotifier_.reset();
    writeNotifier_.reset();
}

bool PtyChannel::Open(QString* error) {
    if (!pty_.Open({.nonBlocking = true, .holdSlave = true}, error)) {
        return false;
    }
    master_ = pty_.Master();
    readNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, &PtyChannel::ReadReady);
    writeNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &PtyChannel::Flush);
    return true;
}

void PtyChannel::ReadReady() {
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

void PtyChannel::Write(const QByteArray& bytes) {
    pending_.append(bytes);
    if (!writeNotifier_->isEnabled()) {
        Flush();
    }
}

void PtyChannel::Flush() {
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

bool SerialChannel::Open(const QString& device, int baud, QString* error) {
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
