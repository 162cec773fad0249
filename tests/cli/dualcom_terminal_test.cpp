// The program against simulated terminals, each on its own pseudo-terminal: output, exit status
// and the bytes the terminal received.
#include <gtest/gtest.h>
#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "tests/cli/dualcom_runner.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/test_util.h"

namespace dc::test {
namespace {

// Frames the tool sends, as the simulator logs them.
constexpr char kSwitch[] = "rx switch: 2B 2B 2B 2B 2B 2B";
constexpr char kReadParams[] = "rx: AA 03 06 00 B3 BB";
constexpr char kReadInfo[] = "rx: AA 07 06 00 B7 BB";
constexpr char kDisconnect[] = "rx: AA 02 06 00 B2 BB";

// The requests in the simulator's log, in order.
QStringList Received(SimProcess& sim, const char* last) {
    QStringList lines;
    for (const QString& line : sim.waitForStderr(QLatin1String(last)).split(u'\n')) {
        if (line.startsWith(QStringLiteral("rx"))) {
            lines.append(line.size() > 40 ? line.left(40) : line);
        }
    }
    return lines;
}

QByteArray SampleSet() {
    QByteArray set(706, '\0');
    for (int i = 0; i < 706; ++i) {
        set[i] = char(i % 251);
    }
    return set;
}

QByteArray Firmware(int imageLength) {
    QByteArray f("V3.1.4\0\0", 8);
    for (int i = 0; i < imageLength; ++i) {
        f.append(char((i * 13 + 5) & 0xFF));
    }
    return f;
}

TEST(DualcomTerminalTest, InfoPrintsVersionAndProductInformation) {
    SimProcess sim({"--log", "--version", "V2.3.4", "--sn", "SN-0042", "--model", "M30-X"});
    const DualcomRun run = RunDualcom({"info", "--port", sim.device()});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("firmware version: V2.3.4\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("serial number: SN-0042\n"));
    EXPECT_TRUE(run.out.contains("model: M30-X\n"));
    EXPECT_EQ(Received(sim, kDisconnect), QStringList({kSwitch, kReadInfo, kDisconnect}));
}

TEST(DualcomTerminalTest, ReadSavesTheTerminalsSetAsTheWindowReadsIt) {
    ScopedWorkDir work;
    WriteFile(work.file("held.bin"), SampleSet());
    SimProcess sim({"--log", "--params", work.file("held.bin")});
    DualcomRun run = RunDualcom({"read", "--port", sim.device(), "-o", work.file("got.bin")});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_EQ(ReadFile(work.file("got.bin")), SampleSet());
    EXPECT_EQ(Received(sim, kDisconnect), QStringList({kSwitch, kReadParams, kReadInfo, kDisconnect}));

    // -o - prints the readable form and nothing else on standard output.
    run = RunDualcom({"read", "--port", sim.device(), "-o", "-"});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, RunDualcom({"show", work.file("held.bin")}).out);
}

// read -o - hides the PPP password and the SIM PIN unless asked for; -o FILE keeps them; a printed
// set given to write is refused with the fields named, and not a byte reaches the terminal.
TEST(DualcomTerminalTest, ReadPrintsTheSecretsOnlyWhenAskedAndWriteRefusesAPrintedSet) {
    ScopedWorkDir work;
    const QByteArray set = FactorySetWithSecrets();
    WriteFile(work.file("held.bin"), set);
    SimProcess sim({"--params", work.file("held.bin")});
    struct Case {
        QStringList extra;
        QByteArray password, pin;  // the lines expected on standard output
    };
    const QByteArray hidden = "****** ; hidden, --show-secrets prints it\n";
    for (const Case& c : {Case{{}, hidden, hidden}, Case{{"--show-secrets"}, "\"pw-9Z\"\n", "\"4711\"\n"}}) {
        SCOPED_TRACE(c.extra.join(' ').toStdString());
        const DualcomRun run = RunDualcom(QStringList{"read", "--port", sim.device(), "-o", "-"} + c.extra);
        ASSERT_EQ(run.exit, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("\nppp_password = " + c.password)) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("\nsim_pin = " + c.pin));
        EXPECT_EQ(run.out.count("pw-9Z") + run.out.count("4711"), c.password == hidden ? 0 : 2);
        EXPECT_FALSE(run.err.contains("pw-9Z") || run.err.contains("4711")) << run.err.toStdString();
        if (c.password == hidden) {
            WriteFile(work.file("printed.ini"), run.out);
        }
    }
    ASSERT_EQ(RunDualcom({"read", "--port", sim.device(), "-o", "got.ini"}).exit, 0);
    EXPECT_TRUE(ReadFile(work.file("got.ini")).contains("\nppp_password = \"pw-9Z\"\n"));
    ASSERT_EQ(RunDualcom({"convert", "got.ini", "got.bin"}).exit, 0);
    EXPECT_EQ(ReadFile(work.file("got.bin")), set);

    SimProcess target({"--log", "--save", work.file("saved.bin")});
    const DualcomRun run = RunDualcom({"write", "printed.ini", "--port", target.device()});
    EXPECT_EQ(run.exit, 2);
    const QStringList errors = run.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(errors.size(), 2) << run.err.toStdString();
    EXPECT_TRUE(errors[0].contains(": ppp_password: ****** stands for a PPP password that was not printed"));
    EXPECT_TRUE(errors[1].contains(": sim_pin: ****** stands for a SIM PIN that was not printed"));
    EXPECT_FALSE(target.waitForStderr("rx", 300).contains("rx"));
    EXPECT_FALSE(QFile::exists(work.file("saved.bin")));
}

TEST(DualcomTerminalTest, WriteSendsTheSetTheWindowWouldSend) {
    ScopedWorkDir work;
    ASSERT_EQ(RunDualcom({"factory", "-o", work.file("factory.bin")}).exit, 0);
    SimProcess sim({"--log", "--save", work.file("saved.bin")});
    const DualcomRun run =
        RunDualcom({"write", work.file("factory.bin"), "--port", sim.device(), "--verify"});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_EQ(ReadFile(work.file("saved.bin")), ReadFile(work.file("factory.bin")));
    const QStringList received = Received(sim, kDisconnect);
    ASSERT_EQ(received.size(), 5) << received.join('\n').toStdString();
    EXPECT_EQ(received.mid(0, 2), QStringList({kSwitch, kReadInfo}));
    EXPECT_TRUE(received[2].startsWith("rx: AA 04 C8 02 00 E1 00 00 08 01 00"));  // 706 + 6 bytes
    EXPECT_EQ(received.mid(3), QStringList({kReadParams, kDisconnect}));
}

TEST(DualcomTerminalTest, VerifyCatchesATerminalThatKeepsADifferentSet) {
    ScopedWorkDir work;
    ASSERT_EQ(RunDualcom({"factory", "-o", work.file("factory.bin")}).exit, 0);
    SimProcess sim({"--store-different"});
    DualcomRun run = RunDualcom({"write", work.file("factory.bin"), "--port", sim.device(), "--verify"});
    EXPECT_EQ(run.exit, 6) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("center1_port: 51001 -> 51000")) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("failed: verify: 1 field differs")) << run.err.toStdString();

    // Without --verify the terminal's acknowledgement is all there is to go by.
    run = RunDualcom({"write", work.file("factory.bin"), "--port", sim.device()});
    EXPECT_EQ(run.exit, 0) << run.err.toStdString();
}

TEST(DualcomTerminalTest, RefusedWriteAndUnopenablePortHaveTheirOwnStatus) {
    ScopedWorkDir work;
    ASSERT_EQ(RunDualcom({"factory", "-o", work.file("factory.bin")}).exit, 0);
    SimProcess sim({"--refuse-write"});
    DualcomRun run = RunDualcom({"write", work.file("factory.bin"), "--port", sim.device()});
    EXPECT_EQ(run.exit, 5);
    EXPECT_TRUE(run.err.contains("refused")) << run.err.toStdString();
    run = RunDualcom({"info", "--port", "/dev/dualcom-no-such-port"});
    EXPECT_EQ(run.exit, 3);
    EXPECT_TRUE(run.err.contains("cannot open")) << run.err.toStdString();
}

TEST(DualcomTerminalTest, UpgradeServesTheImageWithPlainProgress) {
    ScopedWorkDir work;
    WriteFile(work.file("fw.bin"), Firmware(5000));
    SimProcess sim({"--firmware-out", work.file("image.bin"), "--chunk", "1000"});
    const DualcomRun run = RunDualcom({"upgrade", work.file("fw.bin"), "--port", sim.device()});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_EQ(ReadFile(work.file("image.bin")), Firmware(5000).mid(8));
    EXPECT_TRUE(run.out.contains("upgrade 0% 0/5000 bytes\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("upgrade 100% 5000/5000 bytes\n")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains('\r'));
}

// A partial profile changes only the fields it names on each terminal's own set: each keeps its
// own device ID.
TEST(DualcomTerminalTest, PartialProfileKeepsEachTerminalsOwnValues) {
    ScopedWorkDir work;
    QList<std::shared_ptr<SimProcess>> sims;
    QStringList args{"write", "profile.ini", "--verify"};
    for (const char* id : {"DEV-A", "DEV-B"}) {
        const QString base = work.file(QStringLiteral("%1.bin").arg(QLatin1String(id)));
        ASSERT_EQ(RunDualcom({"factory", "-o", base}).exit, 0);
        QByteArray set = ReadFile(base);
        set.replace(438, 5, id);  // device_id
        WriteFile(base, set);
        sims.append(
            std::make_shared<SimProcess>(QStringList{"--log", "--params", base, "--save", base + ".saved"}));
        args << "--port" << sims.last()->device();
    }
    WriteFile(work.file("profile.ini"),
              "[format]\nname = dualcom-parameters\nversion = 1\n[centres]\n"
              "center1_ip = 10.1.2.3\ncenter1_port = 7000\n");
    const DualcomRun run = RunDualcom(args);
    ASSERT_EQ(run.exit, 0) << run.err.toStdString() << run.out.toStdString();
    for (const char* id : {"DEV-A", "DEV-B"}) {
        const QString base = work.file(QStringLiteral("%1.bin").arg(QLatin1String(id)));
        ASSERT_EQ(RunDualcom({"convert", "profile.ini", "expected.bin", "--base", base}).exit, 0);
        EXPECT_EQ(ReadFile(base + ".saved"), ReadFile(work.file("expected.bin"))) << id;
        EXPECT_EQ(ReadFile(base + ".saved").mid(438, 6), QByteArray(id) + '\0');
    }
    const QStringList received = Received(*sims[0], kDisconnect);
    ASSERT_EQ(received.size(), 6) << received.join('\n').toStdString();
    EXPECT_EQ(received.mid(0, 3), QStringList({kSwitch, kReadInfo, kReadParams}));
    EXPECT_TRUE(received[3].startsWith("rx: AA 04 C8 02"));
    EXPECT_EQ(received.mid(4), QStringList({kReadParams, kDisconnect}));
}

// diff takes a terminal's current set as port:NAME.
TEST(DualcomTerminalTest, DiffComparesTerminalsAndFiles) {
    ScopedWorkDir work;
    ASSERT_EQ(RunDualcom({"factory", "-o", "f.bin"}).exit, 0);
    QByteArray other = ReadFile(work.file("f.bin"));
    other[362] = char(0x58);  // centre 1's port 51001 -> 51032
    WriteFile(work.file("other.bin"), other);
    SimProcess a({"--params", work.file("f.bin")});
    SimProcess b({"--params", work.file("other.bin")});
    DualcomRun run = RunDualcom({"diff", "port:" + a.device(), "port:" + b.device()});
    EXPECT_EQ(run.exit, 1) << run.err.toStdString();
    EXPECT_EQ(run.out, "[centres] center1_port: 51001 -> 51032\n");
    run = RunDualcom({"diff", "f.bin", "port:" + a.device()});
    EXPECT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    run = RunDualcom({"diff", "f.bin", "port:/dev/dualcom-no-such-port"});
    EXPECT_EQ(run.exit, 2);
    EXPECT_TRUE(run.err.contains("cannot open")) << run.err.toStdString();
}

// Three terminals at once: one answers, one never answers, one vanishes in the middle of the
// write. Each line carries its port; the summary has one row each; the good one is written.
TEST(DualcomTerminalTest, SeveralPortsAtOnceWithOneSilentAndOneVanishing) {
    ScopedWorkDir work;
    ASSERT_EQ(RunDualcom({"factory", "-o", work.file("factory.bin")}).exit, 0);
    SimProcess good({"--save", work.file("saved.bin"), "--sn", "GOOD"});
    SimProcess silent({"--drop", "1"});
    SimProcess vanishing({"--vanish-on", "4"});
    const QStringList ports{good.device(), silent.device(), vanishing.device()};
    DualcomRun run = RunDualcom(
        {"write", work.file("factory.bin"), "--port", ports[0], "--port", ports[1], "--port", ports[2]});
    EXPECT_EQ(run.exit, 4) << run.err.toStdString();
    EXPECT_EQ(ReadFile(work.file("saved.bin")), ReadFile(work.file("factory.bin")));
    for (const QString& line : QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith("PORT") && !line.startsWith("/dev/")) {
            ADD_FAILURE() << "line without its port: " << line.toStdString();
        }
    }
    const QStringList rows = QString::fromUtf8(run.out).split(u'\n').filter(QRegularExpression(" s( |$)"));
    ASSERT_EQ(rows.size(), 3) << run.out.toStdString();
    EXPECT_TRUE(rows[0].startsWith(ports[0]) && rows[0].contains(" ok ") && rows[0].contains("GOOD"));
    EXPECT_TRUE(rows[1].startsWith(ports[1]) && rows[1].contains(" no-answer "));
    EXPECT_TRUE(rows[2].startsWith(ports[2]) && rows[2].contains(" port-lost "));

    // --json gives the same for scripts. (The vanished terminal's pseudo-terminal may already
    // serve another program, so a port that never existed stands in for it.)
    run = RunDualcom(
        {"info", "--json", "--port", ports[0], "--port", ports[1], "--port", "/dev/dualcom-no-such-port"});
    EXPECT_EQ(run.exit, 4);
    const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(doc["command"].toString(), "info");
    EXPECT_EQ(doc["exit"].toInt(), 4);
    const QJsonArray results = doc["ports"].toArray();
    ASSERT_EQ(results.size(), 3) << run.out.toStdString();
    EXPECT_EQ(results[0]["result"].toString(), "ok");
    EXPECT_EQ(results[0]["serial_number"].toString(), "GOOD");
    EXPECT_EQ(results[1]["result"].toString(), "no-answer");
    EXPECT_EQ(results[2]["result"].toString(), "not-openable");
}

// Ctrl-C during a download: the port is closed cleanly, so the terminal can be reached again at
// once, and the status says the run was interrupted.
TEST(DualcomTerminalTest, CtrlCDuringUpgradeClosesThePorts) {
    ScopedWorkDir work;
    WriteFile(work.file("fw.bin"), Firmware(40000));
    SimProcess sim({"--baud", "38400"});
    bool sent = false;
    const DualcomRun run = RunDualcom({"upgrade", work.file("fw.bin"), "--port", sim.device()}, 60000,
                                      [&sent](QProcess& p, const QString& seen) {
                                          if (!sent && seen.contains("upgrade 10%")) {
                                              sent = true;
                                              ::kill(pid_t(p.processId()), SIGINT);
                                          }
                                      });
    EXPECT_TRUE(sent);
    EXPECT_EQ(run.exit, 130) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("interrupted")) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("upgrade 100%"));
    const DualcomRun again = RunDualcom({"info", "--port", sim.device()});
    EXPECT_EQ(again.exit, 0) << again.err.toStdString();
}

}  // namespace
}  // namespace dc::test
