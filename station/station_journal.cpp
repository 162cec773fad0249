/*
 * Keeps one station's journal on a thread of its own, which alone touches the database connection
 * and the local spool file. Post queues work for that thread and Serve runs it in order; the
 * public requests hand their bodies to Call. While the database cannot be reached, leases and rows
 * go to the spool, IDs come from a block reserved in advance and copied into the spool, and Serve
 * retries every kRetryEvery to replay the spool and to end rows queued by EndLater. Open must run
 * first: it makes the spool and ends rows a killed run left.
 */
#include "station/station_journal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include "station/station_plan.h"

namespace dc::station {

namespace {

// The spool is replayed, and rows waiting to be ended are tried, this often while the database
// does not answer.
constexpr auto kRetryEvery = std::chrono::seconds(3);

// The error, and the Later reason, given whenever no connection can be had.
const QString kNoDatabase = QStringLiteral("the journal does not answer");

// The device ID of the unit's last passed row.
QString PassedDeviceId(Journal& journal, const QString& serial) {
    // A failed Rows call leaves rows empty, so the loop below starts at -1 and the result is an
    // empty ID.
    QString error;
    const std::optional<QList<UnitRow>> rows = journal.Rows(serial, &error);
    // Walks from the list's end backwards, so the last passed row in the list's order decides; a
    // row with no device ID of its own falls back to the device_id in its unit values.
    for (qsizetype i = rows ? rows->size() - 1 : -1; i >= 0; --i) {
        const UnitRow& row = rows->at(i);
        if (row.result == QLatin1String(kResultPassed)) {
            return row.deviceId.isEmpty() ? row.unitValues.value(QStringLiteral("device_id")).toString()
                                          : row.deviceId;
        }
    }
    return {};
}

}  // namespace

// Every character outside the set becomes an underscore, so "Bench 2/A" gives "Bench_2_A"; the 12
// hex characters of the display spec's hash keep a station's spools for different journals apart,
// in a spool folder beside the default journal.
QString DefaultSpoolPath(const QString& journalSpec, const QString& station) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = station;
    name.replace(unsafe, QStringLiteral("_"));
    const QByteArray which =
        QCryptographicHash::hash(Journal::DisplaySpec(journalSpec).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(12);
    return QFileInfo(DefaultJournalPath())
        .dir()
        .filePath(QStringLiteral("spool/%1-%2.sqlite").arg(name, QString::fromLatin1(which)));
}

StationJournal::StationJournal(QString spec, QString station, QString spoolPath,
                               std::optional<IdBlockPlan> block)
    : spec_(std::move(spec)),
      station_(std::move(station)),
      spoolPath_(std::move(spoolPath)),
      block_(std::move(block)) {
    // Serve runs on this thread for the object's whole life; the destructor ends it.
    thread_.reset(QThread::create([this] { Serve(); }));
    thread_->setObjectName(QStringLiteral("journal"));
    thread_->start();
}

StationJournal::~StationJournal() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that Serve's wait predicate sees it; Serve still runs every
        // queued request before it stops, since it breaks only on an empty queue.
        ending_ = true;
    }
    wake_.notify_one();
    thread_->wait();
    // The worker's last unlock of the mutex comes after everything it did; taking the mutex here
    // orders its work before this object's members go, in a way ThreadSanitizer sees (QThread's own
    // wait is not instrumented).
    std::lock_guard lock(mutex_);
}

void StationJournal::Post(std::function<void()> request) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    wake_.notify_one();
}

// Waits without a deadline while nothing is pending; with rows waiting or a nonempty spool it
// wakes at nextTry at the latest.
void StationJournal::Serve() {
    auto nextTry = std::chrono::steady_clock::now();
    for (;;) {
        std::function<void()> request;
        bool retry = false;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [this] { return ending_ || !requests_.empty(); };
            // Spool and waiting rows make the wait time out, so retries happen even when no
            // request ever arrives.
            retry = !waiting_.empty() || spoolRows_ > 0;
            if (!retry) {
                wake_.wait(lock, ready);
            } else {
                wake_.wait_until(lock, nextTry, ready);
            }
            // Rows waiting are tried when due, even while requests keep coming.
            const bool due = retry && std::chrono::steady_clock::now() >= nextTry;
            // When a retry is due, any queued request stays in the queue and runs on a later turn,
            // after the retry.
            if (!due) {
                if (requests_.empty()) {
                    if (ending_) {
                        break;
                    }
                    // A wake with nothing to do, and not ending: back to waiting.
                    continue;
                }
                request = std::move(requests_.front());
                requests_.pop_front();
            }
        }
        // An empty request means the retry time came.
        if (!request) {
            EndWaitingRows();
            if (spoolRows_ > 0) {
                // Clearing the throttle makes Online replay now rather than skip because the last
                // replay was too recent.
                nextReplay_ = {};
                Online();  // replays the spool
            }
            nextTry = std::chrono::steady_clock::now() + kRetryEvery;
            continue;
        }
        request();
    }
    // One last try at the waiting rows and the spool before the connections close.
    EndWaitingRows();
    if (spoolRows_ > 0) {
        nextReplay_ = {};
        Online();
    }
    journal_.reset();  // the connections end in the thread that opened them
    spool_.reset();
    std::lock_guard lock(mutex_);  // see ~StationJournal
}

// Opens lazily; null with *error when the database cannot be opened, and a later call tries again.
Journal* StationJournal::Connection(QString* error) {
    if (!journal_) {
        journal_ = Journal::Open(spec_, error);
    }
    return journal_.get();
}

void StationJournal::AfterRequest() {
    // A lost connection is dropped so that the next Connection opens a fresh one; callers test
    // journal_ afterwards to tell "lost meanwhile" from an answer.
    if (journal_ && journal_->ConnectionLost()) {
        journal_.reset();
    }
}

// Counts spooled rows plus IDs used from the block copy not yet given to the database; spooled_
// keeps only the rows, for Waiting. A failed read counts as zero.
int StationJournal::SpoolRows() {
    if (!spool_) {
        return 0;
    }
    QString error;
    const int rows = int(spool_->Rows({}, &error).value_or(QList<UnitRow>()).size());
    spooled_ = rows;
    return rows + int(spool_->UsedFromBlockCopy(&error).value_or(QList<QPair<QString, QString>>()).size());
}

void StationJournal::CountWaiting() {
    spoolRows_ = SpoolRows();
}

// With anything in the spool, the database counts as online only after a whole replay succeeds, at
// most once per kRetryEvery, so no request reaches the database ahead of spooled rows. offline_
// records each result.
bool StationJournal::Online() {
    if (spoolRows_ > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now < nextReplay_) {
            offline_ = true;
            return false;
        }
        nextReplay_ = now + kRetryEvery;
        if (!Replay()) {
            offline_ = true;
            return false;
        }
    }
    QString error;
    const bool open = Connection(&error) != nullptr;
    offline_ = !open;
    return open;
}

// Stops at the first failure and recounts, leaving the rest of the spool for the next try; what
// was given or put before the failure is already forgotten in the spool.
bool StationJournal::Replay() {
    QString error;
    Journal* db = Connection(&error);
    if (db == nullptr) {
        return false;
    }
    // IDs first: a row replayed names an ID the database then holds.
    const auto used = spool_->UsedFromBlockCopy(&error);
    if (!used) {
        return false;
    }
    for (const auto& [id, serial] : *used) {
        // Each ID is forgotten in the spool only after the database took it.
        const bool given = db->GiveUsedReserved(id, serial, station_, &error);
        AfterRequest();
        if (!given || !spool_->ForgetUsed(id, &error)) {
            CountWaiting();
            return false;
        }
    }
    const auto rows = spool_->Rows({}, &error);
    if (!rows) {
        return false;
    }
    for (UnitRow row : *rows) {
        // journal_ is tested rather than db, since AfterRequest may have dropped the connection
        // during the ID loop.
        const bool put = journal_ && journal_->Put(&row, &error);
        AfterRequest();
        if (!put || !spool_->RemoveByKey(row.rowKey, &error)) {
            CountWaiting();
            return false;
        }
        ++replayed_;
    }
    CountWaiting();
    // The block is topped up only once nothing is left to replay.
    if (spoolRows_ == 0) {
        TopUpBlock();
    }
    return spoolRows_ == 0 && journal_ != nullptr;
}

// Reserves IDs of the pattern for this station, up to the block size, and keeps the list of unused
// ones in the spool; silently does nothing without a block, a positive size, a spool or a
// connection.
void StationJournal::TopUpBlock() {
    if (!block_ || block_->size <= 0 || !spool_ || !journal_) {
        return;
    }
    QString error;
    const std::optional<QStringList> unused = journal_->ReserveBlock(
        block_->pattern, block_->first, station_, block_->size, block_->last, block_->fits, &error);
    AfterRequest();
    if (unused) {
        spool_->KeepBlockCopy(block_->pattern.Text(), *unused, &error);
    }
}

// The whole opening runs on the journal thread; endedRows counts rows left by this station that
// were ended, in the spool and in the database.
bool StationJournal::Open(QString* error, int* endedRows, QString* offlineNote) {
    struct Opened {
        bool ok = false;
        int ended = 0;
        QString error;
        QString note;
    };
    const Opened opened = Call([this] {
        Opened o;
        if (!spoolPath_.isEmpty()) {
            if (!QDir().mkpath(QFileInfo(spoolPath_).absolutePath())) {
                o.error = QStringLiteral("the spool %1: cannot make its folder").arg(spoolPath_);
                return o;
            }
            spool_ = Journal::Open(spoolPath_, &o.error, Journal::Access::Spool);
            if (!spool_) {
                o.error = QStringLiteral("the spool ") + o.error;
                return o;
            }
            // Units a killed run left in the spool end there, and reach the database with the rest.
            const std::optional<int> ended = spool_->EndLeftRows(station_, &o.error);
            if (!ended) {
                o.error = QStringLiteral("the spool %1: %2").arg(spoolPath_, o.error);
                return o;
            }
            o.ended += *ended;
            CountWaiting();
        }
        // Cleared so that the first Online replays at once.
        nextReplay_ = {};
        if (!Online()) {
            QString why;
            // Online may have stopped at a throttled or failed replay without trying the
            // connection; this call fetches the reason.
            Connection(&why);
            QString ignored;
            const bool blockLeft =
                spool_ && block_ &&
                spool_->UnusedInBlockCopy(block_->pattern.Text(), &ignored).value_or(0) > 0;
            // Starting offline makes sense only with a spool to replay or reserved IDs left;
            // otherwise the opening fails.
            if (spoolRows_ == 0 && !blockLeft) {
                o.error = why.isEmpty() ? kNoDatabase : why;
                return o;
            }
            o.ok = true;
            o.note = QStringLiteral(
                         "the journal does not answer (%1); the station starts with its spool "
                         "and the IDs it reserved")
                         .arg(why.isEmpty() ? kNoDatabase : why);
            return o;
        }
        // Rows this station left in provisioning in the database are ended.
        const std::optional<int> ended = journal_->EndLeftRows(station_, &o.error);
        AfterRequest();
        if (!ended) {
            return o;
        }
        o.ended += *ended;
        TopUpBlock();
        o.ok = true;
        if (replayed_ > 0) {
            o.note = QStringLiteral("the journal: %1 row(s) of an earlier run written from the spool %2")
                         .arg(replayed_.load())
                         .arg(spoolPath_);
        }
        return o;
    });
    if (!opened.ok) {
        *error = opened.error;
        return false;
    }
    *endedRows = opened.ended;
    if (offlineNote != nullptr) {
        *offlineNote = opened.note;
    }
    return true;
}

// A lease that was refused, not held by another station, while the connection still stands is the
// database's answer; only a connection lost during the call falls through to the spool.
Lease StationJournal::Take(UnitRow* row, Later* later) {
    return Call([&] {
        if (Online()) {
            const Lease lease = journal_->Take(row);
            AfterRequest();
            if (lease.taken || !lease.heldBy.isEmpty() || journal_) {
                return lease;
            }
        }
        if (!spool_) {
            *later = {true, kNoDatabase, 0};
            return Lease{};
        }
        // While the database is away the spool holds the lease of this station's ports.
        const Lease lease = spool_->Take(row);
        CountWaiting();
        offline_ = true;
        return lease;
    });
}

// A unit whose row sits in the spool is asked about there, since the database may not have that
// row yet.
std::optional<bool> StationJournal::PassedBefore(const UnitRow& row, QString* deviceId, QString* error,
                                                 Later* later) {
    return Call([&]() -> std::optional<bool> {
        QString why;
        const bool inSpool = spool_ && spool_->RowByKey(row.rowKey, &why).value_or(std::nullopt).has_value();
        Journal* where = nullptr;
        if (inSpool) {
            where = spool_.get();  // what the station itself journaled while the database was away
        } else if (Online()) {
            where = journal_.get();
        } else {
            *later = {true, kNoDatabase, 0};
            return std::nullopt;
        }
        std::optional<bool> passed = where->HasPassed(row.serialNumber, error);
        if (passed == true) {
            *deviceId = PassedDeviceId(*where, row.serialNumber);
            // A unit that passed before loses the row just taken for it; when that row cannot be
            // removed the answer turns into an error.
            if (!where->RemoveByKey(row.rowKey, error)) {
                passed.reset();
            }
        }
        AfterRequest();
        // A connection lost during the call makes the caller ask again instead of failing.
        if (!passed && !inSpool && !journal_) {
            *later = {true, kNoDatabase, 0};
        }
        CountWaiting();
        return passed;
    });
}

bool StationJournal::Write(const UnitRow& row, QString* error) {
    return Call([&] { return WriteHere(row, error); });
}

// Updates the database; when the connection goes during the update, the row goes to the spool. Put
// takes a mutable row, so it gets a copy.
bool StationJournal::WriteHere(const UnitRow& row, QString* error) {
    {
        if (Online()) {
            const bool written = journal_->Update(row, error);
            AfterRequest();
            if (written || journal_) {
                return written;
            }
        }
        if (!spool_) {
            *error = kNoDatabase;
            return false;
        }
        UnitRow copy = row;
        const bool spooled = spool_->Put(&copy, error);
        CountWaiting();
        offline_ = true;
        return spooled;
    }
}

// Claims a table ID only in the database, with no spool fallback: offline or lost, the unit waits.
IdClaim StationJournal::ClaimId(const QString& deviceId, const QString& serialNumber, Later* later) {
    return Call([&] {
        if (!Online()) {
            *later = {true, kNoDatabase, 0};
            return IdClaim{};
        }
        const IdClaim claim = journal_->ClaimId(deviceId, serialNumber, station_);
        AfterRequest();
        if (!journal_) {
            *later = {true, kNoDatabase, 0};
        }
        return claim;
    });
}

// Three ways: straight from the database counter without a block, from the block copy given to the
// database when online, from the copy alone when offline.
IdClaim StationJournal::AllocateId(const QString& serialNumber, Later* later) {
    return Call([&] {
        QString error;
        if (!block_) {
            return IdClaim{{}, QStringLiteral("the station has no ID pattern")};
        }
        const IdBlockPlan& plan = *block_;
        if (!spool_ || plan.size <= 0) {
            // No block: straight from the pattern's counter.
            if (!Online()) {
                *later = {true, kNoDatabase, 0};
                return IdClaim{};
            }
            const IdClaim claim =
                journal_->AllocateId(plan.pattern, plan.first, serialNumber, station_, plan.last, plan.fits);
            AfterRequest();
            if (!journal_) {
                *later = {true, kNoDatabase, 0};
            }
            return claim;
        }
        if (Online()) {
            // Taken from the copy first (and marked there), so that the copy never offers an ID
            // the database gave meanwhile, whatever stops between the two.
            if (spool_->UnusedInBlockCopy(plan.pattern.Text(), &error).value_or(0) == 0) {
                TopUpBlock();
            }
            const std::optional<QString> next =
                spool_->TakeFromBlockCopy(plan.pattern.Text(), serialNumber, &error);
            if (!next) {
                return IdClaim{{}, QStringLiteral("the spool: ") + error};
            }
            if (next->isEmpty()) {
                // The pattern has run out: the counter says so.
                const IdClaim claim = journal_->AllocateId(plan.pattern, plan.first, serialNumber, station_,
                                                           plan.last, plan.fits);
                AfterRequest();
                return claim;
            }
            const IdClaim claim = journal_->GiveReserved(*next, serialNumber, station_);
            AfterRequest();
            if (journal_) {
                // Given (or the unit holds another ID: *next stays reserved and comes back to the copy).
                spool_->ForgetUsed(*next, &error);
                TopUpBlock();
                CountWaiting();
                return claim;
            }
            // The database went away meanwhile: the unit keeps the ID marked in the copy.
            CountWaiting();
            offline_ = true;
            return IdClaim{*next, {}};
        }
        // Offline: the ID is marked used in the copy and given to the database at the next replay.
        const std::optional<QString> taken =
            spool_->TakeFromBlockCopy(plan.pattern.Text(), serialNumber, &error);
        CountWaiting();
        if (!taken) {
            return IdClaim{{}, QStringLiteral("the spool: ") + error};
        }
        // The copy is used up: the unit waits, and blockUsedUp carries the block size for the
        // waiting message.
        if (taken->isEmpty()) {
            *later = {
                true,
                QStringLiteral("the journal does not answer and the %1 IDs reserved in advance are used up")
                    .arg(block_->size),
                block_->size};
            return IdClaim{};
        }
        return IdClaim{*taken, {}};
    });
}

// Ended later by Serve's retries, in the order queued.
void StationJournal::EndLater(const UnitRow& row) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(row);
    }
    wake_.notify_one();
}

int StationJournal::Waiting() const {
    std::lock_guard lock(mutex_);
    // Rows queued in memory plus rows in the spool at the last count.
    return int(waiting_.size()) + spooled_.load();
}

// Each row leaves the queue only after WriteHere took it, in the database or the spool; the first
// failure stops the loop, so later rows never overtake it.
void StationJournal::EndWaitingRows() {
    for (;;) {
        UnitRow row;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) {
                return;
            }
            row = waiting_.front();
        }
        QString error;
        if (!WriteHere(row, &error)) {
            return;
        }
        std::lock_guard lock(mutex_);
        waiting_.pop_front();
    }
}

}  // namespace dc::station
