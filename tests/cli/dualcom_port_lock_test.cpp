// The port lock between programs, and runs that end early or short of resources: every port is
// reported, the output stays whole and no lock file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include "link/port_list.h"
#include "link/port_lock.h"
#include "tests/cli/dualcom_runner.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/test_util.h"

namespace dc::test {
namespace {

constexpr char kDisconnect[] = "rx: AA 02 06 00 B2 BB";

// No lock of this process or its children is left for the port.
void ExpectNoLockLeft(const QString& port) {
    const QString lock = PortLock::FileOf(port);
    EXPECT_FALSE(!lock.isEmpty() && QFileInfo::exists(lock)) << lock.toStdString();
    EXPECT_EQ(PortLockFiles(QFileInfo(port).canonicalFilePath()), QStringList()) << port.toStdString();
    EXPECT_FALSE(FindPortHolder(port).has_value()) << port.toStdString();
}

// A dualcom started on its own, to hold a port while another one tries it.
struct Holder {
    ChildProcess process;
    explicit Holder(const QStringList& arguments) {
        EXPECT_TRUE(process.Start(QStringLiteral(DC_DUALCOM_PATH), arguments))
            << process.Error().toStdString();
    }
};

class PortLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        set_ = dir_.filePath("set.bin");
        WriteFile(set_, FactorySetWithSecrets());
    }
    // A link of our own to the device, as a by-id name would be.
    QString LinkTo(const QString& device) {
        const QString link = dir_.filePath("dtu");
        QFile::remove(link);
        EXPECT_TRUE(QFile::link(device, link));
        return link;
    }

    QTemporaryDir dir_;
    QString set_;
};

// The case: a slow write on the device, then info through a link to it. The second
// program is refused with the holder's PID (exit 3) and never touches the line.
TEST_F(PortLockTest, ASecondProgramOnALinkToTheDeviceIsRefusedWithTheHoldersPid) {
    SimProcess sim({"--log", "--baud", "1200"});
    ASSERT_TRUE(sim.Started()) << sim.Error().toStdString();
    const QString link = LinkTo(sim.Device());
    Holder first({"write", set_, "--port", sim.Device(), "--baud", "1200"});
    ASSERT_TRUE(first.process.WaitForStdout("connected").contains("connected"));

    for (const QString& name : {link, sim.Device()}) {
        const DualcomRun second = RunDualcom({"info", "--port", name});
        EXPECT_EQ(second.exit, 3) << second.err.toStdString();
        EXPECT_TRUE(second.err.contains(
            QStringLiteral("The port is in use by PID %1 (dualcom).").arg(first.process.Pid())))
            << second.err.toStdString();
    }
    EXPECT_EQ(first.process.WaitForExit(30000), 0) << first.process.Stderr().toStdString();
    // Only the first program's requests reached the terminal: one switch command.
    EXPECT_EQ(sim.WaitForStderr(kDisconnect).count("rx switch"), 1);
    ExpectNoLockLeft(link);
}

// A holder killed outright leaves its lock file; the next run takes it over and says whose it was.
TEST_F(PortLockTest, TheLockOfAKilledProgramIsTakenOverWithALine) {
    // The terminal never answers a read of the set: the first program waits for it when killed.
    SimProcess sim({"--log", "--drop", "3"});
    ASSERT_TRUE(sim.Started()) << sim.Error().toStdString();
    const QString link = LinkTo(sim.Device());
    Holder first({"read", "-o", "-", "--port", link});
    ASSERT_TRUE(sim.WaitForStderr("rx: AA 03").contains("rx: AA 03"));
    const qint64 killed = first.process.Pid();
    first.process.Kill();
    const QString lock = PortLock::FileOf(sim.Device());
    ASSERT_TRUE(QFileInfo::exists(lock)) << lock.toStdString();
    EXPECT_FALSE(FindPortHolder(sim.Device()).has_value());

    const DualcomRun next = RunDualcom({"info", "--port", sim.Device()});
    EXPECT_EQ(next.exit, 0) << next.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(next.out).contains(
        QStringLiteral("took over the port's lock %1 of PID %2 (dualcom), which has ended")
            .arg(lock)
            .arg(killed)))
        << next.out.toStdString();
    ExpectNoLockLeft(link);
}

// Many ports under a low limit of open files: as many run at once as the limit allows, the rest
// wait their turn; a limit that leaves no room for one port fails every port with the reason.
// Either way each port is reported in valid JSON and no lock is left.
TEST_F(PortLockTest, ManyPortsUnderALowDescriptorLimitAreEachReported) {
    constexpr int kPorts = 24;
    ASSERT_TRUE(QDir(dir_.path()).mkpath("rack"));
    SimRack rack(dir_.filePath("rack"), kPorts, "SN0000000000100");
    QStringList arguments{"info", "--json"};
    for (int n = 1; n <= kPorts; ++n) {
        ASSERT_TRUE(QFileInfo::exists(rack.Link(n))) << n;
        arguments << "--port" << rack.Link(n);
    }
    struct Case {
        rlim_t limit;
        int exit;
        const char* result;
        const char* reason;
    };
    const Case cases[] = {
        {64, 0, "ok", ""},
        {16, 8, "failed", "no descriptors left for this port: the limit of open files (ulimit -n 16)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const DualcomRun run = RunDualcom(arguments, 120000, {}, [&](QProcess& p) {
            p.setChildProcessModifier([limit = c.limit] {
                const rlimit l{limit, limit};
                ::setrlimit(RLIMIT_NOFILE, &l);
            });
        });
        EXPECT_EQ(run.exit, c.exit) << run.err.toStdString();
        QJsonParseError error{};
        const QJsonObject report = QJsonDocument::fromJson(run.out, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
        const QJsonArray ports = report.value("ports").toArray();
        ASSERT_EQ(ports.size(), kPorts);
        for (int n = 0; n < kPorts; ++n) {
            const QJsonObject port = ports[n].toObject();
            EXPECT_EQ(port.value("port").toString(), rack.Link(n + 1));
            EXPECT_EQ(port.value("result").toString(), c.result)
                << port.value("reason").toString().toStdString();
            EXPECT_TRUE(port.value("reason").toString().startsWith(c.reason))
                << port.value("reason").toString().toStdString();
            ExpectNoLockLeft(rack.Link(n + 1));
        }
    }
}

// A second signal while the ports wait for a terminal that holds the set unanswered: each port is
// still reported, the JSON is written and no lock is left, exit 130.
TEST_F(PortLockTest, ASecondSignalStillReportsEveryPortAndLeavesNoLock) {
    // The terminals act on a write only when told; at 300 baud the wait for the answer outlasts
    // the second signal's grace.
    SimProcess a({"--log", "--hold", "4"});
    SimProcess b({"--log", "--hold", "4"});
    ASSERT_TRUE(a.Started() && b.Started());
    // The first signal once both sets are on their way (the terminals log them), the second once
    // both ports say they wait for the answer.
    int interrupts = 0;
    QProcess* dualcom = nullptr;
    QTimer sent;
    QObject::connect(&sent, &QTimer::timeout, [&] {
        if (dualcom != nullptr && interrupts == 0 && a.Stderr().contains("rx: AA 04") &&
            b.Stderr().contains("rx: AA 04")) {
            ++interrupts;
            ::kill(pid_t(dualcom->processId()), SIGINT);
            sent.stop();
        }
    });
    sent.start(50);
    const DualcomRun run = RunDualcom(
        {"write", set_, "--port", a.Device(), "--port", b.Device(), "--baud", "300", "--json"}, 60000,
        [&](QProcess& p, const QString& seen) {
            if (interrupts == 1 && seen.count("waiting for the terminal's answer") == 2) {
                ++interrupts;
                ::kill(pid_t(p.processId()), SIGINT);
            }
        },
        [&](QProcess& p) { dualcom = &p; });
    EXPECT_EQ(interrupts, 2);
    EXPECT_EQ(run.exit, 130) << run.err.toStdString();
    QJsonParseError error{};
    const QJsonObject report = QJsonDocument::fromJson(run.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    const QJsonArray ports = report.value("ports").toArray();
    ASSERT_EQ(ports.size(), 2);
    for (const QString& device : {a.Device(), b.Device()}) {
        EXPECT_TRUE(run.err.contains(device + QStringLiteral(": interrupted"))) << run.err.toStdString();
        ExpectNoLockLeft(device);
    }
    for (const QJsonValue& port : ports) {
        EXPECT_EQ(port.toObject().value("result").toString(), "interrupted");
    }
}

}  // namespace
}  // namespace dc::test
