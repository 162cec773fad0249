/*
 * Lists the system's serial ports and tells who holds each one without opening it. FindPortHolder
 * checks, in order, the locations this process has noted open, the device-number lock of PortLock,
 * and then LCK.. files named after the port or its resolved device. The noted-open set lives in
 * one never-destroyed, mutex-guarded object that every thread shares. PortLocation and
 * PortIdentity turn port names into the paths and device identities that these lookups and
 * comparisons use.
 */
#include "link/port_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSerialPortInfo>
#include <QSet>
#include <QStringList>
#include <cerrno>
#include <cstring>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "link/port_lock.h"

namespace dc {

namespace {

// The ports this process holds open. The command line opens its ports from several threads
// at once, so the set is only touched under its lock.
struct PortsOpenHere {
    QMutex lock;
    // Locations as given to NotePortOpenHere, compared as exact strings, so two names of one
    // device are separate entries.
    QSet<QString> locations;
};

// Never destroyed: a worker thread may still close its port while the program exits.
PortsOpenHere& OpenHere() {
    // A function-local static is initialized once even when several threads make the first call
    // together.
    static auto* ports = new PortsOpenHere;
    return *ports;
}

QString HexId(quint16 id) {
    // Four lower-case hex digits, zero-padded: 0x67B gives 067b.
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

// The folders where serial programs leave their lock files; Qt's serial port uses the first
// writable one of the same list.
const char* const kLockFolders[] = {"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
                                    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};

// "/dev/ttyUSB0" -> "LCK..ttyUSB0", "/dev/pts/3" -> "LCK..pts_3".
QString LockFileName(const QString& location) {
    QString name = location;
    if (name.startsWith(QLatin1String("/dev/"))) {
        name.remove(0, 5);
    }
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

bool ProcessAlive(qint64 pid) {
    if (pid <= 0) {
        return false;
    }
    // Signal 0 only probes: success, or EPERM (the process exists but belongs to another user),
    // means alive; any other failure means gone.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A lock file holds the owner's pid, as text (first line) or, in old programs, as a binary int.
std::optional<PortHolder> ReadLockFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // At most 256 bytes are read; a text pid is the first line and an optional program name the
    // second.
    const QByteArray content = file.read(256);
    const QList<QByteArray> lines = content.split('\n');
    bool ok = false;
    qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    // Only a file of exactly int size, with no readable text pid, is taken as a native-endian
    // binary pid.
    if (!ok && content.size() == int(sizeof(int))) {
        int binary = 0;
        std::memcpy(&binary, content.constData(), sizeof binary);
        pid = binary;
        ok = true;
    }
    if (!ok || !ProcessAlive(pid)) {
        return std::nullopt;
    }
    PortHolder holder;
    holder.pid = pid;
    holder.program = QString::fromUtf8(lines.value(1).trimmed());
    return holder;
}

}  // namespace

QString PortLocation(const QString& name) {
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./")) ||
        name.startsWith(QLatin1String("../"))) {
        return name;
    }
    // The serial port looks any other name up under /dev; this form it takes as it is.
    if (name.contains(QLatin1Char('/'))) {
        return QStringLiteral("./") + name;
    }
    return QStringLiteral("/dev/") + name;
}

QString PortIdentity(const QString& name) {
    const QString location = PortLocation(name);
    struct stat st {};
    // stat follows links, so a by-id link and its target give the same device numbers.
    if (::stat(QFile::encodeName(location).constData(), &st) == 0) {
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            return QStringLiteral("device %1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
        }
        // Anything else that exists is told apart by filesystem and inode.
        return QStringLiteral("file %1:%2").arg(st.st_dev).arg(st.st_ino);
    }
    const QFileInfo info(location);
    const QString canonical = info.canonicalFilePath();
    // A missing path falls back to its canonical form, or, when that cannot be resolved, its
    // cleaned absolute path.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

void NotePortOpenHere(const QString& location, bool open) {
    PortsOpenHere& ports = OpenHere();
    const QMutexLocker locker(&ports.lock);
    if (open) {
        ports.locations.insert(location);
    } else {
        ports.locations.remove(location);
    }
}

QStringList PortLockFiles(const QString& location) {
    QStringList files;
    const QString name = LockFileName(location);
    for (const char* folder : kLockFolders) {
        const QString path = QLatin1String(folder) + QLatin1Char('/') + name;
        // Every folder is checked, so several files, stale or not, may be returned.
        if (QFileInfo::exists(path)) {
            files.append(path);
        }
    }
    return files;
}

QString PortLockFile(const QString& location) {
    const QString name = LockFileName(location);
    for (const char* folder : kLockFolders) {
        const QFileInfo info{QLatin1String(folder)};
        const QString path = QLatin1String(folder) + QLatin1Char('/') + name;
        if (info.isReadable() && (QFileInfo::exists(path) || info.isWritable())) {
            return path;
        }
    }
    return {};
}

std::optional<PortHolder> FindPortHolder(const QString& location) {
    {
        PortsOpenHere& ports = OpenHere();
        const QMutexLocker locker(&ports.lock);
        // This process's own ports answer first, with a default holder of pid 0, before any lock
        // file is read.
        if (ports.locations.contains(location)) {
            return PortHolder{};
        }
    }
    if (std::optional<PortHolder> holder = PortLock::Holder(location)) {
        return holder;
    }
    if (std::optional<PortHolder> holder = NamedLockHolder(location)) {
        return holder;
    }
    // The device's own name, when the port was named by a link.
    const QString device = QFileInfo(location).canonicalFilePath();
    // Skipped when the location cannot be resolved or is already its own canonical path, so the
    // same name is not checked twice.
    if (!device.isEmpty() && device != location) {
        return NamedLockHolder(device);
    }
    return std::nullopt;
}

std::optional<PortHolder> NamedLockHolder(const QString& location) {
    for (const QString& path : PortLockFiles(location)) {
        if (auto holder = ReadLockFile(path)) {
            // A lock file naming this process reports pid 0, as a port noted open here does.
            if (holder->pid == QCoreApplication::applicationPid()) {
                holder->pid = 0;
            }
            return holder;
        }
    }
    return std::nullopt;
}

std::vector<PortDescription> ListSerialPorts() {
    std::vector<PortDescription> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortDescription port;
        port.name = info.portName();
        port.location = info.systemLocation();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            // Set only when both IDs are known, giving for example 067b:2303.
            port.usbId = HexId(info.vendorIdentifier()) + QLatin1Char(':') + HexId(info.productIdentifier());
        }
        // A holder of any kind, this process included, marks the port in use.
        port.inUse = FindPortHolder(port.location).has_value();
        ports.push_back(std::move(port));
    }
    return ports;
}

QString PortDetailsText(const PortDescription& port, const QString& inUseMark) {
    QStringList parts;
    for (const QString& part : {port.description, port.manufacturer, port.usbId}) {
        // Repeated texts are dropped, so a description equal to the manufacturer appears once.
        if (!part.isEmpty() && !parts.contains(part)) {
            parts << part;
        }
    }
    if (!port.serialNumber.isEmpty()) {
        parts << QStringLiteral("SN ") + port.serialNumber;
    }
    if (port.inUse && !inUseMark.isEmpty()) {
        parts << inUseMark;
    }
    // An empty result means the system told nothing about the port and it is not marked in use.
    return parts.join(QStringLiteral(", "));
}

}  // namespace dc
