#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <memory>

#include "link/pseudo_terminal.h"

namespace dc::sim {

// The terminal's end of the line: bytes in, bytes out. Event driven.
class Channel : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // The device the tool opens.
    virtual QString Path() const = 0;
    // Queues bytes for the line; never blocks.
    virtual void Write(const QByteArray& bytes) = 0;

  signals:
    void received(const QByteArray& bytes);
};

// A pseudo-terminal: the simulator holds the master; the tool opens the slave (path()).
// The simulator keeps a slave descriptor of its own open in raw mode, so the master never
// sees a hang-up while the tool closes and reopens the port.
class PtyChannel final : public Channel {
    Q_OBJECT
  public:
    explicit PtyChannel(QObject* parent = nullptr);
    ~PtyChannel() override;

    bool Open(QString* error);
    QString Path() const override { return pty_.Path(); }
    void Write(const QByteArray& bytes) override;

  private:
    void ReadReady();
    void Flush();

    PseudoTerminal pty_;
    int master_ = -1;     // pty_'s master
    QByteArray pending_;  // bytes the master could not take yet
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    QTimer retryRead_;
};

// A real serial device, 8 data bits, no parity, one stop bit.
class SerialChannel final : public Channel {
    Q_OBJECT
  public:
    explicit SerialChannel(QObject* parent = nullptr);

    bool Open(const QString& device, int baud, QString* error);
    QString Path() const override { return path_; }
    void Write(const QByteArray& bytes) override { port_.write(bytes); }

  private:
    QSerialPort port_;
    QString path_;
};

}  // namespace dc::sim
