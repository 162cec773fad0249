#include "terminal/terminal_session.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <algorithm>

#include "link/frame.h"
#include "link/line_settings.h"
#include "terminal/download_end.h"
#include "terminal/terminal_replies.h"

namespace dc {

QString TerminalStatusText(TerminalStatus status) {
    switch (status) {
        case TerminalStatus::Ok:
            return QStringLiteral("ok");
        case TerminalStatus::NoAnswer:
            return QStringLiteral("no answer");
        case TerminalStatus::Refused:
            return QStringLiteral("refused");
        case TerminalStatus::NotOpen:
            return QStringLiteral("port not open");
        case TerminalStatus::PortLost:
            return QStringLiteral("port lost");
        case TerminalStatus::NotSent:
            return QStringLiteral("could not send");
        case TerminalStatus::Cancelled:
            return QStringLiteral("cancelled");
        case TerminalStatus::Stalled:
            return QStringLiteral("terminal stopped asking");
        case TerminalStatus::EndedByTerminal:
            return QStringLiteral("ended by the terminal");
    }
    return {};
}

DownloadImage DownloadImageOf(const FirmwareFileInfo& file, const FirmwareImage* image) {
    DownloadImage d;
    d.fileName = file.fileName;
    d.version = file.version;
    d.imageLength = file.imageLength;
    d.imageSum = file.checksum;
    d.image = image;
    return d;
}

TerminalSession::TerminalSession(QObject* parent) : QObject(parent), link_(this) {
    rx_.SetSource(&link_);
    rx_.ResetRxBuffer();
    connect(&link_, &SerialLink::portLost, this, &TerminalSession::OnLinkLost);
}

TerminalSession::~TerminalSession() {
    link_.Close();
}

SerialLink::OpenOutcome TerminalSession::Open(const QString& port, const LineSettings& line,
                                              const QString& switchCommand) {
    const SerialLink::OpenOutcome outcome = link_.Open(port, line);
    if (outcome.status == SerialLink::OpenStatus::Opened) {
        switchCommand_ = switchCommand;
        lostDuringOperation_ = false;
    }
    return outcome;
}

void TerminalSession::Close(qint64 limitMs) {
    link_.Close(limitMs, &cancelRequested_);
}

void TerminalSession::BeginOperation() {
    lostDuringOperation_ = false;
    if (!cancelRequested_.load()) {
        rx_.ClearCancel();
    }
}

bool TerminalSession::Send(const QByteArray& bytes, qint64 limitMs) {
    // A cancel ends a wait for room on a line that does not drain.
    return link_.Write(bytes, &cancelRequested_, limitMs);
}

TerminalStatus TerminalSession::FailureStatus() const {
    if (lostDuringOperation_ || link_.Lost()) {
        return TerminalStatus::PortLost;
    }
    if (rx_.Cancelled() || cancelRequested_.load()) {
        return TerminalStatus::Cancelled;
    }
    if (!link_.IsOpen()) {
        return TerminalStatus::PortLost;  // closed under the operation
    }
    return TerminalStatus::NoAnswer;
}

FrameView TerminalSession::Await(std::uint8_t command, int seconds, qint64 requestBytes, qint64 answerBytes,
                                 TerminalStatus* status) {
    const FrameView frame =
        rx_.WaitForFrameMs(command, seconds * qint64{1000} + link_.LineTimeMs(requestBytes + answerBytes));
    *status = frame.Valid() ? TerminalStatus::Ok : FailureStatus();
    return frame;
}

ConnectResult TerminalSession::Connect() {
    ConnectResult result;
    if (!link_.IsOpen()) {
        result.status = TerminalStatus::NotOpen;
        return result;
    }
    BeginOperation();
    rx_.ResetRxBuffer();
    const QByteArray switchCommand = SwitchCommandBytes(switchCommand_);
    if (!Send(switchCommand)) {
        result.status = SendFailure();
        return result;
    }
    const FrameView answer = Await(CMD_CONNECT, kConnectAnswerSeconds, switchCommand.size(),
                                   kFrameOverhead + kVersionSize, &result.status);
    if (!answer.Valid()) {
        return result;
    }
    ConnectAnswer parsed = ParseConnectAnswer(answer);
    result.versionBytes = std::move(parsed.versionBytes);
    result.version = std::move(parsed.version);
    return result;
}

ReadResult TerminalSession::ReadParameters() {
    ReadResult result;
    if (!link_.IsOpen()) {
        result.status = TerminalStatus::NotOpen;
        return result;
    }
    BeginOperation();
    rx_.ResetRxBuffer();
    const QByteArray request = BuildFrame(CMD_READ_PARAMS);
    if (!Send(request)) {
        result.status = SendFailure();
        return result;
    }
    const FrameView reply = Await(CMD_READ_PARAMS, kReplySeconds, request.size(),
                                  kFrameOverhead + kParameterRecordSize, &result.status);
    if (reply.Valid()) {
        // The reply is a view into the receive buffer, which the next request reuses.
        result.payload = reply.PayloadBytes();
    }
    return result;
}

ProductInfoResult TerminalSession::ReadProductInfo() {
    ProductInfoResult result;
    if (!link_.IsOpen()) {
        result.status = TerminalStatus::NotOpen;
        return result;
    }
    BeginOperation();
    const QByteArray request = BuildFrame(CMD_READ_INFO);
    if (!Send(request)) {
        result.status = SendFailure();
        return result;
    }
    const FrameView reply = Await(CMD_READ_INFO, kReplySeconds, request.size(),
                                  kFrameOverhead + kProductInfoSize, &result.status);
    if (reply.Valid()) {
        result.payload = reply.PayloadBytes();
        result.info = ProductInfo::Decode(reinterpret_cast<const std::uint8_t*>(result.payload.constData()),
                                          static_cast<std::size_t>(result.payload.size()));
    }
    return result;
}

TerminalStatus TerminalSession::WriteParameters(const ParameterRecord& record,
                                                std::optional<std::uint8_t>* statusByte) {
    if (!link_.IsOpen()) {
        return TerminalStatus::NotOpen;
    }
    BeginOperation();
    rx_.ResetRxBuffer();
    const QByteArray request = BuildFrame(CMD_WRITE_PARAMS, record.ToByteArray());
    if (!Send(request)) {
        return SendFailure();
    }
    TerminalStatus status = TerminalStatus::NoAnswer;
    // The answer is one status byte.
    const FrameView reply =
        Await(CMD_WRITE_PARAMS, kReplySeconds, request.size(), kFrameOverhead + 1, &status);
    if (!reply.Valid()) {
        return status;
    }
    if (statusByte != nullptr && reply.PayloadLength() >= 1) {
        *statusByte = reply.Payload()[0];
    }
    return WriteReplyAccepted(reply) ? TerminalStatus::Ok : TerminalStatus::Refused;
}

TerminalStatus TerminalSession::Disconnect(qint64 limitMs) {
    if (!link_.IsOpen()) {
        return TerminalStatus::NotOpen;
    }
    const QDeadlineTimer deadline(std::max<qint64>(limitMs, 0));
    const auto left = [&] { return limitMs >= 0 ? deadline.remainingTime() : qint64{-1}; };
    // The receive buffer is left as it is; the next operation empties it.
    const bool sent = Send(BuildFrame(CMD_DISCONNECT), left());
    link_.Close(left(), &cancelRequested_);  // the frame leaves the line before the port closes
    return sent ? TerminalStatus::Ok : TerminalStatus::NotSent;
}

DownloadResult TerminalSession::Download(const DownloadImage& image,
                                         const std::function<void(const DownloadProgress&)>& onProgress) {
    DownloadResult result;
    std::uint32_t asked = 0;  // the furthest image byte asked for so far
    if (!link_.IsOpen() || image.image == nullptr) {
        result.status = TerminalStatus::NotOpen;
        return result;
    }
    BeginOperation();
    // Every request read from here on belongs to this download: whatever an earlier one left
    // unread (the last request of a cancelled download, which would be answered with bytes the
    // terminal no longer expects) goes, from the port's queue as well.
    rx_.ResetRxBuffer();
    link_.DiscardInput();
    const auto sendFailure = [&] {
        result.status = SendFailure();
        return result;
    };
    const QByteArray start =
        BuildFirmwareStart(image.fileName, image.version, image.imageLength, image.imageSum);
    if (!Send(start)) {
        return sendFailure();
    }
    // The watchdog runs from the last request; it allows for the answer's time on the line.
    QElapsedTimer quiet;
    quiet.start();
    qint64 allowedMs = watchdogMs_ + link_.LineTimeMs(start.size());
    for (;;) {
        if (lostDuringOperation_ || link_.Lost() || !link_.IsOpen()) {
            FinishLoss();
            result.status = rx_.Cancelled() && !lostDuringOperation_ && !link_.Lost()
                                ? TerminalStatus::Cancelled
                                : TerminalStatus::PortLost;
            return result;
        }
        if (rx_.Cancelled() || cancelRequested_.load()) {
            result.status = TerminalStatus::Cancelled;
            return result;
        }
        // Frames that are not requests do not count as progress either.
        const qint64 elapsed = quiet.elapsed();
        if (elapsed >= allowedMs) {
            result.status = TerminalStatus::Stalled;
            return result;
        }
        const FrameView frame = rx_.ExtractFrame();
        if (!frame.Valid()) {
            // Cancel() and a lost port wake the sleep at once.
            link_.WaitForBytes(static_cast<int>(allowedMs - elapsed));
            continue;
        }
        switch (frame.Command()) {
            case CMD_FW_DATA: {
                const std::optional<FirmwareDataRequest> request = ParseFirmwareDataRequest(frame);
                if (!request) {
                    break;
                }
                quiet.restart();
                allowedMs = watchdogMs_;
                // A request outside the image, or one whose answer would not fit a chunk frame,
                // gets no answer at all: nothing outside the image is ever sent.
                const std::optional<QByteArray> answer =
                    BuildFirmwareChunk(*image.image, image.imageLength, request->offset, request->size);
                if (!answer) {
                    RefusedRequest refused;
                    refused.why = request->offset > image.imageLength ? RefusedRequest::Why::OutsideImage
                                                                      : RefusedRequest::Why::TooLarge;
                    refused.offset = request->offset;
                    refused.size = request->size;
                    if (result.refused && result.refused->why == refused.why) {
                        refused.count = result.refused->count + 1;
                    }
                    result.refused = refused;
                    break;
                }
                if (!Send(*answer)) {
                    return sendFailure();
                }
                allowedMs += link_.LineTimeMs(answer->size());
                DownloadProgress progress;
                progress.offset = request->offset;
                progress.size = static_cast<std::uint16_t>(answer->size() - kFirmwareChunkOverhead);
                asked = std::max(asked, progress.offset + progress.size);
                result.lastOffset = progress.offset;
                result.refused.reset();
                progress.bytesAsked = asked;
                progress.total = image.imageLength;
                progress.percent = DownloadPercent(progress.offset, image.imageLength);
                ++result.requests;
                if (onProgress) {
                    onProgress(progress);
                }
                break;
            }
            case CMD_FW_DONE:
                result.status = TerminalStatus::Ok;
                return result;
            case CMD_FW_END:
                result.status = TerminalStatus::EndedByTerminal;
                return result;
            default:
                break;  // not part of the download
        }
    }
}

void TerminalSession::Cancel() {
    cancelRequested_.store(true);
    rx_.Cancel();  // sets its flag and wakes the sleeping wait, from any thread
}

void TerminalSession::ClearCancel() {
    cancelRequested_.store(false);
    rx_.ClearCancel();
}

TerminalStatus TerminalSession::SendFailure() {
    const bool lost = lostDuringOperation_ || link_.Lost();
    FinishLoss();
    if (lost) {
        return TerminalStatus::PortLost;
    }
    return cancelRequested_.load() ? TerminalStatus::Cancelled : TerminalStatus::NotSent;
}

void TerminalSession::FinishLoss() {
    // A loss the port reported between operations is closed from the thread's event loop; do it
    // now, so that the loss has been told (portLost) before the operation reports its end.
    link_.FinishPendingLoss();
}

void TerminalSession::OnLinkLost() {
    lostDuringOperation_ = true;
    rx_.Cancel();  // a running wait ends now; the next operation starts afresh
    emit portLost();
}

}  // namespace dc
