// The work of each terminal command on one port, in that port's own thread: open, connect (switch
// command and version answer), the command's requests, disconnect.
#include <QFileInfo>
#include <QJsonArray>
#include <QScopeGuard>

#include "cli/parameter_io.h"
#include "cli/port_runner.h"
#include "cli/terminal_jobs.h"
#include "params/editor_model.h"
#include "params/record_compare.h"
#include "terminal/download_end.h"
#include "terminal/step_failure.h"
#include "terminal/terminal_operations.h"
#include "terminal/terminal_session.h"

namespace dc::cli {

namespace {

ExitStatus StatusOf(TerminalStatus status) {
    switch (status) {
        case TerminalStatus::Ok:
            return ExitStatus::Ok;
        case TerminalStatus::NoAnswer:
        case TerminalStatus::Stalled:
            return ExitStatus::NoAnswer;
        case TerminalStatus::Refused:
        case TerminalStatus::EndedByTerminal:
            return ExitStatus::Refused;
        case TerminalStatus::NotOpen:
        case TerminalStatus::PortLost:
            return ExitStatus::PortLost;
        case TerminalStatus::Cancelled:
            return ExitStatus::Interrupted;
        case TerminalStatus::NotSent:
            return ExitStatus::Failed;
    }
    return ExitStatus::Failed;
}

class PortWork {
  public:
    PortWork(const TerminalWork& work, int index, PortContext& context)
        : work_(work), index_(index), context_(context) {}

    PortResult Run();

  private:
    // Ends the result with a failure of a step; false so a caller can `return Fail(...)`.
    bool Fail(const StepOutcome& outcome);
    bool Fail(ExitStatus status, const QString& reason);
    bool ReadInfo();
    // The terminal's parameter set, as the window's Read takes it (a reply of another length than
    // 706 bytes is said, with the fields it did not carry); on a failure the port fails and nullopt.
    std::optional<ParameterRecord> ReadWholeSet();
    // Says that a parameter reply was not 706 bytes, and what was taken from it.
    void NoteReplyLength(const ParameterReply& reply);
    bool DoInfo();
    bool DoRead();
    bool DoWrite();
    WriteSetOutcome WriteUninterrupted(const ParameterRecord& record, bool verify);
    bool DoUpgrade();
    bool DoDiff();

    const TerminalWork& work_;
    int index_;
    PortContext& context_;
    TerminalSession session_;
    PortResult result_;
    ProductInfo info_;
    bool setWritten_ = false;            // write: the terminal accepted the set
    bool cancelledDuringWrite_ = false;  // write: interrupted before the set went out or its answer came
};

bool PortWork::Fail(const StepOutcome& outcome) {
    if (outcome.status == TerminalStatus::Cancelled && work_.invocation.command == Command::Write) {
        // What a write leaves on the terminal is what the operator needs to know.
        return Fail(StatusOf(outcome.status), setWritten_
                                                  ? QStringLiteral("written, then interrupted during ") +
                                                        TerminalStepText(outcome.failedStep)
                                                  : QStringLiteral("interrupted before the set was sent"));
    }
    return Fail(StatusOf(outcome.status), outcome.reason);
}

bool PortWork::Fail(ExitStatus status, const QString& reason) {
    result_.status = status;
    result_.reason = reason;
    return false;
}

PortResult PortWork::Run() {
    context_.SetCanceller([this] { session_.Cancel(); });
    const auto forgetCanceller = qScopeGuard([this] { context_.SetCanceller({}); });
    const SerialLink::OpenOutcome opened =
        session_.Open(work_.ports[index_], work_.line, work_.switchCommand);
    if (opened.status != SerialLink::OpenStatus::Opened) {
        Fail(ExitStatus::NotOpenable, PortOpenFailureText(opened));
        return result_;
    }
    if (!opened.note.isEmpty()) {
        context_.Log(opened.note);
    }
    // As the window does after a failed connect: closed without the disconnect frame.
    const ConnectOutcome connected = ConnectTerminal(session_);
    if (!connected.Ok()) {
        Fail(connected);
        return result_;
    }
    result_.version = connected.version;
    context_.Log(QStringLiteral("connected, firmware version ") + connected.version);

    switch (work_.invocation.command) {
        case Command::Info:
            DoInfo();
            break;
        case Command::Read:
            DoRead();
            break;
        case Command::Write:
            DoWrite();
            break;
        case Command::Upgrade:
            DoUpgrade();
            break;
        case Command::Diff:
            DoDiff();
            break;
        default:
            break;
    }
    // After a cancel the disconnect frame still goes out, so the terminal leaves configuration
    // mode; after a lost port there is nothing left to close.
    DisconnectTerminal(session_);
    return result_;
}

bool PortWork::ReadInfo() {
    const ProductInfoOutcome r = ReadProductInformation(session_);
    if (!r.Ok()) {
        return Fail(r);
    }
    info_ = r.info;
    result_.serialNumber = info_.serial_no;
    return true;
}

void PortWork::NoteReplyLength(const ParameterReply& reply) {
    if (reply.Complete()) {
        return;
    }
    const QStringList kept = reply.FieldsNotRead();
    const QString note =
        reply.LengthNote() + (kept.isEmpty() ? QString()
                                             : QStringLiteral("; as the window's Read, these keep their "
                                                              "start-up values: ") +
                                                   kept.join(QStringLiteral(", ")));
    context_.Log(note);
    result_.details.insert(QStringLiteral("reply_length"), reply.payload.size());
    result_.details.insert(QStringLiteral("fields_not_read"), QJsonArray::fromStringList(kept));
}

std::optional<ParameterRecord> PortWork::ReadWholeSet() {
    const ReadSetOutcome r = ReadTerminalSet(session_, false);
    if (!r.Ok()) {
        Fail(r);
        return std::nullopt;
    }
    NoteReplyLength(*r.set);
    return r.set->AsRead();
}

bool PortWork::DoInfo() {
    if (!ReadInfo()) {
        return false;
    }
    const std::pair<const char*, QString> lines[] = {
        {"firmware version", result_.version},
        {"product type", info_.product_kind},
        {"model", info_.model_name},
        {"serial port type", info_.uart_kind},
        {"sales channel", info_.sales_channel},
        {"customer number", info_.customer_number},
        {"serial number", info_.serial_no},
    };
    for (const auto& [key, value] : lines) {
        context_.Log(QLatin1String(key) + QStringLiteral(": ") + value);
    }
    result_.details.insert(QStringLiteral("product_type"), info_.product_kind);
    result_.details.insert(QStringLiteral("model"), info_.model_name);
    result_.details.insert(QStringLiteral("serial_port_type"), info_.uart_kind);
    result_.details.insert(QStringLiteral("sales_channel"), info_.sales_channel);
    result_.details.insert(QStringLiteral("customer_number"), info_.customer_number);
    return true;
}

bool PortWork::DoRead() {
    // As the window's Read: the parameter set, then the product information on the same exchange.
    const ReadSetOutcome r = ReadTerminalSet(session_, true);
    if (r.set) {
        NoteReplyLength(*r.set);
    }
    if (!r.Ok()) {
        return Fail(r);
    }
    info_ = *r.info;
    result_.serialNumber = info_.serial_no;
    const ParameterRecord record = r.set->AsRead();
    const QString path = OutputFor(work_.invocation.output, context_.Port());
    if (path == QStringLiteral("-")) {
        result_.record = record.ToByteArray();  // printed by the main thread
        return true;
    }
    QString error;
    if (!SaveParameters(path, record, work_.invocation.showSecrets, &error)) {
        return Fail(ExitStatus::Failed, error);
    }
    context_.Log(QStringLiteral("parameter set saved to ") + path);
    result_.details.insert(QStringLiteral("file"), path);
    return true;
}

bool PortWork::DoWrite() {
    if (!ReadInfo()) {
        return false;
    }
    std::optional<ParameterRecord> record = work_.record;
    std::optional<ParameterRecord> asWritten = work_.asWritten;
    if (work_.partialProfile) {
        // A partial profile changes only the fields it names on this terminal's own set.
        const std::optional<ParameterRecord> base = ReadWholeSet();
        if (!base) {
            return false;
        }
        const LoadedParameters merged = LoadParameters(work_.parameterPath, &*base);
        if (!merged.record) {
            return Fail(ExitStatus::Usage, QString(merged.error).replace(u'\n', QStringLiteral("; ")));
        }
        record = merged.record;
        asWritten = merged.asWritten;
    }
    std::optional<ParameterRecord> sent = record;
    if (work_.invocation.exact) {
        // The file's values as they stand: one the text form's GLXP rule changed is refused.
        const QStringList changed = ChangedByTheRule(*asWritten, *record);
        if (!changed.isEmpty()) {
            return Fail(ExitStatus::Usage, changed.join(QStringLiteral("; ")));
        }
    } else {
        QStringList refused;
        sent = AsTheWindowSends(*record, &refused);
        if (!sent) {
            return Fail(ExitStatus::Usage, refused.join(QStringLiteral("; ")));
        }
        // Every field that changes from the file's values: the GLXP rule's and the window's.
        for (const QString& line : ChangesOnTheWay(*asWritten, *sent)) {
            context_.Log(line);
        }
    }
    const WriteSetOutcome w = WriteUninterrupted(*sent, work_.invocation.verify);
    if (w.accepted) {
        setWritten_ = true;
        context_.Log(QStringLiteral("parameter set written, the terminal accepted it"));
    }
    const bool writeFailed = w.failedStep == TerminalStep::ParameterWrite;
    if (cancelledDuringWrite_) {
        // Interrupted while the terminal's answer was awaited: say what the terminal holds.
        if (w.accepted) {
            return Fail(ExitStatus::Interrupted, QStringLiteral("written, then interrupted"));
        }
        switch (w.status) {
            case TerminalStatus::Refused:
                return Fail(ExitStatus::Interrupted,
                            QStringLiteral("interrupted; the terminal refused the set and keeps its own"));
            case TerminalStatus::NoAnswer:
                return Fail(ExitStatus::Interrupted,
                            QStringLiteral("interrupted; the terminal did not answer the set, so what it "
                                           "holds is not known"));
            default:
                break;  // not sent at all, a lost port: said below
        }
    }
    if (writeFailed) {
        return Fail(w);
    }
    switch (w.verify) {
        case VerifyVerdict::NotRun:
            return true;
        case VerifyVerdict::Same:
            context_.Log(QStringLiteral("verify: the terminal holds the set written"));
            return true;
        case VerifyVerdict::ReadBackFailed:
            if (w.failedStep == TerminalStep::VerifyRead) {
                return Fail(w);  // no answer, a lost port, an interruption
            }
            context_.Log(w.reason);
            result_.details.insert(QStringLiteral("reply_length"), w.readBack.size());
            return Fail(ExitStatus::VerifyMismatch, w.reason);
        case VerifyVerdict::Differs:
            break;
    }
    QJsonArray list;
    for (const QString& line : w.differences) {
        context_.Log(QStringLiteral("verify: ") + line);
        list.append(line);
    }
    result_.details.insert(QStringLiteral("verify_differences"), list);
    return Fail(ExitStatus::VerifyMismatch, w.reason);
}

WriteSetOutcome PortWork::WriteUninterrupted(const ParameterRecord& record, bool verify) {
    // Ctrl-C before the set goes out ends the run with nothing sent. Once it is on its way the
    // wait for the terminal's answer (bounded by the reply time) is not cut short, so the run can
    // tell what the terminal holds; the read-back after it may be cut short again.
    context_.SetCanceller({});
    if (context_.Cancelled()) {
        context_.SetCanceller([this] { session_.Cancel(); });
        cancelledDuringWrite_ = true;
        WriteSetOutcome outcome;
        outcome.status = TerminalStatus::Cancelled;
        outcome.failedStep = TerminalStep::ParameterWrite;
        outcome.reason = StepFailureText(outcome.status, TerminalStepText(outcome.failedStep));
        return outcome;
    }
    context_.SetCanceller([this] {
        context_.Log(QStringLiteral("interrupted; waiting for the terminal's answer to the set"));
    });
    WriteSetOptions options;
    options.verify = verify;
    options.afterWrite = [this](TerminalStatus) {
        cancelledDuringWrite_ = context_.Cancelled();
        context_.SetCanceller([this] { session_.Cancel(); });
    };
    return WriteTerminalSet(session_, record, options);
}

bool PortWork::DoUpgrade() {
    if (!ReadInfo()) {
        return false;
    }
    const FirmwareFileInfo& fw = work_.firmware;
    const DownloadImage image = DownloadImageOf(fw, work_.firmwareImage.get());
    context_.Log(QStringLiteral("upgrading to %1 (%2 bytes)").arg(fw.version).arg(fw.imageLength));
    context_.Progress(0, fw.imageLength);
    // The progress is where the piece being sent starts, the measure the end line repeats.
    const DownloadOutcome r = DownloadFirmware(session_, image, [this](const DownloadProgress& p) {
        context_.Progress(std::min(p.offset, p.total), p.total);
    });
    result_.details.insert(QStringLiteral("percent"), r.percent);
    if (r.download.refused) {
        const RefusedRequest& refused = *r.download.refused;
        result_.details.insert(
            QStringLiteral("unanswered_request"),
            QJsonObject{{QStringLiteral("offset"), qint64{refused.offset}},
                        {QStringLiteral("size"), int{refused.size}},
                        {QStringLiteral("why"), refused.why == RefusedRequest::Why::TooLarge
                                                    ? QStringLiteral("too-large")
                                                    : QStringLiteral("outside-image")}});
    }
    // In the window's words; each end has its own exit status. A cancel here is always a signal,
    // told like every interrupted step.
    if (r.status == TerminalStatus::Cancelled) {
        return Fail(
            StatusOf(r.status),
            StepFailureText(r.status, QStringLiteral("the firmware download at %1 %").arg(r.percent)));
    }
    if (!r.Ok()) {
        return Fail(r);
    }
    context_.Progress(fw.imageLength, fw.imageLength);
    context_.Log(DownloadEndEnglish(r.status, r.percent));
    return true;
}

bool PortWork::DoDiff() {
    const std::optional<ParameterRecord> set = ReadWholeSet();
    if (!set) {
        return false;
    }
    result_.record = set->ToByteArray();
    return ReadInfo();
}

}  // namespace

PortResult WorkOnPort(const TerminalWork& work, int index, PortContext& context) {
    PortWork w(work, index, context);
    return w.Run();
}

}  // namespace dc::cli
