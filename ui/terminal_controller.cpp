#include "ui/terminal_controller.h"

namespace dc {

TerminalController::TerminalController(QObject* parent) : QObject(parent), session_(new TerminalSession) {
    thread_.setObjectName(QStringLiteral("terminal"));
    session_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, session_, &QObject::deleteLater);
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
}

void TerminalController::Download(const DownloadImage& image,
                                  std::function<void(const DownloadProgress&)> progress,
                                  std::function<void(const DownloadResult&)> done) {
    auto bytes = std::make_shared<const FirmwareImage>(*image.image);
    DownloadImage served = image;
    served.image = nullptr;
    const quint64 generation = generation_.load();
    Request(
        [this, served, bytes, progress, generation](TerminalSession& session) {
            DownloadImage announced = served;
            announced.image = bytes.get();
            session.SetWatchdogMs(watchdogMs_.load());
            // The answer has left before the window hears of it: nothing of the window sits
            // between a request and its answer.
            return session.Download(announced, [this, progress, generation](const DownloadProgress& p) {
                Deliver(generation, [progress, p] { progress(p); });
            });
        },
        std::move(done));
}

void TerminalController::Shutdown(bool disconnect) {
    generation_.fetch_add(1);
    session_->Cancel();
    QMetaObject::invokeMethod(
        session_,
        [this, disconnect] {
            if (disconnect) {
                session_->Disconnect();
            } else {
                session_->Close();
            }
            session_->ClearCancel();
            portOpen_.store(false);
        },
        Qt::BlockingQueuedConnection);
}

}  // namespace dc
