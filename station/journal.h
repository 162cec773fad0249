#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "station/unit_values.h"

class QSqlDatabase;
class QSqlQuery;

namespace dc::station {

// One provisioning of one unit, as the journal keeps it.
struct UnitRow {
    qint64 rowId = 0;  // given by the journal
    // Names the row in every journal it reaches (the database, the station's spool): a row written
    // twice, as a spool's replay may, stays one row. Empty in rows of older journals.
    QString rowKey;
    QDateTime time;  // UTC
    QString station;
    QString port;
    QString serialNumber;
    QString deviceId;  // the ID the unit gets, as soon as it is reserved; empty when none
    QString model;
    QString firmwareBefore;
    QString firmwareAfter;
    QString firmwarePlan;  // the version of the firmware file the plan flashes; empty: no upgrade
    QString profileName;
    QString profileHash;     // SHA-256 of the profile file, hex
    QJsonObject unitValues;  // the unit's own values, secrets masked
    QString recordHash;      // SHA-256 of the 706 bytes written, hex; empty when nothing was written
    QString recordText;      // the text form of the set written, secrets masked
    QString verify;          // "same", "N fields differ", "not run"
    QString step;            // the step the unit is at, or ended in (UnitStepText)
    QString result;          // one of the kResult... below
    QString reason;          // why it failed, and what the terminal holds then
};

// A unit being provisioned: the row exists before the terminal is touched and holds the station's
// lease on the serial number; each step updates it.
inline constexpr const char* kResultProvisioning = "provisioning";
inline constexpr const char* kResultPassed = "passed";
// Nothing was written to the terminal.
inline constexpr const char* kResultFailedUnchanged = "failed (unchanged)";
// A download or a write began: the terminal may hold the new firmware, set and ID.
inline constexpr const char* kResultFailedMayHold = "failed (may hold the new set)";
inline constexpr const char* kResultInterrupted = "interrupted";
// A row of `dualcom journal release`: the unit's device ID, never written, was freed.
inline constexpr const char* kResultReleased = "released";
// Journals written before the write-ahead rows say only "failed".
inline constexpr const char* kResultFailed = "failed";

// The station's lease on a serial number: its provisioning row, or the station that holds it.
struct Lease {
    bool taken = false;  // the row was added
    QString heldBy;      // when not taken and no error: the station provisioning the unit now
    QString error;       // the journal could not be reached or written
};

// A device ID handed to a unit, or why none could be.
struct IdClaim {
    QString deviceId;  // empty on failure
    QString error;
    bool Ok() const { return !deviceId.isEmpty(); }
};

// The journal of a station: every unit provisioned, and the device IDs given out. An SQLite file
// by default; a postgresql://[user[:password]@]host[:port]/database URL (host may be a socket
// folder, percent-encoded, or given as ?host=/folder) opens a PostgreSQL database that several
// stations share. Writes run in transactions: a device ID is given to one serial number only,
// whichever station asks, and a unit keeps the ID it was given first.
//
// A Journal is one database connection; use it in the thread that opened it (each worker opens
// its own).
class Journal {
  public:
    // Spool: a station's local spool (an SQLite file), which keeps besides the rows a copy of the
    // station's ID block.
    enum class Access { ReadWrite, ReadOnly, Spool };
    // Opens (and creates or brings up to date the tables of) the journal. ReadOnly changes
    // nothing: a journal copied off the line (a read-only file or mount) is read as it is. Empty
    // with *error on failure; the error never shows a password of the URL.
    static std::unique_ptr<Journal> Open(const QString& spec, QString* error,
                                         Access access = Access::ReadWrite);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // True when spec names a PostgreSQL database: anything that starts with "postgres" in any
    // case. Open refuses one that is not a postgresql:// or postgres:// URL.
    static bool IsPostgresSpec(const QString& spec);
    // The journal argument as it may be shown: a password (of a URL, or of what looks like one)
    // replaced by ***.
    static QString DisplaySpec(const QString& spec);

    bool Add(UnitRow* row, QString* error);
    // Adds the row as `provisioning`, unless another row of the serial number is: then heldBy
    // names its station.
    Lease Take(UnitRow* row);
    // Writes every column of a row added before.
    bool Update(const UnitRow& row, QString* error);
    // Removes a row added by Take that turned out not to be needed (the unit is skipped).
    bool Remove(qint64 rowId, QString* error);
    // Writes the row as it stands, named by its key: added when no row has the key, updated when
    // one has. Writing the same row twice leaves one row.
    bool Put(UnitRow* row, QString* error);
    // The row with this key, if any; nullopt with *error when the journal cannot be read.
    std::optional<std::optional<UnitRow>> RowByKey(const QString& rowKey, QString* error);
    bool RemoveByKey(const QString& rowKey, QString* error);
    // Ends the `provisioning` rows a station left behind (it was killed or lost power): each
    // becomes `interrupted`, its reason says what the terminal may hold. The number of rows,
    // nullopt with *error.
    std::optional<int> EndLeftRows(const QString& station, QString* error);
    // Frees the device ID of a unit whose ID was never written (every row of it failed with the
    // terminal unchanged, or none exists) and journals that with a `released` row. The ID freed,
    // or nullopt with *error.
    std::optional<QString> Release(const QString& serialNumber, const QString& station, QString* error);
    // Whether a row with result "passed" exists for the serial number; nullopt with *error when
    // the journal cannot be read.
    std::optional<bool> HasPassed(const QString& serialNumber, QString* error);
    // Every row in the order written (serialNumber empty) or the rows of one unit.
    std::optional<QList<UnitRow>> Rows(const QString& serialNumber, QString* error);

    // The ID a unit gets from a table row: given to this serial number, unless another unit holds
    // it already or this unit holds another one.
    IdClaim ClaimId(const QString& deviceId, const QString& serialNumber, const QString& station);
    // The next ID of the pattern, from `first` on, skipping IDs given out already; a unit that
    // holds an ID keeps it. Never past `last`; the ID is checked by `fits` (the device ID field's
    // check) before it is reserved.
    using IdCheck = std::function<bool(const QString& id, QString* error)>;
    IdClaim AllocateId(const IdPattern& pattern, qint64 first, const QString& serialNumber,
                       const QString& station, qint64 last = IdPattern::kNoLast, const IdCheck& fits = {});

    // The station's block of IDs reserved in advance, so that it can go on while the database
    // cannot be reached: tops up the unused IDs the station holds of the pattern to `size`, taken
    // from the pattern's counter as AllocateId takes them (never past `last`, each checked by
    // `fits`). The unused IDs afterwards, lowest first; nullopt with *error.
    std::optional<QStringList> ReserveBlock(const IdPattern& pattern, qint64 first, const QString& station,
                                            int size, qint64 last, const IdCheck& fits, QString* error);
    // Gives `deviceId`, reserved by the station's block, to the unit: the reservation ends. A unit
    // that holds an ID keeps it (deviceId then stays reserved); one that got deviceId already gets it
    // again (so a replay changes nothing).
    IdClaim GiveReserved(const QString& deviceId, const QString& serialNumber, const QString& station);
    // An ID the station used while the database was away: given to the unit as GiveReserved does;
    // when the unit holds another ID already, the reservation stays, marked as used by the unit, so
    // the ID is never handed out again. True when written (and on a second write).
    bool GiveUsedReserved(const QString& deviceId, const QString& serialNumber, const QString& station,
                          QString* error);

    // The spool's own copy of the station's block (in a spool journal only): the unused IDs
    // replaced by `unused`, those used while the database was away kept.
    bool KeepBlockCopy(const QString& pattern, const QStringList& unused, QString* error);
    // Takes the lowest unused ID of the copy for the unit (or the one it took before), marking it
    // used: empty when none is left; nullopt with *error.
    std::optional<QString> TakeFromBlockCopy(const QString& pattern, const QString& serialNumber,
                                             QString* error);
    // Removes an unused ID from the copy before the database gives it, so that the copy never holds
    // an ID given meanwhile.
    bool DropFromBlockCopy(const QString& deviceId, QString* error);
    // The IDs of the copy used while the database was away: (ID, serial number), in the order taken.
    std::optional<QList<QPair<QString, QString>>> UsedFromBlockCopy(QString* error);
    // Forgets a used ID of the copy once the database has it.
    bool ForgetUsed(const QString& deviceId, QString* error);
    // How many unused IDs the copy holds of the pattern.
    std::optional<int> UnusedInBlockCopy(const QString& pattern, QString* error);

    // True after a statement failed because the connection to the server is gone; the connection
    // is then of no further use.
    bool ConnectionLost() const;

  private:
    explicit Journal(QString connectionName, bool postgres);
    bool CreateTables(QString* error);
    bool ReadColumns(QString* error);
    bool Failed(const QSqlQuery& q, QString* error);
    // Prepares sql, binds the values in order and runs it: the query, or nullopt with *error.
    std::optional<QSqlQuery> Exec(const QString& sql, const QVariantList& values, QString* error);
    std::optional<QList<UnitRow>> Select(const QString& where, const QVariantList& values, QString* error);
    // The next free number of the pattern's counter, from `first` on, and moves the counter past it
    // (inside a transaction). A refusal (run out, does not fit) as an IdClaim without an ID.
    std::optional<std::pair<qint64, IdClaim>> NextNumber(const IdPattern& pattern, qint64 first, qint64 last,
                                                         const IdCheck& fits, QString* error);
    bool Begin(QString* error);
    bool Commit(QString* error);
    void Rollback();
    QSqlDatabase Database() const;
    // The ID this unit holds, "" when none; nullopt on a database error.
    std::optional<QString> IdOf(const QString& serialNumber, QString* error);
    std::optional<QString> HolderOf(const QString& deviceId, QString* error);
    bool Give(const QString& deviceId, const QString& serialNumber, const QString& station, QString* error);
    template <typename Attempt>
    IdClaim InTransaction(Attempt attempt);

    QString connectionName_;
    bool postgres_ = false;
    QStringList columns_;  // of the units table as found (an old journal read as it is lacks some)
    bool lost_ = false;
    bool spool_ = false;
    int updated_ = 0;  // rows the last Update changed
};

// A row as one line of text: "time station port serial result reason".
QString RowSummary(const UnitRow& row);
// A row in full, one "key: value" per line; the record's text form follows (secrets masked).
QString RowDetails(const UnitRow& row);

}  // namespace dc::station
