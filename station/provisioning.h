#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "firmware/firmware_file.h"
#include "link/line_settings.h"
#include "params/parameter_record.h"
#include "params/phrase.h"
#include "station/unit_values.h"

namespace dc::station {

// Everything a station gives each terminal, checked before any port is opened.
struct StationPlan {
    QString stationName;
    LineSettings line;      // the same line for every port
    QString switchCommand;  // the same switch command for every terminal
    QString journalSpec;

    QString profileName;  // the profile file's name, as journaled
    QString profileHash;  // SHA-256 of the profile file, hex
    // A whole set, or (partialProfile) the text form applied to each terminal's own set.
    ParameterRecord profile;
    bool partialProfile = false;
    QByteArray profileText;
    // Each field whose value changes between the profile file and the terminal, said once before
    // the first unit: "sent as the window sends it: [page] field: before -> after". A partial
    // profile names those its own values decide (the GLXP rule when it names the protocol).
    QStringList changesOnTheWay;

    std::optional<FirmwareFileInfo> firmware;
    std::shared_ptr<const FirmwareImage> firmwareImage;

    // The unit's values: its row of the table, or an ID from the pattern; neither: the profile's.
    std::shared_ptr<const IdsTable> ids;
    QString idsName;  // the table's file name, for messages
    std::optional<IdPattern> idPattern;
    qint64 firstNumber = 1;
    qint64 lastNumber = IdPattern::kNoLast;  // the pattern's last ID that fits (LastPatternNumber)
    // IDs of the pattern the station reserves in advance in a shared (PostgreSQL) journal, to go
    // on with while the database cannot be reached; 0: none (units then wait for the database).
    int idBlock = 16;

    bool again = false;  // provision a unit the journal has as passed once more
};

// The steps of one terminal, in order.
enum class UnitStep { Connecting, Identifying, Upgrading, Writing, Verifying, Journaling, Finished };
// "connect", "product info", "upgrade", "write", "verify", "journal", "done".
QString UnitStepText(UnitStep step);
// Why the row of a unit left `provisioning` at the step named `stepText` (UnitStepText; empty:
// before any) by a station that stopped is ended `interrupted`, and what its terminal may hold then.
QString StoppedDuringStepReason(const QString& stepText);

enum class UnitResult { Passed, Failed, Skipped, Interrupted };
// "passed", "failed", "skipped", "interrupted".
QString UnitResultText(UnitResult result);

struct UnitOutcome {
    UnitResult result = UnitResult::Failed;
    QString serialNumber;  // empty when the terminal was not reached
    QString deviceId;
    QString firmware;  // the version the terminal runs at the end
    QString reason;    // why it failed or was skipped, and what the terminal holds then (English)
    Phrase why;        // the reason, to be said in the window's language
    bool journaled = false;

    // Sets the reason, in English and as the phrase.
    void SetReason(const Phrase& phrase) {
        why = phrase;
        reason = phrase.Say();
    }
};

// What one provisioning tells while it runs; each is called in the worker's thread.
struct UnitReport {
    std::function<void(UnitStep)> step;
    std::function<void(const Phrase&)> log;  // a progress line, said by each program in its language
    std::function<void(qint64 done, qint64 total)> progress;
    std::function<void(const QString& serialNumber)> identified;
};

// Provisions the terminal on one port, once: connect, product information (serial number), the
// unit's journal row (`provisioning`: the station's lease on the serial number; skipped when
// another station holds it, or when the unit passed before, unless again), its device ID, written
// to the row before anything reaches the terminal, the firmware upgrade when its version differs
// from the file's, the profile with its own values, verify, disconnect, the row's result. The row
// is updated before each step that changes the terminal. Runs in the calling thread, which it
// blocks; the terminal session lives in that thread, the journal's requests go to the station's
// journal thread. Cancel() may come from any thread: the running step ends, the disconnect frame
// still goes out and the journal row says what the terminal holds.
class StationJournal;

class UnitProvisioning {
  public:
    UnitProvisioning(const StationPlan& plan, StationJournal& journal, QString port, UnitReport report);
    ~UnitProvisioning();

    UnitOutcome Run();
    void Cancel();

  private:
    class Work;
    const StationPlan& plan_;
    StationJournal& journal_;
    QString port_;
    UnitReport report_;
    std::mutex mutex_;
    Work* running_ = nullptr;  // guarded by mutex_
    bool cancelled_ = false;   // guarded by mutex_
};

}  // namespace dc::station
