#include "station/journal.h"

#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>

namespace dc::station {

namespace {

// How long a connection waits for another one's write to end before it gives up.
constexpr int kBusyTimeoutMs = 30000;
// An ID transaction that meets another station's at the same moment is tried again this often.
constexpr int kIdAttempts = 8;
// Serialises the creation of the tables when several stations start at once on PostgreSQL.
constexpr int kSchemaLockKey = 0x6463;

std::atomic<int> gConnections{0};

QString SqlError(const QSqlError& e) {
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) {
        text = e.driverText().trimmed();
    }
    return text.isEmpty() ? QStringLiteral("database error") : text;
}

struct Statement {
    const char* sqlite;
    const char* postgres;  // nullptr: the same as for SQLite
};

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
};

QString IsoTime(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QString NowText() {
    return IsoTime(QDateTime::currentDateTimeUtc());
}

}  // namespace

bool Journal::IsPostgresSpec(const QString& spec) {
    return spec.startsWith(QStringLiteral("postgresql://")) || spec.startsWith(QStringLiteral("postgres://"));
}

QString Journal::DisplaySpec(const QString& spec) {
    if (!IsPostgresSpec(spec)) {
        return spec;
    }
    QUrl url(spec);
    if (!url.password().isEmpty()) {
        url.setPassword(QStringLiteral("***"));
    }
    QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("password"))) {
        query.removeAllQueryItems(QStringLiteral("password"));
        query.addQueryItem(QStringLiteral("password"), QStringLiteral("***"));
        url.setQuery(query);
    }
    return url.toString();
}

Journal::Journal(QString connectionName, bool postgres)
    : connectionName_(std::move(connectionName)), postgres_(postgres) {}

Journal::~Journal() {
    {
        QSqlDatabase db = Database();
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName_);
}

QSqlDatabase Journal::Database() const {
    return QSqlDatabase::database(connectionName_, false);
}

std::unique_ptr<Journal> Journal::Open(const QString& spec, QString* error) {
    const bool postgres = IsPostgresSpec(spec);
    const QString driver = postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    const QString shown = DisplaySpec(spec);
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = QStringLiteral("%1: the Qt SQL driver %2 is not installed (Debian: %3)")
                     .arg(shown, driver,
                          postgres ? QStringLiteral("libqt6sql6-psql") : QStringLiteral("libqt6sql6-sqlite"));
        return nullptr;
    }
    const QString name = QStringLiteral("dc_journal_%1").arg(gConnections.fetch_add(1));
    std::unique_ptr<Journal> journal(new Journal(name, postgres));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        if (postgres) {
            const QUrl url(spec);
            if (!url.isValid() || url.path().size() < 2) {
                *error = QStringLiteral("%1: not a database URL (postgresql://user@host:port/database)")
                             .arg(shown);
                return nullptr;
            }
            QUrlQuery query(url);
            db.setDatabaseName(url.path().mid(1));
            db.setHostName(url.host());
            db.setUserName(url.userName());
            db.setPassword(url.password());
            if (url.port() > 0) {
                db.setPort(url.port());
            }
            QStringList options;
            for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
                if (key == QStringLiteral("host")) {
                    db.setHostName(value);
                } else if (key == QStringLiteral("user")) {
                    db.setUserName(value);
                } else if (key == QStringLiteral("password")) {
                    db.setPassword(value);
                } else if (key == QStringLiteral("port")) {
                    db.setPort(value.toInt());
                } else {
                    options.append(key + u'=' + value);
                }
            }
            db.setConnectOptions(options.join(u';'));
        } else {
            db.setDatabaseName(spec);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        }
        if (!db.open()) {
            *error = QStringLiteral("%1: %2").arg(shown, SqlError(db.lastError()));
            return nullptr;
        }
        if (postgres) {
            // "relation already exists" notices of the table creation are no news.
            QSqlQuery(db).exec(QStringLiteral("SET client_min_messages = warning"));
        } else {
            QSqlQuery pragma(db);
            // Several connections of this program write at once; the write-ahead log lets readers
            // go on meanwhile, and every commit reaches the disk.
            pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        }
    }
    if (!journal->CreateTables(error)) {
        *error = QStringLiteral("%1: %2").arg(shown, *error);
        return nullptr;
    }
    return journal;
}

bool Journal::Begin(QString* error) {
    QSqlQuery q(Database());
    // SQLite: take the write lock at once, so two connections never both read the counter and
    // then both write it.
    if (!q.exec(postgres_ ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"))) {
        *error = SqlError(q.lastError());
        return false;
    }
    return true;
}

bool Journal::Commit(QString* error) {
    QSqlQuery q(Database());
    if (!q.exec(QStringLiteral("COMMIT"))) {
        *error = SqlError(q.lastError());
        Rollback();
        return false;
    }
    return true;
}

void Journal::Rollback() {
    QSqlQuery q(Database());
    q.exec(QStringLiteral("ROLLBACK"));
}

bool Journal::CreateTables(QString* error) {
    if (!Begin(error)) {
        return false;
    }
    QSqlQuery q(Database());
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
    return Commit(error);
}

bool Journal::Add(UnitRow* row, QString* error) {
    if (!row->time.isValid()) {
        row->time = QDateTime::currentDateTimeUtc();
    }
    QSqlQuery q(Database());
    q.prepare(QStringLiteral(
        "INSERT INTO units (time, station, port, serial_number, model, firmware_before, firmware_after,"
        " profile_name, profile_hash, unit_values, record_hash, record_text, verify, result, reason)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QString values = QString::fromUtf8(QJsonDocument(row->unitValues).toJson(QJsonDocument::Compact));
    for (const QString& v :
         {IsoTime(row->time), row->station, row->port, row->serialNumber, row->model, row->firmwareBefore,
          row->firmwareAfter, row->profileName, row->profileHash, values, row->recordHash, row->recordText,
          row->verify, row->result, row->reason}) {
        q.addBindValue(v.isNull() ? QStringLiteral("") : v);
    }
    if (!q.exec()) {
        *error = SqlError(q.lastError());
        return false;
    }
    row->rowId = q.lastInsertId().toLongLong();
    return true;
}

std::optional<bool> Journal::HasPassed(const QString& serialNumber, QString* error) {
    QSqlQuery q(Database());
    q.prepare(QStringLiteral("SELECT 1 FROM units WHERE serial_number = ? AND result = ? LIMIT 1"));
    q.addBindValue(serialNumber);
    q.addBindValue(QLatin1String(kResultPassed));
    if (!q.exec()) {
        *error = SqlError(q.lastError());
        return std::nullopt;
    }
    return q.next();
}

std::optional<QList<UnitRow>> Journal::Rows(const QString& serialNumber, QString* error) {
    QSqlQuery q(Database());
    q.setForwardOnly(true);
    const QString columns = QStringLiteral(
        "SELECT row_id, time, station, port, serial_number, model, firmware_before, firmware_after,"
        " profile_name, profile_hash, unit_values, record_hash, record_text, verify, result, reason FROM "
        "units");
    if (serialNumber.isEmpty()) {
        q.prepare(columns + QStringLiteral(" ORDER BY row_id"));
    } else {
        q.prepare(columns + QStringLiteral(" WHERE serial_number = ? ORDER BY row_id"));
        q.addBindValue(serialNumber);
    }
    if (!q.exec()) {
        *error = SqlError(q.lastError());
        return std::nullopt;
    }
    QList<UnitRow> rows;
    while (q.next()) {
        UnitRow r;
        r.rowId = q.value(0).toLongLong();
        r.time = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
        r.station = q.value(2).toString();
        r.port = q.value(3).toString();
        r.serialNumber = q.value(4).toString();
        r.model = q.value(5).toString();
        r.firmwareBefore = q.value(6).toString();
        r.firmwareAfter = q.value(7).toString();
        r.profileName = q.value(8).toString();
        r.profileHash = q.value(9).toString();
        r.unitValues = QJsonDocument::fromJson(q.value(10).toString().toUtf8()).object();
        r.recordHash = q.value(11).toString();
        r.recordText = q.value(12).toString();
        r.verify = q.value(13).toString();
        r.result = q.value(14).toString();
        r.reason = q.value(15).toString();
        rows.append(r);
    }
    return rows;
}

std::optional<QString> Journal::IdOf(const QString& serialNumber, QString* error) {
    QSqlQuery q(Database());
    q.prepare(QStringLiteral("SELECT device_id FROM device_ids WHERE serial_number = ?"));
    q.addBindValue(serialNumber);
    if (!q.exec()) {
        *error = SqlError(q.lastError());
        return std::nullopt;
    }
    return q.next() ? q.value(0).toString() : QStringLiteral("");
}

std::optional<QString> Journal::HolderOf(const QString& deviceId, QString* error) {
    QSqlQuery q(Database());
    q.prepare(QStringLiteral("SELECT serial_number FROM device_ids WHERE device_id = ?"));
    q.addBindValue(deviceId);
    if (!q.exec()) {
        *error = SqlError(q.lastError());
        return std::nullopt;
    }
    return q.next() ? q.value(0).toString() : QStringLiteral("");
}

bool Journal::Give(const QString& deviceId, const QString& serialNumber, const QString& station,
                   QString* error) {
    QSqlQuery q(Database());
    q.prepare(QStringLiteral(
        "INSERT INTO device_ids (device_id, serial_number, station, given_at) VALUES (?, ?, ?, ?)"));
    q.addBindValue(deviceId);
    q.addBindValue(serialNumber);
    q.addBindValue(station);
    q.addBindValue(NowText());
    if (!q.exec()) {
        *error = SqlError(q.lastError());
        return false;
    }
    return true;
}

// Runs attempt(&error) -> optional<IdClaim> inside a transaction: a claim (success or a refusal)
// is committed; nullopt (a database error, such as another station giving the same ID at the
// same moment) rolls back and tries again.
template <typename Attempt>
IdClaim Journal::InTransaction(Attempt attempt) {
    QString error;
    for (int i = 0; i < kIdAttempts; ++i) {
        if (!Begin(&error)) {
            continue;
        }
        std::optional<IdClaim> claim = attempt(&error);
        if (!claim) {
            Rollback();
            continue;
        }
        if (!claim->Ok()) {
            Rollback();
            return *claim;
        }
        if (Commit(&error)) {
            return *claim;
        }
    }
    return {QString(), QStringLiteral("the journal: ") + error};
}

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

IdClaim Journal::AllocateId(const IdPattern& pattern, qint64 first, const QString& serialNumber,
                            const QString& station) {
    return InTransaction([&](QString* error) -> std::optional<IdClaim> {
        const std::optional<QString> held = IdOf(serialNumber, error);
        if (!held) {
            return std::nullopt;
        }
        if (!held->isEmpty()) {
            return IdClaim{*held, {}};
        }
        QSqlQuery q(Database());
        q.prepare(QStringLiteral(
            "INSERT INTO id_counters (pattern, next_number) VALUES (?, ?) ON CONFLICT DO NOTHING"));
        q.addBindValue(pattern.Text());
        q.addBindValue(first);
        if (!q.exec()) {
            *error = SqlError(q.lastError());
            return std::nullopt;
        }
        // PostgreSQL: the counter row stays locked until the commit, so stations take turns.
        q.prepare(postgres_
                      ? QStringLiteral("SELECT next_number FROM id_counters WHERE pattern = ? FOR UPDATE")
                      : QStringLiteral("SELECT next_number FROM id_counters WHERE pattern = ?"));
        q.addBindValue(pattern.Text());
        if (!q.exec() || !q.next()) {
            *error = SqlError(q.lastError());
            return std::nullopt;
        }
        qint64 number = std::max(q.value(0).toLongLong(), first);
        q.finish();
        QString id;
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
        if (!Give(id, serialNumber, station, error)) {
            return std::nullopt;
        }
        q.prepare(QStringLiteral("UPDATE id_counters SET next_number = ? WHERE pattern = ?"));
        q.addBindValue(number + 1);
        q.addBindValue(pattern.Text());
        if (!q.exec()) {
            *error = SqlError(q.lastError());
            return std::nullopt;
        }
        return IdClaim{id, {}};
    });
}

QString RowSummary(const UnitRow& row) {
    QString line = QStringLiteral("%1  %2  %3  %4  %5")
                       .arg(IsoTime(row.time), row.station, row.port, row.serialNumber, row.result);
    const QString id = row.unitValues.value(QStringLiteral("device_id")).toString();
    if (!id.isEmpty()) {
        line += QStringLiteral("  ") + id;
    }
    if (!row.reason.isEmpty()) {
        line += QStringLiteral("  ") + row.reason;
    }
    return line;
}

QString RowDetails(const UnitRow& row) {
    QString text;
    const std::pair<const char*, QString> lines[] = {
        {"time", IsoTime(row.time)},
        {"station", row.station},
        {"port", row.port},
        {"serial number", row.serialNumber},
        {"model", row.model},
        {"firmware before", row.firmwareBefore},
        {"firmware after", row.firmwareAfter},
        {"profile", row.profileName},
        {"profile sha256", row.profileHash},
        {"unit values", QString::fromUtf8(QJsonDocument(row.unitValues).toJson(QJsonDocument::Compact))},
        {"record sha256", row.recordHash},
        {"verify", row.verify},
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
