#include "station/station_runner.h"

#include <QMetaObject>

#include "station/journal.h"
#include "station/station_journal.h"

namespace dc::station {

StationRunner::StationRunner(StationPlan plan, QStringList globs, bool systemPorts, QObject* parent)
    : QObject(parent),
      plan_(std::move(plan)),
      journal_(std::make_unique<StationJournal>(plan_.journalSpec, plan_.stationName)),
      watcher_(std::move(globs), systemPorts) {
    connect(&watcher_, &PortWatcher::appeared, this, &StationRunner::OnAppeared);
    connect(&watcher_, &PortWatcher::gone, this, &StationRunner::detached);
    waitingCheck_.setInterval(1000);
    connect(&waitingCheck_, &QTimer::timeout, this, [this] {
        const int rows = journal_->Waiting();
        if (rows != waitingRows_) {
            waitingRows_ = rows;
            emit journalWaiting(rows);
        }
    });
    waitingCheck_.start();
}

StationRunner::~StationRunner() {
    Abort();
    for (auto& unit : units_) {
        unit->thread->wait();
    }
    if (opener_) {
        opener_->wait();
    }
}

bool StationRunner::Start(QString* error) {
    int endedRows = 0;
    if (!journal_->Open(error, &endedRows)) {
        return false;
    }
    NoteEndedRows(endedRows);
    watcher_.Start();
    return true;
}

void StationRunner::StartInBackground() {
    opening_ = true;
    opener_.reset(QThread::create([this] {
        QString error;
        int endedRows = 0;
        const bool ok = journal_->Open(&error, &endedRows);
        QMetaObject::invokeMethod(
            this, [this, ok, error, endedRows] { OnJournalOpened(ok, error, endedRows); },
            Qt::QueuedConnection);
    }));
    opener_->start();
}

void StationRunner::NoteEndedRows(int endedRows) {
    if (endedRows > 0) {
        emit journalNote(
            QStringLiteral("the journal: %1 unit(s) left `provisioning` by an earlier run of station %2 "
                           "marked interrupted (dualcom journal list)")
                .arg(endedRows)
                .arg(plan_.stationName));
    }
}

void StationRunner::OnJournalOpened(bool ok, const QString& error, int endedRows) {
    opener_->wait();  // it has sent its last word
    opening_ = false;
    if (ok) {
        NoteEndedRows(endedRows);
    }
    if (ok && !stopping_) {
        watcher_.Start();
    }
    emit started(ok, error);
    if (!ok) {
        stopping_ = true;
    }
    CheckStopped();
}

void StationRunner::Stop() {
    stopping_ = true;
    watcher_.Stop();
    CheckStopped();
}

void StationRunner::Abort() {
    Stop();
    for (auto& unit : units_) {
        unit->provisioning->Cancel();
    }
}

void StationRunner::CheckStopped() {
    if (stopping_ && units_.isEmpty() && !opening_ && !stoppedSent_) {
        stoppedSent_ = true;
        emit stopped();
    }
}

void StationRunner::OnAppeared(const QString& port) {
    if (stopping_ || units_.contains(port)) {
        return;
    }
    emit attached(port);
    auto unit = std::make_shared<Unit>();
    // Each report runs in the worker's thread and is passed to this thread as a queued call.
    UnitReport report;
    report.step = [this, port](UnitStep step) {
        QMetaObject::invokeMethod(
            this, [this, port, step] { emit stepChanged(port, step); }, Qt::QueuedConnection);
    };
    report.log = [this, port](const Phrase& text) {
        QMetaObject::invokeMethod(
            this, [this, port, text] { emit logLine(port, text); }, Qt::QueuedConnection);
    };
    report.progress = [this, port](qint64 done, qint64 total) {
        QMetaObject::invokeMethod(
            this, [this, port, done, total] { emit progress(port, done, total); }, Qt::QueuedConnection);
    };
    report.identified = [this, port](const QString& serial) {
        QMetaObject::invokeMethod(
            this, [this, port, serial] { emit identified(port, serial); }, Qt::QueuedConnection);
    };
    unit->provisioning = std::make_unique<UnitProvisioning>(plan_, *journal_, port, std::move(report));
    UnitProvisioning* provisioning = unit->provisioning.get();
    unit->thread.reset(QThread::create([this, port, provisioning] {
        const UnitOutcome outcome = provisioning->Run();
        QMetaObject::invokeMethod(
            this, [this, port, outcome] { OnFinished(port, outcome); }, Qt::QueuedConnection);
    }));
    units_.insert(port, unit);
    unit->thread->start();
}

void StationRunner::OnFinished(const QString& port, const UnitOutcome& outcome) {
    const std::shared_ptr<Unit> unit = units_.take(port);
    if (unit) {
        unit->thread->wait();
    }
    emit unitFinished(port, outcome);
    CheckStopped();
}

}  // namespace dc::station
