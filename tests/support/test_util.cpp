/*
 * Helpers for the tests: byte patterns and sums, file reading and writing, a rerun of the current
 * test under a file size limit, a thread that drains a FIFO, a file the process cannot open, a
 * temporary working folder, and picking a file in a QFileDialog. RunInFileSizeLimitedChild and
 * FileSizeLimitedFolder pair up through two environment variables: the parent starts this test
 * binary again filtered to the current test, and in that child FileSizeLimitedFolder sees the
 * variables, applies the limit and returns the folder. FifoReader's thread and Finish meet through
 * done_ and received_.
 */
#include "tests/support/test_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <cerrno>
#include <chrono>

#include "tests/support/sim_process.h"

namespace dc::test {

QByteArray Pattern(int n, int seed) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) {
        // i / 251 shifts the pattern by one every 251 bytes, so it does not repeat every 256
        // bytes; with seed 0 it starts 0, 7, 14.
        b[i] = static_cast<char>((i * 7 + seed + i / 251) & 0xFF);
    }
    return b;
}

std::uint16_t Sum16(const QByteArray& bytes) {
    unsigned sum = 0;
    for (char c : bytes) {
        sum += static_cast<std::uint8_t>(c);
    }
    // The byte sum truncated to 16 bits; 300 bytes of 0xFF sum to 76500, which gives 10964.
    return static_cast<std::uint16_t>(sum);
}

QByteArray Hex(const char* text) {
    // Spaces are removed so tests can write the bytes as "0A 1B FF".
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // An ASSERT in a void function returns from it on failure, leaving the test marked failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace {
constexpr char kLimitedFolderVariable[] = "DC_TEST_FILE_SIZE_LIMITED_FOLDER";
constexpr char kLimitVariable[] = "DC_TEST_FILE_SIZE_LIMIT";
}  // namespace

void RunInFileSizeLimitedChild(const QString& folder, qint64 limit) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    ChildProcess::Setup setup;
    // The system environment plus the two variables, so only the child applies the limit.
    setup.environment = QProcessEnvironment::systemEnvironment();
    setup.environment->insert(QString::fromLatin1(kLimitedFolderVariable), folder);
    setup.environment->insert(QString::fromLatin1(kLimitVariable), QString::number(limit));
    // Merged so the one output holds gtest's report and any error text for the messages below.
    setup.mergeStderr = true;
    ChildProcess child;
    // Reruns this binary filtered to the test now running.
    ASSERT_TRUE(child.Start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())}, setup))
        << child.Error().toStdString();
    // Waits without the event loop, for up to two minutes.
    ASSERT_TRUE(child.WaitForExitBlocking(120000)) << "the child run of the test did not end";
    const QByteArray output = child.Stdout();
    EXPECT_TRUE(child.NormalExit()) << output.toStdString();
    EXPECT_EQ(child.ExitCode(), 0) << output.toStdString();
    // A filter that matched nothing would also exit with 0, so the passed line is checked too.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

QString FileSizeLimitedFolder() {
    const QString folder = qEnvironmentVariable(kLimitedFolderVariable);
    if (!folder.isEmpty()) {
        const rlim_t limit = qEnvironmentVariable(kLimitVariable).toULongLong();
        const rlimit size{limit, limit};
        // Soft and hard limit both take the value; with SIGXFSZ ignored next, a write past the
        // limit fails with EFBIG rather than ending the child.
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &size), 0);
        ::signal(SIGXFSZ, SIG_IGN);
    }
    // Empty outside the child run, so a test can tell which side it is on.
    return folder;
}

FifoReader::FifoReader(const QString& fifo) : fifo_(fifo) {
    // Opening a FIFO for reading blocks until a writer opens it, so it runs on its own thread.
    thread_ = std::thread([this] {
        QFile in(fifo_);
        if (in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            received_ = in.readAll();
        }
        // Set after received_, so Finish only reads the data once the thread is done with it.
        done_ = true;
    });
}

FifoReader::~FifoReader() {
    Finish();
}

QByteArray FifoReader::Finish() {
    // A writer of our own that writes nothing ends a wait for one: the reader's open returns and
    // its read ends with the last writer.
    while (!done_) {
        // O_NONBLOCK makes the open fail with ENXIO rather than block while no reader is there
        // yet, so the loop retries every millisecond.
        const int fd = ::open(QFile::encodeName(fifo_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // After the first Finish the thread is joined, so the destructor's call only returns received_
    // again.
    if (thread_.joinable()) {
        thread_.join();
    }
    return received_;
}

QString UnopenableFile(const QTemporaryDir& dir, QString* why) {
    // For a normal user a file with mode 0 cannot be opened; root ignores file modes, so kernel
    // files are tried instead.
    if (::geteuid() != 0) {
        const QString path = dir.filePath("no-access");
        WriteFile(path, "x");
        ::chmod(path.toLocal8Bit().constData(), 0);
        return path;
    }
    for (const char* candidate : {"/sys/kernel/notes", "/sys/kernel/vmcoreinfo"}) {
        // A candidate that opens, or fails for another reason such as being missing, is skipped;
        // only EACCES counts.
        const int fd = ::open(candidate, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno == EACCES) {
            return candidate;
        }
    }
    *why =
        "running as root and no kernel file here refuses root (/sys/kernel/notes is missing or "
        "opens): the permission case needs a normal user";
    // An empty path comes with *why set, the only place it is written.
    return {};
}

ScopedWorkDir::ScopedWorkDir() : old_(QDir::currentPath()) {
    // Changes the current folder of the whole process, so relative paths in the test land in dir_
    // until the destructor puts old_ back.
    QDir::setCurrent(dir_.path());
}

ScopedWorkDir::~ScopedWorkDir() {
    QDir::setCurrent(old_);
}

void ChooseInFileDialog(QFileDialog* dialog, const QString& path) {
    // The dialog's list view and name field are looked up by their object names.
    auto* view = dialog->findChild<QAbstractItemView*>("listView");
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    const QStringList wanted{QDir::fromNativeSeparators(path)};
    QDeadlineTimer deadline(10000);
    // Needs five checks in a row, 20 ms apart, where both the selection and the name field match;
    // any mismatch clears the view's selection, sets the name again and restarts the count. After
    // 10 s the loop stops and the dialog is accepted as it stands.
    for (int steady = 0; steady < 5 && !deadline.hasExpired();) {
        if (dialog->selectedFiles() == wanted && name->text() == path) {
            ++steady;
        } else {
            steady = 0;
            view->clearSelection();
            name->setText(path);
        }
        QTest::qWait(20);
    }
    static_cast<QDialog*>(dialog)->accept();  // as the Open button does
}

}  // namespace dc::test
