#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

#include "params/parameter_record.h"
#include "params/phrase.h"
#include "params/product_info.h"
#include "terminal/terminal_session.h"

namespace dc {

// The whole operations with a terminal, each one synchronous call on an open session, in the
// session's thread: the window runs each as one request on its worker, dualcom and the station
// call them in their ports' threads. Every caller gets the same typed result for the same
// terminal: what came, or the step that failed and why, in the terminal's own words where it has
// any (its status byte, its reply's length, the request it made).

// The step of a conversation a result names.
enum class TerminalStep {
    None,            // nothing failed
    SwitchCommand,   // the switch command and the version answer
    ProductInfo,     // the product information request
    ParameterRead,   // the parameter read
    ParameterWrite,  // the parameter write
    VerifyRead,      // the read-back after a write
    Verify,          // the comparison of the read-back with the set written
    Download,        // the firmware download
    Disconnect,      // the disconnect frame
};

// How a step is named in a reason: "the switch command", "the parameter read", "the verify read".
QString TerminalStepText(TerminalStep step);
// The same as a phrase, said in the window's language.
Phrase TerminalStepPhrase(TerminalStep step);

// What every operation's result has: Ok, or the step that failed, its status and one line saying
// why ("no answer to the parameter read", "the terminal refused the parameter set (status 0)").
struct StepOutcome {
    TerminalStatus status = TerminalStatus::Ok;
    TerminalStep failedStep = TerminalStep::None;
    QString reason;  // empty when Ok
    Phrase why;      // the reason, to be said in the window's language
    bool Ok() const { return failedStep == TerminalStep::None; }
};

// Connect and identify: the switch command and the terminal's version answer. A terminal that
// does not answer is tried `attempts` times (after a download it may restart first). On failure
// the port is closed without the disconnect frame (a terminal that did not answer is not in
// configuration mode).
struct ConnectOutcome : StepOutcome {
    QByteArray versionBytes;  // as they came, cut at the first zero byte
    QString version;
};
ConnectOutcome ConnectTerminal(TerminalSession& session, int attempts = 1);

// The product information alone, decoded.
struct ProductInfoOutcome : StepOutcome {
    QByteArray payload;  // as received
    ProductInfo info;
};
ProductInfoOutcome ReadProductInformation(TerminalSession& session);

// A parameter reply as the terminal sent it. Its length is normally 706 bytes; a reply of another
// length is a reply all the same (the window's Read shows what it carries), and each caller says
// so in the same words (LengthNote).
struct ParameterReply {
    QByteArray payload;  // as received, any length
    bool Complete() const { return payload.size() == kParameterRecordSize; }
    // "the terminal sent 707 bytes of parameters, not 706"; empty for a complete reply.
    QString LengthNote() const;
    // The set as a freshly started window holds it after reading this reply: every field the
    // window takes from a reply of this length comes from it (all of them from 706 bytes); a field
    // it does not take (one that did not wholly come, the remote-management and IO group unless
    // the reply is exactly 706 bytes, a list value that is no item of its list) keeps the window's
    // start-up value. For a complete reply: its bytes unchanged.
    ParameterRecord AsRead() const;
    // The fields of AsRead() that did not come from the reply (their record names); empty for a
    // complete reply.
    QStringList FieldsNotRead() const;
};

// Read the set: the parameter read, then (withInfo) the product information on the same exchange.
// A reply of any length is taken (see ParameterReply). When the product information fails after
// the set came, `set` holds the set and the result names the product information step.
struct ReadSetOutcome : StepOutcome {
    std::optional<ParameterReply> set;  // when the parameter reply came
    std::optional<ProductInfo> info;    // when the product information came
    QByteArray infoPayload;
};
ReadSetOutcome ReadTerminalSet(TerminalSession& session, bool withInfo = true);

// How a verify ended.
enum class VerifyVerdict {
    NotRun,          // not asked for, or the write did not get that far
    Same,            // the read-back is byte for byte the set written
    ReadBackFailed,  // no usable read-back: no reply, or a reply of another length than 706 bytes
    Differs,         // a 706-byte read-back with fields other than the ones written
};

struct WriteSetOptions {
    bool verify = false;
    // Called after the terminal's answer to the write (or its failure), before the read-back: a
    // caller may change how a Cancel is handled between the two.
    std::function<void(TerminalStatus written)> afterWrite;
};

// Write the set, then optionally read it back and compare. `accepted` tells whether the terminal
// took the set, whatever happened after. A refusal carries the terminal's status byte.
struct WriteSetOutcome : StepOutcome {
    bool accepted = false;
    std::optional<std::uint8_t> writeStatus;  // the status byte the terminal answered, if any
    VerifyVerdict verify = VerifyVerdict::NotRun;
    QByteArray readBack;      // the verify read's payload, as received
    QStringList differences;  // Differs: one line per field ("[page] field: a -> b"), secrets hidden
};
WriteSetOutcome WriteTerminalSet(TerminalSession& session, const ParameterRecord& record,
                                 const WriteSetOptions& options = {});

// The firmware download, with its progress. The percent is one measure everywhere: where the
// piece last served starts (offset x 100 / image length), so the end repeats the last progress.
struct DownloadOutcome : StepOutcome {
    DownloadResult download;
    int percent = 0;  // 100 when the terminal completed it
};
DownloadOutcome DownloadFirmware(TerminalSession& session, const DownloadImage& image,
                                 const std::function<void(const DownloadProgress&)>& onProgress = {});

// Disconnect: the disconnect frame, then the port closes. Nothing fails when the port is closed
// already (lost, or closed after a failed connect: status NotOpen, nothing sent); the step fails
// with NotSent when the frame could not be handed to the line (the port is closed all the same).
// With limitMs (not negative) the frame and the drain take at most that long, and a cancel ends
// them (the window closing on a stuck line).
StepOutcome DisconnectTerminal(TerminalSession& session, qint64 limitMs = -1);

}  // namespace dc
