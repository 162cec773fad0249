// The program's commands that need no terminal, and inputs it refuses before opening any port.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "tests/cli/dualcom_runner.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/test_util.h"

namespace dc::test {
namespace {

TEST(DualcomFilesTest, HelpAndVersion) {
    // Each run is judged by its exit status, standard output and standard error; --version prints
    // the program name and the DC_PROJECT_VERSION the build defines, and writes nothing to
    // standard error.
    DualcomRun run = RunDualcom({"--help"});
    EXPECT_EQ(run.exit, 0);
    EXPECT_TRUE(run.out.startsWith("Usage: dualcom COMMAND")) << run.out.toStdString();
    run = RunDualcom({"upgrade", "--help"});
    EXPECT_EQ(run.exit, 0);
    EXPECT_TRUE(run.out.startsWith("Usage: dualcom upgrade [--port NAME]... FIRMWARE"))
        << run.out.toStdString();
    run = RunDualcom({"--version"});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.out, "dualcom " DC_PROJECT_VERSION "\n");
    EXPECT_TRUE(run.err.isEmpty());
}

// The factory set: the window's factory defaults, with the host names of defaults.ini beside the
// program.
TEST(DualcomFilesTest, FactoryWritesTheFactorySet) {
    // Later tests pass bare names such as "f.bin" and then read them back through work.File, so
    // each run's files are written inside this folder.
    ScopedWorkDir work;
    const DualcomRun run = RunDualcom({"factory", "-o", work.File("f.bin")});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    const QByteArray bytes = ReadFile(work.File("f.bin"));
    // A saved set is exactly 706 bytes long; the listed offsets check fields at fixed places in
    // it.
    ASSERT_EQ(bytes.size(), 706);
    // 57600 is 0xE100; it is stored low byte first in four bytes, which gives "00 e1 00 00".
    EXPECT_EQ(bytes.left(7).toHex(' '), "00 e1 00 00 08 01 00");  // 57600 8N1
    EXPECT_EQ(bytes.mid(25, 6), QByteArray("cmnet\0", 6));
    // 51001 is 0xC739, stored low byte first as "39 c7".
    EXPECT_EQ(bytes.mid(362, 3).toHex(' '), "39 c7 01");  // centre 1: UDP port 51001
    EXPECT_EQ(bytes.mid(549, 6), "++++++");
}

// Text form and binary form carry the same set; show prints the text form of either; a partial
// profile needs a base; diff lists the fields that differ and says so by its status.
TEST(DualcomFilesTest, ShowConvertAndDiff) {
    ScopedWorkDir work;
    // The factory set is saved in both forms, and converting the text form must give the binary
    // form byte for byte; show of the binary must print exactly the text file. Together these show
    // that the two forms carry the same set.
    ASSERT_EQ(RunDualcom({"factory", "-o", "f.bin"}).exit, 0);
    ASSERT_EQ(RunDualcom({"factory", "-o", "f.ini"}).exit, 0);
    ASSERT_EQ(RunDualcom({"convert", "f.ini", "g.bin"}).exit, 0);
    EXPECT_EQ(ReadFile(work.File("g.bin")), ReadFile(work.File("f.bin")));
    const DualcomRun shown = RunDualcom({"show", "f.bin"});
    EXPECT_EQ(shown.exit, 0);
    EXPECT_EQ(shown.out, ReadFile(work.File("f.ini")));
    EXPECT_TRUE(shown.out.contains("\naccess_point = \"cmnet\"\n"));

    // This profile sets one key under [centres] only, so it is partial. The text after ";" is a
    // comment the reader must drop, since the diff below shows the plain address.
    WriteFile(work.File("profile.ini"),
              "[format]\nname = dualcom-parameters\nversion = 1\n\n[centres]\n"
              "center1_ip = 10.1.2.3  ; the new server\n");
    // Without --base, convert exits 2 and does not create p.bin; with --base f.bin, every field
    // the profile leaves out is taken from f.bin.
    DualcomRun run = RunDualcom({"convert", "profile.ini", "p.bin"});
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.err, "dualcom: profile.ini: a partial profile needs --base FILE\n");
    EXPECT_FALSE(QFile::exists(work.File("p.bin")));
    ASSERT_EQ(RunDualcom({"convert", "profile.ini", "p.bin", "--base", "f.bin"}).exit, 0);

    // diff exits 1 when the sets differ and prints one line per field, in the form "[page] field:
    // a -> b".
    run = RunDualcom({"diff", "f.bin", "p.bin"});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.out, "[centres] center1_ip: 0.0.0.0 -> 10.1.2.3\n");
    // --json: the same, the secret fields named but never their values.
    QByteArray withPin = ReadFile(work.File("p.bin"));
    // Writing a PIN into the converted set gives a second difference, in a secret field.
    withPin.replace(627, 4, "4711");  // sim_pin
    WriteFile(work.File("pin.bin"), withPin);
    run = RunDualcom({"diff", "--json", "f.bin", "pin.bin"});
    EXPECT_EQ(run.exit, 1);
    EXPECT_FALSE(run.out.contains("4711"));
    const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(doc["exit"].toInt(), 1);
    // The secret field's entry has "hidden": true in place of "a" and "b", and the JSON's "exit"
    // matches the process's exit status.
    EXPECT_EQ(doc["differences"].toArray(),
              QJsonDocument::fromJson(R"([{"page": "centres", "field": "center1_ip", "a": "0.0.0.0",
                                           "b": "10.1.2.3"},
                                          {"page": "dial", "field": "sim_pin", "hidden": true}])")
                  .array())
        << run.out.toStdString();
    // Two equal sets in different forms give exit 0 and no output, while a missing file is a usage
    // error (2).
    run = RunDualcom({"diff", "f.ini", "g.bin"});
    EXPECT_EQ(run.exit, 0);
    EXPECT_TRUE(run.out.isEmpty());
    run = RunDualcom({"diff", "f.ini", "missing.bin"});
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.err, "dualcom: The file missing.bin does not exist.\n");
}

// The PPP password and the SIM PIN never reach standard output unless asked for (an unset one
// still shows as ""); a file keeps them and converts back to the same bytes; a printed set is
// refused when it is read back, naming each hidden field.
TEST(DualcomFilesTest, SecretsAreHiddenOnStandardOutputAndKeptInFiles) {
    ScopedWorkDir work;
    ASSERT_EQ(RunDualcom({"factory", "-o", "f.bin"}).exit, 0);
    // FactorySetWithSecrets gives a set with both secrets filled in; the text file checks below
    // show them as "pw-9Z" and "4711".
    const QByteArray set = FactorySetWithSecrets();
    WriteFile(work.File("s.bin"), set);
    ASSERT_EQ(RunDualcom({"convert", "s.bin", "s.ini"}).exit, 0);
    const QByteArray file = ReadFile(work.File("s.ini"));
    EXPECT_TRUE(file.contains("\nppp_password = \"pw-9Z\"\n"));
    EXPECT_TRUE(file.contains("\nsim_pin = \"4711\"\n"));
    // Going through the text form and back must give the original bytes, secrets included.
    ASSERT_EQ(RunDualcom({"convert", "s.ini", "back.bin"}).exit, 0);
    EXPECT_EQ(ReadFile(work.File("back.bin")), set);

    // `hidden` is what standard output must show: each secret value is replaced by six asterisks
    // and a comment pointing to --show-secrets, while the rest of the file is unchanged.
    QByteArray hidden = file;
    hidden.replace("\"pw-9Z\"", "****** ; hidden, --show-secrets prints it")
        .replace("\"4711\"", "****** ; hidden, --show-secrets prints it");
    ASSERT_EQ(RunDualcom({"convert", "f.bin", "f.ini"}).exit, 0);
    struct Case {
        QStringList args;
        QByteArray out;
    };
    // Hiding is the same whether the source is binary or text, and for show as well as convert to
    // "-"; with --show-secrets the output is the whole saved file.
    const Case cases[] = {
        {{"show", "s.bin"}, hidden},
        {{"show", "s.ini"}, hidden},
        {{"convert", "s.bin", "-"}, hidden},
        {{"show", "s.bin", "--show-secrets"}, file},
        {{"convert", "s.ini", "-", "--show-secrets"}, file},
        {{"show", "f.bin"}, ReadFile(work.File("f.ini"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const DualcomRun run = RunDualcom(c.args);
        EXPECT_EQ(run.exit, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(run.err.isEmpty());
    }
    EXPECT_TRUE(ReadFile(work.File("f.ini")).contains("\nppp_password = \"\"\n"));

    WriteFile(work.File("printed.ini"), hidden);
    // lineOf gives the 1-based line number of a key in the printed text, so the expected message
    // can name the line of each hidden field.
    const QStringList lines = QString::fromUtf8(hidden).split(u'\n');
    const auto lineOf = [&lines](const char* key) {
        const auto at = std::find_if(lines.begin(), lines.end(), [key](const QString& l) {
            return l.startsWith(QLatin1String(key) + " = ");
        });
        return QString::number(at - lines.begin() + 1);
    };
    const DualcomRun run = RunDualcom({"convert", "printed.ini", "p.bin"});
    EXPECT_EQ(run.exit, 2);
    // Both hidden fields are reported, each on its own line with file and line number, and no
    // p.bin is written.
    EXPECT_EQ(
        run.err,
        "dualcom: printed.ini:" + lineOf("ppp_password") +
            ": ppp_password: ****** stands for a PPP password that was not printed, not for its value; "
            "take a file saved with -o FILE or printed with --show-secrets, or give the value in quotes\n"
            "dualcom: printed.ini:" +
            lineOf("sim_pin") +
            ": sim_pin: ****** stands for a SIM PIN that was not printed, not for its value; take a "
            "file saved with -o FILE or printed with --show-secrets, or give the value in quotes\n");
    EXPECT_FALSE(QFile::exists(work.File("p.bin")));
}

// Each refused input: status 2, one line on standard error naming the problem, and not a byte
// reaches the terminal.
// With --json a failure comes as a JSON object on standard output too, as a port's failure does;
// standard error still says it.
TEST(DualcomFilesTest, WithJsonAFailureIsAJsonObject) {
    ScopedWorkDir work;
    ASSERT_EQ(RunDualcom({"factory", "-o", work.File("a.bin")}).exit, 0);
    // The first two cases are over ports, and the last two are journal and station runs that carry
    // no "ports" key.
    const struct {
        QStringList args;
        const char* command;
        QString reason;
        bool ports;  // a command over ports reports its (here no) ports
    } cases[] = {
        {{"diff", "a.bin", "missing.bin", "--json"}, "diff", "The file missing.bin does not exist.", true},
        {{"write", "missing.bin", "--port", "ttyS0", "--json"},
         "write",
         "The file missing.bin does not exist.",
         true},
        {{"journal", "list", "--journal", work.File("none.sqlite"), "--json"},
         "journal",
         "journal: " + work.File("none.sqlite") + ": no such journal",
         false},
        {{"station", "--json", "--journal", work.File("j.sqlite"), "--profile", "none.ini"},
         "station",
         "none.ini: No such file or directory",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const DualcomRun run = RunDualcom(c.args);
        EXPECT_EQ(run.exit, 2);
        EXPECT_EQ(run.err, "dualcom: " + c.reason + "\n");
        // The parse error is checked first, so output that is not JSON fails here with its text
        // shown.
        QJsonParseError error{};
        const QJsonDocument json = QJsonDocument::fromJson(run.out, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
        // The object must match exactly: the command, exit 2, result "usage", and a reason equal
        // to the standard-error line without its "dualcom: " prefix and newline.
        QJsonObject expected{{"command", c.command}, {"exit", 2}, {"result", "usage"}, {"reason", c.reason}};
        if (c.ports) {
            expected.insert("ports", QJsonArray());
        }
        EXPECT_EQ(json.object(), expected) << run.out.toStdString();
    }
}

TEST(DualcomFilesTest, BadInputIsRefusedBeforeAnyPortOpens) {
    ScopedWorkDir work;
    // Every case names the simulator's device as the port, so any byte written to it would appear
    // in its log; the check after the loop depends on that.
    SimProcess sim({"--log"});
    ASSERT_FALSE(sim.Device().isEmpty());
    const QString port = sim.Device();
    // Each file is built to fail one check. short.bin is one byte short of a set. header.bin is
    // only the 8-byte version header with no image. huge.bin carries 102401 image bytes after the
    // header. fw.bin, at 1008 bytes, is a firmware file that write refuses by its size.
    WriteFile(work.File("short.bin"), QByteArray(705, '\0'));
    WriteFile(work.File("header.bin"), QByteArray("V1.0.0\0\0", 8));
    WriteFile(work.File("huge.bin"), QByteArray(8 + 102401, 'x'));
    WriteFile(work.File("fw.bin"), QByteArray("V1.0.0\0\0", 8) + QByteArray(1000, 'x'));
    WriteFile(work.File("set.bin"), QByteArray(706, '\0'));
    // escape.bin starts its version field with an escape sequence, and esc.ini puts one in a key
    // name; the expected errors show it escaped as \x1b rather than sent raw to the terminal.
    WriteFile(work.File("escape.bin"), QByteArray("\x1b[31mV1", 8) + QByteArray(100, '\0'));
    WriteFile(work.File("notes.txt"), "V1.2 notes: the modem starts faster.\n");
    // settings.ini names the simulator's device under [serial] com; noport.ini has a [serial]
    // section without com.
    WriteFile(work.File("settings.ini"), "[serial]\ncom=" + port.toUtf8() + "\n");
    WriteFile(work.File("noport.ini"), "[serial]\nbaudrate=0\n");
    WriteFile(work.File("esc.ini"),
              "[format]\nname = dualcom-parameters\nversion = 1\n[centres]\nbo\x1b[2Jgus = 1\n");
    // Links to the terminal's device, as /dev/serial/by-id/ holds them, and a second device of the
    // same last name in another folder.
    ASSERT_TRUE(QDir(work.Path()).mkpath("by-id") && QDir(work.Path()).mkpath("other"));
    ASSERT_TRUE(QFile::link(port, work.File("by-id/dc-term")));
    // The link in the work folder points to a link, so ./dc-term and by-id/dc-term are found to be
    // the same port only after following both links. other/dc-term has the same last name but
    // points to /dev/null: it is a different port, yet {port} would give both the same file name.
    ASSERT_TRUE(QFile::link(work.File("by-id/dc-term"), work.File("dc-term")));
    ASSERT_TRUE(QFile::link("/dev/null", work.File("other/dc-term")));
    WriteFile(work.File("hidden.ini"),
              "[format]\nname = dualcom-parameters\nversion = 1\n[dial]\nsim_pin = ****** ; hidden\n");
    WriteFile(work.File("bad.ini"),
              "[format]\nname = dualcom-parameters\nversion = 1\n[centres]\n"
              "center1_ip = 10.1.2.300\nbogus = 1\n");
    struct Case {
        QStringList args;
        QString message;  // the whole of standard error
    };
    // A message ending in a newline is the whole of standard error. One without a newline is only
    // the start of a single line whose remaining wording is not fixed here. bad.ini shows that
    // every error in a file is reported, each with file and line.
    const Case cases[] = {
        {{"info", "--port", port, "--bogus"},
         "dualcom: info: unknown option '--bogus'; dualcom info --help lists its options\n"},
        {{"write", "missing.bin", "--port", port}, "dualcom: The file missing.bin does not exist.\n"},
        {{"write", "short.bin", "--port", port},
         "dualcom: short.bin: The file holds 705 bytes; a parameter file has 706 bytes.\n"},
        {{"write", "fw.bin", "--port", port},
         "dualcom: fw.bin: The file holds 1008 bytes; a parameter file has 706 bytes.\n"},
        {{"write", "bad.ini", "--port", port},
         "dualcom: bad.ini:5: center1_ip: '10.1.2.300' is not an IPv4 address (four numbers 0~255 joined by "
         "dots)\ndualcom: bad.ini:6: bogus: "
         "unknown key\n"},
        {{"write", "esc.ini", "--port", port}, "dualcom: esc.ini:5: bo\\x1b[2Jgus: unknown key\n"},
        {{"write", "hidden.ini", "--port", port},
         "dualcom: hidden.ini:5: sim_pin: ****** stands for a SIM PIN"},
        {{"upgrade", "header.bin", "--port", port}, "dualcom: header.bin: "},
        {{"upgrade", "huge.bin", "--port", port}, "dualcom: huge.bin: "},
        {{"upgrade", "missing.bin", "--port", port}, "dualcom: missing.bin: "},
        // Not firmware files: refused with the window's reason.
        {{"upgrade", "set.bin", "--port", port},
         "dualcom: set.bin: This is a parameter file (706 bytes, the size of a parameter set), not a "
         "firmware "
         "file.\n"},
        {{"upgrade", "escape.bin", "--port", port},
         "dualcom: escape.bin: This is not a firmware file: its version text (the first 8 bytes) is not "
         "printable.\n"},
        {{"upgrade", "notes.txt", "--port", port},
         "dualcom: notes.txt: This is a text file, not a firmware file: a firmware file holds a binary "
         "image.\n"},
        {{"upgrade", "fw.bin", "--port", port, "--baud", "12345"},
         "dualcom: upgrade: --baud: 12345 is not one of 115200 57600 38400 19200 9600 4800 2400 1200 600 "
         "300\n"},
        {{"upgrade", "fw.bin", "--port", port, "--switch", "1234567"},
         "dualcom: upgrade: --switch: '1234567' is not 1 to 6 characters\n"},
        {{"info", "--port", port, "--port", port}, "dualcom: info: port " + port + " given twice\n"},
        {{"info", "--port", work.File("by-id/dc-term"), "--port", port},
         "dualcom: info: ports " + work.File("by-id/dc-term") + " and " + port + " are the same port\n"},
        {{"info", "--port", "./dc-term", "--port", work.File("by-id/dc-term")},
         "dualcom: info: ports ./dc-term and " + work.File("by-id/dc-term") + " are the same port\n"},
        {{"read", "--port", "./dc-term", "--port", "./other/dc-term", "-o", "set-{port}.bin"},
         "dualcom: read: ports ./dc-term and ./other/dc-term would both be saved to set-dc-term.bin\n"},
        {{"info"}, "dualcom: info: no port given; use --port NAME or --settings FILE\n"},
        {{"info", "--settings", "noport.ini"}, "dualcom: info: no port in noport.ini ([serial] com)\n"},
        {{"diff", "--port", port, "a.bin", "b.bin"},
         "dualcom: diff: name terminals as port:NAME in place of a file, not with --port\n"},
        {{"info", "--settings", "nosuch.ini"}, "dualcom: info: nosuch.ini: no such settings file\n"},
        {{"read", "--port", port, "-o", "no/such/dir/x.bin"},
         "dualcom: read: no/such/dir/x.bin: no such folder\n"},
        {{"read", "--port", port, "--port", "/dev/null", "-o", "x.bin"},
         "dualcom: read: with several ports the output name needs {port}, e.g. -o set-{port}.ini\n"},
        {{"diff", "port:" + port, "missing.bin"}, "dualcom: The file missing.bin does not exist.\n"},
    };
    for (const Case& c : cases) {
        const DualcomRun run = RunDualcom(c.args);
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(run.exit, 2);
        EXPECT_TRUE(run.out.isEmpty());
        // For a prefix only, the single newline count makes sure the refusal stays on one line.
        if (c.message.endsWith(u'\n')) {
            EXPECT_EQ(run.err, c.message);
        } else {
            EXPECT_TRUE(run.err.startsWith(c.message)) << run.err.toStdString();
            EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        }
    }
    // The terminal saw nothing at all: its log stays empty.
    EXPECT_FALSE(sim.WaitForStderr("rx", 300).contains("rx"));
}

}  // namespace
}  // namespace dc::test
