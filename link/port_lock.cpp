#include "link/port_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <cstring>

namespace dc {

namespace {

// Where the lock files go: the first of these folders this process may create files in. Every
// program of the project picks the same one, whoever runs it, on a usual system (/run/lock is
// open to all, /var/lock leads there).
const char* const kLockFolders[] = {"/run/lock", "/var/lock", "/tmp"};

// The lock's name in a folder: by device number for a device, else by the file's identity.
QString LockName(const struct stat& st) {
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        return QStringLiteral("LCK.dev.%1.%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev));
    }
    return QStringLiteral("LCK.file.%1.%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

std::optional<QString> NameOf(const QString& location) {
    struct stat st {};
    if (::stat(QFile::encodeName(location).constData(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    return LockName(st);
}

QString UsableFolder() {
    for (const char* folder : kLockFolders) {
        struct stat st {};
        if (::stat(folder, &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder, W_OK | X_OK) == 0) {
            return QString::fromLatin1(folder);
        }
    }
    return {};
}

// The whole file, for a lock of the open file description: held while the description is open.
struct flock WholeFile(short type) {
    struct flock f {};
    f.l_type = type;
    f.l_whence = SEEK_SET;
    f.l_start = 0;
    f.l_len = 0;
    return f;
}

// The process ID and program name a lock file holds ("4711\ndualcom\n").
PortHolder ReadHolder(int fd) {
    char buffer[256];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    PortHolder holder;
    holder.pid = -1;  // not known (yet): a holder writes its ID right after it took the lock
    if (n <= 0) {
        return holder;
    }
    const QList<QByteArray> lines = QByteArray(buffer, int(n)).split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    holder.pid = ok && pid > 0 ? pid : -1;
    holder.program = QString::fromUtf8(lines.value(1).trimmed());
    return holder;
}

bool HeldByOthers(int fd) {
    struct flock f = WholeFile(F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &f) == 0 && f.l_type != F_UNLCK;
}

QByteArray ProgramName() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QByteArray(program_invocation_short_name) : name.toUtf8();
}

bool WriteAll(int fd, const QByteArray& bytes) {
    return ::ftruncate(fd, 0) == 0 &&
           ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
}

// The locks this process holds, by descriptor: lock file and port location.
struct HeldLocks {
    QMutex mutex;
    QHash<int, QPair<QString, QString>> files;
};

// Never destroyed: a port's thread may still release its lock while the program ends.
HeldLocks& HeldHere() {
    static auto* held = new HeldLocks;
    return *held;
}

}  // namespace

PortLock::PortLock(PortLock&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), location_(std::move(other.location_)) {
    other.fd_ = -1;
}

PortLock& PortLock::operator=(PortLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        location_ = std::move(other.location_);
        other.fd_ = -1;
    }
    return *this;
}

void PortLock::Register() {
    HeldLocks& held = HeldHere();
    const QMutexLocker locker(&held.mutex);
    held.files.insert(fd_, {path_, location_});
}

void PortLock::Release() {
    if (fd_ < 0) {
        return;
    }
    {
        HeldLocks& held = HeldHere();
        const QMutexLocker locker(&held.mutex);
        held.files.remove(fd_);
    }
    // The file goes while the lock is still held, so no one else can take this file's lock and
    // then see it removed; a taker that opened it just before checks that it is still there.
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    location_.clear();
}

void PortLock::RemoveFilesOfThisProcess() {
    HeldLocks& held = HeldHere();
    const QMutexLocker locker(&held.mutex);
    const qint64 self = QCoreApplication::applicationPid();
    for (const auto& [path, location] : std::as_const(held.files)) {
        ::unlink(QFile::encodeName(path).constData());
        for (const QString& named : PortLockFiles(location)) {
            QFile file(named);
            if (file.open(QIODevice::ReadOnly) && file.readLine().trimmed().toLongLong() == self) {
                file.close();
                QFile::remove(named);
            }
        }
    }
}

QString PortLock::FileOf(const QString& location) {
    const std::optional<QString> name = NameOf(location);
    const QString folder = UsableFolder();
    if (!name || folder.isEmpty()) {
        return {};
    }
    return folder + QLatin1Char('/') + *name;
}

std::optional<PortHolder> PortLock::Holder(const QString& location) {
    const std::optional<QString> name = NameOf(location);
    if (!name) {
        return std::nullopt;
    }
    for (const char* folder : kLockFolders) {
        const QByteArray path = QFile::encodeName(QLatin1String(folder) + QLatin1Char('/') + *name);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            continue;
        }
        std::optional<PortHolder> holder;
        if (HeldByOthers(fd)) {
            holder = ReadHolder(fd);
            if (holder->pid == QCoreApplication::applicationPid()) {
                holder->pid = 0;
            }
        }
        ::close(fd);
        if (holder) {
            return holder;
        }
    }
    return std::nullopt;
}

PortLock::Attempt PortLock::Take(const QString& location) {
    Attempt attempt;
    const std::optional<QString> name = NameOf(location);
    if (!name) {
        attempt.status = Status::NoDevice;
        return attempt;
    }
    const QString folder = UsableFolder();
    if (folder.isEmpty()) {
        attempt.status = Status::Refused;
        return attempt;
    }
    attempt.path = folder + QLatin1Char('/') + *name;
    const QByteArray path = QFile::encodeName(attempt.path);
    const qint64 self = QCoreApplication::applicationPid();
    // A holder that lets go between our open and our lock has removed the file we hold: then the
    // lock is tried again on the file as it is now.
    for (int round = 0; round < 8; ++round) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            // A file of another user, not writable here: in use when held, else a stale lock this
            // user cannot replace.
            const int readOnly = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (readOnly >= 0 && HeldByOthers(readOnly)) {
                attempt.status = Status::InUse;
                attempt.holder = ReadHolder(readOnly);
            } else {
                attempt.status = Status::Refused;
            }
            if (readOnly >= 0) {
                ::close(readOnly);
            }
            return attempt;
        }
        struct flock f = WholeFile(F_WRLCK);
        if (::fcntl(fd, F_OFD_SETLK, &f) != 0) {
            const int error = errno;
            attempt.holder = ReadHolder(fd);
            ::close(fd);
            if (error == EAGAIN || error == EACCES) {
                if (attempt.holder.pid == self) {
                    attempt.holder.pid = 0;
                }
                attempt.status = Status::InUse;
            } else {
                attempt.status = Status::Refused;
            }
            return attempt;
        }
        struct stat held {};
        struct stat now {};
        if (::fstat(fd, &held) != 0 || ::stat(path.constData(), &now) != 0 || held.st_dev != now.st_dev ||
            held.st_ino != now.st_ino) {
            ::close(fd);
            continue;
        }
        // Whatever the file still names is a holder that has ended (or it would hold the lock).
        const PortHolder left = ReadHolder(fd);
        if (left.pid > 0 && left.pid != self) {
            attempt.stalePid = left.pid;
            attempt.staleProgram = left.program;
        }
        attempt.lock.fd_ = fd;
        attempt.lock.path_ = attempt.path;
        attempt.lock.location_ = location;
        attempt.lock.Register();
        if (!WriteAll(fd, QByteArray::number(self) + '\n' + ProgramName() + '\n')) {
            attempt.lock.Release();
            attempt.status = Status::Refused;
            return attempt;
        }
        // A program outside the project that locks the device by its own name (minicom, a Qt
        // serial port given that name) holds it as well.
        const QString device = QFileInfo(location).canonicalFilePath();
        if (!device.isEmpty()) {
            if (std::optional<PortHolder> other = NamedLockHolder(device); other && other->pid != 0) {
                attempt.lock.Release();
                attempt.status = Status::InUse;
                attempt.holder = *other;
                attempt.stalePid = 0;
                attempt.staleProgram.clear();
                return attempt;
            }
        }
        attempt.status = Status::Taken;
        return attempt;
    }
    attempt.status = Status::Refused;
    return attempt;
}

QString StaleLockText(const PortLock::Attempt& attempt) {
    if (attempt.status != PortLock::Status::Taken || attempt.stalePid == 0) {
        return {};
    }
    return QStringLiteral("took over the port's lock %1 of PID %2%3, which has ended")
        .arg(attempt.path)
        .arg(attempt.stalePid)
        .arg(attempt.staleProgram.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(attempt.staleProgram));
}

}  // namespace dc
