/*
 * Plays one terminal over a Channel. Received bytes pass through in_, which paces them at the
 * emulated line rate, into Feed. Outside configuration mode Feed waits for the switch bytes;
 * inside it, Feed hands bytes to scanner_, whose frames go to HandleFrame. HandleFrame applies the
 * vanish, drop and hold faults before ActOn answers parameter, info, disconnect and firmware
 * frames. Every reply passes through Transmit, which adds noise, a foreign frame and splitting,
 * and queues the result on out_. The firmware download is driven by the terminal: StartDownload,
 * RequestNext, SendRequest, ChunkAnswered and ChunkTimedOut advance download_ until FinishDownload
 * or FailDownload sends an end frame through EndDownload.
 */
#include "sim/sim_terminal.h"

#include <QMetaMethod>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "config/ansi_text.h"
#include "config/save_file.h"
#include "firmware/download_frames.h"
#include "firmware/firmware_file.h"
#include "link/frame.h"
#include "params/parameter_file.h"
#include "params/parameter_record.h"
#include "params/product_info.h"

namespace dc::sim {

namespace {

constexpr std::uint8_t kForeignCommand = 0x05;
// Record fields never shown in a log.
constexpr RecordField kSecretFields[] = {RecordField::ppp_password, RecordField::sim_pin};
// The largest image the terminal takes; far above what a firmware file holds.
constexpr std::uint32_t kMaxImageLength = 16u << 20;

// Gives exactly width bytes: the text fitted into the width, then zero-padded.
QByteArray Fixed(const QString& text, int width) {
    QByteArray bytes = ToAnsiFitted(text, width);
    bytes.append(width - bytes.size(), '\0');
    return bytes;
}

FrameView View(const QByteArray& frame) {
    return {reinterpret_cast<const std::uint8_t*>(frame.constData()),
            static_cast<std::uint16_t>(frame.size())};
}

// Bytes per second of the emulated line on a pseudo-terminal; 0: unpaced. A real device is paced
// by its own line.
int LineRate(const SimOptions& o) {
    // Ten line bits per byte, as in 8N1: 115200 gives 11520 bytes per second, and a baud below 10
    // still gives 1.
    return o.device.isEmpty() && o.baud > 0 ? std::max(1, o.baud / 10) : 0;
}

}  // namespace

// The six fields are laid end to end in fixed widths 4+12+4+3+10+16, 49 bytes in all, each cut or
// zero-padded.
QByteArray ProductInfoBytes(const SimOptions& o) {
    const QByteArray info = Fixed(o.productType, 4) + Fixed(o.model, 12) + Fixed(o.serialType, 4) +
                            Fixed(o.salesChannel, 3) + Fixed(o.customer, 10) + Fixed(o.sn, 16);
    Q_ASSERT(info.size() == kProductInfoSize);
    return info;
}

// One upper-case hex pair per byte. In parameter read and write frames, the pairs of the secret
// fields are replaced by "**". The record starts at byte 4 and the last two bytes are left out, so
// a field offset 100, width 8, masks pairs 104 to 111. A reply cut short by --params-length masks
// only what it carries.
QString FrameForLog(const QByteArray& frame) {
    QStringList hex;
    hex.reserve(frame.size());
    for (char c : frame) {
        hex.append(QStringLiteral("%1").arg(static_cast<std::uint8_t>(c), 2, 16, QLatin1Char('0')).toUpper());
    }
    const bool carriesRecord = frame.size() > 1 && (static_cast<std::uint8_t>(frame[1]) == CMD_READ_PARAMS ||
                                                    static_cast<std::uint8_t>(frame[1]) == CMD_WRITE_PARAMS);
    if (carriesRecord) {
        const qsizetype payloadEnd = frame.size() - 2;
        for (RecordField secret : kSecretFields) {
            const FieldLayout& field = LayoutOf(secret);
            for (qsizetype i = 4 + field.offset;
                 i < std::min<qsizetype>(4 + field.offset + field.width, payloadEnd); ++i) {
                hex[i] = QStringLiteral("**");
            }
        }
    }
    return hex.join(u' ');
}

// The scanner holds at least 1500 bytes, or a whole chunk answer plus 12. Seeding random_ from the
// options makes the noise repeat from run to run for the same seed.
SimTerminal::SimTerminal(const SimOptions& options, const QByteArray& record, Channel* channel,
                         QObject* parent)
    : QObject(parent),
      options_(options),
      record_(record),
      channel_(channel),
      in_([this](const QByteArray& bytes) { Feed(bytes); }, LineRate(options)),
      // The terminal's replies go out as soon as what they answer has crossed the line.
      out_([this](const QByteArray& bytes) { channel_->Write(bytes); }, LineRate(options), &in_),
      scanner_(std::max(1500, options.chunk + 12)),
      random_(options.seed) {
    scanner_.SetSwitchBytes(options_.switchBytes);
    chunkTimer_.setSingleShot(true);
    connect(&chunkTimer_, &QTimer::timeout, this, &SimTerminal::ChunkTimedOut);
    connect(channel_, &Channel::received, this, [this](const QByteArray& bytes) { in_.Push(bytes); });
}

void SimTerminal::Log(const QString& line) const {
    if (options_.log) {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

// Loops because a disconnect can be followed, in the same push, by bytes that must be searched for
// the switch again. window_ persists between calls, so a switch command split across two pushes
// still matches. Example with the default switch: "xx++++++AB" matches when i reaches 8, the eight
// bytes up to the match are dropped, and "AB" goes to the scanner.
void SimTerminal::Feed(QByteArray bytes) {
    while (!bytes.isEmpty()) {
        if (!configMode_) {
            // Outside configuration mode the terminal only listens for the switch command.
            qsizetype i = 0;
            bool matched = false;
            for (; i < bytes.size() && !matched; ++i) {
                window_.append(bytes[i]);
                // The window holds only the last switchBytes.size() bytes, so it compares equal
                // exactly when they end in the switch command.
                if (window_.size() > options_.switchBytes.size()) {
                    window_.remove(0, 1);
                }
                matched = window_ == options_.switchBytes;
            }
            if (!matched) {
                return;
            }
            bytes.remove(0, i);
            EnterConfigurationMode();
        }
        scanner_.Append(bytes);
        bytes.clear();
        // A disconnect frame clears configMode_ and stops the loop, leaving the frames after it
        // unread in the scanner.
        while (configMode_) {
            const FrameScanner::Item item = scanner_.Next();
            if (item.kind == FrameScanner::Kind::None) {
                break;
            }
            // A switch command inside configuration mode answers the connect again, which also
            // abandons any download.
            if (item.kind == FrameScanner::Kind::Switch) {
                Log(QStringLiteral("rx switch: ") + FrameForLog(item.bytes));
                AnswerConnect();
            } else {
                HandleFrame(item.bytes);
            }
        }
        if (!configMode_) {
            // Left configuration mode: what followed the disconnect is raw again.
            bytes = scanner_.TakePending();
        }
    }
}

// Clearing the scanner keeps bytes from before the switch out of the first frame.
void SimTerminal::EnterConfigurationMode() {
    Log(QStringLiteral("rx switch: ") + FrameForLog(options_.switchBytes));
    configMode_ = true;
    window_.clear();
    scanner_.Clear();
    AnswerConnect();
}

// Any download under way is dropped silently, without an end frame.
void SimTerminal::AnswerConnect() {
    chunkTimer_.stop();
    download_ = Download{};
    if (!Dropped(CMD_CONNECT)) {
        Transmit(BuildFrame(CMD_CONNECT, options_.versionBytes));
    }
    // The burst is sent even when the connect answer is dropped. The debug line repeats until it
    // is cut to exactly burst bytes. It goes straight to out_, so noise, foreign frames and
    // splitting do not apply to it.
    if (options_.burst > 0) {
        // Debug output nobody asked for, as a terminal printing its log would send it.
        QByteArray text;
        text.reserve(options_.burst);
        while (text.size() < options_.burst) {
            text += QByteArrayLiteral("dbg: modem state 3, signal 21, queue 0\r\n");
        }
        text.truncate(options_.burst);
        Log(QStringLiteral("tx burst: %1 bytes").arg(text.size()));
        out_.Push(text);
    }
}

// Once vanished, nothing more goes out. Noise comes first, then the foreign frame, then the frame
// itself, and --split cuts the whole message. Example: split 4 on 10 bytes sends 0-3 and 4-7, each
// followed by the delay, then 8-9 with none.
void SimTerminal::Transmit(const QByteArray& frame) {
    if (vanished_) {
        return;
    }
    QByteArray message;
    if (options_.noise > 0) {
        message.resize(options_.noise);
        for (char& c : message) {
            c = static_cast<char>(random_.bounded(256));
        }
        Log(QStringLiteral("tx noise: ") + FrameForLog(message));
    }
    if (options_.foreignFrame) {
        const QByteArray foreign = BuildFrame(kForeignCommand);
        Log(QStringLiteral("tx: ") + FrameForLog(foreign));
        message += foreign;
    }
    Log(QStringLiteral("tx: ") + FrameForLog(frame));
    message += frame;
    if (options_.split > 0) {
        for (qsizetype i = 0; i < message.size(); i += options_.split) {
            const bool last = i + options_.split >= message.size();
            out_.Push(message.mid(i, options_.split), last ? 0 : options_.splitDelayMs);
        }
    } else {
        out_.Push(message);
    }
}

// The vanish check comes before dropping and holding, so it applies even to a dropped or held
// code. vanishOn's default of -1 matches no command byte.
void SimTerminal::HandleFrame(const QByteArray& frame) {
    if (vanished_) {
        return;
    }
    Log(QStringLiteral("rx: ") + FrameForLog(frame));
    const auto command = static_cast<std::uint8_t>(frame[1]);
    if (command == options_.vanishOn) {
        // Gone without a word: in a rack the rack pulls it; alone, the line hangs up as the
        // program ends.
        Log(QStringLiteral("vanishing"));
        // Only in a rack is anything connected to vanished, and the rack pulls this terminal
        // later. A lone terminal ends the process at once with std::_Exit, which runs no
        // destructors and flushes no stdio buffers.
        if (isSignalConnected(QMetaMethod::fromSignal(&SimTerminal::vanished))) {
            vanished_ = true;
            chunkTimer_.stop();
            emit vanished();
            return;
        }
        std::_Exit(0);
    }
    if (Dropped(command)) {
        return;
    }
    // Held frames keep their order of arrival; Dropped is checked before this, so a frame it
    // rejects is never held.
    if (options_.held.contains(command)) {
        Log(QStringLiteral("held until a line on standard input"));
        held_.append(frame);
        return;
    }
    ActOn(frame);
}

// The list is taken out before acting so held_ starts empty for the next batch. Released frames go
// to ActOn, not HandleFrame, so they are not held again.
void SimTerminal::ReleaseHeld() {
    const QList<QByteArray> frames = std::exchange(held_, {});
    for (const QByteArray& frame : frames) {
        Log(QStringLiteral("released: ") + FrameForLog(frame));
        ActOn(frame);
    }
}

// Worked case for the read reply: with the 706-byte record and params-length 10, the first 10
// bytes are sent; with 800, the 706 bytes are followed by 94 zeros.
void SimTerminal::ActOn(const QByteArray& frame) {
    const auto command = static_cast<std::uint8_t>(frame[1]);
    const QByteArray payload = frame.mid(4, frame.size() - kFrameOverhead);
    switch (command) {
        case CMD_READ_PARAMS: {
            QByteArray reply = record_.left(options_.paramsLength);
            reply.append(options_.paramsLength - reply.size(), '\0');
            Transmit(BuildFrame(CMD_READ_PARAMS, reply));
            break;
        }
        case CMD_WRITE_PARAMS:
            HandleWrite(payload);
            break;
        case CMD_READ_INFO:
            Transmit(BuildFrame(CMD_READ_INFO, ProductInfoBytes(options_)));
            break;
        // No reply goes out, and a download under way ends without an end frame.
        case CMD_DISCONNECT:
            configMode_ = false;
            chunkTimer_.stop();
            download_ = Download{};
            break;
        case CMD_FW_START:
            StartDownload(frame);
            break;
        case CMD_FW_DATA:
            ChunkAnswered(frame);
            break;
        default:
            break;  // nothing the terminal acts on
    }
}

// A write is taken only when its payload is exactly one record and --refuse-write is off; the
// status byte is 1 for taken, 0 for not, or absent with --empty-write-reply. With
// --store-different, bit 0 of the byte at centre 1's port is flipped after taking the write, so
// the saved file and later reads show the changed record. A failed save is reported on stderr, but
// the write is still acknowledged.
void SimTerminal::HandleWrite(const QByteArray& payload) {
    bool accepted = false;
    if (payload.size() == kParameterRecordSize && !options_.refuseWrite) {
        record_ = payload;
        accepted = true;
        if (options_.storeDifferent) {
            // Keeps something other than it acknowledges: the low byte of centre 1's port.
            record_[LayoutOf(RecordField::center1_port).offset] ^= 0x01;
        }
        QString error;
        if (!options_.saveFile.isEmpty() &&
            !WriteParameterFile(options_.saveFile, ParameterRecord::FromBytes(record_), &error)) {
            std::fprintf(stderr, "params: %s\n", error.toLocal8Bit().constData());
        }
    }
    QByteArray status;
    if (!options_.emptyWriteReply) {
        status.append(accepted ? '\1' : '\0');
    }
    Transmit(BuildFrame(CMD_WRITE_PARAMS, status));
}

// --- Firmware download: the terminal asks for the image chunk by chunk. ---

void SimTerminal::StartDownload(const QByteArray& frame) {
    // A start frame of the wrong size fails even when it parses. The image length is checked
    // against 16 MiB before the image buffer is allocated.
    chunkTimer_.stop();
    download_ = Download{};
    const auto start = ParseFirmwareStart(View(frame));
    if (!start || frame.size() != kFirmwareStartLength) {
        FailDownload(QStringLiteral("start frame of %1 bytes").arg(frame.size()));
        return;
    }
    download_.active = true;
    download_.length = start->imageLength;
    download_.sum = start->imageSum;
    download_.version = start->version;
    Log(QStringLiteral("firmware: start \"%1\" version \"%2\", %3 bytes, sum %4")
            .arg(start->fileName, start->version)
            .arg(download_.length)
            .arg(download_.sum));
    if (download_.length > kMaxImageLength) {
        FailDownload(QStringLiteral("image of %1 bytes is too long").arg(download_.length));
        return;
    }
    download_.image = QByteArray(static_cast<qsizetype>(download_.length), '\0');
    RequestNext();
}

// --stop-after is tested before --end-after, so when both are reached the terminal falls silent.
// In script mode a request starting past the image's end expects no answer (-1), and one starting
// exactly at the end expects 0 bytes. Example with length 1000: 900:200 expects 100. Unscripted,
// with length 2500 and chunk 1024: requests at 0 and 1024 ask for 1024 each; at 2048 it asks for
// 452, or 1024 with --chunk-beyond-end, and expects 452 either way.
void SimTerminal::RequestNext() {
    Download& d = download_;
    if (options_.stopAfter >= 0 && d.requestsSent >= options_.stopAfter) {
        // Nothing more: no request and no end frame, as if the terminal hung or its end was lost.
        Log(QStringLiteral("firmware: falling silent after %1 requests").arg(d.requestsSent));
        d.active = false;
        return;
    }
    if (options_.endAfter >= 0 && d.requestsSent >= options_.endAfter) {
        FailDownload(QStringLiteral("giving up after %1 requests").arg(d.requestsSent));
        return;
    }
    if (!options_.scriptedRequests.isEmpty()) {
        if (d.scriptIndex >= options_.scriptedRequests.size()) {
            FinishDownload();
            return;
        }
        const ChunkRequest r = options_.scriptedRequests[d.scriptIndex];
        d.offset = r.offset;
        d.requested = r.size;
        d.expected = r.offset <= d.length
                         ? static_cast<std::int32_t>(std::min<std::uint32_t>(r.size, d.length - r.offset))
                         : -1;
    } else {
        if (d.offset >= d.length) {
            FinishDownload();
            return;
        }
        const std::uint32_t remaining = d.length - d.offset;
        const auto chunk = static_cast<std::uint32_t>(options_.chunk);
        d.requested =
            static_cast<std::uint16_t>(options_.chunkBeyondEnd ? chunk : std::min(chunk, remaining));
        d.expected = static_cast<std::int32_t>(std::min(chunk, remaining));
        // Retries count per offset, so each new chunk starts again from zero.
        d.retries = 0;
    }
    ++d.requestsSent;
    SendRequest();
}

void SimTerminal::SendRequest() {
    Transmit(BuildFirmwareDataRequest(download_.offset, download_.requested));
    // On a slow line the time-out starts once request and answer have had time to cross it.
    const int lineRate = LineRate(options_);
    // The extra time is (12 + expected + 12) bytes at the line rate. Example at 11520 bytes per
    // second with 1024 due: 1048 × 1000 / 11520 gives 90 ms, so a 2000 ms time-out runs 2090 ms.
    // The cap at 1 << 30 keeps the value within int.
    const qint64 lineMs = lineRate > 0 ? (12 + std::max(download_.expected, 0) + 12) * 1000LL / lineRate : 0;
    chunkTimer_.start(static_cast<int>(std::min<qint64>(options_.chunkTimeoutMs + lineMs, 1 << 30)));
}

void SimTerminal::ChunkTimedOut() {
    Download& d = download_;
    if (!d.active) {
        return;
    }
    // A script never asks again: the missing answer is reported and the next scripted request
    // follows.
    if (!options_.scriptedRequests.isEmpty()) {
        std::fprintf(stderr, "firmware: no answer to %u:%u\n", d.offset, d.requested);
        ++d.scriptIndex;
        RequestNext();
    } else if (++d.retries > options_.chunkRetries) {
        FailDownload(QStringLiteral("no answer at offset %1").arg(d.offset));
    } else {
        Log(QStringLiteral("firmware: asking again for offset %1").arg(d.offset));
        SendRequest();
    }
}

void SimTerminal::ChunkAnswered(const QByteArray& frame) {
    Download& d = download_;
    // An inactive timer means nothing is outstanding, for example after falling silent or once the
    // download has ended, so stray chunk frames are ignored.
    if (!d.active || !chunkTimer_.isActive()) {
        return;  // no request outstanding
    }
    QString fault;
    const auto chunk = ParseFirmwareChunk(View(frame));
    if (!chunk) {
        fault =
            QStringLiteral("chunk answer of %1 bytes whose Size does not fit its Length").arg(frame.size());
    } else {
        // A late answer leaves the timer running, so the request now outstanding can still time
        // out.
        if (chunk->offset < d.offset && options_.scriptedRequests.isEmpty()) {
            Log(QStringLiteral("firmware: late answer for offset %1 ignored").arg(chunk->offset));
            return;  // a slow answer to a chunk that was asked for again and has arrived since
        }
        if (chunk->offset != d.offset) {
            fault =
                QStringLiteral("answer for offset %1 where %2 was asked").arg(chunk->offset).arg(d.offset);
        } else if (d.expected < 0 || chunk->data.size() != d.expected) {
            fault = QStringLiteral("answer of %1 bytes at offset %2 where %3 were due")
                        .arg(chunk->data.size())
                        .arg(chunk->offset)
                        .arg(d.expected < 0 ? QStringLiteral("none") : QString::number(d.expected));
        }
    }
    chunkTimer_.stop();
    // The image is touched only when there is no fault. Then expected is non-negative and the size
    // matches it, so offset plus size never passes the image's end.
    if (fault.isEmpty()) {
        d.image.replace(chunk->offset, chunk->data.size(), chunk->data);
    }
    // In script mode a faulty answer is reported and not counted as good, but the script goes on
    // with its next request.
    if (!options_.scriptedRequests.isEmpty()) {
        if (fault.isEmpty()) {
            ++d.scriptGood;
        } else {
            std::fprintf(stderr, "firmware: %s\n", fault.toLocal8Bit().constData());
        }
        ++d.scriptIndex;
        RequestNext();
        return;
    }
    if (!fault.isEmpty()) {
        FailDownload(fault);
        return;
    }
    d.offset += static_cast<std::uint32_t>(chunk->data.size());
    RequestNext();
}

void SimTerminal::FinishDownload() {
    Download& d = download_;
    // A script ends with CMD_FW_DONE unless --end-with-end is set; no checksum is taken.
    if (!options_.scriptedRequests.isEmpty()) {
        std::fprintf(stderr, "firmware: played %lld requests, %d answered as due\n",
                     static_cast<long long>(options_.scriptedRequests.size()), d.scriptGood);
        EndDownload(options_.endWithEnd ? CMD_FW_END : CMD_FW_DONE);
        return;
    }
    const std::uint16_t sum =
        ImageChecksum(reinterpret_cast<const std::uint8_t*>(d.image.constData()), d.length);
    const bool sumOk = sum == d.sum;
    // The image is saved whether or not its sum matches.
    if (!options_.firmwareOut.isEmpty()) {
        if (const FileSaveResult saved = SaveFile(options_.firmwareOut, d.image); !saved.Ok()) {
            std::fprintf(stderr, "firmware: %s\n", saved.errorText.toLocal8Bit().constData());
        }
    }
    // This changes only this terminal's copy of the options, so the new version appears in its
    // later connect answers.
    if (sumOk && !options_.endWithEnd) {
        // The terminal runs the new image: the connect answer carries its version from now on.
        options_.versionBytes = ToAnsiFitted(d.version, 8);
        options_.versionBytes.append(8 - options_.versionBytes.size(), '\0');
    }
    if (sumOk) {
        std::fprintf(stderr, "firmware: received %u bytes, sum ok\n", d.length);
    } else {
        std::fprintf(stderr, "firmware: received %u bytes, sum mismatch (announced %u, image %u)\n", d.length,
                     d.sum, sum);
    }
    EndDownload(sumOk && !options_.endWithEnd ? CMD_FW_DONE : CMD_FW_END);
}

void SimTerminal::FailDownload(const QString& reason) {
    std::fprintf(stderr, "firmware: %s, ending the download\n", reason.toLocal8Bit().constData());
    EndDownload(CMD_FW_END);
}

// stderr is flushed first, so the messages written before the end frame appear ahead of it.
// download_ is reset before sending, so chunk answers arriving later are ignored.
void SimTerminal::EndDownload(std::uint8_t command) {
    std::fflush(stderr);
    chunkTimer_.stop();
    download_ = Download{};
    Transmit(BuildFrame(command));
}

}  // namespace dc::sim
