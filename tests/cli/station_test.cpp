// dualcom station against simulated terminals plugged into a folder of links, and dualcom journal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <algorithm>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include "station/journal.h"
#include "tests/cli/dualcom_runner.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/test_util.h"

namespace dc::test {
namespace {

constexpr int kWaitMs = 30000;
constexpr int kDeviceIdOffset = 438;  // 16 bytes of GBK text
constexpr int kCenter1PortOffset = 362;

// Runs the event loop until `done()` or the deadline.
template <typename Done>
bool WaitUntil(Done done, int timeoutMs = kWaitMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

using Rack = SimRack;

// dualcom station running in the background.
class Station {
  public:
    // openFiles: the station's limit of open files (ulimit -n), 0 for the test's own.
    explicit Station(const QStringList& arguments, rlim_t openFiles = 0) {
        if (openFiles > 0) {
            process_.setChildProcessModifier([openFiles] {
                const rlimit limit{openFiles, openFiles};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
        }
        process_.start(QStringLiteral(DC_DUALCOM_PATH), QStringList{"station"} + arguments);
    }
    ~Station() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Waits until the output holds `text` `times` times.
    bool WaitFor(const QString& text, int times = 1) {
        const bool found = WaitUntil([&] {
            Take();
            return out_.count(text) >= times || process_.state() == QProcess::NotRunning;
        });
        return found && out_.count(text) >= times;
    }
    void Interrupt() { ::kill(pid_t(process_.processId()), SIGINT); }
    // kill -9: the station ends between two statements, as on a power cut.
    void Kill() {
        process_.kill();
        process_.waitForFinished(5000);
        Take();
    }
    // Ctrl-C, then the exit status once it has stopped (-1: it did not).
    int Stop() {
        Interrupt();
        WaitUntil([&] { return process_.state() == QProcess::NotRunning; });
        Take();
        return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit
                   ? process_.exitCode()
                   : -1;
    }
    const QString& Output() const { return out_; }

  private:
    void Take() {
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        out_ += QString::fromUtf8(process_.readAllStandardError());
    }
    QProcess process_;
    QString out_;
};

// The set a terminal holds, read through its link.
QByteArray HeldSet(const QString& link, const ScopedWorkDir& work) {
    const QString file = work.File(QStringLiteral("held.bin"));
    QFile::remove(file);
    const DualcomRun run = RunDualcom({"read", "--port", link, "-o", file});
    EXPECT_EQ(run.exit, 0) << run.err.toStdString();
    return ReadFile(file);
}

QByteArray WithDeviceId(QByteArray set, const QByteArray& id) {
    set.replace(kDeviceIdOffset, 16, id + QByteArray(16 - id.size(), '\0'));
    return set;
}

QList<station::UnitRow> JournalRows(const QString& spec) {
    QString error;
    auto journal = station::Journal::Open(spec, &error);
    EXPECT_TRUE(journal) << error.toStdString();
    if (!journal) {
        return {};
    }
    return journal->Rows({}, &error).value_or(QList<station::UnitRow>());
}

class StationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        profile_ = FactorySetWithSecrets();
        WriteFile(work_.File("profile.bin"), profile_);
        journal_ = work_.File("journal.sqlite");
        // The stations keep their spools in the work folder, not in the user's data folder.
        qputenv("XDG_DATA_HOME", work_.Path().toUtf8());
    }
    QString LinkDir(const QString& name) {
        QDir(work_.Path()).mkpath(name);
        return work_.File(name);
    }
    // fw.bin: a firmware file of version V2.0.0 whose image is `size` bytes of a pattern.
    void WriteFirmware(int size, int seed) {
        QByteArray firmware("V2.0.0\0\0", 8);
        firmware.append(Pattern(size, seed));
        WriteFile(work_.File("fw.bin"), firmware);
    }
    // Points the journal at a new database of the tests' PostgreSQL server; nullptr with *why
    // when PostgreSQL cannot run here.
    PgCluster* UsePostgresql(QString* why) {
        PgCluster* cluster = PgCluster::Shared(why);
        if (cluster != nullptr) {
            journal_ = cluster->NewDatabase();
        }
        return cluster;
    }
    QStringList Options(const Rack& rack, const QStringList& more) {
        return QStringList{"--profile", work_.File("profile.bin"), "--journal", journal_, "--watch",
                           rack.Glob()} +
               more;
    }

    ScopedWorkDir work_;
    QByteArray profile_;
    QString journal_;
};

// Each terminal plugged in is provisioned once with the next ID; one pulled and another plugged in
// gets the ID after; Ctrl-C with nothing running stops at once.
TEST_F(StationTest, ProvisionsEachAttachedTerminalOnceWithItsOwnId) {
    Rack rack(LinkDir("links"), 2, "SNA0001");
    Station station(Options(rack, {"--id-format", "DTU{n:04}", "--first", "5", "--station", "line-1"}));
    ASSERT_TRUE(station.WaitFor(": passed, device ID DTU000", 2)) << station.Output().toStdString();

    QHash<QString, QString> idOf;
    for (const station::UnitRow& r : JournalRows(journal_)) {
        idOf.insert(r.serialNumber, r.unitValues.value("device_id").toString());
    }
    EXPECT_EQ(QSet<QString>(idOf.cbegin(), idOf.cend()), (QSet<QString>{"DTU0005", "DTU0006"}));
    EXPECT_EQ(HeldSet(rack.Link(1), work_), WithDeviceId(profile_, idOf.value("SNA0001").toLatin1()));
    EXPECT_EQ(HeldSet(rack.Link(2), work_), WithDeviceId(profile_, idOf.value("SNA0002").toLatin1()));

    rack.Command("pull dtu-1");
    ASSERT_TRUE(station.WaitFor(rack.Link(1) + ": gone")) << station.Output().toStdString();
    rack.Command("plug");
    ASSERT_TRUE(station.WaitFor(rack.Link(3) + ": SNA0003: passed, device ID DTU0007"))
        << station.Output().toStdString();
    EXPECT_EQ(HeldSet(rack.Link(3), work_), WithDeviceId(profile_, "DTU0007"));

    EXPECT_EQ(station.Stop(), 0);
    EXPECT_TRUE(station.Output().endsWith("station stopped: passed 3, failed 0, skipped 0\n"))
        << station.Output().toStdString();
    const QList<station::UnitRow> rows = JournalRows(journal_);
    ASSERT_EQ(rows.size(), 3);
    for (const station::UnitRow& r : rows) {
        EXPECT_EQ(r.result, QLatin1String(station::kResultPassed));
        EXPECT_EQ(r.station, QStringLiteral("line-1"));
        EXPECT_EQ(r.verify, QStringLiteral("same"));
        EXPECT_EQ(r.profileName, QStringLiteral("profile.bin"));
        EXPECT_FALSE(r.recordText.contains(QStringLiteral("pw-9Z")));
    }
}

// With few descriptors left, the terminals past what fits wait for one to end and then pass; the
// station never starts a unit it has no descriptors for (its thread would abort the program).
TEST_F(StationTest, UnitsBeyondTheDescriptorLimitWaitTheirTurn) {
    Rack rack(LinkDir("links"), 8, "SNF0001");
    Station station(Options(rack, {"--id-format", "FD{n:02}"}), 48);
    ASSERT_TRUE(station.WaitFor(": passed, device ID FD", 8)) << station.Output().toStdString();
    EXPECT_TRUE(station.Output().contains(
        "(ulimit -n 48) is used up; it waits until a terminal being provisioned ends"))
        << station.Output().toStdString();
    EXPECT_EQ(station.Stop(), 0);
    EXPECT_TRUE(station.Output().endsWith("station stopped: passed 8, failed 0, skipped 0\n"))
        << station.Output().toStdString();
    QSet<QString> ids;
    for (const station::UnitRow& r : JournalRows(journal_)) {
        ids.insert(r.unitValues.value("device_id").toString());
    }
    EXPECT_EQ(ids.size(), 8);
}

// A unit the journal has as provisioned is skipped and keeps its set; --again provisions it with the
// ID it was given.
TEST_F(StationTest, AProvisionedUnitIsSkippedUnlessAgain) {
    const struct {
        QStringList more;
        const char* line;
        bool written;
    } runs[] = {
        {{}, ": SNB0001: passed, device ID DTU0001", true},
        {{},
         ": SNB0001: skipped, device ID DTU0001: provisioned before (dualcom journal show SNB0001); --again "
         "provisions it again",
         false},
        {{"--again"}, ": SNB0001: passed, device ID DTU0001", true},
    };
    int n = 0;
    for (const auto& run : runs) {
        Rack rack(LinkDir(QStringLiteral("links%1").arg(++n)), 1,
                  "SNB0001");  // the same unit plugged in again, as it left the factory
        const QByteArray before = HeldSet(rack.Link(1), work_);
        Station station(Options(rack, QStringList{"--id-format", "DTU{n:04}"} + run.more));
        ASSERT_TRUE(station.WaitFor(rack.Link(1) + QLatin1String(run.line)))
            << station.Output().toStdString();
        EXPECT_EQ(station.Stop(), 0);
        EXPECT_EQ(HeldSet(rack.Link(1), work_), run.written ? WithDeviceId(profile_, "DTU0001") : before);
    }
    EXPECT_EQ(JournalRows(journal_).size(), 2);  // a skip changes nothing, so it leaves no row

    // A line controller reads the ID the skipped unit holds from its event.
    Rack rack(LinkDir("links-json"), 1, "SNB0001");
    Station station(Options(rack, {"--id-format", "DTU{n:04}", "--json"}));
    ASSERT_TRUE(station.WaitFor("\"result\":\"skipped\"")) << station.Output().toStdString();
    EXPECT_EQ(station.Stop(), 0);
    QJsonObject skipped;
    for (const QString& line : station.Output().split(u'\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        if (event.value("event") == "unit") {
            skipped = event;
        }
    }
    EXPECT_EQ(skipped.value("result"), "skipped");
    EXPECT_EQ(skipped.value("serial_number"), "SNB0001");
    EXPECT_EQ(skipped.value("device_id"), "DTU0001");
}

// IDs and other values from a table: the row's values reach the terminal; a unit without a row is
// left as it was and journaled as failed.
TEST_F(StationTest, TakesEachUnitsValuesFromItsTableRow) {
    WriteFile(work_.File("ids.csv"), "serial_number,device_id,center1_port\nSNC0001,X-0001,7001\n");
    Rack rack(LinkDir("links"), 2, "SNC0001");
    const QByteArray before = HeldSet(rack.Link(2), work_);
    Station station(Options(rack, {"--ids", work_.File("ids.csv")}));
    ASSERT_TRUE(station.WaitFor(rack.Link(1) + ": SNC0001: passed, device ID X-0001"))
        << station.Output().toStdString();
    ASSERT_TRUE(station.WaitFor(rack.Link(2) +
                                ": SNC0002: failed: SNC0002 has no row in ids.csv; the terminal holds its "
                                "earlier parameter set"))
        << station.Output().toStdString();
    EXPECT_EQ(station.Stop(), 0);

    QByteArray expected = WithDeviceId(profile_, "X-0001");
    expected[kCenter1PortOffset] = char(7001 & 0xFF);
    expected[kCenter1PortOffset + 1] = char(7001 >> 8);
    EXPECT_EQ(HeldSet(rack.Link(1), work_), expected);
    EXPECT_EQ(HeldSet(rack.Link(2), work_), before);

    const DualcomRun list = RunDualcom({"journal", "--journal", journal_, "list"});
    ASSERT_EQ(list.exit, 0) << list.err.toStdString();
    EXPECT_EQ(list.out.count("\n"), 2);
    EXPECT_TRUE(list.out.contains("SNC0002  failed (unchanged)  SNC0002 has no row in ids.csv"))
        << list.out.toStdString();
    const DualcomRun exported =
        RunDualcom({"journal", "--journal", journal_, "export", "--csv", work_.File("rows.csv")});
    ASSERT_EQ(exported.exit, 0) << exported.err.toStdString();
    const QByteArray csv = ReadFile(work_.File("rows.csv"));
    EXPECT_TRUE(csv.startsWith("time,station,port,serial_number,model,firmware_before,firmware_after,"));
    EXPECT_TRUE(csv.contains(",\"{\"\"center1_port\"\":\"\"7001\"\",\"\"device_id\"\":\"\"X-0001\"\"}\","))
        << csv.toStdString();
}

// A profile whose values change on the way: the station names each change once, before the first
// unit, as write does, and every unit holds the set write would have sent.
TEST_F(StationTest, NamesEveryChangeOnTheWayOnceBeforeTheFirstUnit) {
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
        QFile::remove(journal_);
        WriteFile(work_.File(c.file), c.content);
        Rack rack(LinkDir(QLatin1String(c.file) + QStringLiteral(".links")), 1, "SNE0001");
        Station station({"--profile", work_.File(c.file), "--journal", journal_, "--watch", rack.Glob()});
        ASSERT_TRUE(station.WaitFor(": SNE0001: passed")) << station.Output().toStdString();
        EXPECT_EQ(station.Stop(), 0);
        const QString out = station.Output();
        EXPECT_EQ(ChangeLines(out), c.lines) << out.toStdString();
        EXPECT_LT(out.indexOf(c.lines.last()), out.indexOf(": attached")) << out.toStdString();
        EXPECT_EQ(HeldSet(rack.Link(1), work_), c.sent);
    }
}

// journal show gives the record only for a unit whose set was written: not for one that failed in
// the upgrade before it.
TEST_F(StationTest, JournalShowsTheRecordOnlyOfAUnitWritten) {
    WriteFirmware(2048, 4);
    Rack good(LinkDir("good"), 1, "SNE0001");
    Rack lost(LinkDir("lost"), 1, "SNE0002", {"--vanish-on", QString::number(0xE1)});  // at the start frame
    Station station(Options(good, {"--firmware", work_.File("fw.bin"), "--watch", lost.Glob()}));
    ASSERT_TRUE(station.WaitFor(": SNE0001: passed")) << station.Output().toStdString();
    ASSERT_TRUE(station.WaitFor(": SNE0002: failed: ")) << station.Output().toStdString();
    EXPECT_EQ(station.Stop(), 0);
    const struct {
        const char* serial;
        bool written;
    } cases[] = {{"SNE0001", true}, {"SNE0002", false}};
    for (const auto& c : cases) {
        const DualcomRun show = RunDualcom({"journal", "--journal", journal_, "show", c.serial});
        ASSERT_EQ(show.exit, 0) << show.err.toStdString();
        EXPECT_EQ(show.out.contains("record written:\n"), c.written) << show.out.toStdString();
        EXPECT_EQ(QString::fromUtf8(show.out).contains(QRegularExpression("record sha256: [0-9a-f]{64}\n")),
                  c.written)
            << show.out.toStdString();
    }
}

// A bad table, pattern or firmware file is refused before any port is opened.
TEST_F(StationTest, RefusesBadInputBeforeWatching) {
    WriteFile(work_.File("ids.csv"), "serial_number,device_id\nSN1,DTU-00000000000001\n");
    WriteFile(work_.File("header.csv"), "serial_number,device_id\n");
    WriteFile(work_.File("zero.bin"), QByteArray(8, '\0') + Pattern(64, 2));
    const struct {
        QStringList arguments;
        const char* error;
    } cases[] = {
        {{"--ids", work_.File("ids.csv")}, "ids.csv:2: device_id"},
        {{"--id-format", "DTU"}, "station: --id-format: 'DTU' is not an ID pattern"},
        {{"--id-format", "DTU-{n:014}"}, "station: --id-format: device_id"},
        {{"--first", "3"}, "station: --first numbers the IDs of --id-format"},
        {{"--ids", work_.File("ids.csv"), "--id-format", "D{n}"}, "station: --ids and --id-format both"},
        // Every ID a pattern can give is checked at the start, not when a unit gets it.
        {{"--id-format", "DTU{n:03}", "--first", "998"},
         "station: --id-format: DTU{n:03} from 998 runs out after 2 units"},
        {{"--id-format", "ABCDEFGHIJKL{n}", "--first", "9998"},
         "station: --id-format: ABCDEFGHIJKL{n} from 9998 runs out after 2 units"},
        {{"--ids", work_.File("header.csv")}, "header.csv:1: the header has no row of units under it"},
        {{"--firmware", work_.File("zero.bin")}, "zero.bin: The firmware file gives no version"},
    };
    for (const auto& c : cases) {
        const DualcomRun run =
            RunDualcom(QStringList{"station", "--profile", work_.File("profile.bin"), "--journal", journal_} +
                       c.arguments);
        EXPECT_EQ(run.exit, 2) << c.error;
        EXPECT_TRUE(run.err.contains(QLatin1String(c.error))) << run.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(journal_));
    // dualcom upgrade refuses the same file in the same words.
    const DualcomRun upgrade = RunDualcom({"upgrade", work_.File("zero.bin"), "--port", work_.File("none")});
    EXPECT_EQ(upgrade.exit, 2);
    EXPECT_TRUE(upgrade.err.contains("zero.bin: The firmware file gives no version"))
        << upgrade.err.toStdString();
}

// A mistyped PostgreSQL URL is refused without its password and never becomes a local file.
TEST_F(StationTest, AMistypedUrlIsRefusedWithoutItsPassword) {
    Rack rack(LinkDir("links"), 1, "SNU0001");
    for (const QString& url : {QStringLiteral("postgresql:station:sekret@dbhost"),
                               QStringLiteral("POSTGRESQL:/station:sekret@dbhost/line")}) {
        const DualcomRun run = RunDualcom({"station", "--profile", work_.File("profile.bin"), "--journal",
                                           url, "--watch", rack.Glob(), "--json"});
        EXPECT_EQ(run.exit, 8) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("not a database URL")) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("sekret") || run.out.contains("sekret")) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(url));
        EXPECT_FALSE(QFile::exists(DualcomDir() + u'/' + url));
    }
}

// The journal's rows are read from a read-only copy; `journal release` frees an ID that never
// reached its terminal and journals it.
TEST_F(StationTest, ReadsAReadOnlyCopyAndReleasesAnUnwrittenId) {
    {
        QString error;
        auto journal = station::Journal::Open(journal_, &error);
        ASSERT_TRUE(journal) << error.toStdString();
        ASSERT_TRUE(journal->ClaimId("X-0007", "SNR0001", "line-1").Ok());
        station::UnitRow r;
        r.serialNumber = "SNR0001";
        r.deviceId = "X-0007";
        r.result = QLatin1String(station::kResultFailedUnchanged);
        r.reason = "the profile does not fit; the terminal holds its earlier parameter set";
        ASSERT_TRUE(journal->Add(&r, &error));
    }
    const DualcomRun released =
        RunDualcom({"journal", "--journal", journal_, "release", "SNR0001", "--station", "desk"});
    ASSERT_EQ(released.exit, 0) << released.err.toStdString();
    EXPECT_EQ(released.out, "device ID X-0007 of SNR0001 released\n");
    const DualcomRun again = RunDualcom({"journal", "--journal", journal_, "release", "SNR0001"});
    EXPECT_EQ(again.exit, 8);
    EXPECT_TRUE(again.err.contains("SNR0001 holds no device ID in the journal")) << again.err.toStdString();

    const QString copy = work_.File("copy/journal.sqlite");
    QDir(work_.Path()).mkpath("copy");
    ASSERT_TRUE(QFile::copy(journal_, copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(work_.File("copy"), QFile::ReadOwner | QFile::ExeOwner);
    const DualcomRun list = RunDualcom({"journal", "--journal", copy, "list"});
    QFile::setPermissions(work_.File("copy"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(list.exit, 0) << list.err.toStdString();
    EXPECT_EQ(list.out.count("\n"), 2);
    EXPECT_TRUE(
        list.out.contains("desk  -  SNR0001  released  X-0007  device ID X-0007, never written, released"))
        << list.out.toStdString();
}

// A station killed (kill -9) mid-upgrade leaves a `provisioning` row holding the unit's ID; started
// again, it ends that row, and the unit plugged in again gets the same ID.
TEST_F(StationTest, AKilledStationsUnitsStayInTheJournal) {
    WriteFirmware(16384, 3);
    const QStringList options{"--firmware", work_.File("fw.bin"), "--id-format",
                              "K{n:04}",    "--station",          "s1"};
    {
        Rack rack(LinkDir("a"), 1, "SNK0001", {"--baud", "57600"});
        Station station(Options(rack, options));
        ASSERT_TRUE(station.WaitFor(": upgrading V1.0.0 to V2.0.0")) << station.Output().toStdString();
        station.Kill();
    }
    QList<station::UnitRow> rows = JournalRows(journal_);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].result, QLatin1String(station::kResultProvisioning));
    EXPECT_EQ(rows[0].step, QStringLiteral("upgrade"));
    EXPECT_EQ(rows[0].deviceId, QStringLiteral("K0001"));
    EXPECT_EQ(rows[0].firmwarePlan, QStringLiteral("V2.0.0"));

    Rack rack(LinkDir("b"), 1, "SNK0001");
    Station station(Options(rack, options));
    ASSERT_TRUE(station.WaitFor("the journal: 1 unit(s) left `provisioning` by an earlier run of station s1"))
        << station.Output().toStdString();
    ASSERT_TRUE(station.WaitFor(": SNK0001: passed, device ID K0001")) << station.Output().toStdString();
    EXPECT_EQ(station.Stop(), 0);
    rows = JournalRows(journal_);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].result, QLatin1String(station::kResultInterrupted));
    EXPECT_TRUE(rows[0].reason.startsWith("the station stopped during upgrade"))
        << rows[0].reason.toStdString();
    EXPECT_EQ(rows[1].result, QLatin1String(station::kResultPassed));
    EXPECT_EQ(rows[1].deviceId, QStringLiteral("K0001"));
}

// The first Ctrl-C lets a terminal being upgraded finish; a second stops it, and the journal says
// what it holds.
TEST_F(StationTest, CtrlCFinishesWhatRunsAndASecondStopsIt) {
    WriteFirmware(16384, 3);
    for (const bool twice : {false, true}) {
        QFile::remove(journal_);
        Rack rack(LinkDir(twice ? "b" : "a"), 1, twice ? "SND0002" : "SND0001", {"--baud", "57600"});
        Station station(Options(rack, {"--firmware", work_.File("fw.bin")}));
        ASSERT_TRUE(station.WaitFor(": upgrading V1.0.0 to V2.0.0")) << station.Output().toStdString();
        station.Interrupt();
        ASSERT_TRUE(station.WaitFor("stopping: 1 terminal being provisioned finishes first"));
        if (twice) {
            EXPECT_EQ(station.Stop(), 130);
        } else {
            ASSERT_TRUE(WaitUntil([&] { return station.WaitFor("station stopped"); }));
        }
        const QList<station::UnitRow> rows = JournalRows(journal_);
        ASSERT_EQ(rows.size(), 1) << station.Output().toStdString();
        if (twice) {
            EXPECT_EQ(rows[0].result, QLatin1String(station::kResultInterrupted));
            // Where it was stopped, as its progress showed last.
            const QRegularExpression reason(QStringLiteral(
                "^interrupted during the firmware download at \\d+ %; its firmware is unknown after the cut "
                "download; the terminal holds its earlier parameter set$"));
            EXPECT_TRUE(reason.match(rows[0].reason).hasMatch()) << rows[0].reason.toStdString();
        } else {
            EXPECT_EQ(rows[0].result, QLatin1String(station::kResultPassed));
            EXPECT_EQ(rows[0].firmwareAfter, QStringLiteral("V2.0.0"));
        }
    }
}

// Two stations on one PostgreSQL journal, each with its own terminals, never give one ID twice:
// each takes its IDs from the block it reserved, lowest first.
TEST_F(StationTest, TwoStationsSharingPostgresqlGiveEachIdOnce) {
    QString why;
    PgCluster* cluster = UsePostgresql(&why);
    if (cluster == nullptr) {
        GTEST_SKIP() << "PostgreSQL cannot run here: " << why.toStdString();
    }
    Rack a(LinkDir("a"), 3, "PA0001");
    Rack b(LinkDir("b"), 3, "PB0001");
    Station first(Options(a, {"--id-format", "DTU{n:04}", "--station", "s1"}));
    Station second(Options(b, {"--id-format", "DTU{n:04}", "--station", "s2"}));
    ASSERT_TRUE(first.WaitFor(": passed, device ID", 3)) << first.Output().toStdString();
    ASSERT_TRUE(second.WaitFor(": passed, device ID", 3)) << second.Output().toStdString();
    EXPECT_EQ(first.Stop(), 0);
    EXPECT_EQ(second.Stop(), 0);
    QSet<QString> ids;
    QHash<QString, QList<int>> numbersOf;
    const QList<station::UnitRow> rows = JournalRows(journal_);
    for (const station::UnitRow& r : rows) {
        const QString id = r.unitValues.value("device_id").toString();
        ids.insert(id);
        numbersOf[r.station].append(id.mid(3).toInt());
    }
    EXPECT_EQ(rows.size(), 6);
    EXPECT_EQ(ids.size(), 6);
    EXPECT_EQ(QSet<QString>(numbersOf.keyBegin(), numbersOf.keyEnd()), (QSet<QString>{"s1", "s2"}));
    for (QList<int>& numbers : numbersOf) {
        std::sort(numbers.begin(), numbers.end());
        ASSERT_EQ(numbers.size(), 3);
        EXPECT_TRUE(numbers[0] >= 1 && numbers[1] == numbers[0] + 1 && numbers[2] == numbers[0] + 2)
            << numbers[0] << " " << numbers[1] << " " << numbers[2];
    }
}

// One serial number plugged in at two stations at once (two racks with the same --sn) gets one ID
// once: the second station skips it while the first holds its lease.
TEST_F(StationTest, OneSerialNumberAtTwoStationsAtOnceIsProvisionedOnce) {
    QString why;
    PgCluster* cluster = UsePostgresql(&why);
    if (cluster == nullptr) {
        GTEST_SKIP() << "PostgreSQL cannot run here: " << why.toStdString();
    }
    WriteFirmware(8192, 5);
    Rack a(LinkDir("a"), 2, "TW0001");
    Rack b(LinkDir("b"), 2, "TW0001");
    const QStringList more{"--id-format", "DUP{n:04}", "--firmware", work_.File("fw.bin")};
    Station first(Options(a, more + QStringList{"--station", "s1"}));
    Station second(Options(b, more + QStringList{"--station", "s2"}));
    ASSERT_TRUE(first.WaitFor(": TW000", 2) && first.WaitFor(": TW0002: ")) << first.Output().toStdString();
    ASSERT_TRUE(second.WaitFor(": TW000", 2) && second.WaitFor(": TW0002: "))
        << second.Output().toStdString();
    EXPECT_EQ(first.Stop(), 0);
    EXPECT_EQ(second.Stop(), 0);
    const QString both = first.Output() + second.Output();
    EXPECT_EQ(both.count(": passed, device ID"), 2) << both.toStdString();
    EXPECT_EQ(both.count(QRegularExpression(
                  ": skipped(, device ID \\S+)?: (in progress at station s[12]|provisioned before)")),
              2)
        << both.toStdString();
    QHash<QString, QString> idOf;
    for (const station::UnitRow& r : JournalRows(journal_)) {
        EXPECT_EQ(r.result, QLatin1String(station::kResultPassed)) << r.serialNumber.toStdString();
        EXPECT_FALSE(idOf.contains(r.serialNumber)) << r.serialNumber.toStdString();
        idOf.insert(r.serialNumber, r.deviceId);
    }
    // Two units, two IDs (each station gives from its own block).
    EXPECT_EQ(idOf.size(), 2);
    EXPECT_EQ(QSet<QString>(idOf.cbegin(), idOf.cend()).size(), 2);
}

// PostgreSQL stopped while units are being upgraded: they go on and pass, their rows go to the
// station's spool; a unit plugged in meanwhile is provisioned with an ID of the station's block.
// Once the server is back the spool is replayed: every unit in the journal once, each ID once.
TEST_F(StationTest, ADatabaseOutageLosesNoUnitAndNoRow) {
    QString why;
    PgCluster* cluster = UsePostgresql(&why);
    if (cluster == nullptr) {
        GTEST_SKIP() << "PostgreSQL cannot run here: " << why.toStdString();
    }
    WriteFirmware(16384, 7);
    Rack rack(LinkDir("links"), 2, "OUT0001", {"--baud", "57600"});
    Station station(Options(rack, {"--id-format", "OUT{n:04}", "--firmware", work_.File("fw.bin")}));
    ASSERT_TRUE(station.WaitFor(": upgrading V1.0.0 to V2.0.0", 2)) << station.Output().toStdString();
    ASSERT_TRUE(cluster->SetRunning(false, &why)) << why.toStdString();
    rack.Command("plug");
    const bool offline = station.WaitFor(": passed, device ID OUT000", 3) &&
                         station.WaitFor("journal offline: 3 rows waiting");
    ASSERT_TRUE(cluster->SetRunning(true, &why)) << why.toStdString();
    ASSERT_TRUE(offline) << station.Output().toStdString();
    EXPECT_TRUE(station.Output().contains(rack.Link(3) + ": OUT0003: passed, device ID OUT0003"))
        << station.Output().toStdString();
    ASSERT_TRUE(station.WaitFor("journal online: every row written")) << station.Output().toStdString();
    EXPECT_EQ(station.Stop(), 0);
    QHash<QString, QString> idOf;
    for (const station::UnitRow& r : JournalRows(journal_)) {
        EXPECT_EQ(r.result, QLatin1String(station::kResultPassed)) << r.serialNumber.toStdString();
        EXPECT_EQ(r.firmwareAfter, QStringLiteral("V2.0.0"));
        EXPECT_FALSE(idOf.contains(r.serialNumber)) << r.serialNumber.toStdString();
        idOf.insert(r.serialNumber, r.deviceId);
    }
    const QSet<QString> three{"OUT0001", "OUT0002", "OUT0003"};
    EXPECT_EQ(QSet<QString>(idOf.keyBegin(), idOf.keyEnd()), three) << station.Output().toStdString();
    EXPECT_EQ(QSet<QString>(idOf.cbegin(), idOf.cend()), three);
    EXPECT_EQ(HeldSet(rack.Link(3), work_), WithDeviceId(profile_, "OUT0003"));
}

// A station killed (kill -9) during an outage keeps what it spooled: started again with the
// database back, it replays its spool first, so the units it provisioned meanwhile are in the
// journal, each with the ID its terminal holds, and are known as provisioned.
TEST_F(StationTest, AStationKilledDuringAnOutageReplaysItsSpoolWhenStartedAgain) {
    QString why;
    PgCluster* cluster = UsePostgresql(&why);
    if (cluster == nullptr) {
        GTEST_SKIP() << "PostgreSQL cannot run here: " << why.toStdString();
    }
    Rack rack(LinkDir("links"), 1, "KIL0001");
    const QStringList options =
        Options(rack, {"--id-format", "KIL{n:04}", "--station", "k1", "--id-block", "2"});
    {
        Station station(options);
        ASSERT_TRUE(station.WaitFor(": KIL0001: passed, device ID KIL0001"))
            << station.Output().toStdString();
        ASSERT_TRUE(cluster->SetRunning(false, &why)) << why.toStdString();
        rack.Command("plug");
        rack.Command("plug");
        rack.Command("plug");
        // Two IDs were reserved ahead: the third unit waits for the database, untouched.
        const bool offline = station.WaitFor(": passed, device ID KIL000", 3) &&
                             station.WaitFor(
                                 ": the journal does not answer and the 2 IDs reserved in advance "
                                 "are used up") &&
                             station.WaitFor("journal offline: 3 rows waiting");
        station.Kill();
        ASSERT_TRUE(cluster->SetRunning(true, &why)) << why.toStdString();
        ASSERT_TRUE(offline) << station.Output().toStdString();
    }
    ASSERT_EQ(JournalRows(journal_).size(), 1);  // the outage's rows are in the spool alone
    Station again(options);
    ASSERT_TRUE(again.WaitFor(": provisioned before (dualcom journal show", 3) &&
                again.WaitFor(": passed, device ID KIL0004"))
        << again.Output().toStdString();
    EXPECT_EQ(again.Stop(), 0);
    QHash<QString, QString> idOf;
    for (const station::UnitRow& r : JournalRows(journal_)) {
        if (r.result == QLatin1String(station::kResultInterrupted)) {
            continue;  // the unit that waited, untouched, when the station was killed
        }
        EXPECT_EQ(r.result, QLatin1String(station::kResultPassed)) << r.serialNumber.toStdString();
        EXPECT_FALSE(idOf.contains(r.serialNumber)) << r.serialNumber.toStdString();
        idOf.insert(r.serialNumber, r.deviceId);
    }
    EXPECT_EQ(idOf.size(), 4);
    EXPECT_EQ(QSet<QString>(idOf.cbegin(), idOf.cend()).size(), 4);
    for (int n = 1; n <= 4; ++n) {
        const QString serial = QStringLiteral("KIL%1").arg(n, 4, 10, QLatin1Char('0'));
        EXPECT_EQ(HeldSet(rack.Link(n), work_), WithDeviceId(profile_, idOf.value(serial).toLatin1()))
            << serial.toStdString();
    }
}

}  // namespace
}  // namespace dc::test
