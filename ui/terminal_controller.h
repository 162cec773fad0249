#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "firmware/firmware_file.h"
#include "terminal/terminal_operations.h"
#include "terminal/terminal_session.h"

namespace dc {

// Where the window's conversation with the terminal stands. The window's buttons, its cursor and
// the connection panel follow from it.
enum class ConnectionState {
    NotConnected,  // no terminal; the port is closed
    Connecting,    // the port opens and the switch command waits for the terminal's answer
    Idle,          // a terminal is connected and nothing runs
    Busy,          // an operation with the connected terminal runs (read, write, compare, disconnect)
    Downloading,   // a firmware download runs
    Closing,       // the window has closed; nothing runs until it shows again
};

// The window's terminal session, on a worker thread of its own.
//
// The window asks for one step at a time with Request(): the step runs on the worker, where the
// session's waits block that thread only, and its result comes back to the window's thread as a
// call of `done`. Cancel() ends every step asked for so far: a running wait at once, a step still
// queued as it starts. Shutdown() ends whatever runs and leaves the terminal within a bounded
// time; results of steps still under way are dropped.
class TerminalController : public QObject {
    Q_OBJECT

  public:
    explicit TerminalController(QObject* parent = nullptr);
    ~TerminalController() override;

    // What an operation tells the window while it runs: tell(f) runs f on this object's thread,
    // in order and before the operation's `done`; nothing after a Shutdown().
    using Tell = std::function<void(std::function<void()>)>;

    // Runs work(session, tell) on the worker, then done(result) on this object's thread: one whole
    // operation as one request, which tells the window of a step it has passed (the port opened,
    // the terminal took the set) before it ends.
    template <class Work, class Done>
    void RequestTelling(Work work, Done done) {
        const quint64 generation = generation_.load();
        Request(
            [this, generation, work](TerminalSession& session) {
                // What the window hears of holds the port's state as it is then (a port opened).
                const Tell tell = [this, generation, &session](std::function<void()> f) {
                    portOpen_.store(session.IsOpen());
                    Deliver(generation, f);
                };
                return work(session, tell);
            },
            std::move(done));
    }

    // Runs work(session) on the worker, then done(result) on this object's thread. A step asked
    // for before a Shutdown() does not run after it, and its `done` is not called.
    template <class Work, class Done>
    void Request(Work work, Done done) {
        const quint64 generation = generation_.load();
        const quint64 request = requested_.fetch_add(1) + 1;
        QMetaObject::invokeMethod(
            session_,
            [this, generation, request, work, done] {
                // Each step has a cancel of its own: one that ended the last step (a stopped
                // download) does not reach this one, one given while this step waited in the
                // queue does (Cancel counts it before it cancels the session, so one of the two
                // is seen here).
                session_->ClearCancel();
                if (request <= cancelledUpTo_.load()) {
                    session_->Cancel();
                }
                if (generation != generation_.load()) {
                    return;
                }
                auto result = work(*session_);
                portOpen_.store(session_->IsOpen());
                Deliver(generation, [done, result] { done(result); });
            },
            Qt::QueuedConnection);
    }

    // The firmware download of this image (DownloadFirmware), with each answered request reported
    // to `progress` on this object's thread. The image and its texts are copied for the worker, so
    // the window's buffer stays free to change and no text is shared between the threads.
    void Download(const DownloadImage& image, std::function<void(const DownloadProgress&)> progress,
                  std::function<void(const DownloadOutcome&)> done);
    // The download's no-progress period for later downloads (tests shorten it).
    void SetDownloadWatchdogMs(int ms) { watchdogMs_.store(ms); }

    // Cancels every step asked for so far, the running one and those still queued; a step asked
    // for later is not cancelled. Callable from any thread.
    void Cancel();
    // The time the disconnect frame and the last bytes get to leave the line as the window
    // closes, and the time the window's thread waits for the worker at most.
    static constexpr int kLeaveLineMs = 1000;
    static constexpr int kShutdownWaitMs = 1500;
    // Ends what runs now and leaves the terminal: the disconnect frame goes out first when
    // `disconnect`, else the port only closes. A running wait or a write waiting for room on the
    // line ends at once; the frame and the drain get kLeaveLineMs, and what has not left then is
    // dropped. Returns once the worker has closed the port, or after kShutdownWaitMs whatever the
    // worker does (the port then closes on the worker as soon as it can).
    void Shutdown(bool disconnect);
    // Whether the session's port was open when its last step ended, or when the running one last
    // told the window of a step it passed.
    bool PortOpen() const { return portOpen_.load(); }

  signals:
    // The open port failed while in use; the session has closed it. Emitted on this object's
    // thread, before the result of a step that met the loss.
    void portLost();

  private:
    template <class F>
    void Deliver(quint64 generation, F f) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, f] {
                if (generation == generation_.load()) {
                    f();
                }
            },
            Qt::QueuedConnection);
    }

    QThread thread_;
    // Taken by the worker as it finishes and by the destructor after waiting for it, so the
    // worker's last use of this object is ordered before its deletion in a way ThreadSanitizer
    // sees (QThread's wait and QSemaphore are not instrumented).
    std::mutex finishing_;
    TerminalSession* session_ = nullptr;  // lives on thread_, deleted when it finishes
    std::atomic<bool> portOpen_{false};
    std::atomic<quint64> generation_{0};     // counted on by Shutdown
    std::atomic<quint64> requested_{0};      // steps asked for so far
    std::atomic<quint64> cancelledUpTo_{0};  // steps up to this one are cancelled
    std::atomic<int> watchdogMs_{TerminalSession::kDownloadWatchdogMs};
};

}  // namespace dc
