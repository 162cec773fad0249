// Provisioning at scale with the dualcom command line: N simulated terminals,
// each paced at 115,200 baud on its own pseudo-terminal, N = 1 and 32, side by
// side in one run. For each of info, read, write --verify and a 102,400-byte
// upgrade one dualcom call works on all N at once; the short calls run three
// times (N = 1 and N = 32 in turn), the upgrade once. Everything runs twice: on
// the machine as it is, and with a bounded load the benchmark makes itself (one
// busy thread per processor, at the benchmark's own priority, only while those
// calls run). Prints per command the wall times, the ratio wall(32) / wall(1)
// against its goal (at most 1.10: the work is bound by each terminal's own
// line), where the time of the 32-port call goes (the program's own start and
// end, measured by dualcom --version; the slowest port's session, as its --json
// report gives it; the rest: opening and locking the ports, starting their
// threads, waiting for them and the output) and the CPU time per terminal.
// Exits non-zero when a call fails or a simulator does not confirm the image.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/sim_process.h"

extern char** environ;

namespace {

constexpr int kImageLength = 102400;

struct CallCost {
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double slowestSessionSeconds = 0;  // from the --json report, when asked for
};

// Where dualcom's standard output goes; a --json report is read back from it.
QString gOutput = QStringLiteral("/dev/null");

// Runs dualcom with these arguments and measures it; with --json among them the
// slowest port's session time is read from its report.
CallCost RunDualcom(const QStringList& arguments) {
    std::vector<QByteArray> words{QByteArray(DC_DUALCOM_PATH)};
    for (const QString& a : arguments) {
        words.push_back(a.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray output = gOutput.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    CallCost cost;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return cost;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    cost.wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    cost.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (arguments.contains(QStringLiteral("--json"))) {
        QFile report(gOutput);
        if (report.open(QIODevice::ReadOnly)) {
            for (const QJsonValue port :
                 QJsonDocument::fromJson(report.readAll()).object().value("ports").toArray()) {
                cost.slowestSessionSeconds =
                    std::max(cost.slowestSessionSeconds, port.toObject().value("seconds").toDouble());
            }
        }
    }
    return cost;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Sim {
    std::unique_ptr<dc::test::SimProcess> process;
    QString device;
    QString imageOut;
};

bool StartSim(Sim& sim, const QString& imageOut) {
    sim.imageOut = imageOut;
    sim.process =
        std::make_unique<dc::test::SimProcess>(QStringList{"--baud", "115200", "--firmware-out", imageOut},
                                               dc::test::SimProcess::StderrMode::Discard);
    sim.device = sim.process->Device();
    return !sim.device.isEmpty();
}

// Closes its standard input and waits for it to end (killing it after 5 s).
void StopSim(Sim& sim) {
    sim.process.reset();
}

// A rack of n simulators, their --port arguments, and whether each got the
// image.
struct Rack {
    std::vector<Sim> sims;
    QStringList ports;
};

bool StartRack(Rack& rack, int n, const QString& dir, const QString& tag) {
    rack.sims.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        if (!StartSim(rack.sims[size_t(i)],
                      QStringLiteral("%1/out-%2-%3-%4.bin").arg(dir, tag).arg(n).arg(i))) {
            std::fprintf(stderr, "bench_cli: the simulator did not start\n");
            return false;
        }
        rack.ports << QStringLiteral("--port") << rack.sims[size_t(i)].device;
    }
    return true;
}

struct Command {
    const char* name;
    QStringList arguments;
    int repeats;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString firmwarePath = dir.filePath("fw.bin");
    const QString setPath = dir.filePath("set.bin");
    gOutput = dir.filePath("out.json");
    const QByteArray image = dc::bench::PatternImage(kImageLength);
    if (!dc::bench::WriteFirmwareFile("bench_cli", firmwarePath, "V2.0.0", image)) {
        return 1;
    }
    // The factory set, as dualcom itself makes it.
    if (!RunDualcom({"factory", "-o", setPath}).ok) {
        std::fprintf(stderr, "bench_cli: dualcom factory failed\n");
        return 1;
    }
    const std::vector<Command> commands = {
        {"info", {"info", "--json"}, 3},
        {"read", {"read", "-o", dir.filePath("read-{port}.bin"), "--json"}, 3},
        {"write_verify", {"write", setPath, "--verify", "--json"}, 3},
        {"upgrade", {"upgrade", firmwarePath, "--json"}, 1},
    };
    constexpr int kMany = 32;
    const int processors = int(std::max(1U, std::thread::hardware_concurrency()));
    bool ok = true;
    for (const bool loaded : {false, true}) {
        const char* condition = loaded ? "loaded" : "idle";
        Rack one, many;
        if (!StartRack(one, 1, dir.path(), condition) || !StartRack(many, kMany, dir.path(), condition)) {
            return 1;
        }
        const double loadBefore = dc::bench::LoadAverage();
        std::unique_ptr<dc::bench::Load> load;
        if (loaded) {
            load = std::make_unique<dc::bench::Load>();
        }
        std::printf("cli_%s_load: %.1f (1-minute load average before, %d processors%s)\n", condition,
                    loadBefore, processors,
                    loaded ? ", plus one busy thread per processor from the benchmark" : "");
        for (const Command& c : commands) {
            std::vector<double> bare, wall1, wallN, session1, sessionN, cpuN;
            for (int r = 0; r < c.repeats && ok; ++r) {
                // The program's own start and end, without a port, beside each pair of calls.
                bare.push_back(RunDualcom({"--version"}).wallSeconds);
                const CallCost a = RunDualcom(c.arguments + one.ports);
                const CallCost b = RunDualcom(c.arguments + many.ports);
                ok = a.ok && b.ok;
                if (!ok) {
                    std::fprintf(stderr, "bench_cli: %s %s: N=1 %s, N=%d %s\n", condition, c.name,
                                 a.ok ? "ok" : "failed", kMany, b.ok ? "ok" : "failed");
                }
                wall1.push_back(a.wallSeconds);
                wallN.push_back(b.wallSeconds);
                session1.push_back(a.slowestSessionSeconds);
                sessionN.push_back(b.slowestSessionSeconds);
                cpuN.push_back(b.cpuSeconds / kMany);
            }
            if (!ok) {
                break;
            }
            const double start = Median(bare);
            const double w1 = Median(wall1), wN = Median(wallN), session = Median(sessionN),
                         s1 = Median(session1);
            std::printf("cli_%s_%s_wall_s: N=1 %.3f s, N=%d %.3f s\n", condition, c.name, w1, kMany, wN);
            std::printf("cli_%s_%s_wall_ratio: %.3f (N=%d / N=1, goal <= 1.10)\n", condition, c.name, wN / w1,
                        kMany);
            std::printf(
                "cli_%s_%s_breakdown_s: start and end %.3f; slowest session "
                "N=1 %.3f, N=%d %.3f; the rest "
                "(ports, threads, output) N=1 %.3f, N=%d %.3f s\n",
                condition, c.name, start, s1, kMany, session, std::max(0.0, w1 - start - s1), kMany,
                std::max(0.0, wN - start - session));
            std::printf("cli_%s_%s_cpu_per_terminal_s: %.4f s (N=%d)\n", condition, c.name, Median(cpuN),
                        kMany);
            std::fflush(stdout);
        }
        load.reset();
        for (Rack* rack : {&one, &many}) {
            for (Sim& sim : rack->sims) {
                StopSim(sim);
                QFile out(sim.imageOut);
                if (ok && !(out.open(QIODevice::ReadOnly) && out.readAll() == image)) {
                    std::fprintf(stderr, "bench_cli: %s: a simulator does not hold the image\n", condition);
                    ok = false;
                }
            }
        }
        if (!ok) {
            return 1;
        }
    }
    return 0;
}
