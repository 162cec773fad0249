/*
 * Tests the command-line parser and the report formatters without running the program.
 * ParseCommandLine turns a list of words into a ParseOutcome that holds either an Invocation or a
 * status with the text to print, such as a one-line usage error or a help page. The help tests
 * check the program's help, each command's help and the --help-all text against one another, so a
 * change in one shows up as a mismatch with the others. The report tests fix the exact text of
 * progress lines, tables and the summary, and which status Combine keeps when two are given.
 */
#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "cli/report.h"
#include "tests/support/test_util.h"

namespace dc::cli {
namespace {

// The two --port forms, spaced and with "=", add up in the order given, and the positional file
// may sit between options; parity given as "Even" comes back as "even", and --json stays off
// unless given.
TEST(CommandLineTest, ReadsCommandOptionsAndArguments) {
    const ParseOutcome p =
        ParseCommandLine({"write", "--port", "ttyUSB0", "--port=ttyUSB1", "--baud", "57600", "--parity",
                          "Even", "--switch", "+++", "set.ini", "--verify"});
    ASSERT_TRUE(p.invocation) << p.text.toStdString();
    const Invocation& inv = *p.invocation;
    EXPECT_EQ(inv.command, Command::Write);
    EXPECT_EQ(inv.ports, QStringList({"ttyUSB0", "ttyUSB1"}));
    EXPECT_EQ(inv.positional, QStringList({"set.ini"}));
    EXPECT_EQ(inv.baud, 57600);
    EXPECT_EQ(inv.parity, "even");
    EXPECT_EQ(inv.switchCommand, "+++");
    EXPECT_TRUE(inv.verify);
    EXPECT_FALSE(inv.json);
}

// The output value can be the next word or glued to -o as in -oset.bin, and "-" is kept exactly as
// given; factory parses here without any --port.
TEST(CommandLineTest, OutputTakesDashAndShortForm) {
    ParseOutcome p = ParseCommandLine({"read", "--port", "x", "-o", "-"});
    ASSERT_TRUE(p.invocation);
    EXPECT_EQ(p.invocation->output, "-");
    p = ParseCommandLine({"factory", "-oset.bin"});
    ASSERT_TRUE(p.invocation);
    EXPECT_EQ(p.invocation->output, "set.bin");
}

// Words a shell makes of --port /dev/pts/* are ports as long as they are devices.
TEST(CommandLineTest, DevicesAfterAPortArePorts) {
    // /dev/null and /dev/zero exist as device files on a usual Linux system, so both count as
    // ports, while set.bin is not a device and stays positional.
    const ParseOutcome p = ParseCommandLine({"write", "--port", "/dev/null", "/dev/zero", "set.bin"});
    ASSERT_TRUE(p.invocation) << p.text.toStdString();
    EXPECT_EQ(p.invocation->ports, QStringList({"/dev/null", "/dev/zero"}));
    EXPECT_EQ(p.invocation->positional, QStringList({"set.bin"}));
}

TEST(CommandLineTest, QuotedGlobIsExpanded) {
    // The parser expands the pattern itself, since a quoted pattern reaches the program
    // unexpanded; the test relies on /dev/nul? matching /dev/null alone.
    const ParseOutcome p = ParseCommandLine({"info", "--port", "/dev/nul?"});
    ASSERT_TRUE(p.invocation) << p.text.toStdString();
    EXPECT_EQ(p.invocation->ports, QStringList({"/dev/null"}));
}

TEST(CommandLineTest, RefusesWithOneLineNamingTheProblem) {
    struct Case {
        QStringList args;
        const char* message;
    };
    // The wording depends on how far parsing got: with no command, or an unknown option before the
    // command, the line names no command; after a command it names that command and points to its
    // help. show has no --port, so there it counts as unknown, and a pattern that matches nothing
    // is refused rather than taken as a port name.
    const Case cases[] = {
        {{}, "dualcom: no command given; dualcom --help lists the commands"},
        {{"frobnicate"}, "dualcom: unknown command 'frobnicate'; dualcom --help lists the commands"},
        {{"--frob"}, "dualcom: unknown option '--frob'; the command comes first (dualcom --help)"},
        {{"info", "--frob"}, "dualcom: info: unknown option '--frob'; dualcom info --help lists its options"},
        {{"show", "--port", "x", "a.bin"},
         "dualcom: show: unknown option '--port'; dualcom show --help lists its options"},
        {{"info", "--baud"}, "dualcom: info: option --baud needs a value (RATE)"},
        {{"info", "--json=1"}, "dualcom: info: option --json takes no value"},
        {{"info", "--data-bits", "9"}, "dualcom: info: --data-bits: '9' is not 7 or 8"},
        {{"info", "--stop-bits", "1.5"}, "dualcom: info: --stop-bits: '1.5' is not 1 or 2"},
        {{"info", "--parity", "mark"}, "dualcom: info: --parity: 'mark' is not none, odd or even"},
        {{"info", "--baud", "fast"}, "dualcom: info: --baud: 'fast' is not a baud rate"},
        {{"info", "--port", "/dev/no-such-port*"}, "dualcom: info: no port matches '/dev/no-such-port*'"},
        {{"write"}, "dualcom: write: missing argument; usage: dualcom write FILE"},
        {{"write", "a", "b"}, "dualcom: write: unexpected argument 'b'"},
        {{"read", "--port", "x"}, "dualcom: read: missing -o FILE"},
        {{"convert", "a.bin"}, "dualcom: convert: missing argument; usage: dualcom convert IN OUT"},
    };
    for (const Case& c : cases) {
        const ParseOutcome p = ParseCommandLine(c.args);
        EXPECT_FALSE(p.invocation) << c.args.join(' ').toStdString();
        EXPECT_EQ(p.status, ExitStatus::Usage) << c.args.join(' ').toStdString();
        // The text is compared whole, so changing any message means changing this table as well.
        EXPECT_EQ(p.text, QString::fromUtf8(c.message));
    }
}

TEST(CommandLineTest, HelpForTheProgramAndEachCommand) {
    ParseOutcome p = ParseCommandLine({"--help"});
    EXPECT_EQ(p.status, ExitStatus::Ok);
    // In the program's help each command starts a line indented by two spaces and followed by a
    // space, so a command name that only appears inside another line does not pass.
    for (const char* command :
         {"ports", "info", "read", "write", "upgrade", "factory", "show", "convert", "diff"}) {
        EXPECT_TRUE(p.text.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(command)))) << command;
        const ParseOutcome c = ParseCommandLine({QLatin1String(command), "--help"});
        EXPECT_FALSE(c.invocation);
        EXPECT_EQ(c.status, ExitStatus::Ok);
        EXPECT_TRUE(c.text.startsWith(QStringLiteral("Usage: dualcom %1").arg(QLatin1String(command))))
            << c.text.toStdString();
    }
    // -h is the short form of --help; write's help names --verify and both ways of giving a port,
    // while show takes no port and its help never mentions one.
    p = ParseCommandLine({"write", "-h"});
    EXPECT_TRUE(p.text.contains("--verify"));
    EXPECT_TRUE(p.text.contains("--port NAME"));
    EXPECT_TRUE(p.text.contains("--settings FILE"));
    EXPECT_FALSE(ParseCommandLine({"show", "--help"}).text.contains("--port"));
}

// --help-all (the manual page's source) holds the program's help and, under a heading for each
// command, that command's usage and every option line of its own help.
TEST(CommandLineTest, HelpAllHoldsEveryCommandsHelp) {
    const ParseOutcome all = ParseCommandLine({"--help-all"});
    EXPECT_FALSE(all.invocation);
    EXPECT_EQ(all.status, ExitStatus::Ok);
    EXPECT_TRUE(all.text.startsWith(ParseCommandLine({"--help"}).text));
    for (const char* command : {"ports", "info", "read", "write", "upgrade", "factory", "show", "convert",
                                "diff", "station", "journal"}) {
        const QString help = ParseCommandLine({QLatin1String(command), "--help"}).text;
        // A section is found by its heading followed directly by the usage line, and it is cut
        // just after the newline before the next heading, so an option listed under a later
        // command cannot make an earlier one pass.
        const qsizetype at = all.text.indexOf(
            QStringLiteral("\nCommand %1:\n  Usage: dualcom %1").arg(QLatin1String(command)));
        ASSERT_GE(at, 0) << command;
        QString section = all.text.mid(at + 1);
        if (const qsizetype next = section.indexOf(QStringLiteral("\nCommand ")); next >= 0) {
            section.truncate(next + 1);  // up to the next command's heading
        }
        // 10 is the length of "\nOptions:\n", so `options` holds every option line of the
        // command's help; the section must contain them as one block after a blank line, in the
        // same order.
        const QString options = help.mid(help.indexOf("\nOptions:\n") + 10);
        ASSERT_TRUE(options.contains("--help")) << command;
        EXPECT_TRUE(section.contains("\n\n" + options)) << command << "\n" << section.toStdString();
    }
}

// A command's help lists the options it takes and no other.
TEST(CommandLineTest, HelpListsOnlyTheOptionsTheCommandTakes) {
    struct Case {
        const char* command;
        QStringList listed;
        QStringList notListed;
    };
    // Each listed string must appear in that command's help and each unlisted one must not; {port}
    // belongs in read's help, which takes ports, and not in factory's, which takes none.
    const Case cases[] = {
        {"diff", {"--json", "--baud RATE", "--settings FILE"}, {"--port", "--output"}},
        {"factory", {"-o, --output FILE"}, {"{port}", "--json", "--baud"}},
        {"read", {"-o, --output FILE", "{port}", "--port NAME", "--show-secrets"}, {"--verify"}},
        {"ports", {"--json"}, {"--port", "--baud"}},
        {"show", {"--show-secrets"}, {"--json", "--output"}},
    };
    for (const Case& c : cases) {
        const QString help = ParseCommandLine({QLatin1String(c.command), "--help"}).text;
        for (const QString& option : c.listed) {
            EXPECT_TRUE(help.contains(option)) << c.command << " " << option.toStdString();
        }
        for (const QString& option : c.notListed) {
            EXPECT_FALSE(help.contains(option)) << c.command << " " << option.toStdString();
        }
    }
}

TEST(ReportTest, ProgressBarShowsPercentBytesRateAndTimeLeft) {
    // The arguments are bytes done, bytes in total and elapsed milliseconds, and 10 is the bar
    // width. With no time elapsed, rate and time left are left out. 51200 bytes in 5000 ms is
    // 10240 B/s, shown as 10.0 KB/s, and 51200 bytes remain, giving 0:05. 500 of 100000 bytes is
    // 0.5 %, shown as 0 %; 500 bytes in 2 s is 250 B/s, and 99500 / 250 = 398 s, shown as 6:38.
    EXPECT_EQ(FormatProgressBar({0, 102400, 0}, 10), "[----------]   0%  0/102400 bytes");
    EXPECT_EQ(FormatProgressBar({51200, 102400, 5000}, 10),
              "[#####-----]  50%  51200/102400 bytes  10.0 KB/s  0:05 left");
    EXPECT_EQ(FormatProgressBar({102400, 102400, 10000}, 10),
              "[##########] 100%  102400/102400 bytes  10.0 KB/s  0:00 left");
    EXPECT_EQ(FormatProgressBar({500, 100000, 2000}, 10),
              "[----------]   0%  500/100000 bytes  250 B/s  6:38 left");
    EXPECT_EQ(FormatPlainProgress({30720, 102400, 0}), "30% 30720/102400 bytes");
}

// A table shows its cells' control characters escaped, and aligns what it shows.
TEST(ReportTest, TableShowsControlCharactersEscaped) {
    // The escaped cell "\x1b[31m" is 8 characters wide, so the first column is 8 wide plus a
    // two-space gap: "A" is padded to 10 characters before "B".
    EXPECT_EQ(FormatTable({{"A", "B"}, {"\x1b[31m", "x"}}), "A         B\n\\x1b[31m  x\n");
}

TEST(ReportTest, SummaryTableHasOneAlignedRowPerPort) {
    std::vector<PortResult> results(2);
    results[0].port = "/dev/pts/3";
    results[0].version = "V1.0.0";
    results[0].serialNumber = "SN1";
    results[0].elapsedMs = 1234;
    results[1].port = "/dev/pts/10";
    results[1].status = ExitStatus::NoAnswer;
    results[1].reason = "no answer to the switch command";
    results[1].elapsedMs = 2000;
    // Each column is as wide as its widest cell plus two spaces ("/dev/pts/10" is 11, so PORT
    // takes 13). A missing version or serial shows as "-", 1234 ms shows as 1.2 s, and a row with
    // no reason ends without trailing spaces.
    EXPECT_EQ(FormatSummaryTable(results),
              "PORT         RESULT     VERSION  SERIAL  TIME   REASON\n"
              "/dev/pts/3   ok         V1.0.0   SN1     1.2 s\n"
              "/dev/pts/10  no-answer  -        -       2.0 s  no answer to the switch command\n");
}

TEST(ReportTest, SeveralFailuresEndWithTheMostTellingStatus) {
    // These cases fix which status wins: any failure wins over Ok, NoAnswer over PortLost,
    // VerifyMismatch over Refused, and Interrupted over Usage.
    EXPECT_EQ(Combine(ExitStatus::Ok, ExitStatus::Ok), ExitStatus::Ok);
    EXPECT_EQ(Combine(ExitStatus::Ok, ExitStatus::NotOpenable), ExitStatus::NotOpenable);
    EXPECT_EQ(Combine(ExitStatus::PortLost, ExitStatus::NoAnswer), ExitStatus::NoAnswer);
    EXPECT_EQ(Combine(ExitStatus::VerifyMismatch, ExitStatus::Refused), ExitStatus::VerifyMismatch);
    EXPECT_EQ(Combine(ExitStatus::Usage, ExitStatus::Interrupted), ExitStatus::Interrupted);
}

}  // namespace
}  // namespace dc::cli
