#pragma once

#include <QString>
#include <optional>

#include "link/port_list.h"

namespace dc {

// The lock that keeps one port to one program at a time: the window, dualcom and the station all
// take it before they open a port. It belongs to the device, not to its name: the device number
// (st_rdev) of what the name leads to, links followed, so /dev/serial/by-id/usb-..., a link of
// one's own and /dev/ttyUSB0 are one port. The lock is a file in the lock folder
// (/run/lock/LCK.dev.188.0 for the device 188:0) holding the holder's process ID and program
// name; the system keeps it held (an open file description lock) only while the holder lives, so
// a file left by a program that was killed is taken over, and the taker is told whose it was.
// Besides, a live lock file of the device's own name (LCK..ttyUSB0, as minicom and Qt's serial
// ports leave them) makes the port in use as well.
class PortLock {
  public:
    enum class Status {
        Taken,     // the port is this lock's until Release()
        NoDevice,  // the name leads nowhere: nothing to lock (the open will say why)
        InUse,     // another holder has the port: holder
        Refused,   // the lock file cannot be made or replaced: path (empty: no lock folder will do)
    };
    struct Attempt;

    PortLock() = default;
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;
    PortLock(PortLock&& other) noexcept;
    PortLock& operator=(PortLock&& other) noexcept;
    ~PortLock() { Release(); }

    // Tries once, without waiting, to take the lock of the port at `location` (a device path).
    static Attempt Take(const QString& location);
    // The live holder of the port's lock, as far as can be told without taking it.
    static std::optional<PortHolder> Holder(const QString& location);
    // The lock file of the port at `location`; empty when the name leads nowhere or no lock folder
    // will do.
    static QString FileOf(const QString& location);

    bool Held() const { return fd_ >= 0; }
    const QString& Path() const { return path_; }
    // Removes the lock file and lets the port go. Nothing happens when not held.
    void Release();

    // For a program that must end while ports are still held by threads that do not finish: removes
    // the lock files of every lock this process holds (and the serial port's own lock file of each
    // such port that names this process). The locks themselves end with the process.
    static void RemoveFilesOfThisProcess();

  private:
    void Register();

    int fd_ = -1;
    QString path_;
    QString location_;
};

struct PortLock::Attempt {
    Status status = Status::Refused;
    PortLock lock;         // Taken: the lock, held
    PortHolder holder;     // InUse: who holds it (pid 0: this process)
    QString path;          // the lock file (Refused: the one in the way, empty without folder)
    qint64 stalePid = 0;   // Taken: the process whose left lock was taken over, 0 when none
    QString staleProgram;  // Taken: that process's program name, when its lock named one
};

// The line that tells a stale lock was taken over: "took over the port's lock
// /run/lock/LCK.dev.136.3 of PID 4711 (dualcom), which has ended"; empty when none was.
QString StaleLockText(const PortLock::Attempt& attempt);

}  // namespace dc
