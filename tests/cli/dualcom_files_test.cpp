// The program's commands that need no terminal, and inputs it refuses before opening any port.
#include <gtest/gtest.h>

#include "tests/cli/dualcom_runner.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/test_util.h"

namespace dc::test {
namespace {

TEST(DualcomFilesTest, HelpAndVersion) {
    DualcomRun run = RunDualcom({"--help"});
    EXPECT_EQ(run.exit, 0);
    EXPECT_TRUE(run.out.startsWith("Usage: dualcom COMMAND")) << run.out.toStdString();
    run = RunDualcom({"upgrade", "--help"});
    EXPECT_EQ(run.exit, 0);
    EXPECT_TRUE(run.out.startsWith("Usage: dualcom upgrade [--port NAME]... FIRMWARE"))
        << run.out.toStdString();
    run = RunDualcom({"--version"});
    EXPECT_EQ(run.exit, 0);
    EXPECT_EQ(run.out, "dualcom 1.2.4\n");
    EXPECT_TRUE(run.err.isEmpty());
}

// The factory set: the window's factory defaults, with the host names of defaults.ini beside the
// program.
TEST(DualcomFilesTest, FactoryWritesTheFactorySet) {
    ScopedWorkDir work;
    const DualcomRun run = RunDualcom({"factory", "-o", work.file("f.bin")});
    ASSERT_EQ(run.exit, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    const QByteArray bytes = ReadFile(work.file("f.bin"));
    ASSERT_EQ(bytes.size(), 706);
    EXPECT_EQ(bytes.left(7).toHex(' '), "00 e1 00 00 08 01 00");  // 57600 8N1
    EXPECT_EQ(bytes.mid(25, 6), QByteArray("cmnet\0", 6));
    EXPECT_EQ(bytes.mid(362, 3).toHex(' '), "39 c7 01");  // centre 1: UDP port 51001
    EXPECT_EQ(bytes.mid(549, 6), "++++++");
}

// Each refused input: status 2, one line on standard error naming the problem, and not a byte
// reaches the terminal.
TEST(DualcomFilesTest, BadInputIsRefusedBeforeAnyPortOpens) {
    ScopedWorkDir work;
    SimProcess sim({"--log"});
    ASSERT_FALSE(sim.device().isEmpty());
    const QString port = sim.device();
    WriteFile(work.file("short.bin"), QByteArray(705, '\0'));
    WriteFile(work.file("header.bin"), QByteArray("V1.0.0\0\0", 8));
    WriteFile(work.file("huge.bin"), QByteArray(8 + 102401, 'x'));
    WriteFile(work.file("fw.bin"), QByteArray("V1.0.0\0\0", 8) + QByteArray(1000, 'x'));
    WriteFile(work.file("set.bin"), QByteArray(706, '\0'));
    WriteFile(work.file("settings.ini"), "[serial]\ncom=" + port.toUtf8() + "\n");
    struct Case {
        QStringList args;
        QString message;  // what the one line says after "dualcom: "
    };
    const Case cases[] = {
        {{"info", "--port", port, "--bogus"}, "info: unknown option '--bogus'"},
        {{"write", "missing.bin", "--port", port}, "missing.bin: "},
        {{"write", "short.bin", "--port", port}, "short.bin: "},
        {{"upgrade", "header.bin", "--port", port}, "header.bin: "},
        {{"upgrade", "huge.bin", "--port", port}, "huge.bin: "},
        {{"upgrade", "missing.bin", "--port", port}, "missing.bin: "},
        {{"upgrade", "fw.bin", "--port", port, "--baud", "12345"}, "upgrade: --baud: 12345 is not one of"},
        {{"upgrade", "fw.bin", "--port", port, "--switch", "1234567"}, "upgrade: --switch: '1234567' is not"},
        {{"info", "--port", port, "--port", port}, "info: port " + port + " given twice"},
        {{"info"}, "info: no port given; use --port NAME or --settings FILE"},
        {{"info", "--settings", "nosuch.ini"}, "info: nosuch.ini: no such settings file"},
        {{"read", "--port", port, "-o", "no/such/dir/x.bin"}, "read: no/such/dir/x.bin: no such folder"},
        {{"read", "--port", port, "--port", "/dev/null", "-o", "x.bin"},
         "read: with several ports the output name needs {port}"},
        {{"diff", "port:" + port, "missing.bin"}, "missing.bin: "},
        {{"diff", "port:" + port, "short.bin"}, "short.bin: "},
    };
    for (const Case& c : cases) {
        const DualcomRun run = RunDualcom(c.args);
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(run.exit, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("dualcom: ") + c.message)) << run.err.toStdString();
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    }
    // The terminal saw nothing at all: its log stays empty.
    EXPECT_FALSE(sim.waitForStderr("rx", 300).contains("rx"));
}

}  // namespace
}  // namespace dc::test
