/*
 * Tests the port list helpers. PortLocation turns a name into a device path, and PortDetailsText
 * joins what the system tells about a port. FindPortHolder reports a port as held either from a
 * lock file in /run/lock naming a live process, or from NotePortOpenHere records made by this
 * process, reported with PID 0. The last test drives those records from eight threads at once.
 */
#include "link/port_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <thread>
#include <vector>

#include "tests/support/test_util.h"

namespace dc {
namespace {

TEST(PortList, LocationOfANameOrAPath) {
    // A bare name goes under /dev; anything with a slash is a path and is kept, a relative one
    // gaining a leading ./ when it has none.
    EXPECT_EQ(PortLocation("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(PortLocation("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(PortLocation("./ttyX"), "./ttyX");
    // A relative path is a path too, in the working folder, never a name under /dev.
    EXPECT_EQ(PortLocation("a/tty"), "./a/tty");
    EXPECT_EQ(PortLocation("../a/tty"), "../a/tty");
}

TEST(PortList, DetailsNameWhatTheSystemTells) {
    PortDescription usb{"ttyUSB0", "/dev/ttyUSB0", "USB-Serial Controller", "Prolific", "A12", "067b:2303",
                        true};
    // Fields join in the order description, manufacturer, vendor:product ids, SN plus serial
    // number, and then the given in-use note only while inUse is set; empty fields are left out,
    // so a port with none gives an empty text.
    EXPECT_EQ(PortDetailsText(usb, "in use"), "USB-Serial Controller, Prolific, 067b:2303, SN A12, in use");
    usb.inUse = false;
    EXPECT_EQ(PortDetailsText(usb, "in use"), "USB-Serial Controller, Prolific, 067b:2303, SN A12");
    const PortDescription plain{"ttyS0", "/dev/ttyS0", {}, {}, {}, {}, false};
    EXPECT_EQ(PortDetailsText(plain, "in use"), "");
}

// Lock files as Qt's serial port and minicom leave them in the lock folder.
TEST(PortList, LockFileOfALiveProcessMarksThePortInUse) {
    const QString folder = "/run/lock";
    if (!QFileInfo(folder).isWritable()) {
        GTEST_SKIP() << "the lock folder /run/lock is not writable here";
    }
    const QString device = QString("/dev/dc-test-port-%1").arg(::getpid());
    // The lock is named after the device's last path part; the PID in both names keeps parallel
    // runs apart.
    const QString lock = QString("%1/LCK..dc-test-port-%2").arg(folder).arg(::getpid());
    struct Case {
        QByteArray content;
        bool held;
        const char* program;
    };
    const Case cases[] = {
        {QByteArray::number(::getppid()) + "\nminicom\nhost\n", true, "minicom"},
        {"      " + QByteArray::number(::getppid()) + "\n", true, ""},  // UUCP style
        {"999999999\nqt\nhost\n", false, ""},                           // no such process
        {"garbage\n", false, ""},
    };
    for (const Case& c : cases) {
        test::WriteFile(lock, c.content);
        const std::optional<PortHolder> holder = FindPortHolder(device);
        EXPECT_EQ(holder.has_value(), c.held) << c.content.toStdString();
        if (holder) {
            EXPECT_EQ(holder->pid, ::getppid());
            EXPECT_EQ(holder->program, c.program);
        }
    }
    QFile::remove(lock);
    EXPECT_FALSE(FindPortHolder(device).has_value());
}

TEST(PortList, PortOpenHereIsInUse) {
    EXPECT_FALSE(FindPortHolder("/dev/dc-here").has_value());
    NotePortOpenHere("/dev/dc-here", true);
    // value_or(-1) turns a missing holder into a failed comparison with 0, the PID reported for
    // this process.
    EXPECT_EQ(FindPortHolder("/dev/dc-here").value_or(PortHolder{-1, {}}).pid, 0);
    NotePortOpenHere("/dev/dc-here", false);
    EXPECT_FALSE(FindPortHolder("/dev/dc-here").has_value());
}

// The command line opens and closes its ports from one thread per port.
TEST(PortList, PortsOpenedFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                // Each thread cycles through its own 50 names, so names never clash between
                // threads while the record itself is shared.
                const QString location = QStringLiteral("/dev/dc-thread-%1-%2").arg(t).arg(i % 50);
                NotePortOpenHere(location, true);
                FindPortHolder(location);
                NotePortOpenHere(location, false);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 8; ++t) {
        EXPECT_FALSE(FindPortHolder(QStringLiteral("/dev/dc-thread-%1-0").arg(t)).has_value());
    }
}

}  // namespace
}  // namespace dc
