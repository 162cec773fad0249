#include "station/station_journal.h"

#include <QThread>
#include <chrono>

namespace dc::station {

namespace {

// Rows waiting to be ended are tried this often while the database does not answer.
constexpr auto kRetryEvery = std::chrono::seconds(3);

}  // namespace

StationJournal::StationJournal(QString spec, QString station)
    : spec_(std::move(spec)), station_(std::move(station)) {
    thread_.reset(QThread::create([this] { Serve(); }));
    thread_->setObjectName(QStringLiteral("journal"));
    thread_->start();
}

StationJournal::~StationJournal() {
    {
        std::lock_guard lock(mutex_);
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

void StationJournal::Serve() {
    auto nextTry = std::chrono::steady_clock::now();
    for (;;) {
        std::function<void()> request;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [this] { return ending_ || !requests_.empty(); };
            if (waiting_.empty()) {
                wake_.wait(lock, ready);
            } else {
                wake_.wait_until(lock, nextTry, ready);
            }
            // Rows waiting are tried when due, even while requests keep coming.
            const bool due = !waiting_.empty() && std::chrono::steady_clock::now() >= nextTry;
            if (!due) {
                if (requests_.empty()) {
                    if (ending_) {
                        break;
                    }
                    continue;
                }
                request = std::move(requests_.front());
                requests_.pop_front();
            }
        }
        if (!request) {
            EndWaitingRows();
            nextTry = std::chrono::steady_clock::now() + kRetryEvery;
            continue;
        }
        request();
    }
    EndWaitingRows();
    journal_.reset();              // the connection ends in the thread that opened it
    std::lock_guard lock(mutex_);  // see ~StationJournal
}

Journal* StationJournal::Connection(QString* error) {
    if (!journal_) {
        journal_ = Journal::Open(spec_, error);
        offline_ = !journal_;
    }
    return journal_.get();
}

void StationJournal::AfterRequest() {
    if (journal_ && journal_->ConnectionLost()) {
        journal_.reset();
        offline_ = true;
    } else if (journal_) {
        offline_ = false;
    }
}

void StationJournal::EndLater(const UnitRow& row) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(row);
    }
    wake_.notify_one();
}

int StationJournal::Waiting() const {
    std::lock_guard lock(mutex_);
    return int(waiting_.size());
}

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
        Journal* journal = Connection(&error);
        const bool written = journal != nullptr && journal->Update(row, &error);
        AfterRequest();
        if (!written) {
            return;
        }
        std::lock_guard lock(mutex_);
        waiting_.pop_front();
    }
}

bool StationJournal::Open(QString* error, int* endedRows) {
    const auto [ended, problem] = Call([this](Journal* journal, const QString& openError) {
        if (journal == nullptr) {
            return std::pair<std::optional<int>, QString>{std::nullopt, openError};
        }
        QString why;
        const std::optional<int> n = journal->EndLeftRows(station_, &why);
        return std::pair<std::optional<int>, QString>{n, why};
    });
    if (!ended) {
        *error = problem;
        return false;
    }
    *endedRows = *ended;
    return true;
}

}  // namespace dc::station
