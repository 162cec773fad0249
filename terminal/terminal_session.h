#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "firmware/download_frames.h"
#include "firmware/firmware_file.h"
#include "link/rx_buffer.h"
#include "link/serial_link.h"
#include "params/parameter_record.h"
#include "params/product_info.h"

namespace dc {

// How an operation with the terminal ended. One set for every operation; each operation's
// comment says which of them it gives.
enum class TerminalStatus {
    Ok,               // done as asked (a download: the terminal said CMD_FW_DONE)
    NoAnswer,         // the terminal did not answer within the operation's time
    Refused,          // the terminal answered the write with a status other than "accepted"
    NotOpen,          // no port is open (never opened, closed, or lost before this operation)
    PortLost,         // the port failed while the operation ran (adapter unplugged, other end gone)
    NotSent,          // a frame could not be handed to the line in time; the port stays open
    Cancelled,        // Cancel() ended the operation
    Stalled,          // a download in which the terminal asked for nothing for the watchdog period
    EndedByTerminal,  // a download the terminal ended with CMD_FW_END
};

// A short English name of a status ("no answer"), for logs and the command line.
QString TerminalStatusText(TerminalStatus status);

struct ConnectResult {
    TerminalStatus status = TerminalStatus::NoAnswer;
    // The connect answer's version field as it came (at most 8 bytes, cut at the first zero byte)
    // and as text. Empty unless Ok.
    QByteArray versionBytes;
    QString version;
};

struct ReadResult {
    TerminalStatus status = TerminalStatus::NoAnswer;
    // The reply payload as received, whatever its length (normally 706 bytes for the parameter
    // set, 49 or more for the product information). Empty unless Ok.
    QByteArray payload;
};

struct ProductInfoResult {
    TerminalStatus status = TerminalStatus::NoAnswer;
    QByteArray payload;  // as received; empty unless Ok
    ProductInfo info;    // decoded from the payload (fields outside a short payload stay empty)
};

// What the download announces and serves: the start frame's fields and the image the chunk
// answers are cut from. The image must outlive the download.
struct DownloadImage {
    QString fileName;  // start frame FileName (GBK, cut to 13 bytes)
    QString version;   // start frame ImageVersion (9 bytes)
    std::uint32_t imageLength = 0;
    std::uint16_t imageSum = 0;
    const FirmwareImage* image = nullptr;
};

// The download of a firmware file as read: the file's name, version, image length and sum, served
// from `image`, which holds that file's image.
DownloadImage DownloadImageOf(const FirmwareFileInfo& file, const FirmwareImage* image);

// One chunk request answered.
struct DownloadProgress {
    std::uint32_t offset = 0;      // where the answered request starts
    std::uint16_t size = 0;        // image bytes in the answer (the request's size, clamped)
    std::uint32_t bytesAsked = 0;  // the furthest image byte asked for so far (offset + size, max)
    std::uint32_t total = 0;       // the image length announced
    // How far the download is, in percent: where this piece starts (offset x 100 / total). The
    // one measure of a download's progress, on every bar and line and at its end.
    int percent = 0;
};

// A chunk request the download did not answer, and why: nothing outside the image is ever sent,
// and no answer passes the largest chunk frame.
struct RefusedRequest {
    enum class Why {
        TooLarge,      // the bytes asked for (clamped to the image) pass kFirmwareChunkMaxData
        OutsideImage,  // the offset lies beyond the image's end
    };
    Why why = Why::TooLarge;
    std::uint32_t offset = 0;
    std::uint16_t size = 0;  // as the terminal asked
    int count = 1;           // requests refused for this reason in a row, this one the last
};

struct DownloadResult {
    // Ok (CMD_FW_DONE), EndedByTerminal (CMD_FW_END), Cancelled, PortLost, NotSent, Stalled or
    // NotOpen.
    TerminalStatus status = TerminalStatus::NotOpen;
    std::uint32_t lastOffset = 0;  // where the last request answered starts
    int requests = 0;              // chunk requests answered
    // The last request left unanswered, when no request was answered after it: why the terminal
    // then gave up, or stopped asking.
    std::optional<RefusedRequest> refused;
};

// The conversations with one terminal on one serial port.
//
// A session owns one SerialLink and one RxBuffer and lives in one thread: every call, and the
// waits inside them, run in the thread the session was created in (or moved to). A wait blocks
// that thread only (no event loop runs inside it), so several sessions in several threads run side
// by side and share no state. The window runs its session on a worker thread of its own; the
// command line runs one worker thread per port, each with its own session. Only Cancel() may be
// called from another thread.
//
// Each operation first empties the receive buffer (bytes left from an earlier exchange are
// dropped; the port's own input queue is left alone), writes its request and waits for the reply
// of the same command; frames of other commands arriving meanwhile are dropped. Every frame
// written is handed to the line completely, or the operation ends with NotSent.
class TerminalSession : public QObject {
    Q_OBJECT

  public:
    // Seconds the terminal has to answer the switch command, and a request. Each wait lasts this
    // long plus the time the request and the answer take on the line at the port's settings, so
    // that it holds at every baud rate (a parameter set needs 5.9 s at 1200 baud).
    static constexpr int kConnectAnswerSeconds = 2;
    static constexpr int kReplySeconds = 3;
    // The download ends as Stalled when the terminal has asked for nothing for this long after
    // the last answer has crossed the line. A terminal that gets no answer asks again after its
    // chunk time-out (2 s) and gives up with CMD_FW_END after three more tries, so while it still
    // works it is never silent for much more than 2 s, and it has ended the download by itself
    // after about 8 s. 15 s is well beyond both: only a terminal that has stopped asking, or whose
    // end frame was lost, stays silent that long. The answer's own time on the line (up to 1,101
    // bytes, 37 s at 300 baud) is added, so the same figure holds at any baud rate.
    static constexpr int kDownloadWatchdogMs = 15000;

    explicit TerminalSession(QObject* parent = nullptr);
    ~TerminalSession() override;

    // Opens and configures the port (the link's outcome, unchanged) and keeps the switch command
    // for Connect.
    SerialLink::OpenOutcome Open(const QString& port, const LineSettings& line, const QString& switchCommand);
    bool IsOpen() const { return link_.IsOpen(); }

    // Writes the six switch-command bytes and waits 2 s (plus the line time) for the CMD_CONNECT
    // answer with the version. Ok, NoAnswer, NotOpen, PortLost, NotSent or Cancelled; the port
    // stays open whatever the result (closing it after a failed connect is the caller's choice).
    ConnectResult Connect();
    // Requests the parameter set and waits 3 s for it: Ok (payload as received), NoAnswer,
    // NotOpen, PortLost, NotSent or Cancelled. Changes nothing but the receive buffer, so it
    // also serves a comparison or a check after a write.
    ReadResult ReadParameters();
    // Requests the product information and waits 3 s for it. Unlike the other requests it keeps
    // what the receive buffer holds: it follows a parameter read on the same exchange.
    ProductInfoResult ReadProductInfo();
    // Writes the record and waits 3 s for the terminal's status: Ok (accepted), Refused (any other
    // status, or none in the reply), NoAnswer, NotOpen, PortLost, NotSent or Cancelled. The status
    // byte the terminal answered goes to *statusByte when given (left alone without one).
    TerminalStatus WriteParameters(const ParameterRecord& record,
                                   std::optional<std::uint8_t>* statusByte = nullptr);
    // Writes the disconnect frame, lets it leave the line, then closes the port: Ok, NotSent (the
    // port is closed all the same), or NotOpen. With limitMs (not negative) the frame and the
    // drain together take at most that long, and a Cancel() ends them: what has not left by then
    // is dropped.
    TerminalStatus Disconnect(qint64 limitMs = -1);
    // Closes the port without the disconnect frame (what was written before still leaves, for at
    // most limitMs when that is not negative, and until a Cancel()).
    void Close(qint64 limitMs = -1);

    // The terminal-driven firmware download: first drops whatever an earlier exchange left
    // unread (a cancelled download's last request above all), announces the image with
    // CMD_FW_START, then answers every CMD_FW_DATA request with the image bytes it names (a
    // request outside the image gets no answer) and reports each answer to onProgress. Ends on
    // CMD_FW_DONE (Ok), CMD_FW_END (EndedByTerminal), Cancel() (Cancelled), a lost port (PortLost),
    // an answer that could not be sent (NotSent), or no request for the watchdog period (Stalled). Other
    // frames are ignored.
    DownloadResult Download(const DownloadImage& image,
                            const std::function<void(const DownloadProgress&)>& onProgress = {});
    // The no-progress period of the download (kDownloadWatchdogMs unless a test shortens it).
    void SetWatchdogMs(int ms) { watchdogMs_ = ms; }

    // Ends the running wait at once and makes every later wait of this session return at once
    // (Cancelled) until ClearCancel(); writes still go out, so a Disconnect after a Cancel still
    // sends its frame. Callable from any thread. A download that is cancelled stops answering at
    // once and ends with Cancelled.
    void Cancel();
    void ClearCancel();
    bool Cancelled() const { return cancelRequested_.load(); }

  signals:
    // The open port failed while in use; the port is closed already. A running wait ends with
    // PortLost. Emitted once per loss.
    void portLost();

  private:
    // Empties the receive buffer and clears what the last operation left (a loss, a cancel that
    // was withdrawn).
    void BeginOperation();
    // Hands a whole frame to the line (within limitMs when that is not negative); false when it
    // could not, or when a cancel ended its wait for room in the system's queue.
    bool Send(const QByteArray& bytes, qint64 limitMs = -1);
    // Waits for a frame of this command for `seconds`, plus the time the request just written and
    // an answer of answerBytes take on the line; on none, *status says why.
    FrameView Await(std::uint8_t command, int seconds, qint64 requestBytes, qint64 answerBytes,
                    TerminalStatus* status);
    // Why no frame came: the port was lost, the wait was cancelled, or nothing answered.
    TerminalStatus FailureStatus() const;
    // Why a frame could not be sent (the port was lost, a cancel ended the wait, or the line did
    // not take it), once a loss has been told.
    TerminalStatus SendFailure();
    // Lets a loss the link has found but not yet finished close the port and be told now.
    void FinishLoss();
    void OnLinkLost();

    SerialLink link_;
    RxBuffer rx_;
    QString switchCommand_;
    bool lostDuringOperation_ = false;
    std::atomic<bool> cancelRequested_{false};
    int watchdogMs_ = kDownloadWatchdogMs;
};

}  // namespace dc
