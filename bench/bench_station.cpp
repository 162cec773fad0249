// The production station against racks of simulated terminals (dualcom-sim
// --link-dir):
// - throughput: N = 1 and 16 terminals attached at once, each paced at 115,200
// baud and getting
//   the profile and a 102,400-byte upgrade; wall time from the station's start
//   to the last unit, and the ratio wall(16) / wall(1) (goal: at most 1.05 on
//   the machine as it is, 1.10 under the benchmark's own load: one busy thread
//   per processor);
// - endurance: 200 attach/pull cycles on 4 ports; the station's resident memory
// and open file
//   descriptors after the first 4 units and at the end, journal rows against
//   units, and whether the IDs are unique and without gaps;
// - shared journal: 4 stations on one PostgreSQL database hand out IDs to 400
// terminals at once;
//   duplicates and lost rows (skipped with one line when PostgreSQL cannot run
//   here).
// - outage: 4 stations x 16 terminals on one PostgreSQL (profile and upgrade each); the server is
//   stopped for 20 s in the middle, then one station is killed (SIGKILL) and started again. Units
//   provisioned, journal rows, rows written from the stations' spools, duplicate IDs, and units
//   whose terminal holds an ID the journal lacks (must be 0); the wall time against the same run
//   without outage and kill.
// Exits non-zero when a unit fails or a check does not hold.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "config/save_file.h"
#include "station/journal.h"
#include "tests/support/pg_cluster.h"
#include "tests/support/sim_process.h"

namespace {

constexpr int kImageLength = 102400;
constexpr int kWaitMs = 300000;

void Fail(const char* what) {
    std::fprintf(stderr, "bench_station: %s\n", what);
    std::exit(1);
}

// One rack of terminals and the station that watches it.
struct Line {
    std::unique_ptr<dc::test::SimProcess> rack;
    QProcess station;
    QByteArray stationOut;
    int passed = 0;
    int failed = 0;
    int plugged = 0;
    int target = 0;  // units to provision on this line; a finished one is pulled
                     // and replaced
};

void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reads the station's JSON lines; a finished unit is pulled and, while the line
// needs more, another is plugged in.
void Pump(Line& line) {
    line.stationOut += line.station.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = line.stationOut.indexOf('\n')) >= 0) {
        const QJsonObject event = QJsonDocument::fromJson(line.stationOut.left(end)).object();
        line.stationOut.remove(0, end + 1);
        if (event.value("event").toString() != QStringLiteral("unit")) {
            continue;
        }
        if (event.value("result").toString() == QStringLiteral("passed")) {
            ++line.passed;
        } else {
            ++line.failed;
            std::fprintf(stderr, "bench_station: %s: %s\n", qPrintable(event.value("port").toString()),
                         qPrintable(event.value("reason").toString()));
        }
        if (line.plugged < line.target) {
            const QString name = QFileInfo(event.value("port").toString()).fileName();
            line.rack->Write(QStringLiteral("pull %1\nplug\n").arg(name).toUtf8());
            ++line.plugged;
        }
    }
}

void Start(Line& line, const QString& linkDir, int count, const QString& firstSerial,
           const QStringList& rackMore, const QStringList& stationArguments) {
    QDir().mkpath(linkDir);
    line.rack = std::make_unique<dc::test::SimProcess>(
        QStringList{"--link-dir", linkDir, "--count", QString::number(count), "--sn", firstSerial} + rackMore,
        dc::test::SimProcess::StderrMode::Discard);
    line.rack->WaitForStdout(QStringLiteral("plugged dtu-%1 ").arg(count), kWaitMs);
    line.plugged = count;
    line.station.setStandardErrorFile(QProcess::nullDevice());
    line.station.start(
        QStringLiteral(DC_DUALCOM_PATH),
        QStringList{"station", "--json", "--watch", linkDir + QStringLiteral("/*")} + stationArguments);
}

bool Run(std::vector<std::unique_ptr<Line>>& lines, const std::function<void()>& onEach = {}) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool done = true;
        for (auto& line : lines) {
            Pump(*line);
            done = done && line->passed + line->failed >= line->target;
        }
        if (onEach) {
            onEach();
        }
        if (done) {
            return true;
        }
        if (clock.elapsed() > kWaitMs) {
            return false;
        }
        Spin(20);
    }
}

void Stop(Line& line) {
    line.station.terminate();  // SIGTERM, as Ctrl-C
    if (!line.station.waitForFinished(30000)) {
        line.station.kill();
        line.station.waitForFinished();
    }
    line.rack.reset();  // closes its standard input, kills it after 5 s
}

qint64 RssKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& l : status.readAll().split('\n')) {
        if (l.startsWith("VmRSS:")) {
            return l.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

int OpenFds(qint64 pid) {
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .size());
}

// Rows and IDs of the journal: rows, distinct IDs, and whether the IDs are
// DTU000001..DTU00000N.
struct JournalCheck {
    int rows = 0;
    int passedRows = 0;
    int distinctIds = 0;
    int reserved = 0;  // IDs the stations reserved ahead and did not give
    bool gapless = false;
};

JournalCheck CheckJournal(const QString& spec, int units, const QStringList& stations = {}) {
    JournalCheck c;
    QString error;
    auto journal = dc::station::Journal::Open(spec, &error);
    if (!journal) {
        Fail(qPrintable(error));
    }
    const QList<dc::station::UnitRow> rows =
        journal->Rows({}, &error).value_or(QList<dc::station::UnitRow>());
    QSet<QString> ids;
    for (const dc::station::UnitRow& r : rows) {
        c.passedRows += r.result == QLatin1String(dc::station::kResultPassed) ? 1 : 0;
        ids.insert(r.unitValues.value("device_id").toString());
    }
    // Given IDs and those the stations reserved ahead (their blocks, in a shared journal) together.
    QSet<QString> withReserved = ids;
    QString why;
    const dc::station::IdPattern pattern = *dc::station::IdPattern::Parse(QStringLiteral("DTU{n:06}"), &why);
    for (const QString& station : stations) {
        // A block of size 0 adds nothing: the station's unused IDs.
        const QStringList unused =
            journal->ReserveBlock(pattern, 1, station, 0, dc::station::IdPattern::kNoLast, {}, &error)
                .value_or(QStringList());
        c.reserved += int(unused.size());
        for (const QString& id : unused) {
            withReserved.insert(id);
        }
    }
    QSet<QString> expected;
    for (int n = 1; n <= units + c.reserved; ++n) {
        expected.insert(QStringLiteral("DTU%1").arg(n, 6, 10, QLatin1Char('0')));
    }
    c.rows = int(rows.size());
    c.distinctIds = int(ids.size());
    c.gapless = withReserved == expected;
    return c;
}

// Throughput: N = 1 and 16 terminals attached at once, each getting the profile
// and the upgrade; wall time from the station's start to the last unit. Run on
// the machine as it is and with the benchmark's own bounded load (one busy
// thread per processor while the runs last); each ratio wall(16) / wall(1) is
// printed against its goal.
void Throughput(const QTemporaryDir& dir, const QString& firmwarePath, const QStringList& common) {
    for (const bool loaded : {false, true}) {
        const char* condition = loaded ? "loaded" : "idle";
        std::printf(
            "station throughput %s load: %.1f (1-minute load average "
            "before, %u processors%s)\n",
            condition, dc::bench::LoadAverage(), std::max(1U, std::thread::hardware_concurrency()),
            loaded ? ", plus one busy thread per processor from the benchmark" : "");
        std::unique_ptr<dc::bench::Load> load;
        if (loaded) {
            load = std::make_unique<dc::bench::Load>();
        }
        double wall1 = 0;
        for (const int n : {1, 16}) {
            std::vector<std::unique_ptr<Line>> lines;
            lines.push_back(std::make_unique<Line>());
            Line& line = *lines.back();
            line.target = n;
            QElapsedTimer clock;
            const QString tag = QStringLiteral("%1%2").arg(condition).arg(n);
            Start(
                line, dir.filePath("t" + tag), n, QStringLiteral("T%1-0001").arg(tag), {"--baud", "115200"},
                common + QStringList{"--firmware", firmwarePath, "--journal", dir.filePath(tag + ".sqlite")});
            clock.start();
            line.plugged = n + n;  // no replacements
            if (!Run(lines) || line.failed > 0) {
                Fail("a throughput unit failed or did not finish");
            }
            const double wall = double(clock.nsecsElapsed()) / 1e9;
            Stop(line);
            if (n == 1) {
                wall1 = wall;
            }
            std::printf(
                "station throughput %s wall N=%d: %.2f s (profile and "
                "%d-byte upgrade each)\n",
                condition, n, wall, kImageLength);
            if (n == 16) {
                std::printf("station throughput %s wall ratio N=16/N=1: %.3f (goal <= %s)\n", condition,
                            wall / wall1, loaded ? "1.10" : "1.05");
            }
            std::fflush(stdout);
        }
    }
}

// One station of the outage run: its rack, its process (started again after a kill) and the end
// of each of its ports.
struct OutageLine {
    std::unique_ptr<dc::test::SimProcess> rack;
    QString linkDir;
    QStringList arguments;
    std::unique_ptr<QProcess> station;
    QByteArray out;
    std::map<QString, QString> resultOf;  // port: its unit's last result
    int plugged = 0;
    int fromSpool = 0;   // the largest count a station process said it wrote from its spool
    int spoolSoFar = 0;  // the same of processes killed before

    void StartStation() {
        station = std::make_unique<QProcess>();
        station->setStandardErrorFile(QProcess::nullDevice());
        station->start(QStringLiteral(DC_DUALCOM_PATH), arguments);
        out.clear();
    }
    int Done() const {
        int done = 0;
        for (const auto& entry : resultOf) {
            done +=
                entry.second == QStringLiteral("passed") || entry.second == QStringLiteral("skipped") ? 1 : 0;
        }
        return done;
    }
    int Failed() const {
        int failed = 0;
        for (const auto& entry : resultOf) {
            failed += entry.second == QStringLiteral("failed") ? 1 : 0;
        }
        return failed;
    }
};

// Reads the station's JSON lines: each unit ended brings a new terminal while the line needs more;
// ended terminals stay plugged, so that what they hold is read at the end.
void PumpOutage(OutageLine& line, int target) {
    static const QRegularExpression spooled(
        QStringLiteral("(\\d+) (from the spool|row\\(s\\) of an earlier run)"));
    line.out += line.station->readAllStandardOutput();
    qsizetype end = 0;
    while ((end = line.out.indexOf('\n')) >= 0) {
        const QJsonObject event = QJsonDocument::fromJson(line.out.left(end)).object();
        line.out.remove(0, end + 1);
        const QString kind = event.value("event").toString();
        if (kind == QStringLiteral("note")) {
            const QRegularExpressionMatch m = spooled.match(event.value("text").toString());
            if (m.hasMatch()) {
                line.fromSpool = std::max(line.fromSpool, m.captured(1).toInt());
            }
            continue;
        }
        if (kind != QStringLiteral("unit")) {
            continue;
        }
        const QString port = event.value("port").toString();
        const QString result = event.value("result").toString();
        const bool first = line.resultOf.find(port) == line.resultOf.end();
        line.resultOf[port] = result;
        if (result == QStringLiteral("failed")) {
            std::fprintf(stderr, "bench_station: outage: %s: %s\n", qPrintable(port),
                         qPrintable(event.value("reason").toString()));
        }
        if (first && line.plugged < target) {
            line.rack->Write("plug\n");
            ++line.plugged;
        }
    }
}

struct OutageFigures {
    double wall = 0;
    int units = 0;
    int rows = 0;
    int fromSpool = 0;
    int duplicates = 0;
    int lacking = 0;
    int failed = 0;
    bool finished = false;
    bool killed = false;
};

// The device ID a terminal holds, read through its link.
QString HeldId(const QString& link, const QString& file) {
    QFile::remove(file);
    QProcess read;
    read.start(QStringLiteral(DC_DUALCOM_PATH), {"read", "--port", link, "-o", file});
    read.waitForFinished(60000);
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        return QStringLiteral("(unread)");
    }
    constexpr int kDeviceIdOffset = 438;  // 16 bytes of text
    QByteArray id = f.readAll().mid(kDeviceIdOffset, 16);
    const qsizetype nul = id.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? id : id.left(nul));
}

OutageFigures OutageRun(dc::test::PgCluster* cluster, const QString& folder, const QStringList& common,
                        bool outage) {
    constexpr int kStations = 4;
    constexpr int kPorts = 16;
    constexpr int kUnitsEach = 64;
    constexpr int kDownMs = 20000;
    const QString journal = cluster->NewDatabase();
    QDir().mkpath(folder);
    // The stations' spools live in the run's folder.
    qputenv("XDG_DATA_HOME", QDir(folder).filePath(QStringLiteral("data")).toUtf8());
    std::vector<std::unique_ptr<OutageLine>> lines;
    QElapsedTimer clock;
    clock.start();
    for (int s = 0; s < kStations; ++s) {
        auto line = std::make_unique<OutageLine>();
        line->linkDir = QDir(folder).filePath(QStringLiteral("s%1").arg(s));
        QDir().mkpath(line->linkDir);
        line->rack = std::make_unique<dc::test::SimProcess>(
            QStringList{"--link-dir", line->linkDir, "--count", QString::number(kPorts), "--sn",
                        QStringLiteral("O%1-00001").arg(s), "--baud", "115200"},
            dc::test::SimProcess::StderrMode::Discard);
        line->rack->WaitForStdout(QStringLiteral("plugged dtu-%1 ").arg(kPorts), kWaitMs);
        line->plugged = kPorts;
        line->arguments =
            QStringList{"station",   "--json", "--watch",   line->linkDir + QStringLiteral("/*"),
                        "--journal", journal,  "--station", QStringLiteral("o%1").arg(s)} +
            common;
        line->StartStation();
        lines.push_back(std::move(line));
    }
    // The server goes down once a quarter of the units are done, comes back 20 s later; then the
    // first station is killed once it has ended two more units, and started again.
    enum class Phase { Up, Down, Back, Killed } phase = outage ? Phase::Up : Phase::Killed;
    qint64 downAt = 0;
    int doneAtBack = 0;
    OutageFigures f;
    for (;;) {
        int done = 0;
        for (auto& line : lines) {
            PumpOutage(*line, kUnitsEach);
            done += line->Done() + line->Failed();
        }
        if (done >= kStations * kUnitsEach) {
            f.finished = true;
            break;
        }
        QString why;
        if (phase == Phase::Up && done >= kStations * kUnitsEach / 4) {
            if (!cluster->SetRunning(false, &why)) {
                Fail(qPrintable(why));
            }
            downAt = clock.elapsed();
            phase = Phase::Down;
            std::printf("station outage: server stopped at %.1f s with %d units done\n", downAt / 1e3, done);
        } else if (phase == Phase::Down && clock.elapsed() - downAt >= kDownMs) {
            if (!cluster->SetRunning(true, &why)) {
                Fail(qPrintable(why));
            }
            phase = Phase::Back;
            doneAtBack = lines.front()->Done();
            std::printf("station outage: server back at %.1f s with %d units done\n", clock.elapsed() / 1e3,
                        done);
        } else if (phase == Phase::Back && lines.front()->Done() >= doneAtBack + 2) {
            OutageLine& first = *lines.front();
            first.station->kill();
            first.station->waitForFinished();
            first.spoolSoFar += first.fromSpool;
            first.fromSpool = 0;
            first.StartStation();
            phase = Phase::Killed;
            f.killed = true;
            std::printf("station outage: station o0 killed and started again at %.1f s\n",
                        clock.elapsed() / 1e3);
        }
        if (clock.elapsed() > kWaitMs) {
            break;
        }
        std::fflush(stdout);
        Spin(20);
    }
    f.wall = double(clock.nsecsElapsed()) / 1e9;
    for (auto& line : lines) {
        line->station->terminate();
        if (!line->station->waitForFinished(60000)) {
            line->station->kill();
            line->station->waitForFinished();
        }
        PumpOutage(*line, 0);
        f.fromSpool += line->spoolSoFar + line->fromSpool;
        f.failed += line->Failed();
    }
    // The journal against what the terminals hold.
    QString error;
    auto opened = dc::station::Journal::Open(journal, &error);
    if (!opened) {
        Fail(qPrintable(error));
    }
    const QList<dc::station::UnitRow> rows = opened->Rows({}, &error).value_or(QList<dc::station::UnitRow>());
    f.rows = int(rows.size());
    QSet<QString> provisioned;
    QHash<QString, QSet<QString>> serialsOfId;
    QSet<QString> journaled;  // serial number / device ID of every row
    for (const dc::station::UnitRow& r : rows) {
        journaled.insert(r.serialNumber + u'/' + r.deviceId);
        if (r.result == QLatin1String(dc::station::kResultPassed)) {
            provisioned.insert(r.serialNumber);
            serialsOfId[r.deviceId].insert(r.serialNumber);
        }
    }
    f.units = int(provisioned.size());
    for (const QSet<QString>& serials : serialsOfId) {
        f.duplicates += int(serials.size()) - 1;
    }
    const QString file = QDir(folder).filePath(QStringLiteral("held.bin"));
    static const QRegularExpression pluggedLine(QStringLiteral("^plugged (\\S+) \\S+ (\\S+)$"),
                                                QRegularExpression::MultilineOption);
    for (auto& line : lines) {
        auto it = pluggedLine.globalMatch(QString::fromUtf8(line->rack->Stdout()));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const QString held = HeldId(QDir(line->linkDir).filePath(m.captured(1)), file);
            if (!held.isEmpty() && !journaled.contains(m.captured(2) + u'/' + held)) {
                ++f.lacking;
                std::fprintf(stderr, "bench_station: outage: %s holds %s, which the journal lacks\n",
                             qPrintable(m.captured(2)), qPrintable(held));
            }
        }
        line->rack.reset();
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString firmwarePath = dir.filePath("fw.bin");
    const QString profilePath = dir.filePath("profile.ini");
    const QByteArray profile =
        "[format]\nname = dualcom-parameters\nversion = "
        "1\n[centres]\ncenter1_port = 7001\n";
    if (!dc::bench::WriteFirmwareFile("bench_station", firmwarePath, "V2.0.0",
                                      dc::bench::PatternImage(kImageLength)) ||
        !dc::SaveFile(profilePath, profile).Ok()) {
        Fail("cannot write the fixtures");
    }
    const QStringList common{"--profile", profilePath, "--id-format", "DTU{n:06}"};

    // `bench_station outage` runs the outage figures alone.
    const bool outageOnly = argc > 1 && QByteArray(argv[1]) == "outage";
    if (!outageOnly) {
        Throughput(dir, firmwarePath, common);
    }

    // Endurance.
    if (!outageOnly) {
        constexpr int kUnits = 200;
        std::vector<std::unique_ptr<Line>> lines;
        lines.push_back(std::make_unique<Line>());
        Line& line = *lines.back();
        line.target = kUnits;
        const QString journal = dir.filePath("endurance.sqlite");
        Start(line, dir.filePath("e"), 4, "E000001", {}, common + QStringList{"--journal", journal});
        qint64 rssFirst = -1;
        int fdsFirst = -1;
        const qint64 pid = line.station.processId();
        if (!Run(lines,
                 [&] {
                     if (rssFirst < 0 && line.passed >= 4) {
                         rssFirst = RssKb(pid);
                         fdsFirst = OpenFds(pid);
                     }
                 }) ||
            line.failed > 0) {
            Fail("an endurance unit failed or did not finish");
        }
        Spin(2 * 250);  // the last pulls are seen
        const qint64 rssLast = RssKb(pid);
        const int fdsLast = OpenFds(pid);
        Stop(line);
        const JournalCheck c = CheckJournal(journal, kUnits);
        std::printf("station endurance rss after 4 / %d units: %lld / %lld KB\n", kUnits, (long long)rssFirst,
                    (long long)rssLast);
        std::printf("station endurance open fds after 4 / %d units: %d / %d\n", kUnits, fdsFirst, fdsLast);
        std::printf(
            "station endurance journal rows: %d for %d units; ids unique "
            "and without gaps: %s\n",
            c.rows, kUnits, c.gapless ? "yes" : "no");
        std::fflush(stdout);
        if (c.rows != kUnits || !c.gapless) {
            Fail("the endurance journal does not match the units");
        }
    }

    // Shared journal.
    {
        QString why;
        dc::test::PgCluster* cluster = dc::test::PgCluster::Shared(&why);
        if (cluster == nullptr) {
            std::printf("station shared journal and outage: skipped, PostgreSQL cannot run here: %s\n",
                        qPrintable(why));
            return 0;
        }
        if (!outageOnly) {
            constexpr int kStations = 4;
            constexpr int kUnitsEach = 100;
            const QString journal = cluster->NewDatabase();
            std::vector<std::unique_ptr<Line>> lines;
            QElapsedTimer clock;
            clock.start();
            for (int s = 0; s < kStations; ++s) {
                lines.push_back(std::make_unique<Line>());
                lines.back()->target = kUnitsEach;
                Start(*lines.back(), dir.filePath(QStringLiteral("s%1").arg(s)), 8,
                      QStringLiteral("S%1-00001").arg(s), {},
                      common + QStringList{"--journal", journal, "--station", QStringLiteral("st%1").arg(s)});
            }
            const bool finished = Run(lines);
            const double wall = double(clock.nsecsElapsed()) / 1e9;
            int failed = 0;
            for (auto& line : lines) {
                failed += line->failed;
                Stop(*line);
            }
            const JournalCheck c =
                CheckJournal(journal, kStations * kUnitsEach, {"st0", "st1", "st2", "st3"});
            std::printf(
                "station shared journal: %d stations, %d terminals in %.2f s; "
                "rows %d, distinct ids %d, "
                "duplicates %d, lost rows %d, reserved ahead %d; ids and reserved ones without gaps: %s\n",
                kStations, kStations * kUnitsEach, wall, c.rows, c.distinctIds, c.rows - c.distinctIds,
                kStations * kUnitsEach - c.rows, c.reserved, c.gapless ? "yes" : "no");
            if (!finished || failed > 0 || !c.gapless || c.rows != kStations * kUnitsEach) {
                Fail("the shared journal does not match the terminals");
            }
        }
    }

    // Outage.
    {
        QString why;
        dc::test::PgCluster* cluster = dc::test::PgCluster::Shared(&why);
        const QStringList outageOptions = common + QStringList{"--firmware", firmwarePath};
        const OutageFigures calm = OutageRun(cluster, dir.filePath("calm"), outageOptions, false);
        const OutageFigures f = OutageRun(cluster, dir.filePath("outage"), outageOptions, true);
        std::printf(
            "station outage: 4 stations x 16 terminals, %d units each; without outage %.2f s, with a "
            "20 s outage and a kill -9 %.2f s (ratio %.2f)\n",
            64, calm.wall, f.wall, f.wall / calm.wall);
        std::printf(
            "station outage: units provisioned %d, rows %d, rows from the spool %d, duplicates %d, "
            "units whose terminal holds an ID the journal lacks %d (must be 0), failed %d\n",
            f.units, f.rows, f.fromSpool, f.duplicates, f.lacking, f.failed);
        std::fflush(stdout);
        if (!calm.finished || !f.finished || f.duplicates > 0 || f.lacking > 0 || calm.lacking > 0 ||
            !f.killed || f.units != 256 || calm.units != 256) {
            Fail("the outage run lost a unit or a row");
        }
    }
    return 0;
}
