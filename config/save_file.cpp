#include "config/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace dc {

namespace {

// A failed step: its errno and, when it is not the write itself, what was being done.
struct Failure {
    int error = 0;
    const char* step = nullptr;  // e.g. "syncing"; null for the write
};

FileSaveResult Failed(const QString& path, const Failure& f) {
    FileSaveResult result;
    result.systemError = f.error;
    result.path = path;
    result.reason = qt_error_string(f.error);
    QString reason = result.reason;
    if (f.step != nullptr) {
        result.step = QString::fromLatin1(f.step);
        reason = result.step + QStringLiteral(": ") + reason;
    }
    result.errorText = QStringLiteral("Cannot write %1: %2").arg(path, reason);
    return result;
}

// Writes all bytes to fd, going on after a partial write or a signal.
bool WriteAll(int fd, QByteArrayView bytes, Failure* failure) {
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *failure = {n < 0 ? errno : ENOSPC, nullptr};
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool CloseChecked(int fd, Failure* failure) {
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR) {
        *failure = {errno, "closing"};
        return false;
    }
    return true;
}

QByteArray FolderOf(const QByteArray& file) {
    const qsizetype slash = file.lastIndexOf('/');
    if (slash < 0) {
        return QByteArrayLiteral(".");
    }
    return slash == 0 ? QByteArrayLiteral("/") : file.left(slash);
}

// The file a path names after following symbolic links, also when the last one points to a file
// that does not exist yet. Follows at most as many links as the system does.
bool FollowLinks(const QByteArray& path, QByteArray* target, Failure* failure) {
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        char resolved[PATH_MAX];
        if (::realpath(path.constData(), resolved) == nullptr) {
            *failure = {errno, "resolving the path"};
            return false;
        }
        *target = resolved;
        return true;
    }
    QByteArray current = path;
    for (int hops = 0; hops < 40; ++hops) {
        if (::lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = current;  // a name still to be made (or one the open below refuses)
            return true;
        }
        QByteArray link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.constData(), link.data(), size_t(link.size()));
        if (n < 0 || n >= link.size()) {
            *failure = {n < 0 ? errno : ENAMETOOLONG, "resolving the link"};
            return false;
        }
        link.truncate(n);
        current = link.startsWith('/') ? link : FolderOf(current) + '/' + link;
    }
    *failure = {ELOOP, "resolving the link"};
    return false;
}

// A device, FIFO or other node that is not a regular file: written into, never replaced.
bool WriteInto(const QByteArray& path, QByteArrayView bytes, Failure* failure) {
    int fd;
    do {
        fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *failure = {errno, "opening"};
        return false;
    }
    const bool written = WriteAll(fd, bytes, failure);
    Failure closing;
    const bool closed = CloseChecked(fd, &closing);
    if (written && !closed) {
        *failure = closing;
    }
    return written && closed;
}

// A new, empty file beside target with a name nobody uses, made with mode 0666 so the umask
// applies as to any new file.
int MakeNewFileBeside(const QByteArray& target, QByteArray* made, Failure* failure) {
    const QByteArray folder = FolderOf(target);
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = folder + "/." + name + '.';
        for (int i = 0; i < 6; ++i) {
            candidate += kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters) - 1))];
        }
        const int fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *made = candidate;
            return fd;
        }
        if (errno != EEXIST && errno != EINTR) {
            *failure = {errno, "creating a file in its folder"};
            return -1;
        }
    }
    *failure = {EEXIST, "creating a file in its folder"};
    return -1;
}

// The new file takes the old one's permissions, and its owner and group where the system lets
// this user give them (otherwise it belongs to this user, as any editor leaves it).
bool TakeOver(int fd, const struct stat& old, Failure* failure) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        // Either may be refused; then the replacement keeps this user's owner or group.
        [[maybe_unused]] const bool given =
            ::fchown(fd, old.st_uid, old.st_gid) == 0 || ::fchown(fd, uid_t(-1), old.st_gid) == 0;
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
        *failure = {errno, "setting its permissions"};
        return false;
    }
    return true;
}

bool SyncFolder(const QByteArray& target, Failure* failure) {
    const int fd = ::open(FolderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A folder this user may write but not read cannot be opened to sync; the rename stands.
        if (errno == EACCES) {
            return true;
        }
        *failure = {errno, "syncing its folder"};
        return false;
    }
    // Some file systems cannot sync a folder (EINVAL); their renames are as safe as they get.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    if (!synced) {
        *failure = {error, "syncing its folder"};
    }
    return synced;
}

// Replaces a regular file (or makes a new one) through a synced file beside it.
bool Replace(const QByteArray& target, QByteArrayView bytes, Failure* failure) {
    struct stat old {};
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists && ::access(target.constData(), W_OK) != 0) {
        *failure = {errno, nullptr};
        return false;
    }
    QByteArray made;
    const int fd = MakeNewFileBeside(target, &made, failure);
    if (fd < 0) {
        return false;
    }
    bool ok = (!exists || TakeOver(fd, old, failure)) && WriteAll(fd, bytes, failure);
    if (ok && ::fsync(fd) != 0) {
        *failure = {errno, "syncing"};
        ok = false;
    }
    Failure closing;
    if (!CloseChecked(fd, &closing) && ok) {
        *failure = closing;
        ok = false;
    }
    if (ok && ::rename(made.constData(), target.constData()) != 0) {
        *failure = {errno, "replacing the old file"};
        ok = false;
    }
    if (!ok) {
        ::unlink(made.constData());
        return false;
    }
    return SyncFolder(target, failure);
}

}  // namespace

FileSaveResult SaveFile(const QString& path, QByteArrayView bytes) {
    const QByteArray name = QFile::encodeName(path);
    Failure failure;
    if (name.isEmpty()) {
        return Failed(path, {ENOENT, nullptr});
    }
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            return Failed(path, {EISDIR, nullptr});
        }
        // Through the path as given, so also a link such as /dev/stdout reaches its node.
        return WriteInto(name, bytes, &failure) ? FileSaveResult{} : Failed(path, failure);
    }
    QByteArray target;
    if (!FollowLinks(name, &target, &failure) || !Replace(target, bytes, &failure)) {
        return Failed(path, failure);
    }
    return {};
}

}  // namespace dc
