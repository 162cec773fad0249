// A full firmware upgrade (102,400-byte image, 1,024-byte chunks) from the real window against the
// simulator over a pseudo-terminal:
//  - throttled to 115,200 baud (the simulator paces both directions at 11,520 bytes per second):
//    the upgrade's time divided by the line-rate bound, which is every byte on the wire in both
//    directions (announcement, requests, answers, the closing frame) at 11,520 bytes per second,
//    since each request waits for the answer before it. Goal: at most 1.03.
//  - unthrottled: the time of the same upgrade over the bare pseudo-terminal.
//  - the tool's CPU time during each upgrade as a fraction of its wall time (the simulator runs
//    in its own process and is not counted).
// The time runs from the click on Start to the terminal's completion frame (the progress bar
// reaching 100), so the operator's answer to the completion box is not counted. Prints
// "name: value unit" lines; exits non-zero when the simulator does not confirm the image.

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "ui/main_window.h"

namespace {

constexpr int kImageLength = 102400;
constexpr int kChunk = 1024;
constexpr double kLineBytesPerSecond = 11520.0;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `act` on the first modal window shown while `run` executes.
void WithModalAnswer(const std::function<void(QWidget*)>& act, const std::function<void()>& run) {
    QTimer timer;
    bool done = false;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!done && w != nullptr && w->isVisible()) {
            done = true;
            act(w);
        }
    });
    timer.start();
    run();
}

// Accepts the modal window as soon as one shows.
void CloseModalSoon() {
    QTimer::singleShot(1, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            dialog->accept();
        } else {
            CloseModalSoon();
        }
    });
}

struct Outcome {
    bool ok = false;
    double seconds = 0;
    double cpuFraction = 0;
};

Outcome Upgrade(const QString& imagePath, const QByteArray& image, const QStringList& simOptions,
                const QString& outPath) {
    Outcome outcome;
    QProcess sim;
    sim.start(QStringLiteral(DC_SIM_PATH),
              simOptions + QStringList{"--chunk", QString::number(kChunk), "--firmware-out", outPath,
                                       "--exit-on-stdin-eof"});
    if (!sim.waitForStarted(10000) || !sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_firmware: the simulator does not start\n");
        return outcome;
    }
    const QString device = QString::fromLocal8Bit(sim.readLine()).trimmed().mid(8);

    dc::TForm1 window;
    window.SetPortForThisRun(device);
    window.show();
    window.Button4Click();
    if (!window.Connected) {
        std::fprintf(stderr, "bench_firmware: no connection on %s\n", qPrintable(device));
        return outcome;
    }
    WithModalAnswer(
        [&](QWidget* w) {
            static_cast<QFileDialog*>(w)->findChild<QLineEdit*>("fileNameEdit")->setText(imagePath);
            static_cast<QDialog*>(w)->accept();
        },
        [&] { window.SpeedButton3Click(); });

    QElapsedTimer clock;
    qint64 doneNs = -1;
    double cpuAtDone = 0;
    auto* progress = window.ControlAs<QProgressBar>("ProgressBar1");
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int value) {
        if (value == 100 && doneNs < 0) {
            doneNs = clock.nsecsElapsed();
            cpuAtDone = CpuSeconds();
            // The completion box comes next; close it as soon as it shows. (No polling timer while
            // the upgrade runs: its wake-ups would count as the tool's CPU time.)
            CloseModalSoon();
        }
    });
    const double cpuBefore = CpuSeconds();
    clock.start();
    window.Button2Click();

    sim.closeWriteChannel();
    sim.waitForFinished(10000);
    const QString simLog = QString::fromLocal8Bit(sim.readAllStandardError());
    QFile out(outPath);
    const bool received = out.open(QIODevice::ReadOnly) && out.readAll() == image;
    if (doneNs < 0 || !received || !simLog.contains("sum ok")) {
        std::fprintf(stderr, "bench_firmware: the upgrade did not complete: %s\n", qPrintable(simLog));
        return outcome;
    }
    outcome.ok = true;
    outcome.seconds = static_cast<double>(doneNs) / 1e9;
    outcome.cpuFraction = (cpuAtDone - cpuBefore) / outcome.seconds;
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The window keeps its settings file in the working folder; keep it out of the caller's.
    QTemporaryDir work;
    QDir::setCurrent(work.path());

    QByteArray image(kImageLength, '\0');
    for (int i = 0; i < kImageLength; ++i) {
        image[i] = static_cast<char>((i * 31 + i / 977) & 0xFF);
    }
    const QString imagePath = work.filePath("bench.bin");
    QFile file(imagePath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QByteArray("BENCH\0\0\0", 8) + image) != kImageLength + 8) {
        std::fprintf(stderr, "bench_firmware: cannot write %s\n", qPrintable(imagePath));
        return 1;
    }
    file.close();

    // Each upgrade runs a few times; the best run shows what the tool can do when no other load
    // on the machine delays the simulator's or the tool's wake-ups, the median what is typical.
    constexpr int kRuns = 3;
    std::vector<Outcome> throttled;
    std::vector<Outcome> bare;
    for (int i = 0; i < kRuns; ++i) {
        throttled.push_back(Upgrade(imagePath, image, {"--baud", "115200"}, work.filePath("out.bin")));
        bare.push_back(Upgrade(imagePath, image, {}, work.filePath("out.bin")));
        if (!throttled.back().ok || !bare.back().ok) {
            return 1;
        }
    }
    const auto byTime = [](const Outcome& a, const Outcome& b) { return a.seconds < b.seconds; };
    std::sort(throttled.begin(), throttled.end(), byTime);
    std::sort(bare.begin(), bare.end(), byTime);
    const Outcome& best = throttled.front();
    const Outcome& median = throttled[kRuns / 2];

    // Every byte both ways: the 34-byte announcement, per chunk a 12-byte request and its answer
    // of chunk + 12 bytes, and the 6-byte completion frame.
    constexpr int kChunks = kImageLength / kChunk;
    constexpr double kWireBytes = 34.0 + kChunks * (12.0 + kChunk + 12.0) + 6.0;
    const double bound = kWireBytes / kLineBytesPerSecond;

    std::printf("firmware_115200_line_bound: %.3f s\n", bound);
    std::printf("firmware_115200_time_best: %.3f s\n", best.seconds);
    std::printf("firmware_115200_vs_line_bound_best: %.4f x\n", best.seconds / bound);
    std::printf("firmware_115200_vs_line_bound_median: %.4f x\n", median.seconds / bound);
    std::printf("firmware_115200_cpu_fraction_median: %.2f %%\n", 100.0 * median.cpuFraction);
    std::printf("firmware_pty_time_best: %.3f s\n", bare.front().seconds);
    std::printf("firmware_pty_time_median: %.3f s\n", bare[kRuns / 2].seconds);
    std::printf("firmware_pty_cpu_fraction_median: %.2f %%\n", 100.0 * bare[kRuns / 2].cpuFraction);
    return 0;
}
