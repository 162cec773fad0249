#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "sim/channel.h"
#include "sim/sim_options.h"
#include "sim/sim_terminal.h"

namespace dc::sim {

// The next serial number: the trailing digits counted up, keeping their width ("M30DC0099" gives
// "M30DC0100"); a number without trailing digits gets "1" appended.
QString NextSerialNumber(const QString& serial);

// Terminals being plugged in and pulled, as on a production line: each plays the terminal on a
// pseudo-terminal of its own, reached through a link NAME ("dtu-1", "dtu-2", ...) in a folder,
// with a fresh serial number. Pulling one removes its link and closes its port, so the tool's
// open port hangs up; a terminal that vanishes (--vanish-on) is pulled alike, and the others go
// on. The rack removes the links it made when it ends.
class SimRack : public QObject {
    Q_OBJECT
  public:
    SimRack(const SimOptions& options, QByteArray record, QObject* parent = nullptr);
    ~SimRack() override;

    // Plugs in a new terminal; prints "plugged NAME PATH SN". False with *error when no port could
    // be made.
    bool Plug(QString* error);
    // Pulls the terminal NAME; prints "pulled NAME". False when there is none of that name.
    bool Pull(const QString& name);
    // A terminal that vanished is pulled; prints "vanished NAME".
    void Vanish(const QString& name);
    // One line of standard input: "plug" or "pull NAME"; anything else is reported on stderr.
    void Command(const QString& line);

  private:
    struct Slot {
        QString name;
        QString link;
        std::unique_ptr<PtyChannel> channel;
        std::unique_ptr<SimTerminal> terminal;
    };
    SimOptions options_;
    QByteArray record_;
    std::vector<Slot> slots_;
    int plugged_ = 0;
    QString nextSerial_;
};

}  // namespace dc::sim
