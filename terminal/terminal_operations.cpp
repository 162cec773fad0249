/*
 * Turns the session's calls into typed outcomes that every caller reports alike. Each operation
 * runs its session steps in order and, at the first failure, stamps the outcome through one of the
 * Failed overloads with the step, the status and a reason, then returns it. Writing chains the
 * write, an optional read-back and a byte comparison; reading chains the parameter read and, if
 * asked, the product information. A parameter reply of another length is laid over the start-up
 * record field by field, with WindowTakes deciding which fields it supplies.
 */
#include "terminal/terminal_operations.h"

#include <algorithm>

#include "params/editor_model.h"
#include "params/field_registry.h"
#include "params/record_compare.h"
#include "terminal/download_end.h"
#include "terminal/step_failure.h"

namespace dc {

namespace {

// Fills the failure fields shared by every StepOutcome-derived result and returns it, so a caller
// can write return Failed(...). Setting failedStep away from None is what makes Ok() false; reason
// keeps why.Say() as text beside the phrase itself.
template <typename Outcome>
Outcome& Failed(Outcome& outcome, TerminalStep step, TerminalStatus status, const Phrase& why) {
    outcome.failedStep = step;
    outcome.status = status;
    outcome.reason = why.Say();
    outcome.why = why;
    return outcome;
}

// A reason in words of another part of the tool, said alike in every language.
template <typename Outcome>
Outcome& Failed(Outcome& outcome, TerminalStep step, TerminalStatus status, const QString& reason) {
    return Failed(outcome, step, status, Phrase{{}, reason, {}, {}});
}

// With no reason given, it is built from the status and the step's own phrase, e.g. NoAnswer at
// ParameterRead.
template <typename Outcome>
Outcome& Failed(Outcome& outcome, TerminalStep step, TerminalStatus status) {
    return Failed(outcome, step, status, StepFailure(status, TerminalStepPhrase(step)));
}

// The set a freshly started window holds before anything is read: its pages' start-up values.
const ParameterRecord& StartUpRecord() {
    // Built once, on the first call, by collecting a default EditorState; when collecting yields
    // no record, a default-constructed ParameterRecord stands in.
    static const ParameterRecord record = [] {
        EditorState editor;
        return CollectParameters(editor).record.value_or(ParameterRecord());
    }();
    return record;
}

// Whether the window's Read takes a field from a reply of n bytes (the record built from them).
bool WindowTakes(const ParameterRecord& reply, RecordField field, qsizetype n) {
    // A field the reply did not wholly cover is never taken, whatever its row says.
    if (!reply.Covers(field)) {
        return false;
    }
    const EditorField* row = FindEditorFieldFor(field);
    // A field with no editor row is taken as soon as it came.
    if (row == nullptr) {
        return true;
    }
    switch (row->showWhen) {
        case ShowWhen::Received:
            return true;
        case ShowWhen::CompleteRecord:
            // These fields come only from a reply of exactly kParameterRecordSize bytes, never
            // from a longer or shorter one.
            return n == kParameterRecordSize;
        case ShowWhen::ValidPosition:
            // The value must index one of the row's items: with 3 items, values 0 to 2 are taken
            // and 3 keeps the start-up value.
            return reply.Number(field) < static_cast<std::uint32_t>(row->items.size());
    }
    // Reached only for a showWhen value outside the enumerators.
    return false;
}

}  // namespace

// None gives an empty name, so a result that did not fail names no step.
QString TerminalStepText(TerminalStep step) {
    switch (step) {
        case TerminalStep::None:
            return {};
        case TerminalStep::SwitchCommand:
            return QStringLiteral("the switch command");
        case TerminalStep::ProductInfo:
            return QStringLiteral("the product information request");
        case TerminalStep::ParameterRead:
            return QStringLiteral("the parameter read");
        case TerminalStep::ParameterWrite:
            return QStringLiteral("the parameter write");
        case TerminalStep::VerifyRead:
            return QStringLiteral("the verify read");
        case TerminalStep::Verify:
            return QStringLiteral("the verify");
        case TerminalStep::Download:
            return QStringLiteral("the firmware download");
        case TerminalStep::Disconnect:
            return QStringLiteral("the disconnect");
    }
    return {};
}

// Each step pairs a translation key with its English name from TerminalStepText; None returns an
// empty phrase.
Phrase TerminalStepPhrase(TerminalStep step) {
    const char* key = "";
    switch (step) {
        case TerminalStep::None:
            return {};
        case TerminalStep::SwitchCommand:
            key = "step_in_switch_command";
            break;
        case TerminalStep::ProductInfo:
            key = "step_in_product_info";
            break;
        case TerminalStep::ParameterRead:
            key = "step_in_parameter_read";
            break;
        case TerminalStep::ParameterWrite:
            key = "step_in_parameter_write";
            break;
        case TerminalStep::VerifyRead:
            key = "step_in_verify_read";
            break;
        case TerminalStep::Verify:
            key = "step_in_verify";
            break;
        case TerminalStep::Download:
            key = "step_in_download";
            break;
        case TerminalStep::Disconnect:
            key = "step_in_disconnect";
            break;
    }
    return Phrase{QLatin1String(key), TerminalStepText(step), {}, {}};
}

// std::max makes zero or negative attempts still try once. Only NoAnswer is retried; Ok or any
// other failure ends the loop. With attempts 3, two NoAnswer replies and then Ok give a success on
// the third try. On failure the port is closed without a disconnect frame and the SwitchCommand
// step is named.
ConnectOutcome ConnectTerminal(TerminalSession& session, int attempts) {
    ConnectOutcome outcome;
    ConnectResult answer;
    for (int i = 0; i < std::max(attempts, 1); ++i) {
        answer = session.Connect();
        if (answer.status != TerminalStatus::NoAnswer) {
            break;
        }
    }
    if (answer.status != TerminalStatus::Ok) {
        session.Close();
        return Failed(outcome, TerminalStep::SwitchCommand, answer.status);
    }
    outcome.versionBytes = std::move(answer.versionBytes);
    outcome.version = std::move(answer.version);
    return outcome;
}

ProductInfoOutcome ReadProductInformation(TerminalSession& session) {
    ProductInfoOutcome outcome;
    ProductInfoResult r = session.ReadProductInfo();
    if (r.status != TerminalStatus::Ok) {
        return Failed(outcome, TerminalStep::ProductInfo, r.status);
    }
    outcome.payload = std::move(r.payload);
    outcome.info = std::move(r.info);
    return outcome;
}

// For a payload of 700 bytes: "the terminal sent 700 bytes of parameters, not " followed by
// kParameterRecordSize.
QString ParameterReply::LengthNote() const {
    if (Complete()) {
        return {};
    }
    return QStringLiteral("the terminal sent %1 bytes of parameters, not %2")
        .arg(payload.size())
        .arg(kParameterRecordSize);
}

// A complete reply is returned as parsed. Otherwise a copy of the start-up record gets the raw
// bytes of each layout field that WindowTakes accepts, judged against this payload's length.
ParameterRecord ParameterReply::AsRead() const {
    const ParameterRecord reply = ParameterRecord::FromBytes(payload);
    if (Complete()) {
        return reply;
    }
    ParameterRecord record = StartUpRecord();
    for (const FieldLayout& layout : kRecordLayout) {
        if (WindowTakes(reply, layout.id, payload.size())) {
            record.SetRawBytes(layout.id, reply.RawBytes(layout.id));
        }
    }
    return record;
}

// The same test as AsRead, negated, so the names listed are exactly the fields AsRead left at
// their start-up values.
QStringList ParameterReply::FieldsNotRead() const {
    QStringList names;
    if (Complete()) {
        return names;
    }
    const ParameterRecord reply = ParameterRecord::FromBytes(payload);
    for (const FieldLayout& layout : kRecordLayout) {
        if (!WindowTakes(reply, layout.id, payload.size())) {
            names.append(QLatin1String(layout.name));
        }
    }
    return names;
}

// When the product information fails, the outcome still carries the set already read, while info
// and infoPayload stay empty.
ReadSetOutcome ReadTerminalSet(TerminalSession& session, bool withInfo) {
    ReadSetOutcome outcome;
    ReadResult set = session.ReadParameters();
    if (set.status != TerminalStatus::Ok) {
        return Failed(outcome, TerminalStep::ParameterRead, set.status);
    }
    outcome.set = ParameterReply{std::move(set.payload)};
    if (!withInfo) {
        return outcome;
    }
    // The product information follows on the same exchange.
    ProductInfoResult info = session.ReadProductInfo();
    if (info.status != TerminalStatus::Ok) {
        return Failed(outcome, TerminalStep::ProductInfo, info.status);
    }
    outcome.info = std::move(info.info);
    outcome.infoPayload = std::move(info.payload);
    return outcome;
}

WriteSetOutcome WriteTerminalSet(TerminalSession& session, const ParameterRecord& record,
                                 const WriteSetOptions& options) {
    WriteSetOutcome outcome;
    const TerminalStatus written = session.WriteParameters(record, &outcome.writeStatus);
    // Called for every write status, before any branch below returns, including refusals and lost
    // ports.
    if (options.afterWrite) {
        options.afterWrite(written);
    }
    // A refusal names the terminal's status byte when its reply had one, and says plainly when it
    // had none.
    if (written == TerminalStatus::Refused) {
        return Failed(outcome, TerminalStep::ParameterWrite, written,
                      outcome.writeStatus
                          ? Say("step_set_refused", "the terminal refused the parameter set (status %1)",
                                {QString::number(*outcome.writeStatus)})
                          : Say("step_set_refused_no_status",
                                "the terminal refused the parameter set (no status byte)"));
    }
    if (written != TerminalStatus::Ok) {
        return Failed(outcome, TerminalStep::ParameterWrite, written);
    }
    // Set before the verify, so a failed or differing read-back still shows that the terminal took
    // the set.
    outcome.accepted = true;
    if (!options.verify) {
        return outcome;
    }
    ReadResult back = session.ReadParameters();
    if (back.status != TerminalStatus::Ok) {
        outcome.verify = VerifyVerdict::ReadBackFailed;
        return Failed(outcome, TerminalStep::VerifyRead, back.status);
    }
    outcome.readBack = std::move(back.payload);
    // Status stays Ok here and below, so only failedStep (Verify) tells the caller the outcome
    // failed.
    if (outcome.readBack.size() != kParameterRecordSize) {
        // A read-back of another length is no set to compare: nothing was verified.
        outcome.verify = VerifyVerdict::ReadBackFailed;
        return Failed(outcome, TerminalStep::Verify, TerminalStatus::Ok,
                      Say("step_verify_short", "verify: the read-back failed: %1 bytes, not %2",
                          {QString::number(outcome.readBack.size()), QString::number(kParameterRecordSize)}));
    }
    const QByteArray expected = record.ToByteArray();
    // The read-back is compared byte for byte with the serialization of the record that was
    // written.
    if (outcome.readBack == expected) {
        outcome.verify = VerifyVerdict::Same;
        return outcome;
    }
    outcome.verify = VerifyVerdict::Differs;
    // The count of difference lines picks the plural form: 1 gives "1 field differs", 2 gives "2
    // fields differ".
    outcome.differences = PayloadDifferences(expected, outcome.readBack);
    const qsizetype n = outcome.differences.size();
    return Failed(outcome, TerminalStep::Verify, TerminalStatus::Ok,
                  Say("step_verify_differs", "verify: %1", {},
                      {SayCount("step_fields_differ", n, "%1 field differs", "%1 fields differ")}));
}

// Ok counts as 100 percent; any other end takes its percent from the offset last served.
DownloadOutcome DownloadFirmware(TerminalSession& session, const DownloadImage& image,
                                 const std::function<void(const DownloadProgress&)>& onProgress) {
    DownloadOutcome outcome;
    outcome.download = session.Download(image, onProgress);
    if (outcome.download.status == TerminalStatus::Ok) {
        outcome.percent = 100;
    } else {
        // Failed's return value is dropped here; the outcome it filled is returned below.
        outcome.percent = DownloadPercent(outcome.download.lastOffset, image.imageLength);
        // A cancel is told like every interrupted step; every other end in the window's words.
        Failed(outcome, TerminalStep::Download, outcome.download.status,
               outcome.download.status == TerminalStatus::Cancelled
                   ? StepFailure(TerminalStatus::Cancelled,
                                 Say("step_in_download_at", "the firmware download at %1 %",
                                     {QString::number(outcome.percent)}))
                   : Phrase{{},
                            DownloadEndText(outcome.download, image.imageLength, CaptionLanguage::English),
                            {},
                            {}});
    }
    return outcome;
}

// A closed port yields NotOpen while failedStep stays None, so Ok() is true even though status is
// not Ok.
StepOutcome DisconnectTerminal(TerminalSession& session, qint64 limitMs) {
    StepOutcome outcome;
    if (!session.IsOpen()) {
        // Lost, or closed after a failed connect: there is nothing left to close.
        outcome.status = TerminalStatus::NotOpen;
        return outcome;
    }
    const TerminalStatus sent = session.Disconnect(limitMs);
    // Any status other than Ok from the session's disconnect fails the Disconnect step with that
    // status.
    if (sent != TerminalStatus::Ok) {
        return Failed(outcome, TerminalStep::Disconnect, sent);
    }
    return outcome;
}

}  // namespace dc
