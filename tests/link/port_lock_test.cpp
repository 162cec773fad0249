/*
 * Tests PortLock. FileOf gives a port's lock file path, and Take returns an Attempt with its
 * status, the holder, the lock and any stale holder it replaced. Holder reports who holds a port,
 * and releasing a lock deletes its file. The fixture makes a pseudo-terminal and a symbolic link
 * to it, and skips when FileOf finds no writable lock folder.
 */
#include "link/port_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "link/pseudo_terminal.h"
#include "tests/support/test_util.h"

namespace dc {
namespace {

class PortLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(pty_.Open({.nonBlocking = true, .holdSlave = true}, &error)) << error.toStdString();
        ASSERT_TRUE(dir_.isValid());
        link_ = dir_.filePath("by-id-link");
        // The link under another name must resolve to the same device, and so to the same lock
        // file.
        ASSERT_TRUE(QFile::link(pty_.Path(), link_));
        lock_ = PortLock::FileOf(pty_.Path());
        if (lock_.isEmpty()) {
            GTEST_SKIP() << "no lock folder is writable here";
        }
    }

    PseudoTerminal pty_;
    QTemporaryDir dir_;
    QString link_;
    QString lock_;
};

// The device and a link to it are one port: one lock file, taken once.
TEST_F(PortLockTest, ALinkAndItsDeviceAreOnePort) {
    EXPECT_EQ(PortLock::FileOf(link_), lock_);
    PortLock::Attempt first = PortLock::Take(link_);
    ASSERT_EQ(first.status, PortLock::Status::Taken);
    EXPECT_EQ(first.stalePid, 0);
    // The lock file's first line is the taking process's PID.
    EXPECT_EQ(test::ReadFile(lock_).split('\n').value(0).toLongLong(), ::getpid());

    for (const QString& name : {pty_.Path(), link_}) {
        const PortLock::Attempt second = PortLock::Take(name);
        EXPECT_EQ(second.status, PortLock::Status::InUse) << name.toStdString();
        EXPECT_EQ(second.holder.pid, 0);  // this process
        // A refused attempt holds nothing, so discarding it leaves the first lock's file in place.
        EXPECT_FALSE(second.lock.Held());
    }
    EXPECT_EQ(PortLock::Holder(pty_.Path()).value_or(PortHolder{-1, {}}).pid, 0);

    first.lock.Release();
    EXPECT_FALSE(QFileInfo::exists(lock_));
    EXPECT_FALSE(PortLock::Holder(link_).has_value());
    // The attempt is a temporary, destroyed at the end of this statement.
    EXPECT_EQ(PortLock::Take(pty_.Path()).status, PortLock::Status::Taken);
    EXPECT_FALSE(QFileInfo::exists(lock_));  // the attempt's lock went with it
}

// A lock file no process holds is taken over, and the attempt names the process it was left by.
TEST_F(PortLockTest, ALeftLockIsTakenOverAndItsHolderNamed) {
    struct Case {
        QByteArray content;
        qint64 stalePid;
        const char* program;
    };
    const Case cases[] = {
        {"999999999\ndualcom\n", 999999999, "dualcom"},
        {"4242\n", 4242, ""},
        {"", 0, ""},  // made, never written
    };
    for (const Case& c : cases) {
        test::WriteFile(lock_, c.content);
        EXPECT_FALSE(PortLock::Holder(link_).has_value());
        PortLock::Attempt attempt = PortLock::Take(link_);
        ASSERT_EQ(attempt.status, PortLock::Status::Taken) << c.content.toStdString();
        EXPECT_EQ(attempt.stalePid, c.stalePid);
        EXPECT_EQ(attempt.staleProgram, c.program);
        // The stale text is empty exactly when no stale PID was read.
        EXPECT_EQ(StaleLockText(attempt).isEmpty(), c.stalePid == 0);
        if (c.stalePid != 0) {
            EXPECT_EQ(StaleLockText(attempt),
                      QStringLiteral("took over the port's lock %1 of PID %2%3, which has ended")
                          .arg(lock_)
                          .arg(c.stalePid)
                          .arg(*c.program ? QStringLiteral(" (%1)").arg(c.program) : QString()));
        }
    }
    // Each attempt's lock is released when it goes out of scope at the end of its loop pass.
    EXPECT_FALSE(QFileInfo::exists(lock_));
}

TEST_F(PortLockTest, ANameThatLeadsNowhereHasNothingToLock) {
    EXPECT_EQ(PortLock::Take(dir_.filePath("absent")).status, PortLock::Status::NoDevice);
    EXPECT_EQ(PortLock::FileOf(dir_.filePath("absent")), QString());
}

}  // namespace
}  // namespace dc
