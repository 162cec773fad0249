#include "station/provisioning.h"

#include <QCryptographicHash>
#include <QThread>
#include <QUuid>

#include "params/editor_model.h"
#include "params/text_form.h"
#include "station/journal.h"
#include "station/station_journal.h"
#include "terminal/step_failure.h"
#include "terminal/terminal_operations.h"
#include "terminal/terminal_session.h"

namespace dc::station {

namespace {

// After a download the terminal may restart before it answers the switch command again.
constexpr int kReconnectAttempts = 5;

// The end of a unit's row is tried this often, this far apart.
constexpr int kEndAttempts = 2;
constexpr int kEndRetryMs = 1000;
// A unit waiting for the journal asks again this often.
constexpr int kJournalRetryMs = 2000;

Phrase Unchanged() {
    return Say("station_holds_earlier_set", "the terminal holds its earlier parameter set");
}

// A reason, then what the terminal holds.
Phrase AndThen(const Phrase& reason, const Phrase& holds) {
    return Say("station_reason_holds", "%1; %2", {}, {reason, holds});
}

// Words of another part of the tool, said alike in every language.
Phrase AsTold(const QString& text) {
    return Phrase{{}, text, {}, {}};
}

Phrase JournalError(const QString& error) {
    return Say("station_journal_error", "the journal: %1", {error});
}

QString Sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace

QString UnitStepText(UnitStep step) {
    switch (step) {
        case UnitStep::Connecting:
            return QStringLiteral("connect");
        case UnitStep::Identifying:
            return QStringLiteral("product info");
        case UnitStep::Upgrading:
            return QStringLiteral("upgrade");
        case UnitStep::Writing:
            return QStringLiteral("write");
        case UnitStep::Verifying:
            return QStringLiteral("verify");
        case UnitStep::Journaling:
            return QStringLiteral("journal");
        case UnitStep::Finished:
            return QStringLiteral("done");
    }
    return {};
}

QString StoppedDuringStepReason(const QString& stepText) {
    UnitStep step = UnitStep::Identifying;
    for (const UnitStep s :
         {UnitStep::Connecting, UnitStep::Identifying, UnitStep::Upgrading, UnitStep::Writing,
          UnitStep::Verifying, UnitStep::Journaling, UnitStep::Finished}) {
        if (UnitStepText(s) == stepText) {
            step = s;
        }
    }
    QString holds = QStringLiteral("the terminal holds its earlier parameter set");
    switch (step) {
        case UnitStep::Upgrading:
            holds = QStringLiteral(
                "its firmware is unknown after the cut download; the terminal may hold its "
                "earlier parameter set");
            break;
        case UnitStep::Writing:
        case UnitStep::Verifying:
        case UnitStep::Journaling:
        case UnitStep::Finished:
            holds = QStringLiteral("the terminal may hold the new set or its earlier one");
            break;
        case UnitStep::Connecting:
        case UnitStep::Identifying:
            break;
    }
    // A step this version does not know (a newer station's) is named as the row has it.
    const bool known = stepText.isEmpty() || UnitStepText(step) == stepText;
    return QStringLiteral("the station stopped during %1 (found when it started again); %2")
        .arg(known ? UnitStepText(step) : stepText, holds);
}

QString UnitResultText(UnitResult result) {
    switch (result) {
        case UnitResult::Passed:
            return QStringLiteral("passed");
        case UnitResult::Failed:
            return QStringLiteral("failed");
        case UnitResult::Skipped:
            return QStringLiteral("skipped");
        case UnitResult::Interrupted:
            return QStringLiteral("interrupted");
    }
    return {};
}

class UnitProvisioning::Work {
  public:
    Work(const StationPlan& plan, StationJournal& journal, const QString& port, const UnitReport& report)
        : plan_(plan), journal_(journal), port_(port), report_(report) {}

    UnitOutcome Run();
    void Cancel() { session_.Cancel(); }

  private:
    void Step(UnitStep step) {
        if (report_.step) {
            report_.step(step);
        }
    }
    void Log(const Phrase& text) {
        if (report_.log) {
            report_.log(text);
        }
    }
    // Ends the outcome with a failure before the terminal was identified (nothing journaled).
    UnitOutcome& Fail(const Phrase& reason);
    // Ends the outcome of an identified terminal: the reason, then what the terminal holds.
    void Finish(UnitResult result, const Phrase& reason, const Phrase& holds = {});
    void FailStep(const StepOutcome& outcome, const Phrase& holds);
    bool Identify();
    // Sends a request to the journal until it is answered: while the database cannot be reached
    // the unit waits, its terminal untouched, unless the station stops it.
    template <typename Request>
    auto Ask(Request request);
    bool Reserve();
    // The device ID of the unit's last passed row; empty when it has none.
    // Writes the row as it stands, at `step`; false with *error when the journal cannot.
    bool Save(UnitStep step, QString* error);
    // The same before a step that changes the terminal: the unit fails unchanged when the
    // journal cannot be written.
    bool SaveBeforeChange(UnitStep step);
    bool TakeValues();
    bool BuildRecord();
    bool Upgrade();
    bool WriteAndVerify();
    void Journal();

    const StationPlan& plan_;
    StationJournal& journal_;
    const QString& port_;
    const UnitReport& report_;
    TerminalSession session_;
    UnitOutcome outcome_;
    bool changing_ = false;  // a download or a write to the terminal began
    bool idSaved_ = false;   // the row holds the unit's ID and the plan
    UnitRow row_;
    UnitValues values_;
    std::optional<ParameterRecord> record_;
    QString waitedFor_;  // what the last journal request waited for when the unit was stopped
};

UnitOutcome& UnitProvisioning::Work::Fail(const Phrase& reason) {
    outcome_.result = UnitResult::Failed;
    outcome_.SetReason(reason);
    return outcome_;
}

void UnitProvisioning::Work::Finish(UnitResult result, const Phrase& reason, const Phrase& holds) {
    outcome_.result = session_.Cancelled() && result == UnitResult::Failed ? UnitResult::Interrupted : result;
    outcome_.SetReason(holds.IsEmpty() ? reason : AndThen(reason, holds));
}

void UnitProvisioning::Work::FailStep(const StepOutcome& outcome, const Phrase& holds) {
    Finish(UnitResult::Failed, outcome.why, holds);
}

UnitOutcome UnitProvisioning::Work::Run() {
    Step(UnitStep::Connecting);
    const SerialLink::OpenOutcome opened = session_.Open(port_, plan_.line, plan_.switchCommand);
    if (opened.status != SerialLink::OpenStatus::Opened) {
        return Fail(PortOpenFailure(opened));
    }
    if (!opened.note.isEmpty()) {
        Log(AsTold(opened.note));
    }
    const ConnectOutcome connected = ConnectTerminal(session_);
    if (!connected.Ok()) {
        Fail(connected.why);
        if (connected.status == TerminalStatus::Cancelled) {
            outcome_.result = UnitResult::Interrupted;
        }
        return outcome_;
    }
    row_.firmwareBefore = connected.version;
    row_.firmwareAfter = connected.version;
    outcome_.firmware = connected.version;
    Log(Say("station_log_connected", "connected, firmware version %1", {connected.version}));

    if (Identify() && Reserve() && TakeValues() && BuildRecord() && Upgrade() && WriteAndVerify()) {
        Finish(UnitResult::Passed, Phrase());
    }
    DisconnectTerminal(session_);
    if (row_.rowId != 0) {
        Journal();
    }
    return outcome_;
}

bool UnitProvisioning::Work::Identify() {
    Step(UnitStep::Identifying);
    const ProductInfoOutcome info = ReadProductInformation(session_);
    if (!info.Ok()) {
        Fail(info.why);
        return false;
    }
    const QString serial = info.info.serial_no.trimmed();
    if (serial.isEmpty()) {
        Fail(Say("station_no_serial_number", "the terminal reports no serial number"));
        return false;
    }
    outcome_.serialNumber = serial;
    row_.serialNumber = serial;
    row_.model = info.info.model_name;
    if (report_.identified) {
        report_.identified(serial);
    }
    return true;
}

template <typename Request>
auto UnitProvisioning::Work::Ask(Request request) {
    for (bool told = false;;) {
        Later later;
        auto answer = request(&later);
        if (!later.later || session_.Cancelled()) {
            waitedFor_ = later.why;
            return answer;
        }
        if (!told) {
            told = true;
            if (later.blockUsedUp > 0) {
                Log(Say("station_journal_block_used_up",
                        "the journal does not answer and the %1 IDs reserved in advance are used up; the "
                        "terminal waits, untouched",
                        {QString::number(later.blockUsedUp)}));
            } else {
                Log(Say("station_journal_waits",
                        "the journal does not answer; the terminal waits, untouched"));
            }
        }
        QThread::msleep(kJournalRetryMs);
    }
}

bool UnitProvisioning::Work::Reserve() {
    row_.station = plan_.stationName;
    row_.port = port_;
    row_.profileName = plan_.profileName;
    row_.profileHash = plan_.profileHash;
    row_.firmwarePlan = plan_.firmware ? plan_.firmware->version : QString();
    row_.verify = QStringLiteral("not run");
    row_.step = UnitStepText(UnitStep::Identifying);
    row_.rowKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Lease lease = Ask([this](Later* later) { return journal_.Take(&row_, later); });
    if (!lease.taken) {
        row_.rowId = 0;
        if (!lease.heldBy.isEmpty()) {
            Finish(UnitResult::Skipped,
                   Say("station_in_progress_at", "in progress at station %1", {lease.heldBy}));
        } else {
            Finish(UnitResult::Failed, JournalError(lease.error.isEmpty() ? waitedFor_ : lease.error),
                   Unchanged());
        }
        return false;
    }
    if (plan_.again) {
        return true;
    }
    const QString serial = outcome_.serialNumber;
    QString error;
    QString deviceId;
    const std::optional<bool> passed =
        Ask([&](Later* later) { return journal_.PassedBefore(row_, &deviceId, &error, later); });
    if (!passed) {
        Finish(UnitResult::Failed, JournalError(error.isEmpty() ? waitedFor_ : error), Unchanged());
        return false;
    }
    if (*passed) {
        row_.rowId = 0;
        outcome_.deviceId = deviceId;
        // The window names its own box where the command line names its option.
        Finish(UnitResult::Skipped,
               Say("station_provisioned_before",
                   "provisioned before (dualcom journal show %1); --again provisions it again", {serial},
                   {Say("station_again", "provision again")}));
        return false;
    }
    return true;
}

bool UnitProvisioning::Work::Save(UnitStep step, QString* error) {
    row_.step = UnitStepText(step);
    return journal_.Write(row_, error);
}

bool UnitProvisioning::Work::SaveBeforeChange(UnitStep step) {
    QString error;
    if (Save(step, &error)) {
        return true;
    }
    if (journal_.Offline() && idSaved_) {
        // The row holds the unit's ID and the plan already: the step goes on, the row's end
        // follows once the database answers again.
        Log(Say("station_journal_going_on", "the journal: %1; going on, the row holds the unit's ID and plan",
                {error}));
        return true;
    }
    Finish(UnitResult::Failed, JournalError(error), Unchanged());
    return false;
}

bool UnitProvisioning::Work::TakeValues() {
    const QString serial = outcome_.serialNumber;
    if (plan_.ids) {
        const auto it = plan_.ids->bySerial.constFind(serial);
        if (it == plan_.ids->bySerial.constEnd()) {
            Finish(UnitResult::Failed, Say("station_no_row", "%1 has no row in %2", {serial, plan_.idsName}),
                   Unchanged());
            return false;
        }
        values_ = *it;
        for (const auto& [key, value] : values_) {
            if (key != QStringLiteral("device_id")) {
                continue;
            }
            // A lambda reads a named copy: clang 14 cannot capture a structured binding.
            const QString tableId = value;
            const IdClaim claim = Ask([&](Later* later) { return journal_.ClaimId(tableId, serial, later); });
            if (!claim.Ok()) {
                Finish(UnitResult::Failed,
                       claim.error.isEmpty() ? JournalError(waitedFor_) : AsTold(claim.error), Unchanged());
                return false;
            }
            outcome_.deviceId = claim.deviceId;
        }
    } else if (plan_.idPattern) {
        // From the station's block; each ID passed the device ID field's check before it was reserved.
        const IdClaim claim = Ask([&](Later* later) { return journal_.AllocateId(serial, later); });
        if (!claim.Ok()) {
            Finish(UnitResult::Failed, claim.error.isEmpty() ? JournalError(waitedFor_) : AsTold(claim.error),
                   Unchanged());
            return false;
        }
        outcome_.deviceId = claim.deviceId;
        values_.prepend({QStringLiteral("device_id"), claim.deviceId});
    }
    row_.unitValues = UnitValuesJson(values_);
    row_.deviceId = outcome_.deviceId;
    // The row holds the ID before anything is written to the terminal.
    QString error;
    const bool saved = Save(UnitStep::Identifying, &error);
    if (!saved) {
        Finish(UnitResult::Failed, JournalError(error), Unchanged());
        return false;
    }
    idSaved_ = true;
    if (!outcome_.deviceId.isEmpty()) {
        Log(Say("station_log_device_id", "device ID %1", {outcome_.deviceId}));
    }
    return true;
}

bool UnitProvisioning::Work::BuildRecord() {
    ParameterRecord base = plan_.profile;
    if (plan_.partialProfile) {
        // A partial profile changes only the fields it names on this terminal's own set.
        const ReadSetOutcome own = ReadTerminalSet(session_, false);
        if (!own.Ok()) {
            FailStep(own, Unchanged());
            return false;
        }
        if (!own.set->Complete()) {
            // Taken as the window's Read takes it, said as dualcom says it.
            const QStringList kept = own.set->FieldsNotRead();
            Log(Phrase{
                {},
                own.set->LengthNote() +
                    (kept.isEmpty()
                         ? QString()
                         : QStringLiteral("; as the window's Read, these keep their start-up values: ") +
                               kept.join(QStringLiteral(", "))),
                {},
                {}});
        }
        const TextFormResult applied = ParseTextForm(plan_.profileText, plan_.profileName, own.set->AsRead());
        if (!applied.Ok()) {
            Finish(UnitResult::Failed, applied.errors.front().Said(), Unchanged());
            return false;
        }
        base = applied.record;
    }
    QString error;
    const std::optional<ParameterRecord> withValues = ApplyUnitValues(base, values_, &error);
    if (!withValues) {
        Finish(UnitResult::Failed, Say("station_unit_values_error", "the unit's values: %1", {error}),
               Unchanged());
        return false;
    }
    QStringList refused;
    record_ = AsTheWindowSends(*withValues, &refused);
    if (!record_) {
        Finish(UnitResult::Failed, AsTold(refused.join(QStringLiteral("; "))), Unchanged());
        return false;
    }
    return true;
}

bool UnitProvisioning::Work::Upgrade() {
    if (!plan_.firmware || plan_.firmware->version.trimmed() == row_.firmwareBefore.trimmed()) {
        return true;
    }
    if (!SaveBeforeChange(UnitStep::Upgrading)) {
        return false;
    }
    Step(UnitStep::Upgrading);
    changing_ = true;
    const FirmwareFileInfo& fw = *plan_.firmware;
    Log(Say("station_log_upgrading", "upgrading %1 to %2 (%3 bytes)",
            {row_.firmwareBefore, fw.version, QString::number(fw.imageLength)}));
    const DownloadImage image = DownloadImageOf(fw, plan_.firmwareImage.get());
    if (report_.progress) {
        report_.progress(0, fw.imageLength);
    }
    // The progress is where the piece being sent starts, the measure the end line repeats.
    const DownloadOutcome r = DownloadFirmware(session_, image, [this](const DownloadProgress& p) {
        if (report_.progress) {
            report_.progress(std::min(p.offset, p.total), p.total);
        }
    });
    const Phrase holds = AndThen(
        Say("station_firmware_unknown", "its firmware is unknown after the cut download"), Unchanged());
    if (!r.Ok()) {
        FailStep(r, holds);
        return false;
    }
    // The terminal runs the new image: its version comes with the answer to the switch command.
    const ConnectOutcome again = ConnectTerminal(session_, kReconnectAttempts);
    if (!again.Ok()) {
        Finish(UnitResult::Failed, Say("station_after_upgrade", "%1 after the upgrade", {}, {again.why}),
               Unchanged());
        return false;
    }
    row_.firmwareAfter = again.version;
    outcome_.firmware = again.version;
    if (QString ignored; !Save(UnitStep::Upgrading, &ignored)) {
        Log(JournalError(ignored));  // the row holds the plan; its end follows
    }
    if (again.version.trimmed() != fw.version.trimmed()) {
        Finish(UnitResult::Failed,
               Say("station_runs_other_version", "the terminal runs %1 after the upgrade, not %2",
                   {again.version, fw.version}),
               Unchanged());
        return false;
    }
    Log(Say("station_log_upgraded", "firmware upgraded to %1", {again.version}));
    return true;
}

bool UnitProvisioning::Work::WriteAndVerify() {
    row_.verify = QStringLiteral("not run");
    // The journal keeps the set from the moment it is sent (written ahead with the step): a unit
    // that failed before holds none of it.
    row_.recordHash = Sha256(record_->ToByteArray());
    row_.recordText = QString::fromUtf8(FormatTextForm(*record_, SecretValues::Hidden));
    if (!SaveBeforeChange(UnitStep::Writing)) {
        row_.recordHash.clear();
        row_.recordText.clear();
        return false;
    }
    Step(UnitStep::Writing);
    const bool changedBefore = changing_;
    changing_ = true;
    WriteSetOptions options;
    options.verify = true;
    options.afterWrite = [this](TerminalStatus written) {
        if (written == TerminalStatus::Ok) {
            Step(UnitStep::Verifying);
        }
    };
    const WriteSetOutcome w = WriteTerminalSet(session_, *record_, options);
    switch (w.failedStep) {
        case TerminalStep::None:
            row_.verify = QStringLiteral("same");
            Log(Say("station_log_verified", "verify: the terminal holds the set written"));
            return true;
        case TerminalStep::ParameterWrite:
            if (w.status == TerminalStatus::Refused) {
                changing_ = changedBefore;  // the terminal took nothing
                row_.recordHash.clear();
                row_.recordText.clear();
                FailStep(w, Unchanged());
            } else {
                FailStep(w, Say("station_holds_either_set",
                                "the terminal may hold the new set or its earlier one"));
            }
            return false;
        case TerminalStep::VerifyRead:
            FailStep(w, Say("station_set_not_read_back",
                            "the terminal accepted the set, but it was not read back"));
            return false;
        default:
            break;
    }
    if (w.verify == VerifyVerdict::ReadBackFailed) {
        row_.verify = QStringLiteral("read-back failed: %1 bytes").arg(w.readBack.size());
        FailStep(w, Say("station_set_no_whole_read_back",
                        "the terminal accepted the set, but its read-back was no whole set"));
        return false;
    }
    for (const QString& line : w.differences) {
        Log(Say("station_log_verify_difference", "verify: %1", {line}));
    }
    row_.verify =
        SayCount("step_fields_differ", w.differences.size(), "%1 field differs", "%1 fields differ").Say();
    FailStep(w, Say("station_holds_other_set", "the terminal holds a set other than the one written"));
    return false;
}

void UnitProvisioning::Work::Journal() {
    Step(UnitStep::Journaling);
    if (row_.verify.isEmpty()) {
        row_.verify = QStringLiteral("not run");
    }
    switch (outcome_.result) {
        case UnitResult::Passed:
            row_.result = QLatin1String(kResultPassed);
            break;
        case UnitResult::Interrupted:
            row_.result = QLatin1String(kResultInterrupted);
            break;
        default:
            row_.result = QLatin1String(changing_ ? kResultFailedMayHold : kResultFailedUnchanged);
            break;
    }
    row_.reason = outcome_.reason;
    QString error;
    // The row with the unit's ID exists already; when its end cannot be written now, the journal
    // writes it once the database answers again. A unit never fails only because its row is late.
    for (int attempt = 0; attempt < kEndAttempts; ++attempt) {
        if (attempt > 0) {
            QThread::msleep(kEndRetryMs);
        }
        if (Save(UnitStep::Finished, &error)) {
            outcome_.journaled = true;
            Step(UnitStep::Finished);
            return;
        }
    }
    journal_.EndLater(row_);
    Log(Say("station_journal_ends_later", "the journal: %1; the row is ended once the database answers again",
            {error}));
}

UnitProvisioning::UnitProvisioning(const StationPlan& plan, StationJournal& journal, QString port,
                                   UnitReport report)
    : plan_(plan), journal_(journal), port_(std::move(port)), report_(std::move(report)) {}

UnitProvisioning::~UnitProvisioning() = default;

UnitOutcome UnitProvisioning::Run() {
    Work work(plan_, journal_, port_, report_);
    {
        std::lock_guard lock(mutex_);
        running_ = &work;
        if (cancelled_) {
            work.Cancel();
        }
    }
    UnitOutcome outcome = work.Run();
    std::lock_guard lock(mutex_);
    running_ = nullptr;
    return outcome;
}

void UnitProvisioning::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (running_ != nullptr) {
        running_->Cancel();
    }
}

}  // namespace dc::station
