#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "station/unit_values.h"

class QSqlDatabase;
class QSqlQuery;

namespace dc::station {

// One provisioning of one unit, as the journal keeps it.
struct UnitRow {
    qint64 rowId = 0;  // given by the journal
    QDateTime time;    // UTC
    QString station;
    QString port;
    QString serialNumber;
    QString model;
    QString firmwareBefore;
    QString firmwareAfter;
    QString profileName;
    QString profileHash;     // SHA-256 of the profile file, hex
    QJsonObject unitValues;  // the unit's own values, secrets masked
    QString recordHash;      // SHA-256 of the 706 bytes written, hex; empty when nothing was written
    QString recordText;      // the text form of the set written, secrets masked
    QString verify;          // "same", "N fields differ", "not run"
    QString result;          // kResultPassed, kResultFailed or kResultInterrupted
    QString reason;          // why it failed, and what the terminal holds then
};

inline constexpr const char* kResultPassed = "passed";
inline constexpr const char* kResultFailed = "failed";
inline constexpr const char* kResultInterrupted = "interrupted";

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
    // Opens (and creates the tables of) the journal. Empty with *error on failure; the error
    // never shows a password of the URL.
    static std::unique_ptr<Journal> Open(const QString& spec, QString* error);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // True when spec names a PostgreSQL database.
    static bool IsPostgresSpec(const QString& spec);
    // The journal argument as it may be shown: a URL's password replaced by ***.
    static QString DisplaySpec(const QString& spec);

    bool Add(UnitRow* row, QString* error);
    // Whether a row with result "passed" exists for the serial number; nullopt with *error when
    // the journal cannot be read.
    std::optional<bool> HasPassed(const QString& serialNumber, QString* error);
    // Every row in the order written (serialNumber empty) or the rows of one unit.
    std::optional<QList<UnitRow>> Rows(const QString& serialNumber, QString* error);

    // The ID a unit gets from a table row: given to this serial number, unless another unit holds
    // it already or this unit holds another one.
    IdClaim ClaimId(const QString& deviceId, const QString& serialNumber, const QString& station);
    // The next ID of the pattern, from `first` on, skipping IDs given out already; a unit that
    // holds an ID keeps it.
    IdClaim AllocateId(const IdPattern& pattern, qint64 first, const QString& serialNumber,
                       const QString& station);

  private:
    explicit Journal(QString connectionName, bool postgres);
    bool CreateTables(QString* error);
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
};

// A row as one line of text: "time station port serial result reason".
QString RowSummary(const UnitRow& row);
// A row in full, one "key: value" per line; the record's text form follows (secrets masked).
QString RowDetails(const UnitRow& row);

}  // namespace dc::station
