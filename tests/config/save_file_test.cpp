/*
 * Tests SaveFile, which writes bytes to a path and returns a FileSaveResult holding the system
 * error number and a text. Each kind of path is covered: a new file, an existing file, symlinks, a
 * device, a FIFO, a folder and a missing folder. The tests check the file type afterwards, where
 * the bytes landed, the permissions, and that no extra entry is left in the folder. Two full-disk
 * cases check that a failed write keeps the old file byte for byte.
 */
#include "config/save_file.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <cerrno>
#include <functional>

#include "tests/support/test_util.h"

namespace dc {
namespace {

// Longer than the new bytes, so any leftover tail of an in-place overwrite would make the content
// comparison fail.
constexpr char kOld[] = "the old content, longer than the new one\n";

// lstat does not follow a link, so a symlink reports S_IFLNK and not its target. A path that does
// not exist gives 0, which is what the missing-folder case expects as its type.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// The umask can only be read by setting it, so it is set to 0 and put back at once.
mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Hidden and system entries are listed too, so a leftover file of any name shows up in the
// comparison with the expected entries.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Where the bytes go, and what must hold afterwards.
struct Destination {
    const char* name;
    std::function<QString(const QString& folder)> make;  // returns the path to save to
    int error;                                           // 0: saved
    const char* contentAt;                               // file (in folder) that holds the bytes
    mode_t type;                                         // file type of the path afterwards
    mode_t permissions;                                  // of contentAt; 0: default for a new file
    QStringList entries;                                 // the folder afterwards, nothing else
};

// A new file gets 0666 minus the umask. An existing file keeps its 0640, and a link keeps its
// target's 0604 while the bytes go into the target. A dangling relative link is resolved against
// the link's folder, so the bytes go to sub/made.bin. /dev/null is written into, not replaced. A
// folder gives EISDIR and a missing folder gives ENOENT, and neither creates anything.
TEST(SaveFile, WritesEachKindOfPath) {
    const QByteArray bytes = "new\n";
    const Destination cases[] = {
        {"new file", [](const QString& f) { return f + "/new.bin"; }, 0, "new.bin", S_IFREG, 0, {"new.bin"}},
        {"existing file keeps its permissions",
         [](const QString& f) {
             test::WriteFile(f + "/old.bin", kOld);
             ::chmod(QFile::encodeName(f + "/old.bin").constData(), 0640);
             return f + "/old.bin";
         },
         0,
         "old.bin",
         S_IFREG,
         0640,
         {"old.bin"}},
        {"link to an existing file stays a link",
         [](const QString& f) {
             test::WriteFile(f + "/target.bin", kOld);
             ::chmod(QFile::encodeName(f + "/target.bin").constData(), 0604);
             QFile::link(f + "/target.bin", f + "/link.bin");
             return f + "/link.bin";
         },
         0,
         "target.bin",
         S_IFLNK,
         0604,
         {"link.bin", "target.bin"}},
        {"relative link to a file still to be made",
         [](const QString& f) {
             QDir(f).mkdir("sub");
             ::symlink("sub/made.bin", QFile::encodeName(f + "/link.bin").constData());
             return f + "/link.bin";
         },
         0,
         "sub/made.bin",
         S_IFLNK,
         0,
         {"link.bin", "sub"}},
        {"device is written into",
         [](const QString&) { return QStringLiteral("/dev/null"); },
         0,
         nullptr,
         S_IFCHR,
         0,
         {}},
        {"folder is refused",
         [](const QString& f) {
             QDir(f).mkdir("dir.bin");
             return f + "/dir.bin";
         },
         EISDIR,
         nullptr,
         S_IFDIR,
         0,
         {"dir.bin"}},
        {"missing folder is refused",
         [](const QString& f) { return f + "/no/such.bin"; },
         ENOENT,
         nullptr,
         0,
         0,
         {}},
    };
    for (const Destination& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh folder, so the listing check sees only that case's entries.
        QTemporaryDir dir;
        const QString path = c.make(dir.path());
        const FileSaveResult saved = SaveFile(path, bytes);
        EXPECT_EQ(saved.systemError, c.error);
        EXPECT_EQ(saved.Ok(), c.error == 0) << saved.errorText.toStdString();
        if (c.error != 0) {
            // The path as given and the system's reason, after the step that failed if any.
            EXPECT_TRUE(saved.errorText.startsWith("Cannot write " + path + ": "))
                << saved.errorText.toStdString();
            EXPECT_TRUE(saved.errorText.endsWith(qt_error_string(c.error))) << saved.errorText.toStdString();
        }
        EXPECT_EQ(ModeOf(path) & S_IFMT, c.type);
        if (c.contentAt != nullptr) {
            const QString file = dir.filePath(c.contentAt);
            EXPECT_EQ(test::ReadFile(file), bytes);
            // For example, with a umask of 022 a new file must have 0644.
            EXPECT_EQ(ModeOf(file) & 07777, c.permissions != 0 ? c.permissions : 0666 & ~CurrentUmask());
        }
        EXPECT_EQ(Entries(dir.path()), c.entries);
    }
}

// A FIFO gets the bytes through its reader and stays a FIFO.
TEST(SaveFile, WritesIntoAFifo) {
    // The reader is opened before SaveFile, and 200000 bytes exceed what the pipe holds. The write
    // can finish only while the reader drains the pipe, and the FIFO must not be replaced by a
    // regular file.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("out.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QByteArray bytes = test::Pattern(200000, 3);  // more than a pipe holds
    test::FifoReader reader(fifo);
    const FileSaveResult saved = SaveFile(fifo, bytes);
    EXPECT_TRUE(saved.Ok()) << saved.errorText.toStdString();
    EXPECT_EQ(reader.Finish(), bytes);
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    EXPECT_EQ(Entries(dir.path()), QStringList{"out.fifo"});
}

// A write the disk cannot hold: refused with the system's reason, the old file byte for byte, no
// other file left in the folder.
void ExpectFullDiskKeepsTheOldFile(const QString& folder, int error) {
    const QString path = folder + "/old.bin";
    // 64 KiB is more than either limited destination accepts.
    const FileSaveResult saved = SaveFile(path, test::Pattern(64 * 1024, 1));
    EXPECT_FALSE(saved.Ok());
    EXPECT_EQ(saved.systemError, error);
    EXPECT_TRUE(saved.errorText.startsWith("Cannot write " + path + ": ")) << saved.errorText.toStdString();
    EXPECT_TRUE(saved.errorText.endsWith(qt_error_string(error))) << saved.errorText.toStdString();
    EXPECT_EQ(test::ReadFile(path), kOld);
    EXPECT_EQ(Entries(folder), QStringList{"old.bin"});
}

TEST(SaveFile, FileSizeLimitKeepsTheOldFile) {
    // A folder that already has a size limit is used directly. Otherwise a child process with a
    // 4096-byte limit does the save in the folder, and the parent checks afterwards that the old
    // file and the listing are unchanged.
    if (const QString folder = test::FileSizeLimitedFolder(); !folder.isEmpty()) {
        ExpectFullDiskKeepsTheOldFile(folder, EFBIG);
        return;
    }
    QTemporaryDir dir;
    test::WriteFile(dir.filePath("old.bin"), kOld);
    test::RunInFileSizeLimitedChild(dir.path(), 4096);
    EXPECT_EQ(test::ReadFile(dir.filePath("old.bin")), kOld);
    EXPECT_EQ(Entries(dir.path()), QStringList{"old.bin"});
}

// A real full file system: a tmpfs of 16 KiB holding the old file (needs the right to mount).
TEST(SaveFile, FullFileSystemKeepsTheOldFile) {
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    // Mounting needs privileges, so the test is skipped where the mount fails.
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=16k,mode=0700") != 0) {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << qt_error_string(errno).toStdString()
                     << "); the file size limit test covers a full disk without it";
    }
    // The guard detaches the mount even when an assertion ends the test early, before the
    // temporary folder is removed.
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    test::WriteFile(dir.filePath("old.bin"), kOld);
    // A 16 KiB tmpfs cannot take the 64 KiB pattern, so the save must fail with ENOSPC.
    ExpectFullDiskKeepsTheOldFile(dir.path(), ENOSPC);
}

}  // namespace
}  // namespace dc
