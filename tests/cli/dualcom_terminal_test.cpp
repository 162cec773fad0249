// The program against simulated terminals, each on its own pseudo-terminal: output, exit status
// and the bytes the terminal received.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "link/frame.h"
#include "link/port_list.h"
#include "params/field_registry.h"
#include "tests/cli/dualcom_runner.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/test_util.h"

namespace dc::test {
namespace {

// Frames the tool sends, as the simulator logs them.
constexpr char kSwitch[] = "rx switch: 2B 2B 2B 2B 2B 2B";
// These are the whole logged frames of the requests that carry no payload, compared line for line.
// kDisconnect ends a session, so tests wait for it before reading the log.
constexpr char kReadParams[] = "rx: AA 03 06 00 B3 BB";
constexpr char kReadInfo[] = "rx: AA 07 06 00 B7 BB";
constexpr char kDisconnect[] = "rx: AA 02 06 00 B2 BB";

// The requests in the simulator's log, in order.
QStringList Received(SimProcess& sim, const char* last) {
    // Waits until the simulator has logged `last`, then keeps the lines that start with rx. Each
    // is cut to 40 characters, so a long write frame can be matched by its beginning.
    QStringList lines;
    for (const QString& line : sim.WaitForStderr(QLatin1String(last)).split(u'\n')) {
        if (line.startsWith(QStringLiteral("rx"))) {
            lines.append(line.size() > 40 ? line.left(40) : line);
        }
    }
    return lines;
}

QByteArray SampleSet() {
    // A parameter set is 706 bytes. The values run 0 to 250 and then repeat, so a set read back at
    // any offset shifted by fewer than 251 bytes would not compare equal.
    QByteArray set(706, '\0');
    for (int i = 0; i < 706; ++i) {
        set[i] = char(i % 251);
    }
    return set;
}

QByteArray Firmware(int imageLength) {
    // The explicit length of 8 keeps the two NULs after the version text, which a plain C string
    // would cut off. The image bytes follow, and the terminal is expected to receive only what
    // comes after these 8 header bytes (mid(8)).
    QByteArray f("V3.1.4\0\0", 8);
    for (int i = 0; i < imageLength; ++i) {
        f.append(char((i * 13 + 5) & 0xFF));
    }
    return f;
}

TEST(DualcomTerminalTest, InfoPrintsVersionAndProductInformation) {
    SimProcess sim({"--log", "--firmware-version", "V2.3.4", "--sn", "SN-0042", "--model", "M30-X"});
    const DualcomRun run = RunDualcom({"info", "--port", sim.Device()});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("firmware version: V2.3.4\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("serial number: SN-0042\n"));
    EXPECT_TRUE(run.out.contains("model: M30-X\n"));
    // info sends nothing but the switch, the info request and the disconnect, in that order.
    EXPECT_EQ(Received(sim, kDisconnect), QStringList({kSwitch, kReadInfo, kDisconnect}));
}

// A port name with a slash is a path from the working folder; a failure names the path tried.
TEST(DualcomTerminalTest, APortNameWithASlashIsAPath) {
    ScopedWorkDir work;
    ASSERT_TRUE(QDir(work.Path()).mkdir("lines"));
    SimProcess sim({"--log"});
    // The link's relative name goes to the program unchanged below, so the program has to resolve
    // it as a path from its working folder.
    ASSERT_EQ(
        ::symlink(sim.Device().toLocal8Bit().constData(), work.File("lines/term").toLocal8Bit().constData()),
        0);
    DualcomRun run = RunDualcom({"info", "--port", "lines/term"});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("firmware version: V1.0.0\n")) << run.out.toStdString();

    // A name with a slash that leads nowhere fails with exit 3, and the message shows the path
    // actually tried, prefixed with ./.
    run = RunDualcom({"info", "--port", "lines/gone"});
    EXPECT_EQ(run.exit, 3);
    EXPECT_EQ(run.err, "failed: cannot open ./lines/gone: No such device.\n");
}

TEST(DualcomTerminalTest, ReadSavesTheTerminalsSetAsTheWindowReadsIt) {
    ScopedWorkDir work;
    WriteFile(work.File("held.bin"), SampleSet());
    SimProcess sim({"--log", "--params", work.File("held.bin")});
    DualcomRun run = RunDualcom({"read", "--port", sim.Device(), "-o", work.File("got.bin")});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_EQ(ReadFile(work.File("got.bin")), SampleSet());
    // read asks for the parameter set before the product information, then disconnects.
    EXPECT_EQ(Received(sim, kDisconnect), QStringList({kSwitch, kReadParams, kReadInfo, kDisconnect}));

    // -o - prints the readable form and nothing else on standard output.
    run = RunDualcom({"read", "--port", sim.Device(), "-o", "-"});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    // With -o - the standard output is exactly what show prints for the same bytes held in a file.
    EXPECT_EQ(run.out, RunDualcom({"show", work.File("held.bin")}).out);
}

// read -o - hides the PPP password and the SIM PIN unless asked for; -o FILE keeps them; a printed
// set given to write is refused with the fields named, and not a byte reaches the terminal.
TEST(DualcomTerminalTest, ReadPrintsTheSecretsOnlyWhenAskedAndWriteRefusesAPrintedSet) {
    ScopedWorkDir work;
    const QByteArray set = FactorySetWithSecrets();
    WriteFile(work.File("held.bin"), set);
    SimProcess sim({"--params", work.File("held.bin")});
    struct Case {
        QStringList extra;
        QByteArray password, pin;  // the lines expected on standard output
    };
    // This is the line that stands in the printed text where a secret would be; both secrets get
    // the same line.
    const QByteArray hidden = "****** ; hidden, --show-secrets prints it\n";
    for (const Case& c : {Case{{}, hidden, hidden}, Case{{"--show-secrets"}, "\"pw-9Z\"\n", "\"4711\"\n"}}) {
        SCOPED_TRACE(c.extra.join(' ').toStdString());
        const DualcomRun run = RunDualcom(QStringList{"read", "--port", sim.Device(), "-o", "-"} + c.extra);
        ASSERT_EQ(run.exit, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("\nppp_password = " + c.password)) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("\nsim_pin = " + c.pin));
        // Hidden output must not hold either secret anywhere. With --show-secrets each secret
        // appears exactly once, in its own line.
        EXPECT_EQ(run.out.count("pw-9Z") + run.out.count("4711"), c.password == hidden ? 0 : 2);
        EXPECT_FALSE(run.err.contains("pw-9Z") || run.err.contains("4711")) << run.err.toStdString();
        if (c.password == hidden) {
            // Only the masked printout is kept; the write below must refuse it.
            WriteFile(work.File("printed.ini"), run.out);
        }
    }
    // Saved to a file rather than printed, the secrets are written out in full. Converting that
    // file back gives the original set byte for byte.
    ASSERT_EQ(RunDualcom({"read", "--port", sim.Device(), "-o", "got.ini"}).exit, 0);
    EXPECT_TRUE(ReadFile(work.File("got.ini")).contains("\nppp_password = \"pw-9Z\"\n"));
    ASSERT_EQ(RunDualcom({"convert", "got.ini", "got.bin"}).exit, 0);
    EXPECT_EQ(ReadFile(work.File("got.bin")), set);

    // A separate terminal, so any byte of the refused write would show in its log or its save
    // file.
    SimProcess target({"--log", "--save", work.File("saved.bin")});
    const DualcomRun run = RunDualcom({"write", "printed.ini", "--port", target.Device()});
    EXPECT_EQ(run.exit, 2);
    const QStringList errors = run.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(errors.size(), 2) << run.err.toStdString();
    EXPECT_TRUE(errors[0].contains(": ppp_password: ****** stands for a PPP password that was not printed"));
    EXPECT_TRUE(errors[1].contains(": sim_pin: ****** stands for a SIM PIN that was not printed"));
    // Waits 300 ms for any received frame. The refusal happens before the port is used, so there
    // must be none.
    EXPECT_FALSE(target.WaitForStderr("rx", 300).contains("rx"));
    EXPECT_FALSE(QFile::exists(work.File("saved.bin")));
}

TEST(DualcomTerminalTest, WriteSendsTheSetTheWindowWouldSend) {
    ScopedWorkDir work;
    ASSERT_EQ(RunDualcom({"factory", "-o", work.File("factory.bin")}).exit, 0);
    SimProcess sim({"--log", "--save", work.File("saved.bin")});
    const DualcomRun run =
        RunDualcom({"write", work.File("factory.bin"), "--port", sim.Device(), "--verify"});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_EQ(ReadFile(work.File("saved.bin")), ReadFile(work.File("factory.bin")));
    const QStringList received = Received(sim, kDisconnect);
    // Five frames: switch, info request, the write, a read of the set for --verify, and the
    // disconnect.
    ASSERT_EQ(received.size(), 5) << received.join('\n').toStdString();
    EXPECT_EQ(received.mid(0, 2), QStringList({kSwitch, kReadInfo}));
    EXPECT_TRUE(received[2].startsWith("rx: AA 04 C8 02 00 E1 00 00 08 01 00"));  // 706 + 6 bytes
    EXPECT_EQ(received.mid(3), QStringList({kReadParams, kDisconnect}));
}

// The write frame of a record as the simulator logs it: the frame's bytes in hex, the secrets'
// bytes as **.
QString LoggedWriteFrame(const QByteArray& record) {
    // The code takes the record to begin four bytes into the frame, so a field at record offset
    // f.offset is frame byte 4 + f.offset. Every byte of a secret field is replaced by ** to match
    // the simulator's log.
    const QByteArray frame = BuildFrame(CMD_WRITE_PARAMS, record);
    QStringList hex;
    for (qsizetype i = 0; i < frame.size(); ++i) {
        hex.append(
            QStringLiteral("%1").arg(static_cast<std::uint8_t>(frame[i]), 2, 16, QLatin1Char('0')).toUpper());
    }
    for (const FieldLayout& f : kRecordLayout) {
        if (IsSecretField(f.id)) {
            for (int i = 0; i < f.width; ++i) {
                hex[4 + f.offset + i] = QStringLiteral("**");
            }
        }
    }
    return QStringLiteral("rx: ") + hex.join(u' ');
}

// A terminal's own backup holding values the window refuses: write names each such field with its
// value and sends nothing; write --exact restores the backup byte for byte.
TEST(DualcomTerminalTest, WriteExactRestoresATerminalsOwnBackupByteForByte) {
    // The first four bytes, little endian, are the field the expected line names uart1_baudrate;
    // 230400 is not in the baud-rate list.
    QByteArray fast = FactorySetWithSecrets();
    WriteU32LE(reinterpret_cast<std::uint8_t*>(fast.data()), 230400);
    struct Case {
        const char* name;
        QByteArray held;
        const char* refused;  // one of the lines the plain write prints
    };
    for (const Case& c : {
             // Every byte 0xFF makes that same 32-bit field 4294967295, which the window refuses
             // as well.
             Case{"all 0xFF", QByteArray(706, '\xFF'),
                  "b.ini: uart1_baudrate = raw:4294967295: not in the baud-rate list"},
             Case{"230400 baud", fast, "b.ini: uart1_baudrate = raw:230400: not in the baud-rate list"},
         }) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir work;
        WriteFile(work.File("held.bin"), c.held);
        SimProcess sim({"--log", "--params", work.File("held.bin"), "--save", work.File("saved.bin")});
        // The terminal's own set is saved as text first, so both writes below start from exactly
        // what it holds.
        ASSERT_EQ(RunDualcom({"read", "--port", sim.Device(), "-o", "b.ini"}).exit, 0);

        DualcomRun run = RunDualcom({"write", "b.ini", "--port", sim.Device()});
        EXPECT_EQ(run.exit, 2);
        EXPECT_TRUE(run.err.contains(QLatin1String(c.refused))) << run.err.toStdString();
        // The refusal lines name fields and values but must not echo the PPP password.
        EXPECT_FALSE(run.err.contains("pw-9Z")) << run.err.toStdString();

        // --exact sends the refused values as they stand, and --verify reads them back.
        run = RunDualcom({"write", "--exact", "b.ini", "--port", sim.Device(), "--verify"});
        ASSERT_EQ(run.exit, 0) << run.err.toStdString();
        EXPECT_EQ(ReadFile(work.File("saved.bin")), c.held);
        // The full log is read rather than Received, which truncates, because the whole write
        // frame is compared. Exactly one write frame went out, and it equals the held set.
        const QString log = sim.WaitForStderr(LoggedWriteFrame(c.held) + u'\n');
        EXPECT_EQ(log.split(u'\n').filter(QStringLiteral("rx: AA 04")),
                  QStringList({LoggedWriteFrame(c.held)}));
        // A fresh read confirms the terminal keeps the restored bytes.
        ASSERT_EQ(RunDualcom({"read", "--port", sim.Device(), "-o", "after.bin"}).exit, 0);
        EXPECT_EQ(ReadFile(work.File("after.bin")), c.held);
    }
}

// A profile whose values change on the way: write, show and convert name each change in the same
// line; write sends the report list's "AT" as 3 and the rest as the window does; write --exact
// sends the binary byte for byte and refuses a text whose values the GLXP rule changes.
TEST(DualcomTerminalTest, EveryChangeOnTheWayIsNamedAndExactSendsTheFileAsItStands) {
    const ChangingProfile profile = ProfileChangedOnTheWay();
    const struct {
        const char* file;
        QByteArray content;
        QByteArray sent;
        QStringList lines;
    } cases[] = {
        {"p.bin", profile.binary, profile.binarySent, profile.binaryLines},
        {"p.ini", profile.text, profile.textSent, profile.textLines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScopedWorkDir work;
        WriteFile(work.File(c.file), c.content);
        SimProcess sim({"--log", "--save", work.File("saved.bin")});

        // The plain write succeeds and prints its change lines on standard output. The terminal
        // stores the sent set, not the file's content.
        DualcomRun run = RunDualcom({"write", c.file, "--port", sim.Device(), "--verify"});
        ASSERT_EQ(run.exit, 0) << run.err.toStdString();
        EXPECT_EQ(ChangeLines(QString::fromUtf8(run.out)), c.lines) << run.out.toStdString();
        EXPECT_EQ(ReadFile(work.File("saved.bin")), c.sent);
        EXPECT_EQ(ReadFile(work.File("saved.bin"))[24], 3);  // report_mode: AT
        // Waiting for the full frame line with its newline makes sure the log holds the whole line
        // before it is split.
        const QString frames = sim.WaitForStderr(LoggedWriteFrame(c.sent) + u'\n');
        EXPECT_EQ(frames.split(u'\n').filter(QStringLiteral("rx: AA 04")),
                  QStringList({LoggedWriteFrame(c.sent)}));

        // show and convert print the same change lines, but on standard error.
        run = RunDualcom({"show", c.file});
        ASSERT_EQ(run.exit, 0) << run.err.toStdString();
        EXPECT_EQ(ChangeLines(run.err), c.lines) << run.err.toStdString();
        run = RunDualcom({"convert", c.file, "out.bin"});
        ASSERT_EQ(run.exit, 0) << run.err.toStdString();
        EXPECT_EQ(ChangeLines(run.err), c.lines) << run.err.toStdString();
    }

    // Both forms are now written with --exact to a fresh terminal. The binary goes out as it
    // stands, with no change lines.
    ScopedWorkDir work;
    WriteFile(work.File("p.bin"), profile.binary);
    WriteFile(work.File("p.ini"), profile.text);
    SimProcess sim({"--log", "--save", work.File("saved.bin")});
    DualcomRun run = RunDualcom({"write", "--exact", "p.bin", "--port", sim.Device()});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_EQ(ChangeLines(QString::fromUtf8(run.out)), QStringList());
    EXPECT_EQ(ReadFile(work.File("saved.bin")), profile.binary);

    // The saved set is removed first, so its absence at the end shows that the refused text write
    // saved nothing.
    QFile::remove(work.File("saved.bin"));
    run = RunDualcom({"write", "--exact", "p.ini", "--port", sim.Device()});
    EXPECT_EQ(run.exit, 2);
    // Only the lines naming the file are compared. There is one per field the GLXP rule would
    // change, in field order, each telling how to keep the raw value.
    EXPECT_EQ(
        run.err.split(u'\n').filter(QStringLiteral("p.ini: ")),
        QStringList({
            "dualcom: p.ini: uart1_packet_len = raw:1024: sent as 992 under GLXP (net_protocol = 1); give "
            "uart1_packet_len = raw:1024 to send it as it stands, or leave out --exact",
            "dualcom: p.ini: uart2_packet_len = raw:1024: sent as 992 under GLXP (net_protocol = 1); give "
            "uart2_packet_len = raw:1024 to send it as it stands, or leave out --exact",
            "dualcom: p.ini: center1_type = raw:0 (TCP): sent as 1 (UDP) under GLXP (net_protocol = 1); "
            "give center1_type = raw:0 to send it as it stands, or leave out --exact",
            "dualcom: p.ini: center2_type = raw:0 (TCP): sent as 1 (UDP) under GLXP (net_protocol = 1); "
            "give center2_type = raw:0 to send it as it stands, or leave out --exact",
        }))
        << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(work.File("saved.bin")));
}

TEST(DualcomTerminalTest, VerifyCatchesATerminalThatKeepsADifferentSet) {
    ScopedWorkDir work;
    ASSERT_EQ(RunDualcom({"factory", "-o", work.File("factory.bin")}).exit, 0);
    SimProcess sim({"--store-different"});
    DualcomRun run = RunDualcom({"write", work.File("factory.bin"), "--port", sim.Device(), "--verify"});
    // Exit 6 when the read-back set differs, with the differing field shown on standard output.
    EXPECT_EQ(run.exit, 6) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("center1_port: 51001 -> 51000")) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("failed: verify: 1 field differs")) << run.err.toStdString();

    // Without --verify the terminal's acknowledgement is all there is to go by.
    run = RunDualcom({"write", work.File("factory.bin"), "--port", sim.Device()});
    EXPECT_EQ(run.exit, 0) << run.err.toStdString();
}

TEST(DualcomTerminalTest, RefusedWriteAndUnopenablePortHaveTheirOwnStatus) {
    ScopedWorkDir work;
    ASSERT_EQ(RunDualcom({"factory", "-o", work.File("factory.bin")}).exit, 0);
    SimProcess sim({"--refuse-write"});
    DualcomRun run = RunDualcom({"write", work.File("factory.bin"), "--port", sim.Device()});
    // A write the terminal answers with a refusal ends with 5, and a port that cannot be opened
    // ends with 3.
    EXPECT_EQ(run.exit, 5);
    EXPECT_TRUE(run.err.contains("refused")) << run.err.toStdString();
    run = RunDualcom({"info", "--port", "/dev/dualcom-no-such-port"});
    EXPECT_EQ(run.exit, 3);
    EXPECT_TRUE(run.err.contains("cannot open")) << run.err.toStdString();
}

TEST(DualcomTerminalTest, UpgradeServesTheImageWithPlainProgress) {
    ScopedWorkDir work;
    WriteFile(work.File("fw.bin"), Firmware(5000));
    SimProcess sim({"--firmware-out", work.File("image.bin"), "--chunk", "1000"});
    const DualcomRun run = RunDualcom({"upgrade", work.File("fw.bin"), "--port", sim.Device()});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    // The header's 8 bytes are not sent; the terminal receives the 5000-byte image only, in chunks
    // of 1000.
    EXPECT_EQ(ReadFile(work.File("image.bin")), Firmware(5000).mid(8));
    EXPECT_TRUE(run.out.contains("upgrade 0% 0/5000 bytes\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("upgrade 100% 5000/5000 bytes\n")) << run.out.toStdString();
    // Progress is printed as separate lines, so no carriage return appears anywhere.
    EXPECT_FALSE(run.out.contains('\r'));
}

// Only the terminal's "complete" is success; giving up is exit 5. Either way in the window's words.
TEST(DualcomTerminalTest, UpgradeEndsInTheWindowsWordsWithTheirOwnStatus) {
    ScopedWorkDir work;
    WriteFile(work.File("fw.bin"), Firmware(5000));
    const struct {
        QStringList options;
        int exit;
        const char* line;
    } cases[] = {
        {{}, 0, "Firmware upgrade finished."},
        {{"--end-after", "3"}, 5, "The terminal ended the firmware upgrade at 40 %, before it was complete."},
    };
    for (const auto& c : cases) {
        // The cases' simulator options come after the shared chunk size.
        SimProcess sim(QStringList{"--chunk", "1000"} + c.options);
        const DualcomRun run = RunDualcom({"upgrade", work.File("fw.bin"), "--port", sim.Device()});
        EXPECT_EQ(run.exit, c.exit) << run.err.toStdString();
        // The closing words may be on either stream, so both are searched together.
        EXPECT_TRUE((run.out + run.err).contains(c.line)) << run.out.toStdString() << run.err.toStdString();
    }
}

// A partial profile changes only the fields it names on each terminal's own set: each keeps its
// own device ID.
TEST(DualcomTerminalTest, PartialProfileKeepsEachTerminalsOwnValues) {
    ScopedWorkDir work;
    QList<std::shared_ptr<SimProcess>> sims;
    QStringList args{"write", "profile.ini", "--verify"};
    for (const char* id : {"DEV-A", "DEV-B"}) {
        const QString base = work.File(QStringLiteral("%1.bin").arg(QLatin1String(id)));
        ASSERT_EQ(RunDualcom({"factory", "-o", base}).exit, 0);
        QByteArray set = ReadFile(base);
        // device_id is five bytes at offset 438, and each id here is five characters long, so the
        // set keeps its size.
        set.replace(438, 5, id);  // device_id
        WriteFile(base, set);
        sims.append(
            std::make_shared<SimProcess>(QStringList{"--log", "--params", base, "--save", base + ".saved"}));
        args << "--port" << sims.last()->Device();
    }
    // The profile names only centre 1's address and port; every other field must come from each
    // terminal's own set.
    WriteFile(work.File("profile.ini"),
              "[format]\nname = dualcom-parameters\nversion = 1\n[centres]\n"
              "center1_ip = 10.1.2.3\ncenter1_port = 7000\n");
    const DualcomRun run = RunDualcom(args);
    ASSERT_EQ(run.exit, 0) << run.err.toStdString() << run.out.toStdString();
    for (const char* id : {"DEV-A", "DEV-B"}) {
        const QString base = work.File(QStringLiteral("%1.bin").arg(QLatin1String(id)));
        // convert with --base applies the profile to that terminal's starting set, which gives the
        // set it should now hold.
        ASSERT_EQ(RunDualcom({"convert", "profile.ini", "expected.bin", "--base", base}).exit, 0);
        EXPECT_EQ(ReadFile(base + ".saved"), ReadFile(work.File("expected.bin"))) << id;
        // Six bytes: the five-character id and the zero byte after it in the factory set.
        EXPECT_EQ(ReadFile(base + ".saved").mid(438, 6), QByteArray(id) + '\0');
    }
    // Six frames: switch, info request, a read of the current set to apply the profile to, the
    // write, the read for --verify, and the disconnect.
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
    QByteArray other = ReadFile(work.File("f.bin"));
    other[362] = char(0x58);  // centre 1's port 51001 -> 51032
    WriteFile(work.File("other.bin"), other);
    SimProcess a({"--params", work.File("f.bin")});
    SimProcess b({"--params", work.File("other.bin")});
    DualcomRun run = RunDualcom({"diff", "port:" + a.Device(), "port:" + b.Device()});
    // diff ends with 1 when the sets differ and with 0 when they match, and the output lists only
    // the differing fields.
    EXPECT_EQ(run.exit, 1) << run.err.toStdString();
    EXPECT_EQ(run.out, "[centres] center1_port: 51001 -> 51032\n");
    run = RunDualcom({"diff", "f.bin", "port:" + a.Device()});
    EXPECT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    // --json: the same differences, and the terminals' results.
    run = RunDualcom({"diff", "--json", "port:" + a.Device(), "other.bin"});
    EXPECT_EQ(run.exit, 1) << run.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(doc["command"].toString(), "diff");
    EXPECT_EQ(doc["exit"].toInt(), 1);
    EXPECT_EQ(doc["a"].toString(), "port:" + a.Device());
    EXPECT_EQ(doc["b"].toString(), "other.bin");
    EXPECT_EQ(doc["differences"].toArray(),
              QJsonDocument::fromJson(R"([{"page": "centres", "field": "center1_port", "a": "51001",
                                           "b": "51032"}])")
                  .array());
    // ports lists only the operands given as port:NAME; other.bin is a file and has no entry.
    EXPECT_EQ(doc["ports"][0]["port"].toString(), a.Device());
    EXPECT_EQ(doc["ports"][0]["result"].toString(), "ok");
    run = RunDualcom({"diff", "f.bin", "port:/dev/dualcom-no-such-port"});
    // A terminal that cannot be opened makes diff end with 2, not with a comparison result.
    EXPECT_EQ(run.exit, 2);
    EXPECT_TRUE(run.err.contains("cannot open")) << run.err.toStdString();
}

// Three terminals at once: one answers, one never answers, one vanishes in the middle of the
// write. Each line carries its port; the summary has one row each; the good one is written.
TEST(DualcomTerminalTest, SeveralPortsAtOnceWithOneSilentAndOneVanishing) {
    ScopedWorkDir work;
    ASSERT_EQ(RunDualcom({"factory", "-o", work.File("factory.bin")}).exit, 0);
    SimProcess good({"--save", work.File("saved.bin"), "--sn", "GOOD"});
    SimProcess silent({"--drop", "1"});
    SimProcess vanishing({"--vanish-on", "4"});
    const QStringList ports{good.Device(), silent.Device(), vanishing.Device()};
    DualcomRun run = RunDualcom(
        {"write", work.File("factory.bin"), "--port", ports[0], "--port", ports[1], "--port", ports[2]});
    // Exit 4 when some ports fail; the good terminal is still written in full.
    EXPECT_EQ(run.exit, 4) << run.err.toStdString();
    EXPECT_EQ(ReadFile(work.File("saved.bin")), ReadFile(work.File("factory.bin")));
    // Every output line begins with either the table header or a port's device path.
    for (const QString& line : QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith("PORT") && !line.startsWith("/dev/")) {
            ADD_FAILURE() << "line without its port: " << line.toStdString();
        }
    }
    // Summary rows are picked by a lone "s" token. There must be three, in the order the ports
    // were given.
    const QStringList rows = QString::fromUtf8(run.out).split(u'\n').filter(QRegularExpression(" s( |$)"));
    ASSERT_EQ(rows.size(), 3) << run.out.toStdString();
    EXPECT_TRUE(rows[0].startsWith(ports[0]) && rows[0].contains(" ok ") && rows[0].contains("GOOD"));
    EXPECT_TRUE(rows[1].startsWith(ports[1]) && rows[1].contains(" no-answer "));
    EXPECT_TRUE(rows[2].startsWith(ports[2]) && rows[2].contains(" port-lost "));

    // --json gives the same for scripts. (The vanished terminal's pseudo-terminal may already
    // serve another program, so a port that never existed stands in for it.)
    run = RunDualcom(
        {"info", "--json", "--port", ports[0], "--port", ports[1], "--port", "/dev/dualcom-no-such-port"});
    // The JSON run also ends with 4, and keeps one entry per port, in order.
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

// A version and a serial number holding control characters reach the console escaped, in lines,
// in the summary table and in JSON, which stays valid.
TEST(DualcomTerminalTest, ControlCharactersFromTheTerminalAreShownEscaped) {
    SimProcess a({"--firmware-version-hex", "56 31 1B 5B 32 4A 07 00", "--sn", "SN\x1b]0;x\x07\x7f"});
    SimProcess b({});
    // The expected forms: each control byte and 0x7f written as \x and two hex digits, and
    // printable bytes kept.
    const QByteArray version = "V1\\x1b[2J\\x07";
    const QByteArray serial = "SN\\x1b]0;x\\x07\\x7f";
    struct Case {
        QStringList args;
        QList<QByteArray> lines;  // lines standard output holds
    };
    const Case cases[] = {
        {{"info", "--port", a.Device()}, {"firmware version: " + version, "serial number: " + serial}},
        {{"info", "--port", a.Device(), "--port", b.Device()},
         {a.Device().toUtf8() + ": connected, firmware version " + version}},
        {{"info", "--json", "--port", a.Device()}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const DualcomRun run = RunDualcom(c.args);
        ASSERT_EQ(run.exit, 0) << run.err.toStdString();
        for (const QByteArray& line : c.lines) {
            EXPECT_TRUE(run.out.contains("\n" + line + "\n") || run.out.startsWith(line + "\n"))
                << line.toStdString() << "\n"
                << run.out.toStdString();
        }
        // Any byte below 0x20 other than newline, and 0x7f, fails here, on either stream.
        for (const char byte : run.out + run.err.toUtf8()) {
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7f)) << int(byte);
        }
        // With two ports the summary row holds the escaped version and serial number, separated by
        // spaces.
        if (c.args.count("--port") > 1) {
            const QString out = QString::fromUtf8(run.out);
            EXPECT_TRUE(out.contains(QRegularExpression(QRegularExpression::escape(a.Device()) + " +ok +" +
                                                        QRegularExpression::escape(version) + " +" +
                                                        QRegularExpression::escape(serial) + " ")))
                << run.out.toStdString();
        }
        // In JSON the escaped text is what the strings hold, and the document still parses.
        if (c.args.contains("--json")) {
            QJsonParseError error;
            const QJsonObject port = QJsonDocument::fromJson(run.out, &error).object()["ports"][0].toObject();
            EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
            EXPECT_EQ(port["version"].toString(), version);
            EXPECT_EQ(port["serial_number"].toString(), serial);
        }
    }
}

// Two devices whose names end alike are two ports: both terminals are worked on.
TEST(DualcomTerminalTest, DevicesOfTheSameLastNameAreTwoPorts) {
    ScopedWorkDir work;
    SimProcess a({"--log", "--sn", "SN-A"});
    SimProcess b({"--log", "--sn", "SN-B"});
    for (const auto& [folder, sim] : {std::pair{"a", &a}, std::pair{"b", &b}}) {
        ASSERT_TRUE(QDir(work.Path()).mkpath(folder));
        // Both links end in dc-term, so telling the ports apart by the last name alone would merge
        // them.
        ASSERT_TRUE(QFile::link(sim->Device(), work.File(QLatin1String(folder) + "/dc-term")));
    }
    const DualcomRun run = RunDualcom({"info", "--port", "./a/dc-term", "--port", "./b/dc-term"});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    const QString out = QString::fromUtf8(run.out);
    // Each row begins with the name exactly as it was given, and shows that terminal's own serial
    // number.
    EXPECT_TRUE(out.contains(QRegularExpression("\n\\./a/dc-term +ok +\\S+ +SN-A ")) &&
                out.contains(QRegularExpression("\n\\./b/dc-term +ok +\\S+ +SN-B ")))
        << run.out.toStdString();
    for (SimProcess* sim : {&a, &b}) {
        // Each terminal got its own full session.
        EXPECT_EQ(Received(*sim, kDisconnect), QStringList({kSwitch, kReadInfo, kDisconnect}));
    }
}

// Ctrl-C during a download: the port is closed cleanly, so the terminal can be reached again at
// once, and the status says the run was interrupted.
TEST(DualcomTerminalTest, CtrlCDuringUpgradeClosesThePorts) {
    ScopedWorkDir work;
    WriteFile(work.File("fw.bin"), Firmware(40000));
    // The slow line keeps the transfer going long enough that 10% is printed well before the end.
    SimProcess sim({"--baud", "38400"});
    bool sent = false;
    const DualcomRun run = RunDualcom({"upgrade", work.File("fw.bin"), "--port", sim.Device()}, 60000,
                                      [&sent](QProcess& p, const QString& seen) {
                                          // Only one signal is sent, at the first progress line at
                                          // or past 10%.
                                          if (!sent && seen.contains("upgrade 10%")) {
                                              sent = true;
                                              ::kill(pid_t(p.processId()), SIGINT);
                                          }
                                      });
    EXPECT_TRUE(sent);
    EXPECT_EQ(run.exit, 130) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("interrupted")) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("upgrade 100%"));
    // A new run succeeds at once only if the interrupted one released the port.
    const DualcomRun again = RunDualcom({"info", "--port", sim.Device()});
    EXPECT_EQ(again.exit, 0) << again.err.toStdString();
}

// However a run over several ports ends early (SIGHUP and SIGTERM as Ctrl-C does) or loses its
// reader (standard output a pipe nobody reads), each terminal gets the disconnect frame and no
// lock file is left behind. A lost reader does not cut the upgrades short.
TEST(DualcomTerminalTest, EveryEndClosesThePortsCleanly) {
    ScopedWorkDir work;
    WriteFile(work.File("fw.bin"), Firmware(40000));
    struct Case {
        int signal;  // sent once a tenth has gone; 0: standard output is a pipe already closed
        int exit;
        const char* error;  // what standard error says
    };
    const Case cases[] = {
        {SIGHUP, 130, "interrupted"},
        {SIGTERM, 130, "interrupted"},
        {0, 8,
         "dualcom: standard output: Broken pipe; the output from there on was lost, the run went on to its "
         "end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        // Paced, so that a signal lands in the middle of the transfer.
        const QStringList pace = c.signal ? QStringList{"--baud", "38400"} : QStringList{};
        SimProcess a(QStringList{"--log", "--firmware-out", work.File("a.bin")} + pace);
        SimProcess b(QStringList{"--log", "--firmware-out", work.File("b.bin")} + pace);
        const QStringList devices{a.Device(), b.Device()};
        // The read end is closed at once, so every write to the other end fails with a broken
        // pipe. dup2 in the child gives a copy without O_CLOEXEC, so it survives exec as standard
        // output.
        int closedPipe[2] = {-1, -1};
        ASSERT_EQ(::pipe2(closedPipe, O_CLOEXEC), 0);
        ::close(closedPipe[0]);
        bool sent = false;
        const DualcomRun run = RunDualcom(
            {"upgrade", "fw.bin", "--port", devices[0], "--port", devices[1]}, 60000,
            [&](QProcess& p, const QString& seen) {
                // The locks must exist at the moment of the signal, or their absence afterwards
                // would prove nothing.
                if (c.signal && !sent && seen.contains("upgrade 10%")) {
                    sent = true;
                    for (const QString& device : devices) {
                        EXPECT_FALSE(PortLockFiles(device).isEmpty()) << device.toStdString();
                    }
                    ::kill(pid_t(p.processId()), c.signal);
                }
            },
            [&](QProcess& p) {
                if (c.signal) {
                    return;
                }
                // SIGPIPE is put back to its default in the child, so the program's own handling
                // is what is tested, not a disposition inherited from the test process.
                p.setChildProcessModifier([fd = closedPipe[1]] {
                    ::dup2(fd, STDOUT_FILENO);
                    ::signal(SIGPIPE, SIG_DFL);
                });
            });
        ::close(closedPipe[1]);
        // A signal is sent in exactly the signal cases.
        EXPECT_EQ(sent, c.signal != 0);
        EXPECT_EQ(run.exit, c.exit) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.error))) << run.err.toStdString();
        // Both terminals get the disconnect frame, whatever ended the run.
        for (SimProcess* sim : {&a, &b}) {
            EXPECT_TRUE(sim->WaitForStderr(kDisconnect).contains(kDisconnect));
        }
        for (const QString& device : devices) {
            EXPECT_EQ(PortLockFiles(device), QStringList()) << device.toStdString();
        }
        // A lost reader must not stop the transfer, so both terminals receive the whole image.
        if (!c.signal) {
            EXPECT_EQ(ReadFile(work.File("a.bin")), Firmware(40000).mid(8));
            EXPECT_EQ(ReadFile(work.File("b.bin")), Firmware(40000).mid(8));
        }
    }
}

// Ctrl-C during a write: before the set goes out nothing is sent; once it is on its way the
// terminal's answer is awaited, so the run tells what the terminal holds. The simulator holds an
// answer back until the program has been interrupted and waits for it.
TEST(DualcomTerminalTest, CtrlCDuringWriteTellsWhatTheTerminalHolds) {
    ScopedWorkDir work;
    ASSERT_EQ(RunDualcom({"factory", "-o", "factory.bin"}).exit, 0);
    // This is the beginning of the write frame of a full set, as Received keeps it.
    constexpr char kWrite[] = "rx: AA 04 C8 02";
    struct Case {
        QStringList sim;          // simulator options
        const char* interruptOn;  // the simulator's log line after which Ctrl-C comes
        bool release;             // the held answer goes once the program waits for it
        const char* reason;
        QStringList received;  // the beginnings of the frames the terminal received
    };
    // Held write answer released: written. Held answer for a request before the write: nothing
    // sent. Dropped write answer: outcome unknown.
    const Case cases[] = {
        {{"--hold", "4"},
         "held",
         true,
         "written, then interrupted\n",
         {kSwitch, kReadInfo, kWrite, kDisconnect}},
        {{"--hold", "7"},
         "held",
         false,
         "interrupted before the set was sent\n",
         {kSwitch, kReadInfo, kDisconnect}},
        {{"--drop", "4"},
         kWrite,
         false,
         "interrupted; the terminal did not answer the set, so what it holds is not known\n",
         {kSwitch, kReadInfo, kWrite, kDisconnect}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sim.join(' ').toStdString());
        // The saved set is removed for each case, so a case that saves nothing compares against an
        // empty result.
        QFile::remove(work.File("saved.bin"));
        SimProcess sim(QStringList{"--log", "--save", work.File("saved.bin")} + c.sim);
        QProcess* program = nullptr;
        bool interrupted = false;
        bool released = false;
        // Called from both the simulator's log and the program's output, since either may carry
        // the moment last. program is only known once the program has printed something;
        // WaitForStderr with 0 just checks the log so far.
        const auto interruptWhenDue = [&] {
            if (!interrupted && program && sim.WaitForStderr(c.interruptOn, 0).contains(c.interruptOn)) {
                interrupted = true;
                ::kill(pid_t(program->processId()), SIGINT);
            }
        };
        sim.OnStderr(interruptWhenDue);
        const DualcomRun run = RunDualcom(
            {"write", "factory.bin", "--port", sim.Device()}, 60000, [&](QProcess& p, const QString& seen) {
                program = &p;
                interruptWhenDue();
                // The newline lets the simulator send its held answer, but only once the
                // interrupted program reports waiting for it.
                if (c.release && !released && seen.contains("waiting for the terminal's answer")) {
                    released = true;
                    sim.Write("\n");
                }
            });
        EXPECT_TRUE(interrupted);
        EXPECT_EQ(run.exit, 130) << run.err.toStdString();
        // Standard error holds exactly the one reason line, nothing more.
        EXPECT_EQ(run.err, c.reason);
        const QStringList received = Received(sim, kDisconnect);
        ASSERT_EQ(received.size(), c.received.size()) << received.join('\n').toStdString();
        // Frames are matched by their beginnings, so the write frame matches kWrite.
        for (qsizetype i = 0; i < received.size(); ++i) {
            EXPECT_TRUE(received[i].startsWith(c.received[i])) << received[i].toStdString();
        }
        // The terminal holds the set exactly when the run says it was written.
        EXPECT_EQ(ReadFile(work.File("saved.bin")),
                  c.release ? ReadFile(work.File("factory.bin")) : QByteArray());
    }
}

}  // namespace
}  // namespace dc::test
