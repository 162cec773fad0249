#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "station/journal.h"

class QThread;

namespace dc::station {

// The IDs a station reserves in advance from its pattern, so that it goes on while the database
// cannot be reached.
struct IdBlockPlan {
    IdPattern pattern;
    qint64 first = 1;
    qint64 last = IdPattern::kNoLast;
    Journal::IdCheck fits;
    int size = 16;
};

// A journal request that may have to wait: `later` when it needs the database, which cannot be
// reached now (the caller asks again; `why` says what it waits for).
struct Later {
    bool later = false;
    QString why;
    int blockUsedUp = 0;  // waits because the IDs reserved in advance (this many) are used up
};

// The journal of a running station: one database connection on a thread of its own, whatever the
// number of ports. The ports send it requests (a few statements each) and wait for the answers;
// requests run one at a time, in the order sent. A connection the server dropped is replaced by a
// new one at the next request.
//
// With a spool (a PostgreSQL journal), every write that cannot reach the database goes to the
// spool, a local SQLite file, and is durable there before the request is answered; while the spool
// holds rows, every write goes there, so the rows stay in order. The spool is replayed into the
// database when it answers again (tried every few seconds): each row is written by its key, so a
// row written twice (the station killed between the two journals) stays one row. IDs of the pattern
// come from the station's block reserved in the database in advance (kept IdBlockPlan::size
// ahead); the spool keeps a copy of it, from which units take their IDs while the database is away.
class StationJournal {
  public:
    // spoolPath empty: no spool (an SQLite journal is written where it lies).
    StationJournal(QString spec, QString station, QString spoolPath = {},
                   std::optional<IdBlockPlan> block = std::nullopt);
    ~StationJournal();
    StationJournal(const StationJournal&) = delete;
    StationJournal& operator=(const StationJournal&) = delete;

    // Opens the connection (creating or bringing up to date the tables) and the spool, ends the
    // rows an earlier run of this station left `provisioning` (*endedRows of them, in the database
    // and the spool), replays the spool and reserves the ID block. When the database cannot be
    // reached but the spool holds rows or reserved IDs of an earlier run, the station starts
    // offline (*offlineNote says so). False with *error.
    bool Open(QString* error, int* endedRows, QString* offlineNote = nullptr);

    // The unit's `provisioning` row: the lease on its serial number.
    Lease Take(UnitRow* row, Later* later);
    // Whether the unit passed before (its row is then removed: a unit skipped leaves no row; *deviceId
    // is the ID of its last passed row).
    std::optional<bool> PassedBefore(const UnitRow& row, QString* deviceId, QString* error, Later* later);
    // Writes the row as it stands (a step or its end); false with *error when neither the database
    // nor the spool could be written.
    bool Write(const UnitRow& row, QString* error);
    // The ID of the unit's table row (needs the database).
    IdClaim ClaimId(const QString& deviceId, const QString& serialNumber, Later* later);
    // The unit's ID of the pattern, from the station's block (needs the database when the block's
    // size is 0 or there is no spool).
    IdClaim AllocateId(const QString& serialNumber, Later* later);

    // True when the last request did not reach the database.
    bool Offline() const { return offline_.load(); }

    // Ends a unit's row later, when the database or the spool can be written again: tried every few
    // seconds, and once more when the station ends. An ended row is written whole, so writing it
    // twice changes nothing.
    void EndLater(const UnitRow& row);
    // The rows waiting for the database: in the spool, or waiting to be ended.
    int Waiting() const;

    // Rows written from the spool into the database since the station started.
    int Replayed() const { return replayed_.load(); }

    const QString& Station() const { return station_; }

  private:
    // Runs f() on the journal's thread and returns what it returns.
    template <typename F>
    auto Call(F f) -> std::invoke_result_t<F> {
        using Result = std::invoke_result_t<F>;
        std::promise<Result> promise;
        std::future<Result> answer = promise.get_future();
        Post([&] { promise.set_value(f()); });
        return answer.get();
    }
    void Post(std::function<void()> request);
    void Serve();
    // On the journal's thread from here on.
    Journal* Connection(QString* error);
    // After a request to the database: a dropped connection is let go.
    void AfterRequest();
    // True when requests go to the database: the spool is empty (replayed if due) and a connection
    // is open.
    bool Online();
    // Writes the spool into the database, in order; true when it is empty afterwards.
    bool Replay();
    // Keeps the block size IDs ahead and the spool's copy in step with it.
    void TopUpBlock();
    bool WriteHere(const UnitRow& row, QString* error);
    void CountWaiting();
    void EndWaitingRows();
    // The spool's rows, its used IDs and unused block IDs (0 without a spool).
    int SpoolRows();

    const QString spec_;
    const QString station_;
    const QString spoolPath_;
    const std::optional<IdBlockPlan> block_;
    std::unique_ptr<Journal> journal_;                  // used on thread_ only
    std::unique_ptr<Journal> spool_;                    // used on thread_ only
    int spoolRows_ = 0;                                 // rows and used IDs in the spool; on thread_ only
    std::chrono::steady_clock::time_point nextReplay_;  // on thread_ only
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> requests_;  // guarded by mutex_
    std::deque<UnitRow> waiting_;                 // guarded by mutex_
    bool ending_ = false;                         // guarded by mutex_
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> offline_{false};
    std::atomic<int> spooled_{0};  // rows in the spool, for Waiting()
    std::atomic<int> replayed_{0};
};

// Where a station keeps its spool for a journal: a file of the folder of the default journal,
// named after the station and the journal (without its password).
QString DefaultSpoolPath(const QString& journalSpec, const QString& station);

}  // namespace dc::station
