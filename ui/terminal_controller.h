#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "firmware/firmware_file.h"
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
// call of `done`. Cancel() reaches a running wait at once from the window's thread. Shutdown()
// ends whatever runs and leaves the terminal; results of steps still under way are dropped.
class TerminalController : public QObject {
    Q_OBJECT

  public:
    explicit TerminalController(QObject* parent = nullptr);
    ~TerminalController() override;

    // Runs work(session) on the worker, then done(result) on this object's thread. A step asked
    // for before a Shutdown() does not run after it, and its `done` is not called.
    template <class Work, class Done>
    void Request(Work work, Done done) {
        const quint64 generation = generation_.load();
        QMetaObject::invokeMethod(
            session_,
            [this, generation, work, done] {
                // A cancel that ended the last step (a stopped download) does not reach this one;
                // a Shutdown that comes now still does: it counts the generation on before it
                // cancels.
                session_->ClearCancel();
                if (generation != generation_.load()) {
                    return;
                }
                auto result = work(*session_);
                portOpen_.store(session_->IsOpen());
                Deliver(generation, [done, result] { done(result); });
            },
            Qt::QueuedConnection);
    }

    // The firmware download of this image, with each answered request reported to `progress` on
    // this object's thread. The image is copied, so the window's buffer stays free to change.
    void Download(const DownloadImage& image, std::function<void(const DownloadProgress&)> progress,
                  std::function<void(const DownloadResult&)> done);
    // The download's no-progress period for later downloads (tests shorten it).
    void SetDownloadWatchdogMs(int ms) { watchdogMs_.store(ms); }

    // Ends the running wait; callable from any thread.
    void Cancel() { session_->Cancel(); }
    // Ends what runs now and returns once the terminal has been left: the disconnect frame goes
    // out first when `disconnect`, else the port only closes. The window's thread waits here for
    // the worker, which a cancelled wait frees at once.
    void Shutdown(bool disconnect);
    // Whether the session's port was open when its last step ended.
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
    TerminalSession* session_ = nullptr;  // lives on thread_, deleted when it finishes
    std::atomic<bool> portOpen_{false};
    std::atomic<quint64> generation_{0};  // counted on by Shutdown
    std::atomic<int> watchdogMs_{TerminalSession::kDownloadWatchdogMs};
};

}  // namespace dc
