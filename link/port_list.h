#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace dc {

// One serial port of the system, as the port lists show it.
struct PortDescription {
    QString name;          // what the open takes: "ttyUSB0", "ttyS0"
    QString location;      // the device path: "/dev/ttyUSB0"
    QString description;   // "USB-Serial Controller", empty when the system tells none
    QString manufacturer;  // "Prolific Technology Inc.", may be empty
    QString serialNumber;  // the adapter's serial number, may be empty
    QString usbId;         // "vvvv:pppp" in lower-case hex for USB adapters, empty otherwise
    bool inUse = false;    // another program (or this one) holds the port now

    bool operator==(const PortDescription&) const = default;
};

// The serial ports present now, in the system's order, each with what the system knows about it.
// Nothing is opened: opening a port can switch its modem lines and reset the device behind it.
std::vector<PortDescription> ListSerialPorts();

// The device path a port name opens: "ttyUSB0" -> "/dev/ttyUSB0"; a name with a slash is a path:
// "/dev/pts/3" and "./ttyX" stay as they are, a relative "a/tty" is "./a/tty" (in the working
// folder, never under /dev).
QString PortLocation(const QString& name);

// What tells two port names apart: the device they open. Names that reach the same device (a
// link such as /dev/serial/by-id/usb-..., its target /dev/ttyUSB0, the bare name ttyUSB0) give
// the same identity, two devices two identities, whatever their names. A name that opens nothing
// (yet) stands for its own path, links resolved as far as they go.
QString PortIdentity(const QString& name);

// Who holds a port, as far as can be told without opening it.
struct PortHolder {
    qint64 pid = 0;   // 0 when this process holds it, -1 when its lock does not tell (yet)
    QString program;  // the holder's program name when its lock file names it, else empty
};

// The holder of the port at `location`: this process when it has the port open (see
// NotePortOpenHere), else the holder of the port's lock (PortLock, by device), else a live
// process named by a lock file of the port's name or of its device's name (LCK..name) in the
// system's lock folders, as Qt's serial ports, minicom and other terminal programs leave them. A
// lock file of a process that is gone does not count.
std::optional<PortHolder> FindPortHolder(const QString& location);
// The live holder named by a lock file of that very name (LCK..name), links not followed.
std::optional<PortHolder> NamedLockHolder(const QString& location);

// The lock files present for the port at `location`, live holder or not.
QStringList PortLockFiles(const QString& location);
// The lock file Qt's serial port takes for the port at `location` before it opens the device: in
// the first lock folder that is readable and holds that file already or is writable. Empty when
// no folder will do.
QString PortLockFile(const QString& location);

// This process opened or closed the port at `location` (kept by the serial link).
void NotePortOpenHere(const QString& location, bool open);

// One line of text for a port: "ttyUSB0 — USB-Serial Controller, Prolific, 067b:2303, SN 1234".
// `inUseMark` is appended when the port is in use.
QString PortDetailsText(const PortDescription& port, const QString& inUseMark);

}  // namespace dc
