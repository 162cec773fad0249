#include "ui/terminal_controller.h"

#include <QSemaphore>

namespace dc {

TerminalController::TerminalController(QObject* parent) : QObject(parent), session_(new TerminalSession) {
    thread_.setObjectName(QStringLiteral("terminal"));
    session_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, session_, &QObject::deleteLater);
    connect(
        &thread_, &QThread::finished, session_, [this] { std::lock_guard lock(finishing_); },
        Qt::DirectConnection);
    // On the worker, at once: the step that met the loss ends with the port closed.
    connect(
        session_, &TerminalSession::portLost, session_, [this] { portOpen_.store(false); },
        Qt::DirectConnection);
    connect(session_, &TerminalSession::portLost, this, &TerminalController::portLost, Qt::QueuedConnection);
    thread_.start();
}

TerminalController::~TerminalController() {
    generation_.fetch_add(1);
    session_->Cancel();
    thread_.quit();
    thread_.wait();  // the session closes its port as it is deleted there
    std::lock_guard lock(finishing_);
}

void TerminalController::Download(const DownloadImage& image,
                                  std::function<void(const DownloadProgress&)> progress,
                                  std::function<void(const DownloadOutcome&)> done) {
    auto bytes = std::make_shared<const FirmwareImage>(*image.image);
    // The worker keeps copies of its own: no text it reads or frees is shared with the window's.
    DownloadImage served = image;
    served.fileName = QString(image.fileName.constData(), image.fileName.size());
    served.version = QString(image.version.constData(), image.version.size());
    served.image = nullptr;
    const quint64 generation = generation_.load();
    Request(
        [this, served, bytes, progress, generation](TerminalSession& session) {
            DownloadImage announced = served;
            announced.image = bytes.get();
            session.SetWatchdogMs(watchdogMs_.load());
            // The answer has left before the window hears of it: nothing of the window sits
            // between a request and its answer.
            return DownloadFirmware(session, announced,
                                    [this, progress, generation](const DownloadProgress& p) {
                                        Deliver(generation, [progress, p] { progress(p); });
                                    });
        },
        std::move(done));
}

void TerminalController::Cancel() {
    cancelledUpTo_.store(requested_.load());
    session_->Cancel();
}

void TerminalController::Shutdown(bool disconnect) {
    generation_.fetch_add(1);
    Cancel();
    // The worker may still be inside a kernel call that has to time out: the window's thread
    // waits for it a bounded time only. The semaphore outlives a window that stopped waiting.
    auto left = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        session_,
        [this, disconnect, left] {
            // The operation that ran has ended (its writes and waits saw the cancel); the
            // disconnect frame is written afresh, with a time limit of its own.
            session_->ClearCancel();
            if (disconnect) {
                DisconnectTerminal(*session_, kLeaveLineMs);
            } else {
                session_->Close(kLeaveLineMs);
            }
            portOpen_.store(false);
            left->release();
        },
        Qt::QueuedConnection);
    left->tryAcquire(1, kShutdownWaitMs);
}

}  // namespace dc
