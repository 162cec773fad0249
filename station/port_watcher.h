#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace dc::station {

// Watches for serial ports appearing and going: the USB serial adapters of the system's port list
// (a port built into the machine is never plugged in) and every path a glob matches
// (/dev/serial/by-id/*, links to simulator ports). A device reached under two names (a by-id link
// and its ttyUSB node) counts once, under the name first seen. Polls a few times a second.
class PortWatcher : public QObject {
    Q_OBJECT

  public:
    static constexpr int kPollMs = 250;

    PortWatcher(QStringList globs, bool systemPorts, QObject* parent = nullptr);

    // Starts polling; ports present now are reported as appearing at the first poll.
    void Start();
    void Stop();
    // One poll now: emits appeared and gone for what changed since the last.
    void Poll();

    // The absolute paths a glob names now; a bare name (ttyUSB*) is looked up in /dev.
    static QStringList Expand(const QString& glob);

  signals:
    void appeared(const QString& port);
    void gone(const QString& port);

  private:
    QStringList globs_;
    bool systemPorts_;
    QHash<QString, QString> present_;  // port name -> the device it led to when it appeared
    QTimer timer_;
};

}  // namespace dc::station
