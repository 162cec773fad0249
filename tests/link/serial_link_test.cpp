/*
 * Tests SerialLink against pseudo-terminals: opening a device by path with given line settings,
 * writing exact bytes, and reading through ReadSerial, RxBytesAvailable and WaitForBytes. It also
 * covers serving as an RxBuffer's byte source, holding a device exclusively, turning open failures
 * into reasons and advice texts, and reporting a lost device through portLost. Pty plays the far
 * end on the master side. Later acts from a second thread while the test thread blocks in a wait.
 * The returned thread must be declared after whatever its action uses, so that it is joined before
 * those are destroyed.
 */
#include "link/serial_link.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "link/frame.h"
#include "link/line_settings.h"
#include "link/port_list.h"
#include "link/pseudo_terminal.h"
#include "link/rx_buffer.h"
#include "tests/support/line_8n1.h"
#include "tests/support/test_util.h"

namespace dc {
namespace {

using test::Hex;

// Runs `action` on another thread after `ms` milliseconds, while this thread blocks in a wait; the
// returned thread joins when it goes out of scope.
std::jthread Later(int ms, std::function<void()> action) {
    // The action is moved into the thread's capture; the sleep lets the caller reach its blocking
    // wait first.
    return std::jthread([ms, action = std::move(action)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        action();
    });
}

// A pseudo-terminal whose master side plays the terminal; the link opens the slave by its path.
class Pty {
  public:
    Pty() {
        QString error;
        // On failure the master stays -1 and the path empty, so later steps fail their checks
        // instead of touching a bad descriptor.
        if (!pty_.Open(&error)) {
            ADD_FAILURE() << "no pseudo-terminal: " << error.toStdString();
            return;
        }
        master_ = pty_.Master();
        path_ = pty_.Path();
    }

    QString Path() const { return path_; }
    int Master() const { return master_; }

    void Send(const QByteArray& bytes) {
        // ASSERT_EQ here ends only Send, not the calling test; the failure is still recorded.
        ASSERT_EQ(::write(master_, bytes.constData(), bytes.size()), bytes.size());
    }

    // What the master holds now, without waiting.
    QByteArray Take() {
        QByteArray out;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            // Both no data at the moment, reported as a negative result, and end of input stop the
            // collection with what was gathered.
            if (n <= 0) {
                return out;
            }
            out.append(chunk, n);
        }
    }

    // Collects from the master until n bytes have come or the deadline passes, running the
    // event loop meanwhile so that the link's pending writes go out.
    QByteArray Receive(qsizetype n, int timeoutMs = 5000) {
        QByteArray got;
        (void)QTest::qWaitFor(
            [&] {
                got += Take();
                return got.size() >= n;
            },
            timeoutMs);
        return got;
    }

    void CloseMaster() {
        // Closing the master hangs up the slave, which the link sees as the device going away.
        pty_.Close();
        master_ = -1;
    }

  private:
    PseudoTerminal pty_;
    int master_ = -1;
    QString path_;
};

using Status = SerialLink::OpenStatus;
using test::Line8N1;

TEST(SerialLink, OpensByFullPathAndWritesExactBytes) {
    Pty pty;
    SerialLink link;
    ASSERT_EQ(link.Open(pty.Path(), Line8N1()).status, Status::Opened);
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.RxBytesAvailable(), 0);

    link.Write(SwitchCommandBytes("+++"));
    link.Write(BuildFrame(CMD_DISCONNECT));
    // Six switch bytes, then the frame, in write order.
    const QByteArray expected = Hex("2B 2B 2B 00 00 00 AA 02 06 00 B2 BB");
    EXPECT_EQ(pty.Receive(expected.size()), expected);
}

TEST(SerialLink, CloseSendsWhatIsStillPending) {
    Pty pty;
    SerialLink link;
    ASSERT_EQ(link.Open(pty.Path(), Line8N1()).status, Status::Opened);
    // More than the system takes at once, so part of it is still queued when Close() comes.
    QByteArray big(60000, '\0');
    // A pattern that depends on position, so lost or reordered bytes show.
    for (qsizetype i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7);
    }
    QByteArray got;
    // The master is drained on its own thread: the pseudo-terminal holds only a limited amount, so
    // with nothing reading, the queued rest could not leave while this thread is in Close. The 20
    // s deadline bounds the reader if bytes go missing.
    std::thread reader([&, fd = pty.Master()] {
        const QDeadlineTimer deadline(20000);
        char chunk[4096];
        while (got.size() < big.size() && !deadline.hasExpired()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n > 0) {
                    got.append(chunk, n);
                }
            }
        }
    });
    link.Write(big);
    link.Close();
    reader.join();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(got.size(), big.size());
    // Compared with == so a failure does not print 60000 bytes twice.
    EXPECT_TRUE(got == big);
}

TEST(SerialLink, ReadsThroughByteSourceAndWakesOnArrival) {
    Pty pty;
    SerialLink link;
    ASSERT_EQ(link.Open(pty.Path(), Line8N1()).status, Status::Opened);
    const QByteArray reply = BuildFrame(CMD_CONNECT, QByteArray("V3.01\0AB", 8));
    // Sent 50 ms later, so the reply arrives while WaitForBytes is already blocking.
    const std::jthread terminal = Later(50, [&] { pty.Send(reply); });

    QElapsedTimer clock;
    clock.start();
    link.WaitForBytes(20000);
    EXPECT_LT(clock.elapsed(), 10000) << "the wait must end when bytes arrive";
    EXPECT_GT(link.RxBytesAvailable(), 0);

    QByteArray got;
    const QDeadlineTimer deadline(5000);
    while (got.size() < reply.size() && !deadline.hasExpired()) {
        std::uint8_t buf[64];
        // Asks for at most what the link says is available; when nothing is, waits for the rest
        // until the deadline.
        const std::uint16_t n = link.ReadSerial(buf, link.RxBytesAvailable());
        got.append(reinterpret_cast<const char*>(buf), n);
        if (n == 0) {
            link.WaitForBytes(static_cast<int>(deadline.remainingTime()));
        }
    }
    EXPECT_EQ(got, reply);
    EXPECT_EQ(link.RxBytesAvailable(), 0);
}

TEST(SerialLink, ReceiveBufferWaitTakesTheReplyFromThePort) {
    Pty pty;
    SerialLink link;
    ASSERT_EQ(link.Open(pty.Path(), Line8N1()).status, Status::Opened);
    RxBuffer rx;
    rx.SetSource(&link);
    rx.ResetRxBuffer();
    const QByteArray reply = BuildFrame(CMD_CONNECT, QByteArray("V3.01\0AB", 8));
    // Noise and a frame of another command first; the reply itself comes in two pieces.
    const std::jthread terminal = Later(30, [&] {
        pty.Send(Hex("00 AA 05") + BuildFrame(CMD_READ_INFO) + reply.left(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.Send(reply.mid(5));
    });

    QElapsedTimer clock;
    clock.start();
    // The wait skips the noise and the CMD_READ_INFO frame, and joins the reply's two pieces into
    // one frame.
    const FrameView frame = rx.WaitForFrame(CMD_CONNECT, 20);
    EXPECT_LT(clock.elapsed(), 10000);
    ASSERT_TRUE(frame.Valid());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(frame.data), frame.length), reply);
}

TEST(SerialLink, CancelFromAnotherThreadEndsTheSleepingWait) {
    Pty pty;
    SerialLink link;
    ASSERT_EQ(link.Open(pty.Path(), Line8N1()).status, Status::Opened);
    RxBuffer rx;
    rx.SetSource(&link);
    // Cancel comes from another thread 50 ms into a 20 s wait.
    const std::jthread canceller = Later(50, [&] { rx.Cancel(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(rx.WaitForFrame(CMD_CONNECT, 20).Valid());
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST(SerialLink, WaitForBytesSleepsToItsDeadlineWhenNothingComes) {
    Pty pty;
    SerialLink link;
    ASSERT_EQ(link.Open(pty.Path(), Line8N1()).status, Status::Opened);
    QElapsedTimer clock;
    clock.start();
    link.WaitForBytes(200);
    // 150 rather than 200 leaves room for timer slack.
    EXPECT_GE(clock.elapsed(), 150);

    // Bytes already waiting: no wait at all.
    pty.Send(Hex("55"));
    // The byte must be counted by the link before timing starts, or the next wait would measure
    // its arrival.
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.RxBytesAvailable() == 1; }, 5000));
    clock.restart();
    link.WaitForBytes(60000);
    EXPECT_LT(clock.elapsed(), 30000);
}

TEST(SerialLink, OpenOfMissingDeviceFails) {
    // A missing file, a bare name, an empty name and a path through a missing folder all count as
    // no such device.
    for (const char* name : {"/dev/dc-no-such-port", "COM99", "", "/dev/dc-no-such-dir/ttyUSB0"}) {
        SerialLink link;
        const SerialLink::OpenOutcome outcome = link.Open(name, Line8N1());
        EXPECT_EQ(outcome.status, Status::OpenFailed) << name;
        EXPECT_EQ(outcome.reason, SerialLink::OpenFailure::NoSuchDevice) << name;
        EXPECT_EQ(SerialLink::OpenFailureText(outcome), "No such device.") << name;
        EXPECT_FALSE(link.IsOpen()) << name;
    }
}

bool ProcessHasGroup(gid_t gid) {
    gid_t groups[256];
    const int n = ::getgroups(256, groups);
    // Checks the effective group and the supplementary groups; if getgroups fails it returns -1,
    // clamped to 0 so the range is empty.
    return ::getegid() == gid || std::find(groups, groups + std::max(n, 0), gid) != groups + std::max(n, 0);
}

// A refused device gets the advice that fixes it: joining the device's group only when the user is
// not in it, and never when running as root, whom no mode or group refuses.
TEST(SerialLink, ARefusedDeviceGetsTheAdviceThatFixesIt) {
    QTemporaryDir dir;
    QString why;
    const QString refused = test::UnopenableFile(dir, &why);
    // UnopenableFile gives an empty path with a reason when it cannot make such a file here.
    if (refused.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    SerialLink link;
    const SerialLink::OpenOutcome outcome = link.Open(refused, Line8N1());
    EXPECT_EQ(outcome.status, Status::OpenFailed);
    EXPECT_EQ(outcome.location, refused);
    const QString text = SerialLink::OpenFailureText(outcome);
    EXPECT_FALSE(text.contains("usermod")) << text.toStdString();
    if (::geteuid() == 0) {
        EXPECT_EQ(outcome.reason, SerialLink::OpenFailure::DeniedToRoot);
        EXPECT_TRUE(text.startsWith("Permission denied although running as root")) << text.toStdString();
        return;
    }
    // The user's own file in the user's own group: joining the group would change nothing.
    EXPECT_EQ(outcome.reason, SerialLink::OpenFailure::PermissionDenied);
    EXPECT_EQ(text, "Permission denied.");

    // A serial device of a group the user is not in, where the system has one.
    for (const char* device : {"/dev/ttyS0", "/dev/ttyS1"}) {
        struct stat st {};
        // Skips a device that is absent, whose group the user has, or that the user can open
        // anyway; only the first device left is checked.
        if (::stat(device, &st) != 0 || ProcessHasGroup(st.st_gid) || ::access(device, R_OK | W_OK) == 0) {
            continue;
        }
        const group* owner = ::getgrgid(st.st_gid);
        ASSERT_NE(owner, nullptr);
        const QString groupName = QString::fromLocal8Bit(owner->gr_name);
        const SerialLink::OpenOutcome denied = link.Open(device, Line8N1());
        EXPECT_EQ(denied.reason, SerialLink::OpenFailure::PermissionDenied);
        EXPECT_EQ(denied.detail, groupName);
        EXPECT_EQ(
            SerialLink::OpenFailureText(denied),
            QString("Permission denied: the user is not in the port's group %1. Fix: sudo usermod -aG %1 "
                    "$USER, then log in again.")
                .arg(groupName));
        break;
    }
}

// A lock file the port's lock cannot replace (here a folder in its place) is what refuses the
// open: the advice names it, not the device's group.
TEST(SerialLink, ALockFileInTheWayIsNamed) {
    Pty pty;
    const QString lock = PortLockFile(pty.Path());
    // A folder at the lock path cannot be replaced by a lock file; the test skips when the path is
    // unknown, already taken, or the folder cannot be made.
    if (lock.isEmpty() || QFileInfo::exists(lock) || !QDir().mkdir(lock)) {
        GTEST_SKIP() << "no lock folder to put a lock in the way of " << pty.Path().toStdString();
    }
    // Removes the folder on every exit from the test.
    const auto removeLock = qScopeGuard([&] { QDir().rmdir(lock); });
    SerialLink link;
    const SerialLink::OpenOutcome outcome = link.Open(pty.Path(), Line8N1());
    EXPECT_EQ(outcome.status, Status::OpenFailed);
    EXPECT_EQ(outcome.reason, SerialLink::OpenFailure::LockRefused);
    EXPECT_EQ(outcome.detail, lock);
    EXPECT_EQ(SerialLink::OpenFailureText(outcome),
              QString("The port's lock file %1 is left by a program that has ended, and this user cannot "
                      "replace it. Fix: sudo rm %1")
                  .arg(lock));
}

TEST(SerialLink, OpenOfAPortHeldElsewhereSaysItIsInUse) {
    Pty pty;
    SerialLink holder;
    ASSERT_EQ(holder.Open(pty.Path(), Line8N1()).status, Status::Opened);
    SerialLink second;
    const SerialLink::OpenOutcome outcome = second.Open(pty.Path(), Line8N1());
    EXPECT_EQ(outcome.status, Status::OpenFailed);
    EXPECT_EQ(outcome.reason, SerialLink::OpenFailure::InUse);
    // PID 0 names this process as the holder.
    EXPECT_EQ(outcome.holderPid, 0);
    EXPECT_EQ(SerialLink::OpenFailureText(outcome), "The port is in use by this program.");
    holder.Close();
    EXPECT_FALSE(FindPortHolder(pty.Path()).has_value());
}

TEST(SerialLink, FailureReasonsFromTheSystemsError) {
    struct Case {
        QSerialPort::SerialPortError error;
        int systemError;
        SerialLink::OpenFailure reason;
    };
    // The device exists (/dev/null); only the error decides.
    const Case cases[] = {
        {QSerialPort::DeviceNotFoundError, ENOENT, SerialLink::OpenFailure::NoSuchDevice},
        {QSerialPort::OpenError, ENXIO, SerialLink::OpenFailure::NoSuchDevice},
        {QSerialPort::PermissionError, EBUSY, SerialLink::OpenFailure::InUse},
        // No mode or group refuses root: a refusal there is a security policy's.
        {QSerialPort::PermissionError, EACCES,
         ::geteuid() == 0 ? SerialLink::OpenFailure::DeniedToRoot
                          : SerialLink::OpenFailure::PermissionDenied},
        {QSerialPort::UnknownError, EIO, SerialLink::OpenFailure::Other},
    };
    for (const Case& c : cases) {
        // ClassifyOpenFailure decides by the Qt error and the errno together: EBUSY counts as in
        // use though Qt reports a permission error, and EACCES becomes DeniedToRoot only for an
        // effective user ID of 0.
        const SerialLink::OpenOutcome outcome =
            SerialLink::ClassifyOpenFailure("/dev/null", c.error, c.systemError, "system text");
        EXPECT_EQ(outcome.reason, c.reason) << c.systemError;
    }
    const SerialLink::OpenOutcome other =
        SerialLink::ClassifyOpenFailure("/dev/null", QSerialPort::UnknownError, EIO, "system text");
    // For a reason of Other, the text is the system's own message, passed through unchanged.
    EXPECT_EQ(SerialLink::OpenFailureText(other), "system text");
}

TEST(SerialLink, SecondOpenIsRefusedAndTheFirstPortStaysInUse) {
    Pty first;
    Pty other;
    SerialLink link;
    ASSERT_EQ(link.Open(first.Path(), Line8N1()).status, Status::Opened);
    // A second Open on an open link, for the same or another device, is refused without disturbing
    // the first; the write and read below show the first still works.
    EXPECT_EQ(link.Open(first.Path(), Line8N1()).status, Status::AlreadyOpen);
    EXPECT_EQ(link.Open(other.Path(), Line8N1()).status, Status::AlreadyOpen);
    ASSERT_TRUE(link.IsOpen());

    link.Write(BuildFrame(CMD_READ_PARAMS));
    EXPECT_EQ(first.Receive(6), Hex("AA 03 06 00 B3 BB"));
    first.Send(Hex("AA"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.RxBytesAvailable() == 1; }, 5000));
    // The other device received none of the frame.
    EXPECT_TRUE(other.Take().isEmpty());
}

TEST(SerialLink, DeviceIsHeldExclusively) {
    Pty pty;
    SerialLink a;
    SerialLink b;
    ASSERT_EQ(a.Open(pty.Path(), Line8N1()).status, Status::Opened);
    EXPECT_EQ(FindPortHolder(pty.Path()).value_or(PortHolder{-1, {}}).pid, 0);  // this process
    // The second link is refused while the first holds the device, even within this one process.
    EXPECT_EQ(b.Open(pty.Path(), Line8N1()).status, Status::OpenFailed);
    EXPECT_FALSE(b.IsOpen());
    a.Close();
    // Close frees the device for the other link.
    EXPECT_EQ(b.Open(pty.Path(), Line8N1()).status, Status::Opened);
}

TEST(SerialLink, RefusedLineSettingsCloseThePortWithACode) {
    // A pseudo-terminal takes neither 7 data bits nor even parity; the system answers EINVAL.
    const struct {
        const char* what;
        LineSettings line;
    } cases[] = {
        {"7 data bits", {115200, QSerialPort::Data7, QSerialPort::OneStop, QSerialPort::NoParity}},
        {"even parity", {9600, QSerialPort::Data8, QSerialPort::OneStop, QSerialPort::EvenParity}},
    };
    Pty pty;
    for (const auto& c : cases) {
        SerialLink link;
        // On a refused setting, Open gives SettingsRefused with the system's error code and leaves
        // the link closed.
        const SerialLink::OpenOutcome outcome = link.Open(pty.Path(), c.line);
        EXPECT_EQ(outcome.status, Status::SettingsRefused) << c.what;
        EXPECT_EQ(outcome.code, EINVAL) << c.what;
        EXPECT_FALSE(link.IsOpen()) << c.what;
        // The device is free again, and the same link can open it with settings it takes.
        EXPECT_EQ(link.Open(pty.Path(), Line8N1()).status, Status::Opened) << c.what;
    }
}

TEST(SerialLink, LostDeviceEndsTheWaitAndIsReported) {
    Pty pty;
    SerialLink link;
    ASSERT_EQ(link.Open(pty.Path(), Line8N1()).status, Status::Opened);
    // Counts portLost emissions, which must come to exactly one.
    QSignalSpy lost(&link, &SerialLink::portLost);
    const std::jthread unplug = Later(50, [&] { pty.CloseMaster(); });

    QElapsedTimer clock;
    clock.start();
    link.WaitForBytes(20000);
    EXPECT_LT(clock.elapsed(), 10000) << "the wait must end when the device goes away";
    // The signal may already have come or may still be queued; wait runs the event loop for up to
    // 5 s until it does.
    ASSERT_TRUE(lost.count() == 1 || lost.wait(5000));
    EXPECT_FALSE(link.IsOpen());
    // A short extra wait would catch a second emission for the same loss.
    QTest::qWait(50);
    EXPECT_EQ(lost.count(), 1);

    // What the window does next is harmless on the closed port.
    link.Write(BuildFrame(CMD_DISCONNECT));
    link.Close();
    // Nothing is left to read after the loss.
    EXPECT_EQ(link.RxBytesAvailable(), 0);
}

TEST(SerialLink, ClosedLinkHasNothingToGive) {
    // A link that was never opened: reads give 0, and Write and Close return without an open
    // device.
    SerialLink link;
    std::uint8_t buf[8] = {};
    EXPECT_EQ(link.RxBytesAvailable(), 0);
    EXPECT_EQ(link.ReadSerial(buf, sizeof buf), 0);
    link.Write(Hex("AA 02 06 00 B2 BB"));
    link.Close();
    EXPECT_FALSE(link.IsOpen());
}

}  // namespace
}  // namespace dc
