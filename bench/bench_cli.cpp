// Provisioning at scale with the dualcom command line: N simulated terminals, each paced at
// 115,200 baud on its own pseudo-terminal, N = 1, 4 and 16. One dualcom call writes a parameter
// set with --verify to all N at once, a second one upgrades all N with a 102,400-byte image.
// Prints, per N, the wall time of both calls together and the CPU time (user + system) of the
// dualcom processes per terminal, then the ratio wall(16) / wall(1) (goal: at most 1.10, the work
// is bound by each terminal's own line). Exits non-zero when a call fails or a simulator does not
// confirm the image.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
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
};

// Runs dualcom with these arguments (its output discarded) and measures it.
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
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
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
    return cost;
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString firmwarePath = dir.filePath("fw.bin");
    const QString setPath = dir.filePath("set.bin");
    const QByteArray image = dc::bench::PatternImage(kImageLength);
    if (!dc::bench::WriteFirmwareFile("bench_cli", firmwarePath, "V2.0.0", image)) {
        return 1;
    }
    // The factory set, as dualcom itself makes it.
    if (!RunDualcom({"factory", "-o", setPath}).ok) {
        std::fprintf(stderr, "bench_cli: dualcom factory failed\n");
        return 1;
    }

    double wall1 = 0;
    double wall16 = 0;
    for (int n : {1, 4, 16}) {
        std::vector<Sim> sims(static_cast<size_t>(n));
        QStringList ports;
        for (int i = 0; i < n; ++i) {
            if (!StartSim(sims[size_t(i)], dir.filePath(QStringLiteral("out%1-%2.bin").arg(n).arg(i)))) {
                std::fprintf(stderr, "bench_cli: the simulator did not start\n");
                return 1;
            }
            ports << QStringLiteral("--port") << sims[size_t(i)].device;
        }
        const CallCost write = RunDualcom(QStringList{"write", setPath, "--verify"} + ports);
        const CallCost upgrade = RunDualcom(QStringList{"upgrade", firmwarePath} + ports);
        bool ok = write.ok && upgrade.ok;
        for (Sim& sim : sims) {
            StopSim(sim);
            QFile out(sim.imageOut);
            ok = ok && out.open(QIODevice::ReadOnly) && out.readAll() == image;
        }
        if (!ok) {
            std::fprintf(stderr, "bench_cli: N=%d: write %s, upgrade %s, or an image differs\n", n,
                         write.ok ? "ok" : "failed", upgrade.ok ? "ok" : "failed");
            return 1;
        }
        const double wall = write.wallSeconds + upgrade.wallSeconds;
        if (n == 1) {
            wall1 = wall;
        } else if (n == 16) {
            wall16 = wall;
        }
        std::printf("cli provisioning wall N=%d: %.2f s (write --verify %.2f s, upgrade %.2f s)\n", n, wall,
                    write.wallSeconds, upgrade.wallSeconds);
        std::printf("cli provisioning cpu per terminal N=%d: %.3f s\n", n,
                    (write.cpuSeconds + upgrade.cpuSeconds) / n);
        std::fflush(stdout);
    }
    std::printf("cli provisioning wall ratio N=16/N=1: %.3f (goal <= 1.10)\n", wall16 / wall1);
    return 0;
}
