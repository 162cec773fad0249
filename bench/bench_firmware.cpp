// A full firmware upgrade (102,400-byte image, 1,024-byte chunks) from the real window against the
// simulator over a pseudo-terminal:
//  - throttled to 115,200 baud (the simulator paces both directions at 11,520 bytes per second, a
//    byte being there when its last bit would arrive): the upgrade's time divided by the line-rate
//    bound, which is every byte on the wire in both directions (announcement, requests, answers,
//    the closing frame) at 11,520 bytes per second, since each request waits for the answer before
//    it and each answer for its request. Goal: at most 1.005.
//    The simulator aims its wake-ups at the bytes' times and answers from the time what it answers
//    was due, but the system still wakes it (and the tool) a little late, more so on a loaded
//    machine; that costs time on every request and answer. To tell it apart from the tool's share,
//    the same upgrade also runs with a bare responder in place of the window (raw descriptor,
//    poll(2), the tool's frame extractor and chunk builder): its figure is the floor this
//    simulator allows on this machine now, and the tool's time is also given as a multiple of it.
//  - unthrottled: the time of the same upgrade over the bare pseudo-terminal.
//  - the tool's CPU time during each upgrade as a fraction of its wall time (the simulator runs
//    in its own process and is not counted).
//  - the window's turnaround per chunk: from a request written by a terminal scripted on a bare
//    pseudo-terminal to the whole answer read back (median; goal under 0.3 ms).
// The time runs from the click on Start to the terminal's completion frame (the progress bar
// reaching 100), so the operator's answer to the completion box is not counted. Prints
// "name: value unit" lines; exits non-zero when the simulator does not confirm the image.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "bench/bench_support.h"
#include "bench/scripted_terminal.h"
#include "bench/window_bench.h"
#include "firmware/download_frames.h"
#include "link/rx_buffer.h"
#include "tests/support/sim_process.h"
#include "ui/main_window.h"

namespace {

constexpr int kImageLength = 102400;
constexpr int kChunk = 1024;
constexpr double kLineBytesPerSecond = 11520.0;

struct Outcome {
    bool ok = false;
    double seconds = 0;
    double cpuFraction = 0;
};

// The simulator program, serving a pseudo-terminal; checks the image it received at the end.
class Simulator {
  public:
    Simulator(const QStringList& options, QString outPath)
        : outPath_(std::move(outPath)),
          sim_(options + QStringList{"--chunk", QString::number(kChunk), "--firmware-out", outPath_}) {
        if (sim_.Device().isEmpty()) {
            std::fprintf(stderr, "bench_firmware: the simulator does not start: %s\n",
                         qPrintable(sim_.Error()));
        }
    }
    const QString& Device() const { return sim_.Device(); }
    // Ends the simulator; true when it received exactly this image with a matching sum.
    bool Received(const QByteArray& image) {
        sim_.CloseStdin();
        sim_.WaitForExitBlocking(10000);
        const QString log = QString::fromLocal8Bit(sim_.Stderr());
        QFile out(outPath_);
        const bool ok = out.open(QIODevice::ReadOnly) && out.readAll() == image && log.contains("sum ok");
        if (!ok) {
            std::fprintf(stderr, "bench_firmware: the upgrade did not complete: %s\n", qPrintable(log));
        }
        return ok;
    }

  private:
    QString outPath_;
    dc::test::SimProcess sim_;
};

// The upgrade from the real window: Connect, choose the file, Start.
Outcome WindowUpgrade(const QString& imagePath, const QByteArray& image, const QStringList& simOptions,
                      const QString& outPath) {
    Outcome outcome;
    Simulator sim(simOptions, outPath);
    if (sim.Device().isEmpty()) {
        return outcome;
    }
    dc::TForm1 window;
    if (!dc::bench::ConnectWindow(window, sim.Device())) {
        std::fprintf(stderr, "bench_firmware: no connection on %s\n", qPrintable(sim.Device()));
        return outcome;
    }
    {
        const dc::test::ModalAnswers choose({dc::bench::ChooseFileOrAccept(imagePath)});
        window.SpeedButton3Click();
    }

    QElapsedTimer clock;
    std::optional<dc::test::ModalAnswers> completion;
    qint64 doneNs = -1;
    double cpuAtDone = 0;
    auto* progress = window.ControlAs<QProgressBar>("ProgressBar1");
    QObject::connect(progress, &QProgressBar::valueChanged, [&](int value) {
        if (value == 100 && doneNs < 0) {
            doneNs = clock.nsecsElapsed();
            cpuAtDone = dc::bench::CpuSeconds();
            // The completion box comes next; close it as soon as it shows. (No answerer while the
            // upgrade runs: its timer's wake-ups would count as the tool's CPU time.)
            completion.emplace(std::vector<dc::test::ModalAnswers::Step>{dc::bench::Accept()});
        }
    });
    const double cpuBefore = dc::bench::CpuSeconds();
    clock.start();
    window.Button2Click();
    dc::bench::WaitForTheOperation(window);

    if (doneNs < 0 || !sim.Received(image)) {
        return outcome;
    }
    outcome.ok = true;
    outcome.seconds = static_cast<double>(doneNs) / 1e9;
    outcome.cpuFraction = (cpuAtDone - cpuBefore) / outcome.seconds;
    return outcome;
}

// The window's turnaround per chunk: a terminal scripted on a bare pseudo-terminal times each
// request until its whole answer is back; the median over the upgrade's chunks in microseconds,
// or a negative number when the upgrade did not run.
double ChunkTurnaroundMedianUs(const QString& imagePath) {
    dc::bench::ScriptedTerminal terminal(kImageLength, kChunk, 0);
    if (!terminal.Ok()) {
        return -1;
    }
    dc::TForm1 window;
    if (!dc::bench::ConnectWindow(window, terminal.Path())) {
        return -1;
    }
    {
        const dc::test::ModalAnswers choose({dc::bench::ChooseFileOrAccept(imagePath)});
        window.SpeedButton3Click();
    }
    const dc::test::ModalAnswers completion({dc::bench::Accept()});  // the completion box
    window.Button2Click();
    dc::bench::WaitForTheOperation(window);
    if (!terminal.Done()) {
        return -1;
    }
    std::vector<double> times = terminal.TurnaroundsUs();
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Bytes from a raw, non-blocking descriptor for the receive buffer; waits with poll(2).
class DescriptorSource final : public dc::ByteSource {
  public:
    explicit DescriptorSource(int fd) : fd_(fd) {}
    std::uint16_t RxBytesAvailable() override {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            held_.append(buffer, n);
        }
        return static_cast<std::uint16_t>(std::min<qsizetype>(held_.size(), 0xFFFF));
    }
    std::uint16_t ReadSerial(std::uint8_t* destination, std::uint16_t n) override {
        const auto count = static_cast<std::uint16_t>(std::min<qsizetype>(n, held_.size()));
        std::copy_n(held_.constData(), count, reinterpret_cast<char*>(destination));
        held_.remove(0, count);
        return count;
    }
    void WaitForBytes(int timeoutMs) override {
        if (held_.isEmpty()) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, timeoutMs);
        }
    }
    void Write(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }

  private:
    int fd_;
    QByteArray held_;
};

// The same upgrade with a bare responder in place of the window: the floor of this simulator.
Outcome ReferenceUpgrade(const QByteArray& image, const QStringList& simOptions, const QString& outPath) {
    Outcome outcome;
    Simulator sim(simOptions, outPath);
    const int fd =
        sim.Device().isEmpty() ? -1 : ::open(qPrintable(sim.Device()), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return outcome;
    }
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    DescriptorSource source(fd);
    dc::RxBuffer rx;
    rx.SetSource(&source);
    dc::FirmwareImage buffer;
    buffer.Load(image);
    const auto length = static_cast<std::uint32_t>(image.size());

    // Runs until the terminal sends `until` (true) or another end, or a minute passes.
    const auto serve = [&](std::uint8_t until) {
        QElapsedTimer limit;
        limit.start();
        while (limit.elapsed() < 60000) {
            const dc::FrameView frame = rx.ExtractFrame();
            if (!frame.Valid()) {
                source.WaitForBytes(50);
                continue;
            }
            if (frame.Command() == until) {
                return true;
            }
            if (frame.Command() == dc::CMD_FW_END) {
                return false;
            }
            if (const auto request = dc::ParseFirmwareDataRequest(frame)) {
                if (const auto answer =
                        dc::BuildFirmwareChunk(buffer, length, request->offset, request->size)) {
                    source.Write(*answer);
                }
            }
        }
        return false;
    };
    source.Write("++++++");
    bool done = serve(dc::CMD_CONNECT);
    QElapsedTimer clock;
    clock.start();
    if (done) {
        source.Write(dc::BuildFirmwareStart(
            "bench", "BENCH", length,
            dc::ImageChecksum(reinterpret_cast<const std::uint8_t*>(image.constData()), length)));
        done = serve(dc::CMD_FW_DONE);
    }
    const qint64 ns = clock.nsecsElapsed();
    ::close(fd);
    if (!done || !sim.Received(image)) {
        return outcome;
    }
    outcome.ok = true;
    outcome.seconds = static_cast<double>(ns) / 1e9;
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The window keeps its settings file in the working folder; keep it out of the caller's.
    QTemporaryDir work;
    QDir::setCurrent(work.path());

    const QByteArray image = dc::bench::PatternImage(kImageLength);
    const QString imagePath = work.filePath("bench.bin");
    // The simulator writes the image it received, synced like every file, before it sends the
    // completion frame. On a disk shared with builds that sync alone takes 5 to 200 ms, time
    // neither the line nor the tool spends, so the file goes to memory where the system has it.
    QTemporaryDir inMemory(QStringLiteral("/dev/shm/bench_firmware-XXXXXX"));
    const QString outPath = inMemory.isValid() ? inMemory.filePath("out.bin") : work.filePath("out.bin");
    if (!dc::bench::WriteFirmwareFile("bench_firmware", imagePath, "BENCH", image)) {
        return 1;
    }

    // Each upgrade runs a few times; the best run shows what the tool can do when no other load
    // on the machine delays the simulator's or the tool's wake-ups, the median what is typical.
    constexpr int kRuns = 3;
    const QStringList paced = {"--baud", "115200"};
    std::vector<Outcome> throttled;
    std::vector<Outcome> reference;
    std::vector<Outcome> bare;
    for (int i = 0; i < kRuns; ++i) {
        throttled.push_back(WindowUpgrade(imagePath, image, paced, outPath));
        reference.push_back(ReferenceUpgrade(image, paced, outPath));
        bare.push_back(WindowUpgrade(imagePath, image, {}, outPath));
        if (!throttled.back().ok || !reference.back().ok || !bare.back().ok) {
            return 1;
        }
    }
    const double turnaroundUs = ChunkTurnaroundMedianUs(imagePath);
    if (turnaroundUs < 0) {
        std::fprintf(stderr, "bench_firmware: the scripted upgrade did not complete\n");
        return 1;
    }
    const auto byTime = [](const Outcome& a, const Outcome& b) { return a.seconds < b.seconds; };
    for (auto* runs : {&throttled, &reference, &bare}) {
        std::sort(runs->begin(), runs->end(), byTime);
    }
    const auto best = [](const std::vector<Outcome>& runs) { return runs.front(); };
    const auto median = [](const std::vector<Outcome>& runs) { return runs[runs.size() / 2]; };

    // Every byte both ways: the 34-byte announcement, per chunk a 12-byte request and its answer
    // of chunk + 12 bytes, and the 6-byte completion frame.
    constexpr int kChunks = kImageLength / kChunk;
    constexpr double kWireBytes = 34.0 + kChunks * (12.0 + kChunk + 12.0) + 6.0;
    const double bound = kWireBytes / kLineBytesPerSecond;

    std::printf("firmware_115200_line_bound: %.3f s\n", bound);
    std::printf("firmware_115200_time_best: %.3f s\n", best(throttled).seconds);
    std::printf("firmware_115200_vs_line_bound_best: %.4f x\n", best(throttled).seconds / bound);
    std::printf("firmware_115200_vs_line_bound_median: %.4f x\n", median(throttled).seconds / bound);
    std::printf("firmware_115200_reference_vs_line_bound_best: %.4f x\n", best(reference).seconds / bound);
    std::printf("firmware_115200_reference_vs_line_bound_median: %.4f x\n",
                median(reference).seconds / bound);
    std::printf("firmware_115200_vs_reference_best: %.4f x\n",
                best(throttled).seconds / best(reference).seconds);
    std::printf("firmware_115200_vs_reference_median: %.4f x\n",
                median(throttled).seconds / median(reference).seconds);
    std::printf("firmware_115200_cpu_fraction_median: %.2f %%\n", 100.0 * median(throttled).cpuFraction);
    std::printf("firmware_pty_time_best: %.3f s\n", best(bare).seconds);
    std::printf("firmware_pty_time_median: %.3f s\n", median(bare).seconds);
    std::printf("firmware_pty_cpu_fraction_median: %.2f %%\n", 100.0 * median(bare).cpuFraction);
    std::printf("firmware_chunk_turnaround_median_us: %.1f us\n", turnaroundUs);
    return 0;
}
