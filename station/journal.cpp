/*
 * Keeps a journal of provisioning runs in a units table, on an SQLite file or a PostgreSQL server,
 * and hands out device IDs through the device_ids, id_counters and id_reserved tables. Open gives
 * each Journal its own named Qt SQL connection, creates or upgrades the tables unless read-only,
 * and learns the columns the units table has. Add, Update and Put bind a row's fields in
 * kRowColumns order through RowValues, and Select reads them back by column name. The ID
 * operations run their steps through InTransaction, which retries a failed attempt up to
 * kIdAttempts times. Failed records a lost PostgreSQL connection in lost_, which ends those
 * retries. A spool is an SQLite journal that also holds block_copy, a copy of its station's ID
 * block for use while the database is away.
 */
#include "station/journal.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>

#include "station/provisioning.h"

namespace dc::station {

namespace {

// How long a connection waits for another one's write to end before it gives up.
constexpr int kBusyTimeoutMs = 30000;
// An ID transaction that meets another station's at the same moment is tried again this often.
constexpr int kIdAttempts = 8;
// Serialises the creation of the tables when several stations start at once on PostgreSQL.
constexpr int kSchemaLockKey = 0x6463;

// Each Open takes the next number, so connection names such as dc_journal_0 and dc_journal_1 never
// repeat; the counter is atomic so journals opened on several threads still get distinct names.
std::atomic<int> gConnections{0};

// Prefers the server's own message, falls back to the driver's, and then to a fixed phrase;
// simplified folds a multi-line server message into one line for logs and error text.
QString SqlError(const QSqlError& e) {
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) {
        text = e.driverText().trimmed();
    }
    return text.isEmpty() ? QStringLiteral("database error") : text.simplified();
}

// One schema statement, in the SQLite dialect and, where PostgreSQL needs other text, in that
// dialect too.
struct Statement {
    const char* sqlite;
    const char* postgres;  // nullptr: the same as for SQLite
};

// Run in this order inside CreateTables' transaction, so the serial-number index follows its
// table; IF NOT EXISTS makes running them against an existing journal harmless.
const Statement kSchema[] = {
    {"CREATE TABLE IF NOT EXISTS units ("
     " row_id INTEGER PRIMARY KEY AUTOINCREMENT,"
     " time TEXT NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL, serial_number TEXT NOT NULL,"
     " model TEXT NOT NULL, firmware_before TEXT NOT NULL, firmware_after TEXT NOT NULL,"
     " profile_name TEXT NOT NULL, profile_hash TEXT NOT NULL, unit_values TEXT NOT NULL,"
     " record_hash TEXT NOT NULL, record_text TEXT NOT NULL, verify TEXT NOT NULL,"
     " result TEXT NOT NULL, reason TEXT NOT NULL)",
     "CREATE TABLE IF NOT EXISTS units ("
     " row_id BIGSERIAL PRIMARY KEY,"
     " time TEXT NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL, serial_number TEXT NOT NULL,"
     " model TEXT NOT NULL, firmware_before TEXT NOT NULL, firmware_after TEXT NOT NULL,"
     " profile_name TEXT NOT NULL, profile_hash TEXT NOT NULL, unit_values TEXT NOT NULL,"
     " record_hash TEXT NOT NULL, record_text TEXT NOT NULL, verify TEXT NOT NULL,"
     " result TEXT NOT NULL, reason TEXT NOT NULL)"},
    {"CREATE INDEX IF NOT EXISTS units_serial_number ON units (serial_number)", nullptr},
    {"CREATE TABLE IF NOT EXISTS device_ids ("
     " device_id TEXT PRIMARY KEY, serial_number TEXT NOT NULL UNIQUE,"
     " station TEXT NOT NULL, given_at TEXT NOT NULL)",
     nullptr},
    {"CREATE TABLE IF NOT EXISTS id_counters (pattern TEXT PRIMARY KEY, next_number BIGINT NOT NULL)",
     nullptr},
    // IDs a station reserved in advance (its block); serial_number is empty while unused.
    {"CREATE TABLE IF NOT EXISTS id_reserved ("
     " device_id TEXT PRIMARY KEY, pattern TEXT NOT NULL, number BIGINT NOT NULL,"
     " station TEXT NOT NULL, serial_number TEXT NOT NULL, reserved_at TEXT NOT NULL)",
     nullptr},
};

// A spool's copy of its station's block; serial_number is set when an ID was used while the
// database was away.
const char* const kBlockCopy =
    "CREATE TABLE IF NOT EXISTS block_copy ("
    " device_id TEXT PRIMARY KEY, pattern TEXT NOT NULL, number BIGINT NOT NULL,"
    " serial_number TEXT NOT NULL, taken INTEGER NOT NULL DEFAULT 0)";

// Columns added since the first journals; an older journal gets them when a station opens it.
const char* const kAddedColumns[] = {"device_id", "firmware_plan", "step", "row_key"};

// The lease: one `provisioning` row per serial number, whichever station adds it.
const Statement kLeaseIndex = {
    "CREATE UNIQUE INDEX IF NOT EXISTS units_lease ON units (serial_number) WHERE result = 'provisioning'",
    nullptr};
// A row's key names it once, wherever it was written first.
const char* const kRowKeyIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS units_row_key ON units (row_key) WHERE row_key <> ''";

// Every column of a row, in the order Add and Update bind them.
const char* const kRowColumns[] = {
    "time",         "station",         "port",           "serial_number", "device_id",
    "model",        "firmware_before", "firmware_after", "firmware_plan", "profile_name",
    "profile_hash", "unit_values",     "record_hash",    "record_text",   "verify",
    "step",         "result",          "reason",         "row_key"};

// Converts to UTC first, so every stored time has the same offset and Select can parse it back
// with the same format.
QString IsoTime(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QString NowText() {
    return IsoTime(QDateTime::currentDateTimeUtc());
}

}  // namespace

// Any spec that starts with "postgres" after trimming, in any case, counts as PostgreSQL even if
// malformed; Open then reports it as a bad database URL instead of opening an SQLite file of that
// name.
bool Journal::IsPostgresSpec(const QString& spec) {
    return spec.trimmed().startsWith(QStringLiteral("postgres"), Qt::CaseInsensitive);
}

namespace {

// The URL forms Open takes: postgresql:// or postgres://, the scheme in any case.
bool IsPostgresUrl(const QString& spec) {
    // Stricter than IsPostgresSpec: it needs the "://" after the scheme, which is what QUrl needs
    // to find user, host and path.
    static const QRegularExpression scheme(QStringLiteral("^postgres(ql)?://"),
                                           QRegularExpression::CaseInsensitiveOption);
    return scheme.match(spec).hasMatch();
}

}  // namespace

QString Journal::DisplaySpec(const QString& spec) {
    if (!IsPostgresSpec(spec)) {
        return spec;
    }
    // Read as text, not as a URL, so that a mistyped one ("postgresql:op:pw@host") hides its
    // password too: whatever stands between the user's colon and the last @ before the path.
    static const QRegularExpression scheme(QStringLiteral("^\\s*postgres[a-z]*:(//)?"),
                                           QRegularExpression::CaseInsensitiveOption);
    // capturedEnd is -1 when the prefix has no colon; the std::max below keeps the slash search
    // from starting at a negative position.
    const qsizetype start = scheme.match(spec).capturedEnd();
    QString shown = spec;
    qsizetype pathStart = shown.indexOf(u'/', std::max<qsizetype>(start, 0));
    // Searches backwards from the first slash after the scheme, i.e. the @ that ends the user
    // part; with no slash at all, -1 makes it search from the end.
    qsizetype at = shown.lastIndexOf(u'@', pathStart < 0 ? -1 : pathStart);
    if (at < start) {
        at = shown.lastIndexOf(u'@');  // a password holding a slash
    }
    if (at > start) {
        const qsizetype colon = shown.indexOf(u':', start);
        if (colon >= 0 && colon < at) {
            shown.replace(colon + 1, at - colon - 1, QStringLiteral("***"));
        }
    }
    // A password given as a query parameter is masked as well: "?password=pw&sslmode=require"
    // shows as "?password=***&sslmode=require".
    static const QRegularExpression password(QStringLiteral("([?&;]password=)[^&]*"),
                                             QRegularExpression::CaseInsensitiveOption);
    shown.replace(password, QStringLiteral("\\1***"));
    return shown;
}

// Only stores the connection name; the connection itself is added and opened by Open.
Journal::Journal(QString connectionName, bool postgres)
    : connectionName_(std::move(connectionName)), postgres_(postgres) {}

// The inner scope destroys the QSqlDatabase handle before removeDatabase; Qt keeps a connection
// that still has live handles and warns that it is in use.
Journal::~Journal() {
    {
        QSqlDatabase db = Database();
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

// open=false: fetching the handle never reopens a connection that was closed.
QSqlDatabase Journal::Database() const {
    return QSqlDatabase::database(connectionName_, false);
}

// Three modes: ReadOnly opens without creating tables, Spool is a writable SQLite file that also
// gets block_copy, and any other access is a normal writable journal. Every failure fills *error,
// prefixed with the masked spec, and returns nullptr. The unique_ptr then destroys the Journal,
// whose destructor removes the connection it added.
std::unique_ptr<Journal> Journal::Open(const QString& spec, QString* error, Access access) {
    const bool postgres = IsPostgresSpec(spec);
    const bool readOnly = access == Access::ReadOnly;
    if (postgres && access == Access::Spool) {
        *error = QStringLiteral("%1: a spool is an SQLite file").arg(DisplaySpec(spec));
        return nullptr;
    }
    const QString driver = postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    const QString shown = DisplaySpec(spec);
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = QStringLiteral("%1: the Qt SQL driver %2 is not installed (Debian: %3)")
                     .arg(shown, driver,
                          postgres ? QStringLiteral("libqt6sql6-psql") : QStringLiteral("libqt6sql6-sqlite"));
        return nullptr;
    }
    // The name is taken before any check can fail, so a failed Open still uses up a number; names
    // stay unique either way.
    const QString name = QStringLiteral("dc_journal_%1").arg(gConnections.fetch_add(1));
    std::unique_ptr<Journal> journal(new Journal(name, postgres));
    journal->spool_ = access == Access::Spool;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        if (postgres) {
            const QUrl url(spec.trimmed(), QUrl::StrictMode);
            // StrictMode makes QUrl refuse malformed text. A path of at least two characters
            // ("/x") is needed because the database name is the path without its slash.
            if (!IsPostgresUrl(spec.trimmed()) || !url.isValid() || url.path().size() < 2) {
                *error = QStringLiteral("%1: not a database URL (postgresql://user@host:port/database)")
                             .arg(shown);
                return nullptr;
            }
            QUrlQuery query(url);
            db.setDatabaseName(url.path().mid(1));
            db.setHostName(url.host());
            db.setUserName(url.userName());
            db.setPassword(url.password());
            // QUrl::port() is -1 when the URL names no port; the driver's default port is kept
            // then.
            if (url.port() > 0) {
                db.setPort(url.port());
            }
            // Query items host, user, password and port override the URL's parts. Any other item
            // goes to the driver as a connect option, e.g. "?sslmode=require&connect_timeout=5"
            // becomes "sslmode=require;connect_timeout=5".
            QStringList options;
            for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
                if (key == QStringLiteral("host")) {
                    db.setHostName(value);
                } else if (key == QStringLiteral("user")) {
                    db.setUserName(value);
                } else if (key == QStringLiteral("password")) {
                    db.setPassword(value);
                } else if (key == QStringLiteral("port")) {
                    // A port text that is not a number gives 0 here.
                    db.setPort(value.toInt());
                } else {
                    options.append(key + u'=' + value);
                }
            }
            db.setConnectOptions(options.join(u';'));
        } else if (readOnly) {
            // Opened as an immutable file: nothing is written, not even the write-ahead log's index,
            // so a journal on a read-only mount opens as well.
            QUrl file = QUrl::fromLocalFile(QFileInfo(spec).absoluteFilePath());
            // immutable=1 is an SQLite URI parameter; it takes effect only because
            // QSQLITE_OPEN_URI below tells the driver to read the database name as a file: URI.
            file.setQuery(QStringLiteral("immutable=1"));
            db.setDatabaseName(file.toString(QUrl::FullyEncoded));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        } else {
            db.setDatabaseName(spec);
            // A writer that finds the file locked waits up to kBusyTimeoutMs (30 s) before its
            // statement fails.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        }
        if (!db.open()) {
            *error = QStringLiteral("%1: %2").arg(shown, SqlError(db.lastError()));
            return nullptr;
        }
        if (postgres) {
            // "relation already exists" notices of the table creation are no news.
            QSqlQuery(db).exec(QStringLiteral("SET client_min_messages = warning"));
            if (readOnly) {
                // Every transaction of a read-only PostgreSQL journal is refused writes by the
                // server itself.
                QSqlQuery(db).exec(QStringLiteral("SET default_transaction_read_only = on"));
            }
        } else if (!readOnly) {
            QSqlQuery pragma(db);
            // Several connections of this program write at once; the write-ahead log lets readers
            // go on meanwhile, and every commit reaches the disk.
            pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        }
    }
    // ReadColumns runs again after CreateTables because CreateTables read the columns before
    // adding kAddedColumns. A read-only journal whose file has no units table fails here.
    if ((!readOnly && !journal->CreateTables(error)) || !journal->ReadColumns(error)) {
        *error = QStringLiteral("%1: %2").arg(shown, *error);
        return nullptr;
    }
    return journal;
}

// Failures go through Failed, so a dropped PostgreSQL connection at BEGIN also sets lost_.
bool Journal::Begin(QString* error) {
    QSqlQuery q(Database());
    // SQLite: take the write lock at once, so two connections never both read the counter and
    // then both write it.
    return q.exec(postgres_ ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")) ||
           Failed(q, error);
}

// A failed COMMIT is rolled back, so the connection never stays inside a failed transaction and
// the next Begin can start; the error text is taken first.
bool Journal::Commit(QString* error) {
    QSqlQuery q(Database());
    if (!q.exec(QStringLiteral("COMMIT"))) {
        *error = SqlError(q.lastError());
        Rollback();
        return false;
    }
    return true;
}

// The result is ignored: with no open transaction the ROLLBACK merely fails.
void Journal::Rollback() {
    QSqlQuery q(Database());
    q.exec(QStringLiteral("ROLLBACK"));
}

// All schema work is one transaction: either the whole schema and upgrade is in place afterwards
// or none of it is.
bool Journal::CreateTables(QString* error) {
    if (!Begin(error)) {
        return false;
    }
    QSqlQuery q(Database());
    // The advisory lock is released at COMMIT or ROLLBACK, so stations that start together create
    // the tables one after another instead of racing on CREATE TABLE IF NOT EXISTS.
    if (postgres_ && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLockKey))) {
        *error = SqlError(q.lastError());
        Rollback();
        return false;
    }
    for (const Statement& s : kSchema) {
        if (!q.exec(QLatin1String(postgres_ && s.postgres ? s.postgres : s.sqlite))) {
            *error = SqlError(q.lastError());
            Rollback();
            return false;
        }
    }
    // A journal of an earlier version: its rows stay as they are, the new columns start empty.
    if (!ReadColumns(error)) {
        Rollback();
        return false;
    }
    // ADD COLUMN ... NOT NULL DEFAULT '' gives existing rows an empty value, so the NOT NULL rule
    // holds for them at once.
    for (const char* column : kAddedColumns) {
        if (!columns_.contains(QLatin1String(column)) &&
            !q.exec(QStringLiteral("ALTER TABLE units ADD COLUMN %1 TEXT NOT NULL DEFAULT ''").arg(column))) {
            *error = SqlError(q.lastError());
            Rollback();
            return false;
        }
    }
    // The lease index filters on result, so it can only exist once every column it names is in
    // place; kLeaseIndex has no PostgreSQL text, and both databases take its partial-index form.
    if (!q.exec(QLatin1String(kLeaseIndex.sqlite)) || !q.exec(QLatin1String(kRowKeyIndex)) ||
        (spool_ && !q.exec(QLatin1String(kBlockCopy)))) {
        *error = SqlError(q.lastError());
        Rollback();
        return false;
    }
    return Commit(error);
}

// WHERE 1 = 0 returns no rows, but the result still carries the column names; the query fails if
// the units table does not exist.
bool Journal::ReadColumns(QString* error) {
    QSqlQuery q(Database());
    if (!q.exec(QStringLiteral("SELECT * FROM units WHERE 1 = 0"))) {
        *error = SqlError(q.lastError());
        return false;
    }
    columns_.clear();
    const QSqlRecord record = q.record();
    for (int i = 0; i < record.count(); ++i) {
        columns_.append(record.fieldName(i));
    }
    return true;
}

// Always returns false, so callers can write "return q.exec() || Failed(q, error)". A dropped
// server connection shows up as a ConnectionError, a closed database, or the word "connection" in
// the message.
bool Journal::Failed(const QSqlQuery& q, QString* error) {
    *error = SqlError(q.lastError());
    // A file never goes away as a server does (SQLite calls a failed step a connection error).
    // The PostgreSQL driver reports a dropped connection as a statement's error.
    if (postgres_ && (q.lastError().type() == QSqlError::ConnectionError || !Database().isOpen() ||
                      error->contains(QStringLiteral("connection")))) {
        // Once set, lost_ ends InTransaction's retries and makes Take return without asking who
        // holds a lease.
        lost_ = true;
    }
    return false;
}

bool Journal::ConnectionLost() const {
    return lost_;
}

namespace {

// The 19 values follow kRowColumns exactly; Add and Update bind them by position, so a column
// added to one list needs its value at the same place here.
QStringList RowValues(const UnitRow& row) {
    const QString values = QString::fromUtf8(QJsonDocument(row.unitValues).toJson(QJsonDocument::Compact));
    QStringList list{IsoTime(row.time), row.station,     row.port,           row.serialNumber,
                     row.deviceId,      row.model,       row.firmwareBefore, row.firmwareAfter,
                     row.firmwarePlan,  row.profileName, row.profileHash,    values,
                     row.recordHash,    row.recordText,  row.verify,         row.step,
                     row.result,        row.reason,      row.rowKey};
    for (QString& v : list) {
        // A null QString binds as SQL NULL, which the NOT NULL columns refuse; an empty string
        // binds ''.
        if (v.isNull()) {
            v = QStringLiteral("");
        }
    }
    return list;
}

}  // namespace

// The row is changed in place: it gets the current UTC time when it has none and, on success, the
// rowId the database assigned, since row_id is not among the bound columns.
bool Journal::Add(UnitRow* row, QString* error) {
    if (!row->time.isValid()) {
        row->time = QDateTime::currentDateTimeUtc();
    }
    QStringList names;
    QStringList marks;
    for (const char* c : kRowColumns) {
        names.append(QLatin1String(c));
        marks.append(QStringLiteral("?"));
    }
    QSqlQuery q(Database());
    q.prepare(QStringLiteral("INSERT INTO units (%1) VALUES (%2)%3")
                  .arg(names.join(u','), marks.join(u','),
                       postgres_ ? QStringLiteral(" RETURNING row_id") : QString()));
    for (const QString& v : RowValues(*row)) {
        q.addBindValue(v);
    }
    if (!q.exec()) {
        return Failed(q, error);
    }
    // PostgreSQL returns the new id through RETURNING; SQLite reports it as the last insert id.
    row->rowId = postgres_ && q.next() ? q.value(0).toLongLong() : q.lastInsertId().toLongLong();
    return true;
}

// A row with a key is matched by row_key, which the units_row_key index keeps unique among
// non-empty keys; one without a key is matched by row_id.
bool Journal::Update(const UnitRow& row, QString* error) {
    QStringList sets;
    for (const char* c : kRowColumns) {
        sets.append(QLatin1String(c) + QStringLiteral(" = ?"));
    }
    QSqlQuery q(Database());
    const bool byKey = !row.rowKey.isEmpty();
    q.prepare(QStringLiteral("UPDATE units SET %1 WHERE %2 = ?")
                  .arg(sets.join(u','), byKey ? QStringLiteral("row_key") : QStringLiteral("row_id")));
    for (const QString& v : RowValues(row)) {
        q.addBindValue(v);
    }
    if (byKey) {
        q.addBindValue(row.rowKey);
    } else {
        q.addBindValue(row.rowId);
    }
    if (!q.exec()) {
        return Failed(q, error);
    }
    // Put reads this count to tell whether any row matched.
    updated_ = q.numRowsAffected();
    return true;
}

// Update first, then insert only when nothing matched, so putting the same keyed row twice leaves
// one row holding the second version.
bool Journal::Put(UnitRow* row, QString* error) {
    if (!Update(*row, error)) {
        return false;
    }
    return updated_ > 0 || Add(row, error);
}

bool Journal::RemoveByKey(const QString& rowKey, QString* error) {
    return Exec(QStringLiteral("DELETE FROM units WHERE row_key = ?"), {rowKey}, error).has_value();
}

// The outer optional is empty on a database error, the inner one when no row has the key; Select
// orders by row_id, so front is the earliest match.
std::optional<std::optional<UnitRow>> Journal::RowByKey(const QString& rowKey, QString* error) {
    const std::optional<QList<UnitRow>> rows = Select(QStringLiteral("row_key = ?"), {rowKey}, error);
    if (!rows) {
        return std::nullopt;
    }
    return rows->isEmpty() ? std::optional<UnitRow>() : std::optional<UnitRow>(rows->front());
}

// The lease is the provisioning row itself: the partial unique index units_lease refuses a second
// row with result 'provisioning' for the same serial number, whichever station adds it.
Lease Journal::Take(UnitRow* row) {
    Lease lease;
    row->result = QLatin1String(kResultProvisioning);
    if (Add(row, &lease.error)) {
        lease.taken = true;
        return lease;
    }
    if (lost_) {
        return lease;
    }
    // Refused by the lease's index, or another error: the row of the station holding it tells.
    QString ignored;
    std::optional<QSqlQuery> q =
        Exec(QStringLiteral("SELECT station FROM units WHERE serial_number = ? AND result = ? LIMIT 1"),
             {row->serialNumber, QLatin1String(kResultProvisioning)}, &ignored);
    // When a holder is found, the insert's error is dropped and heldBy names that station; when
    // none is found, lease.error keeps the insert's own message.
    if (q && q->next()) {
        lease.heldBy = q->value(0).toString();
        lease.error.clear();
    }
    return lease;
}

bool Journal::Remove(qint64 rowId, QString* error) {
    return Exec(QStringLiteral("DELETE FROM units WHERE row_id = ?"), {rowId}, error).has_value();
}

// Ends this station's leases left from an earlier run, marking each row interrupted with a reason
// built from the step it had reached.
std::optional<int> Journal::EndLeftRows(const QString& station, QString* error) {
    std::optional<QSqlQuery> q =
        Exec(QStringLiteral("SELECT row_id, step FROM units WHERE station = ? AND result = ?"),
             {station, QLatin1String(kResultProvisioning)}, error);
    if (!q) {
        return std::nullopt;
    }
    QList<QPair<qint64, QString>> left;
    while (q->next()) {
        left.append({q->value(0).toLongLong(), q->value(1).toString()});
    }
    // All ids are read and the result set closed before the updates, so no read is still open on
    // the connection while it writes.
    q->finish();
    for (const auto& [rowId, step] : left) {
        // The extra result condition leaves alone a row another connection ended in the meantime;
        // such a row is still counted in the number returned.
        if (!Exec(QStringLiteral("UPDATE units SET result = ?, reason = ? WHERE row_id = ? AND result = ?"),
                  {QLatin1String(kResultInterrupted), StoppedDuringStepReason(step), rowId,
                   QLatin1String(kResultProvisioning)},
                  error)) {
            return std::nullopt;
        }
    }
    return int(left.size());
}

std::optional<bool> Journal::HasPassed(const QString& serialNumber, QString* error) {
    std::optional<QSqlQuery> q =
        Exec(QStringLiteral("SELECT 1 FROM units WHERE serial_number = ? AND result = ? LIMIT 1"),
             {serialNumber, QLatin1String(kResultPassed)}, error);
    if (!q) {
        return std::nullopt;
    }
    // True when at least one passed row exists for the serial number.
    return q->next();
}

std::optional<QList<UnitRow>> Journal::Rows(const QString& serialNumber, QString* error) {
    // An empty serial number means every row of the journal.
    return serialNumber.isEmpty() ? Select(QString(), {}, error)
                                  : Select(QStringLiteral("serial_number = ?"), {serialNumber}, error);
}

// Binds values by position. Forward-only: callers read each row once, and the driver need not keep
// earlier rows. A failure goes through Failed and returns nullopt with *error set.
std::optional<QSqlQuery> Journal::Exec(const QString& sql, const QVariantList& values, QString* error) {
    QSqlQuery q(Database());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : values) {
        q.addBindValue(v);
    }
    if (!q.exec()) {
        Failed(q, error);
        return std::nullopt;
    }
    return q;
}

// The where text is inserted into the SQL as it stands; callers pass fixed text with ? marks and
// bind the values.
std::optional<QList<UnitRow>> Journal::Select(const QString& where, const QVariantList& values,
                                              QString* error) {
    std::optional<QSqlQuery> found =
        Exec(QStringLiteral("SELECT * FROM units%1 ORDER BY row_id")
                 .arg(where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
             values, error);
    if (!found) {
        return std::nullopt;
    }
    QSqlQuery& q = *found;
    const QSqlRecord record = q.record();
    // Columns are found by name, because the ALTER TABLE upgrade puts added columns at the end of
    // older journals; a column missing from the table gets index -1 and reads as empty text.
    const auto index = [&](const char* name) { return record.indexOf(QLatin1String(name)); };
    const int rowId = index("row_id");
    // The positions in this array are the numbers text() takes below.
    const int columns[] = {index("time"),
                           index("station"),
                           index("port"),
                           index("serial_number"),
                           index("device_id"),
                           index("model"),
                           index("firmware_before"),
                           index("firmware_after"),
                           index("firmware_plan"),
                           index("profile_name"),
                           index("profile_hash"),
                           index("unit_values"),
                           index("record_hash"),
                           index("record_text"),
                           index("verify"),
                           index("step"),
                           index("result"),
                           index("reason"),
                           index("row_key")};
    QList<UnitRow> rows;
    while (q.next()) {
        const auto text = [&](int column) {
            return columns[column] < 0 ? QString() : q.value(columns[column]).toString();
        };
        UnitRow r;
        r.rowId = q.value(rowId).toLongLong();
        // Reads back the text IsoTime wrote.
        r.time = QDateTime::fromString(text(0), Qt::ISODateWithMs);
        r.station = text(1);
        r.port = text(2);
        r.serialNumber = text(3);
        r.deviceId = text(4);
        r.model = text(5);
        r.firmwareBefore = text(6);
        r.firmwareAfter = text(7);
        r.firmwarePlan = text(8);
        r.profileName = text(9);
        r.profileHash = text(10);
        r.unitValues = QJsonDocument::fromJson(text(11).toUtf8()).object();
        r.recordHash = text(12);
        r.recordText = text(13);
        r.verify = text(14);
        r.step = text(15);
        r.result = text(16);
        r.reason = text(17);
        r.rowKey = text(18);
        // Rows written before the device_id column existed carry the ID only inside their unit
        // values.
        if (r.deviceId.isEmpty()) {
            r.deviceId = r.unitValues.value(QStringLiteral("device_id")).toString();
        }
        rows.append(r);
    }
    return rows;
}

std::optional<QString> Journal::IdOf(const QString& serialNumber, QString* error) {
    std::optional<QSqlQuery> q = Exec(
        QStringLiteral("SELECT device_id FROM device_ids WHERE serial_number = ?"), {serialNumber}, error);
    if (!q) {
        return std::nullopt;
    }
    // Empty text means the serial number holds no ID; nullopt is kept for a database error.
    return q->next() ? q->value(0).toString() : QStringLiteral("");
}

// Returns the serial number that holds the ID, or a description of the station block that reserves
// it, or empty text when the ID is free.
std::optional<QString> Journal::HolderOf(const QString& deviceId, QString* error) {
    // An ID in a station's block is held by the block until it is given.
    std::optional<QSqlQuery> q = Exec(
        QStringLiteral("SELECT serial_number FROM device_ids WHERE device_id = ? UNION ALL "
                       "SELECT 'the ID block of station ' || station FROM id_reserved WHERE device_id = ?"),
        {deviceId, deviceId}, error);
    if (!q) {
        return std::nullopt;
    }
    return q->next() ? q->value(0).toString() : QStringLiteral("");
}

// device_id is the primary key and serial_number is unique, so a second gift of either fails;
// inside InTransaction that failure is retried, and the retry finds the holder and refuses.
bool Journal::Give(const QString& deviceId, const QString& serialNumber, const QString& station,
                   QString* error) {
    return Exec(QStringLiteral("INSERT INTO device_ids (device_id, serial_number, station, given_at) VALUES "
                               "(?, ?, ?, ?)"),
                {deviceId, serialNumber, station, NowText()}, error)
        .has_value();
}

// Runs attempt(&error) -> optional<IdClaim> inside a transaction: a claim (success or a refusal)
// is committed; nullopt (a database error, such as another station giving the same ID at the
// same moment) rolls back and tries again.
template <typename Attempt>
IdClaim Journal::InTransaction(Attempt attempt) {
    QString error;
    // At most kIdAttempts (8) tries; a failed BEGIN also uses up one.
    for (int i = 0; i < kIdAttempts && !lost_; ++i) {
        if (!Begin(&error)) {
            continue;
        }
        std::optional<IdClaim> claim = attempt(&error);
        if (!claim) {
            Rollback();
            continue;
        }
        // A refusal is rolled back too, so nothing the attempt wrote, such as a new id_counters
        // row, stays behind.
        if (!claim->Ok()) {
            Rollback();
            return *claim;
        }
        // A failed Commit has already rolled back, so the loop simply tries again.
        if (Commit(&error)) {
            return *claim;
        }
    }
    // Reached only when every try failed or the connection was lost; the claim carries no ID and
    // the last database error.
    return {QString(), QStringLiteral("the journal: ") + error};
}

// Gives the ID named by a table. The same ID already held by the serial number counts as success,
// so a repeated run passes; a different ID held by the serial, or this ID held by another serial
// or a block, is refused.
IdClaim Journal::ClaimId(const QString& deviceId, const QString& serialNumber, const QString& station) {
    return InTransaction([&](QString* error) -> std::optional<IdClaim> {
        const std::optional<QString> held = IdOf(serialNumber, error);
        if (!held) {
            return std::nullopt;
        }
        if (!held->isEmpty()) {
            if (*held == deviceId) {
                return IdClaim{deviceId, {}};
            }
            return IdClaim{{},
                           QStringLiteral("%1 holds device ID %2 already; the table gives it %3")
                               .arg(serialNumber, *held, deviceId)};
        }
        const std::optional<QString> holder = HolderOf(deviceId, error);
        if (!holder) {
            return std::nullopt;
        }
        if (!holder->isEmpty()) {
            return IdClaim{{}, QStringLiteral("device ID %1 is given to %2 already").arg(deviceId, *holder)};
        }
        if (!Give(deviceId, serialNumber, station, error)) {
            return std::nullopt;
        }
        return IdClaim{deviceId, {}};
    });
}

// Must run inside a transaction: it reads the counter, finds the next free number and advances the
// counter past it. It returns the number together with the claim, so ReserveBlock can store the
// number.
std::optional<std::pair<qint64, IdClaim>> Journal::NextNumber(const IdPattern& pattern, qint64 first,
                                                              qint64 last, const IdCheck& fits,
                                                              QString* error) {
    // The first use of a pattern creates its counter at first; an existing counter is left as it
    // is.
    if (!Exec(QStringLiteral(
                  "INSERT INTO id_counters (pattern, next_number) VALUES (?, ?) ON CONFLICT DO NOTHING"),
              {pattern.Text(), first}, error)) {
        return std::nullopt;
    }
    // PostgreSQL: the counter row stays locked until the commit, so stations take turns.
    std::optional<QSqlQuery> counter =
        Exec(postgres_ ? QStringLiteral("SELECT next_number FROM id_counters WHERE pattern = ? FOR UPDATE")
                       : QStringLiteral("SELECT next_number FROM id_counters WHERE pattern = ?"),
             {pattern.Text()}, error);
    if (!counter || !counter->next()) {
        return std::nullopt;
    }
    // Example: counter 105 and first 200 start at 200; counter 205 and first 200 start at 205.
    qint64 number = std::max(counter->value(0).toLongLong(), first);
    // Closes the counter's result set before the lookups below reuse the connection.
    counter->finish();
    QString id;
    // Skips every ID someone already holds: if 205 and 206 are taken, the loop ends with number
    // 207.
    for (;;) {
        id = pattern.Format(number);
        const std::optional<QString> holder = HolderOf(id, error);
        if (!holder) {
            return std::nullopt;
        }
        if (holder->isEmpty()) {
            break;
        }
        ++number;  // given from a table, or by an earlier run from another first number
    }
    // Running out is a refusal, not an error, and the counter is not moved; AllocateId's
    // transaction then rolls back.
    if (number > last) {
        return std::pair{number, IdClaim{{},
                                         QStringLiteral("the ID pattern %1 has run out: %2 was its last ID")
                                             .arg(pattern.Text(), pattern.Format(last))}};
    }
    if (QString why; fits && !fits(id, &why)) {
        return std::pair{number,
                         IdClaim{{}, QStringLiteral("device ID %1 is not reserved: %2").arg(id, why)}};
    }
    // The counter stores the number after the ID taken, so the next call starts above it.
    if (!Exec(QStringLiteral("UPDATE id_counters SET next_number = ? WHERE pattern = ?"),
              {number + 1, pattern.Text()}, error)) {
        return std::nullopt;
    }
    return std::pair{number, IdClaim{id, {}}};
}

// A serial number that already holds an ID gets that ID back, so a repeated run never takes a
// second number. The ID is given only when NextNumber produced one; a refusal goes back to the
// caller as it is.
IdClaim Journal::AllocateId(const IdPattern& pattern, qint64 first, const QString& serialNumber,
                            const QString& station, qint64 last, const IdCheck& fits) {
    return InTransaction([&](QString* error) -> std::optional<IdClaim> {
        const std::optional<QString> held = IdOf(serialNumber, error);
        if (!held) {
            return std::nullopt;
        }
        if (!held->isEmpty()) {
            return IdClaim{*held, {}};
        }
        const auto next = NextNumber(pattern, first, last, fits, error);
        if (!next) {
            return std::nullopt;
        }
        if (next->second.Ok() && !Give(next->second.deviceId, serialNumber, station, error)) {
            return std::nullopt;
        }
        return next->second;
    });
}

namespace {

// The first column of every remaining row of the query, in order.
QStringList Texts(QSqlQuery& q) {
    QStringList list;
    while (q.next()) {
        list.append(q.value(0).toString());
    }
    return list;
}

}  // namespace

// Tops the station's block of unused IDs up to size and returns all of them. Example: size 10 with
// 7 unused reserves three more, ordered after the seven. With size at or below the unused count,
// nothing is reserved and every unused ID is returned.
std::optional<QStringList> Journal::ReserveBlock(const IdPattern& pattern, qint64 first,
                                                 const QString& station, int size, qint64 last,
                                                 const IdCheck& fits, QString* error) {
    const QString unusedSql = QStringLiteral(
        "SELECT device_id FROM id_reserved WHERE pattern = ? AND station = ? AND serial_number = '' "
        "ORDER BY number");
    QStringList unused;
    QString refusal;
    // The "ok" text only marks success; the IDs come back through unused.
    const IdClaim done = InTransaction([&](QString* dbError) -> std::optional<IdClaim> {
        std::optional<QSqlQuery> q = Exec(unusedSql, {pattern.Text(), station}, dbError);
        if (!q) {
            return std::nullopt;
        }
        // unused is filled again on each attempt, so a retried transaction does not list IDs
        // twice.
        unused = Texts(*q);
        q->finish();
        while (unused.size() < size) {
            const auto next = NextNumber(pattern, first, last, fits, dbError);
            if (!next) {
                return std::nullopt;
            }
            if (!next->second.Ok()) {
                refusal = next->second.error;  // the block stays smaller
                break;
            }
            if (!Exec(QStringLiteral("INSERT INTO id_reserved (device_id, pattern, number, station, "
                                     "serial_number, reserved_at) VALUES (?, ?, ?, ?, '', ?)"),
                      {next->second.deviceId, pattern.Text(), next->first, station, NowText()}, dbError)) {
                return std::nullopt;
            }
            unused.append(next->second.deviceId);
        }
        // A block cut short by the pattern running out is still committed with what it got.
        return IdClaim{QStringLiteral("ok"), {}};
    });
    if (!done.Ok()) {
        *error = done.error;
        return std::nullopt;
    }
    return unused;
}

// Gives an ID from the station's own block. A serial number that already holds an ID gets that one
// back, even if it differs from deviceId.
IdClaim Journal::GiveReserved(const QString& deviceId, const QString& serialNumber, const QString& station) {
    return InTransaction([&](QString* error) -> std::optional<IdClaim> {
        const std::optional<QString> held = IdOf(serialNumber, error);
        if (!held) {
            return std::nullopt;
        }
        if (!held->isEmpty()) {
            return IdClaim{*held, {}};
        }
        std::optional<QSqlQuery> q =
            Exec(QStringLiteral(
                     "DELETE FROM id_reserved WHERE device_id = ? AND station = ? AND serial_number = ''"),
                 {deviceId, station}, error);
        if (!q) {
            return std::nullopt;
        }
        // Exactly one unused reservation of this station must have been removed; otherwise the ID
        // is not in its block, or another serial number already used it.
        if (q->numRowsAffected() != 1) {
            return IdClaim{
                {}, QStringLiteral("device ID %1 is not in the block of station %2").arg(deviceId, station)};
        }
        if (!Give(deviceId, serialNumber, station, error)) {
            return std::nullopt;
        }
        return IdClaim{deviceId, {}};
    });
}

// Records an ID a spool used while the database was away. If the serial number got no ID
// meanwhile, the reservation turns into a gift. If it already holds another ID, the serial number
// is noted on the reservation, which then no longer counts as unused, so the ID is not given
// again.
bool Journal::GiveUsedReserved(const QString& deviceId, const QString& serialNumber, const QString& station,
                               QString* error) {
    const IdClaim done = InTransaction([&](QString* dbError) -> std::optional<IdClaim> {
        const std::optional<QString> held = IdOf(serialNumber, dbError);
        if (!held) {
            return std::nullopt;
        }
        if (*held == deviceId) {
            return IdClaim{deviceId, {}};  // written before
        }
        if (held->isEmpty()) {
            if (!Exec(QStringLiteral("DELETE FROM id_reserved WHERE device_id = ? AND station = ?"),
                      {deviceId, station}, dbError) ||
                !Give(deviceId, serialNumber, station, dbError)) {
                return std::nullopt;
            }
        } else if (!Exec(QStringLiteral("UPDATE id_reserved SET serial_number = ? WHERE device_id = ?"),
                         {serialNumber, deviceId}, dbError)) {
            return std::nullopt;
        }
        return IdClaim{deviceId, {}};
    });
    if (!done.Ok()) {
        *error = done.error;
        return false;
    }
    return true;
}

// Replaces the spool's unused copy with the current block; taken rows stay. number is the position
// in the list, so TakeFromBlockCopy hands IDs out in list order.
bool Journal::KeepBlockCopy(const QString& pattern, const QStringList& unused, QString* error) {
    const IdClaim done = InTransaction([&](QString* dbError) -> std::optional<IdClaim> {
        if (!Exec(QStringLiteral("DELETE FROM block_copy WHERE taken = 0"), {}, dbError)) {
            return std::nullopt;
        }
        for (int i = 0; i < unused.size(); ++i) {
            // An ID already present, for instance as a taken row, is left as it is.
            if (!Exec(QStringLiteral("INSERT INTO block_copy (device_id, pattern, number, serial_number) "
                                     "VALUES (?, ?, ?, '') ON CONFLICT DO NOTHING"),
                      {unused[i], pattern, i}, dbError)) {
                return std::nullopt;
            }
        }
        return IdClaim{QStringLiteral("ok"), {}};
    });
    if (!done.Ok()) {
        *error = done.error;
        return false;
    }
    return true;
}

// Returns the ID the serial number already took from the copy, otherwise takes the lowest-numbered
// untaken one of the pattern. Empty text means the copy has none left.
std::optional<QString> Journal::TakeFromBlockCopy(const QString& pattern, const QString& serialNumber,
                                                  QString* error) {
    QString taken;
    const IdClaim done = InTransaction([&](QString* dbError) -> std::optional<IdClaim> {
        std::optional<QSqlQuery> q =
            Exec(QStringLiteral("SELECT device_id FROM block_copy WHERE serial_number = ?"), {serialNumber},
                 dbError);
        if (!q) {
            return std::nullopt;
        }
        if (q->next()) {
            taken = q->value(0).toString();
            return IdClaim{QStringLiteral("ok"), {}};
        }
        // The first result set is replaced here; the serial number had no ID from the copy.
        q = Exec(QStringLiteral("SELECT device_id FROM block_copy WHERE pattern = ? AND taken = 0 "
                                "ORDER BY number LIMIT 1"),
                 {pattern}, dbError);
        if (!q) {
            return std::nullopt;
        }
        if (!q->next()) {
            return IdClaim{QStringLiteral("ok"), {}};
        }
        taken = q->value(0).toString();
        // The read is closed before the update on the same connection.
        q->finish();
        if (!Exec(QStringLiteral("UPDATE block_copy SET serial_number = ?, taken = 1 WHERE device_id = ?"),
                  {serialNumber, taken}, dbError)) {
            return std::nullopt;
        }
        return IdClaim{QStringLiteral("ok"), {}};
    });
    if (!done.Ok()) {
        *error = done.error;
        return std::nullopt;
    }
    return taken;
}

// Only an untaken ID is removed; taken ones wait for UsedFromBlockCopy.
bool Journal::DropFromBlockCopy(const QString& deviceId, QString* error) {
    return Exec(QStringLiteral("DELETE FROM block_copy WHERE device_id = ? AND taken = 0"), {deviceId}, error)
        .has_value();
}

// rowid is SQLite's implicit row number, available because a spool is always SQLite; ordering by
// it gives the same sequence on every call.
std::optional<QList<QPair<QString, QString>>> Journal::UsedFromBlockCopy(QString* error) {
    std::optional<QSqlQuery> q =
        Exec(QStringLiteral("SELECT device_id, serial_number FROM block_copy WHERE taken = 1 ORDER BY rowid"),
             {}, error);
    if (!q) {
        return std::nullopt;
    }
    QList<QPair<QString, QString>> used;
    while (q->next()) {
        used.append({q->value(0).toString(), q->value(1).toString()});
    }
    return used;
}

// Meant for an ID whose use has been written to the database; untaken rows are kept.
bool Journal::ForgetUsed(const QString& deviceId, QString* error) {
    return Exec(QStringLiteral("DELETE FROM block_copy WHERE device_id = ? AND taken = 1"), {deviceId}, error)
        .has_value();
}

std::optional<int> Journal::UnusedInBlockCopy(const QString& pattern, QString* error) {
    std::optional<QSqlQuery> q = Exec(
        QStringLiteral("SELECT COUNT(*) FROM block_copy WHERE pattern = ? AND taken = 0"), {pattern}, error);
    // COUNT(*) always yields one row, so a missing row here means the query failed.
    if (!q || !q->next()) {
        return std::nullopt;
    }
    return q->value(0).toInt();
}

// Frees a device ID that never reached the terminal. It refuses when any journal row of the serial
// number has a result that may have written the ID. Otherwise it deletes the gift and adds a
// released row, so the history shows where the ID went.
std::optional<QString> Journal::Release(const QString& serialNumber, const QString& station, QString* error) {
    const IdClaim claim = InTransaction([&](QString* dbError) -> std::optional<IdClaim> {
        const std::optional<QString> held = IdOf(serialNumber, dbError);
        if (!held) {
            return std::nullopt;
        }
        if (held->isEmpty()) {
            return IdClaim{{}, QStringLiteral("%1 holds no device ID in the journal").arg(serialNumber)};
        }
        std::optional<QSqlQuery> q =
            Exec(QStringLiteral("SELECT result, reason FROM units WHERE serial_number = ? ORDER BY row_id"),
                 {serialNumber}, dbError);
        if (!q) {
            return std::nullopt;
        }
        while (q->next()) {
            const QString result = q->value(0).toString();
            // A row of an older journal says "failed" and, when nothing was written, so in its reason.
            const bool unchanged = result == QLatin1String(kResultFailedUnchanged) ||
                                   result == QLatin1String(kResultReleased) ||
                                   (result == QLatin1String(kResultFailed) &&
                                    q->value(1).toString().endsWith(
                                        QStringLiteral("the terminal holds its earlier parameter set")));
            // One such row is enough: the ID might be on the terminal, so it is kept.
            if (!unchanged) {
                return IdClaim{{},
                               QStringLiteral("device ID %1 of %2 may be on the terminal (a row says %3); "
                                              "it stays reserved")
                                   .arg(*held, serialNumber, result)};
            }
        }
        // The read is closed before the delete below runs on the same connection.
        q->finish();
        // The ID becomes wholly free: HolderOf no longer finds it, and no block gets it back.
        if (!Exec(QStringLiteral("DELETE FROM device_ids WHERE serial_number = ?"), {serialNumber},
                  dbError)) {
            return std::nullopt;
        }
        UnitRow row;
        row.station = station;
        row.port = QStringLiteral("-");
        row.serialNumber = serialNumber;
        row.deviceId = *held;
        row.verify = QStringLiteral("not run");
        row.result = QLatin1String(kResultReleased);
        row.reason =
            QStringLiteral("device ID %1, never written, released by dualcom journal release").arg(*held);
        // The new row is part of the same transaction, so if it fails the gift is restored by the
        // rollback.
        if (!Add(&row, dbError)) {
            return std::nullopt;
        }
        return IdClaim{*held, {}};
    });
    if (!claim.Ok()) {
        *error = claim.error;
        return std::nullopt;
    }
    return claim.deviceId;
}

// One line per row, fields separated by two spaces; the device ID falls back to the one inside
// unit values, and ID and reason appear only when non-empty.
QString RowSummary(const UnitRow& row) {
    QString line = QStringLiteral("%1  %2  %3  %4  %5")
                       .arg(IsoTime(row.time), row.station, row.port, row.serialNumber, row.result);
    const QString id =
        row.deviceId.isEmpty() ? row.unitValues.value(QStringLiteral("device_id")).toString() : row.deviceId;
    if (!id.isEmpty()) {
        line += QStringLiteral("  ") + id;
    }
    if (!row.reason.isEmpty()) {
        line += QStringLiteral("  ") + row.reason;
    }
    return line;
}

// One "name: value" line per field, empty fields included; rowId and row key are not shown, and
// the written record comes last, ending in a newline.
QString RowDetails(const UnitRow& row) {
    QString text;
    const std::pair<const char*, QString> lines[] = {
        {"time", IsoTime(row.time)},
        {"station", row.station},
        {"port", row.port},
        {"serial number", row.serialNumber},
        {"device ID", row.deviceId},
        {"model", row.model},
        {"firmware before", row.firmwareBefore},
        {"firmware after", row.firmwareAfter},
        {"firmware planned", row.firmwarePlan},
        {"profile", row.profileName},
        {"profile sha256", row.profileHash},
        {"unit values", QString::fromUtf8(QJsonDocument(row.unitValues).toJson(QJsonDocument::Compact))},
        {"record sha256", row.recordHash},
        {"verify", row.verify},
        {"step", row.step},
        {"result", row.result},
        {"reason", row.reason},
    };
    for (const auto& [key, value] : lines) {
        text += QLatin1String(key) + QStringLiteral(": ") + value + u'\n';
    }
    if (!row.recordText.isEmpty()) {
        text += QStringLiteral("record written:\n") + row.recordText;
        if (!text.endsWith(u'\n')) {
            text += u'\n';
        }
    }
    return text;
}

}  // namespace dc::station
