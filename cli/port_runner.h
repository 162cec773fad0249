#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "cli/console.h"
#include "cli/port_result.h"

namespace dc::cli {

// What a command's work on one port sees, in that port's own thread.
class PortContext {
  public:
    PortContext(QString port, Console* console);

    const QString& Port() const { return port_; }
    // A log line, printed by the main thread with this port's prefix.
    void Log(const QString& text) const;
    void Error(const QString& text) const;
    void Progress(qint64 done, qint64 total) const;

    // The function that ends the port's running step from another thread (the session's
    // Cancel()); cleared with an empty function. Runs at once when a cancel came before.
    void SetCanceller(std::function<void()> cancel);
    bool Cancelled() const { return cancelled_; }
    // From any thread.
    void Cancel();

  private:
    QString port_;
    Console* console_;
    std::mutex mutex_;
    std::function<void()> cancel_;
    std::atomic<bool> cancelled_{false};
};

// The work of one command on one port; runs in its own thread and may block there (a session's
// waits sleep in poll() on that thread).
using PortJob = std::function<PortResult(PortContext&)>;

// Runs one job on every port, one thread per port, and collects the results in the order of the
// ports. The ports run all at once as far as the process's descriptors allow (see
// PortsThatFit()); the others wait for a port to finish. A port that gets no thread, no
// descriptors or no memory fails with that reason; the others go on. Cancel() (Ctrl-C) ends
// every port's running step; those ports then report ExitStatus::Interrupted, and ports not yet
// started are not started. A second Cancel() gives the ports kHurryMs more to close, then Run()
// returns without the ports still closing (reported as left), their lock files removed: the
// program must then end at once (EndNow), as their threads still run.
class PortRunner : public QObject {
    Q_OBJECT

  public:
    static constexpr int kHurryMs = 2000;

    PortRunner(Console* console, QStringList ports, PortJob job, QObject* parent = nullptr);
    ~PortRunner() override;

    // Runs the main thread's event loop until every port has finished.
    std::vector<PortResult> Run();
    void Cancel();
    bool Interrupted() const { return interrupted_; }
    // True when Run() returned with ports still closing in their threads.
    bool LeftPorts() const { return leftPorts_; }

  private:
    Console* console_;
    QStringList ports_;
    PortJob job_;
    std::vector<std::unique_ptr<PortContext>> contexts_;
    bool interrupted_ = false;
    bool hurried_ = false;
    bool leftPorts_ = false;
    std::function<void()> leave_;  // set while Run() waits: returns without the ports left
};

// Ends the program now with `code` (combined with a lost output, as at a normal end), without
// waiting for threads still running: the output is flushed first.
[[noreturn]] void EndNow(int code);

// Ctrl-C (SIGINT), SIGTERM and SIGHUP call `onInterrupt` on the main thread while an Interrupts
// object lives; the signal handler itself only writes a byte to a pipe. A second signal ends the
// program at once, unless secondEndsProgram is false: then every signal calls onInterrupt.
class Interrupts : public QObject {
    Q_OBJECT

  public:
    explicit Interrupts(std::function<void()> onInterrupt, QObject* parent = nullptr,
                        bool secondEndsProgram = true);
    ~Interrupts() override;

  private:
    std::function<void()> onInterrupt_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace dc::cli
