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
    bool Fail(TerminalStatus status, const QString& step);
    bool Fail(ExitStatus status, const QString& reason);
    bool ReadInfo();
    // The terminal's whole parameter set; on anything else the port fails and nullopt.
    std::optional<ParameterRecord> ReadWholeSet();
    bool DoInfo();
    bool DoRead();
    bool DoWrite();
    TerminalStatus WriteUninterrupted(const ParameterRecord& record);
    bool DoUpgrade();
    bool DoDiff();

    const TerminalWork& work_;
    int index_;
    PortContext& context_;
    TerminalSession session_;
    PortResult result_;
    ProductInfo info_;
    bool setWritten_ = false;  // write: the terminal accepted the set
};

bool PortWork::Fail(TerminalStatus status, const QString& step) {
    if (status == TerminalStatus::Cancelled && work_.invocation.command == Command::Write) {
        // What a write leaves on the terminal is what the operator needs to know.
        return Fail(StatusOf(status), setWritten_ ? QStringLiteral("written, then interrupted during ") + step
                                                  : QStringLiteral("interrupted before the set was sent"));
    }
    return Fail(StatusOf(status), StepFailureText(status, step));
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
    const ConnectResult connected = session_.Connect();
    if (connected.status != TerminalStatus::Ok) {
        // As the window does after a failed connect: closed without the disconnect frame.
        session_.Close();
        Fail(connected.status, QStringLiteral("the switch command"));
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
    if (session_.IsOpen()) {
        session_.Disconnect();
    }
    return result_;
}

bool PortWork::ReadInfo() {
    const ProductInfoResult r = session_.ReadProductInfo();
    if (r.status != TerminalStatus::Ok) {
        return Fail(r.status, QStringLiteral("the product information request"));
    }
    info_ = r.info;
    result_.serialNumber = info_.serial_no;
    return true;
}

std::optional<ParameterRecord> PortWork::ReadWholeSet() {
    const ReadResult set = session_.ReadParameters();
    if (set.status != TerminalStatus::Ok) {
        Fail(set.status, QStringLiteral("the parameter read"));
        return std::nullopt;
    }
    if (set.payload.size() != kParameterRecordSize) {
        Fail(ExitStatus::Failed, QStringLiteral("the terminal sent %1 bytes of parameters, not %2")
                                     .arg(set.payload.size())
                                     .arg(kParameterRecordSize));
        return std::nullopt;
    }
    return ParameterRecord::FromBytes(set.payload);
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
    const std::optional<ParameterRecord> set = ReadWholeSet();
    if (!set || !ReadInfo()) {
        return false;
    }
    const ParameterRecord& record = *set;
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
    }
    std::optional<ParameterRecord> sent = record;
    if (!work_.invocation.exact) {
        QStringList refused;
        sent = AsTheWindowSends(*record, &refused);
        if (!sent) {
            return Fail(ExitStatus::Usage, refused.join(QStringLiteral("; ")));
        }
        for (const QString& line : FieldDifferences(*record, *sent)) {
            context_.Log(QStringLiteral("sent as the window sends it: ") + line);
        }
    }
    const TerminalStatus written = WriteUninterrupted(*sent);
    if (written == TerminalStatus::Ok) {
        setWritten_ = true;
        context_.Log(QStringLiteral("parameter set written, the terminal accepted it"));
    }
    if (context_.Cancelled()) {
        // Interrupted while the terminal's answer was awaited: say what the terminal holds.
        switch (written) {
            case TerminalStatus::Ok:
                return Fail(ExitStatus::Interrupted, QStringLiteral("written, then interrupted"));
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
    if (written == TerminalStatus::Refused) {
        return Fail(ExitStatus::Refused, QStringLiteral("the terminal refused the parameter set"));
    }
    if (written != TerminalStatus::Ok) {
        return Fail(written, QStringLiteral("the parameter write"));
    }
    if (!work_.invocation.verify) {
        return true;
    }
    const ReadResult back = session_.ReadParameters();
    if (back.status != TerminalStatus::Ok) {
        return Fail(back.status, QStringLiteral("the verify read"));
    }
    const QByteArray expected = sent->ToByteArray();
    if (back.payload == expected) {
        context_.Log(QStringLiteral("verify: the terminal holds the set written"));
        return true;
    }
    const QStringList differences = PayloadDifferences(expected, back.payload);
    QJsonArray list;
    for (const QString& line : differences) {
        context_.Log(QStringLiteral("verify: ") + line);
        list.append(line);
    }
    result_.details.insert(QStringLiteral("verify_differences"), list);
    return Fail(ExitStatus::VerifyMismatch,
                QStringLiteral("verify: %1 %2")
                    .arg(differences.size())
                    .arg(differences.size() == 1 ? QStringLiteral("field differs")
                                                 : QStringLiteral("fields differ")));
}

TerminalStatus PortWork::WriteUninterrupted(const ParameterRecord& record) {
    // Ctrl-C before the set goes out ends the run with nothing sent. Once it is on its way the
    // wait for the terminal's answer (bounded by the reply time) is not cut short, so the run can
    // tell what the terminal holds.
    context_.SetCanceller({});
    if (context_.Cancelled()) {
        context_.SetCanceller([this] { session_.Cancel(); });
        return TerminalStatus::Cancelled;
    }
    context_.SetCanceller([this] {
        context_.Log(QStringLiteral("interrupted; waiting for the terminal's answer to the set"));
    });
    const TerminalStatus written = session_.WriteParameters(record);
    context_.SetCanceller([this] { session_.Cancel(); });
    return written;
}

bool PortWork::DoUpgrade() {
    if (!ReadInfo()) {
        return false;
    }
    const FirmwareFileInfo& fw = work_.firmware;
    const DownloadImage image = DownloadImageOf(fw, work_.firmwareImage.get());
    context_.Log(QStringLiteral("upgrading to %1 (%2 bytes)").arg(fw.version).arg(fw.imageLength));
    context_.Progress(0, fw.imageLength);
    const DownloadResult r = session_.Download(image, [this](const DownloadProgress& p) {
        context_.Progress(std::min(p.bytesAsked, p.total), p.total);
    });
    // In the window's words; each end has its own exit status. A cancel here is always a signal,
    // told like every interrupted step.
    const int percent = DownloadPercent(r.lastOffset, fw.imageLength);
    if (r.status == TerminalStatus::Cancelled) {
        return Fail(r.status, QStringLiteral("the firmware download at %1 %").arg(percent));
    }
    const QString end = DownloadEndEnglish(r.status, percent);
    if (r.status != TerminalStatus::Ok) {
        return Fail(StatusOf(r.status), end);
    }
    context_.Progress(fw.imageLength, fw.imageLength);
    context_.Log(end);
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
