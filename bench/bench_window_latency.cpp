// How long the window takes to handle an input event while it talks to the terminal: a thread
// posts a key event to a field of the real window every 2 ms, and the field's filter notes how
// long each waited before the window handled it. Two cases:
//  - during a 100 KB firmware upgrade from a terminal that paces its side like a 115,200-baud
//    line (about 9 s);
//  - during a parameter read the terminal never answers (the 3 s wait).
// Prints p50 and p99 in milliseconds per case ("name: value unit"); the goal is p99 under 16 ms,
// one frame. Exits non-zero when a case does not run.

#include <QApplication>
#include <QDir>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/scripted_terminal.h"
#include "bench/window_bench.h"
#include "ui/main_window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kImageLength = 102400;
constexpr int kChunk = 1024;
constexpr double kLineBytesPerSecond = 11520.0;

// Posts key events to `target` from its own thread and collects how long each waited.
class InputProbe : public QObject {
  public:
    explicit InputProbe(QWidget* target) : target_(target) {
        target_->installEventFilter(this);
        // A key event names its keyboard; the first lookup creates it, which must happen here.
        QInputDevice::primaryKeyboard();
        thread_ = std::thread([this] {
            while (!stop_) {
                const int index = int(posted_.size());
                {
                    std::lock_guard lock(mutex_);
                    posted_.push_back(Clock::now());
                }
                QCoreApplication::postEvent(target_, new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown,
                                                                   Qt::NoModifier, QString::number(index)));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~InputProbe() override { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        target_->removeEventFilter(this);
    }
    std::vector<double> LatenciesMs() const { return latenciesMs_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != target_ || event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_unknown) {
            return false;
        }
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex_);
        const int index = key->text().toInt();
        if (!stop_ && index >= 0 && index < int(posted_.size())) {
            latenciesMs_.push_back(
                std::chrono::duration<double, std::milli>(now - posted_[size_t(index)]).count());
        }
        return true;
    }

  private:
    QWidget* target_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> posted_;
    std::vector<double> latenciesMs_;
};

// Connects the window to a scripted terminal, starts `operation` and samples until it has ended.
bool Sample(const QString& imagePath, std::uint32_t imageLength, const char* name,
            void (dc::TForm1::*operation)()) {
    dc::bench::ScriptedTerminal terminal(imageLength, kChunk, kLineBytesPerSecond);
    if (!terminal.Ok()) {
        std::fprintf(stderr, "bench_window_latency: no pseudo-terminal\n");
        return false;
    }
    dc::TForm1 window;
    if (!dc::bench::ConnectWindow(window, terminal.Path())) {
        std::fprintf(stderr, "bench_window_latency: no connection\n");
        return false;
    }
    std::vector<double> latencies;
    {
        // A file dialog gets the image, any other window its default.
        const dc::test::ModalAnswers answers(dc::test::ModalAnswers::kEveryWindow,
                                             dc::bench::ChooseFileOrAccept(imagePath));
        if (imageLength > 0) {
            window.SpeedButton3Click();
        }
        InputProbe probe(window.ControlAs<QLineEdit>("ed_apn"));
        (window.*operation)();
        // Until the terminal's last frame, so the completion box is not measured.
        while (window.OperationRunning() && !(imageLength > 0 && terminal.Done())) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        probe.Stop();
        latencies = probe.LatenciesMs();
        dc::bench::WaitForTheOperation(window);
    }
    if (latencies.size() < 100) {
        std::fprintf(stderr, "bench_window_latency: %s: too few samples\n", name);
        return false;
    }
    std::printf("window_input_latency_%s_p50: %.3f ms\n", name, dc::bench::Percentile(latencies, 0.50));
    std::printf("window_input_latency_%s_p99: %.3f ms\n", name, dc::bench::Percentile(latencies, 0.99));
    std::printf("window_input_latency_%s_samples: %zu\n", name, latencies.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    const QString imagePath = work.filePath("bench.bin");
    if (!dc::bench::WriteFirmwareFile("bench_window_latency", imagePath, "BENCH",
                                      dc::bench::PatternImage(kImageLength))) {
        return 1;
    }
    const bool upgrade = Sample(imagePath, kImageLength, "upgrade", &dc::TForm1::Button2Click);
    const bool read = Sample(imagePath, 0, "unanswered_read", &dc::TForm1::Button1Enter);
    return upgrade && read ? 0 : 1;
}
