#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

#include "station/journal.h"

class QThread;

namespace dc::station {

// The journal of a running station: one database connection on a thread of its own, whatever the
// number of ports. The ports send it requests (a few statements each) and wait for the answers;
// requests run one at a time, in the order sent. A connection the server dropped is replaced by a
// new one at the next request.
class StationJournal {
  public:
    StationJournal(QString spec, QString station);
    ~StationJournal();
    StationJournal(const StationJournal&) = delete;
    StationJournal& operator=(const StationJournal&) = delete;

    // Opens the connection (creating or bringing up to date the tables) and ends the rows an
    // earlier run of this station left `provisioning` (*endedRows of them). False with *error.
    bool Open(QString* error, int* endedRows);

    // Runs f(journal, error) on the journal's thread and returns what it returns; journal is
    // nullptr when no connection could be opened, error then says why.
    template <typename F>
    auto Call(F f) -> std::invoke_result_t<F, Journal*, const QString&> {
        using Result = std::invoke_result_t<F, Journal*, const QString&>;
        std::promise<Result> promise;
        std::future<Result> answer = promise.get_future();
        Post([&] {
            QString error;
            Journal* journal = Connection(&error);
            Result result = f(journal, error);
            AfterRequest();  // Offline() tells of this request once the answer is there
            promise.set_value(std::move(result));
        });
        return answer.get();
    }

    // True when the last request found no connection to the database (it could not be opened, or
    // the server dropped it).
    bool Offline() const { return offline_.load(); }

    // Ends a unit's row later, when the database answers again: tried every few seconds, and once
    // more when the station ends. An ended row is written whole, so writing it twice changes nothing.
    void EndLater(const UnitRow& row);
    // The rows waiting to be ended.
    int Waiting() const;

    const QString& Station() const { return station_; }

  private:
    void Post(std::function<void()> request);
    void Serve();
    Journal* Connection(QString* error);
    void AfterRequest();
    // Writes the rows waiting (on the journal's thread).
    void EndWaitingRows();

    const QString spec_;
    const QString station_;
    std::unique_ptr<Journal> journal_;  // used on thread_ only
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> requests_;  // guarded by mutex_
    std::deque<UnitRow> waiting_;                 // guarded by mutex_
    bool ending_ = false;                         // guarded by mutex_
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> offline_{false};
};

}  // namespace dc::station
