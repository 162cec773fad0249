/*
 * Runs a station: opens its journal, watches for serial ports, and provisions each port's terminal
 * on a thread of its own, every unit sharing one StationJournal. A port that appears starts at
 * once when the port budget leaves room, or joins waiting_ until a running unit ends; OnFinished
 * frees that unit's thread and starts the ports that wait. Workers report through queued calls, so
 * signals are emitted and units_ changed on the runner's thread. Stop and Abort empty the queue
 * and cancel the units, and stopped() is emitted once, when no unit runs and the journal is not
 * being opened.
 */
#include "station/station_runner.h"

#include <QMetaObject>
#include <utility>

#include "link/port_budget.h"
#include "station/journal.h"
#include "station/station_journal.h"

namespace dc::station {

namespace {

std::unique_ptr<StationJournal> JournalOf(const StationPlan& plan) {
    // A block of IDs is planned only when the plan has a pattern; the check copies the profile, so
    // it does not depend on the plan's lifetime.
    std::optional<IdBlockPlan> block;
    if (plan.idPattern) {
        const ParameterRecord profile = plan.profile;
        // Each ID passes the device ID field's check before it is reserved.
        const Journal::IdCheck fits = [profile](const QString& id, QString* error) {
            return ApplyUnitValues(profile, {{QStringLiteral("device_id"), id}}, error).has_value();
        };
        block = IdBlockPlan{*plan.idPattern, plan.firstNumber, plan.lastNumber, fits, plan.idBlock};
    }
    // A shared database may go away; a local file is the journal itself.
    const QString spool = Journal::IsPostgresSpec(plan.journalSpec)
                              ? DefaultSpoolPath(plan.journalSpec, plan.stationName)
                              : QString();
    // An empty spool path tells the journal to use no spool.
    return std::make_unique<StationJournal>(plan.journalSpec, plan.stationName, spool, block);
}

}  // namespace

StationRunner::StationRunner(StationPlan plan, QStringList globs, bool systemPorts, QObject* parent)
    : QObject(parent),
      plan_(std::move(plan)),
      journal_(JournalOf(plan_)),
      watcher_(std::move(globs), systemPorts) {
    connect(&watcher_, &PortWatcher::appeared, this, &StationRunner::OnAppeared);
    connect(&watcher_, &PortWatcher::gone, this, &StationRunner::OnGone);
    waitingCheck_.setInterval(1000);
    // Polled every second; journalWaiting is emitted only on a change, so going from 0 to 3 rows
    // emits once and staying at 3 emits nothing.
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
    // Units and the opener capture this and use journal_, so every thread is cancelled and joined
    // before members go.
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
    QString offline;
    // Blocks the caller until the journal is opened, replayed and its block reserved.
    if (!journal_->Open(error, &endedRows, &offline)) {
        return false;
    }
    NoteEndedRows(endedRows);
    if (!offline.isEmpty()) {
        emit journalNote(offline);
    }
    StartWatching();
    return true;
}

void StationRunner::StartInBackground() {
    // Keeps CheckStopped from emitting stopped() while the journal is still opening on the other
    // thread.
    opening_ = true;
    opener_.reset(QThread::create([this] {
        QString error;
        int endedRows = 0;
        QString offline;
        const bool ok = journal_->Open(&error, &endedRows, &offline);
        // The result comes back as a queued call, so OnJournalOpened runs on the runner's thread.
        QMetaObject::invokeMethod(
            this,
            [this, ok, error, endedRows, offline] {
                OnJournalOpened(ok, error, endedRows);
                if (ok && !offline.isEmpty()) {
                    emit journalNote(offline);
                }
            },
            Qt::QueuedConnection);
    }));
    opener_->start();
}

int StationRunner::RowsFromSpool() const {
    return journal_->Replayed();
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
    // A Stop during opening leaves watching off; on failure stopping_ is set after started(), so
    // CheckStopped then emits stopped().
    if (ok && !stopping_) {
        StartWatching();
    }
    emit started(ok, error);
    if (!ok) {
        stopping_ = true;
    }
    CheckStopped();
}

void StationRunner::StartWatching() {
    // The budget is taken once here; RoomForOneMore also asks PortsThatFit() again, so descriptors
    // used meanwhile count too.
    portsAtOnce_ = PortsThatFit();
    watcher_.Start();
}

bool StationRunner::RoomForOneMore() const {
    return units_.size() < portsAtOnce_ && PortsThatFit() >= 1;
}

void StationRunner::Stop() {
    stopping_ = true;
    watcher_.Stop();
    // The queue is emptied before its ports are ended, each reported interrupted and untouched.
    for (const QString& port : std::exchange(waiting_, {})) {
        EndUntouched(
            port, UnitResult::Interrupted,
            Say("station_stopped_while_waiting", "not started: the station stopped while it waited"));
    }
    CheckStopped();
}

void StationRunner::Abort() {
    Stop();
    for (auto& unit : units_) {
        // Units end later through OnFinished, once Run returns.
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
    // A port already running or queued is ignored, so a repeated appearance starts nothing.
    if (stopping_ || units_.contains(port) || waiting_.contains(port)) {
        return;
    }
    emit attached(port);
    StartOrWait(port);
}

void StationRunner::OnGone(const QString& port) {
    // Only the queue forgets the port; a unit running on it is left to end by itself.
    waiting_.removeAll(port);
    emit detached(port);
}

void StationRunner::EndUntouched(const QString& port, UnitResult result, const Phrase& reason) {
    UnitOutcome outcome;
    outcome.result = result;
    outcome.SetReason(Say("station_untouched", "%1; the terminal was not touched", {}, {reason}));
    emit unitFinished(port, outcome);
}

namespace {

Phrase NoDescriptors() {
    return Say("station_no_descriptors",
               "no descriptors left for this port: the limit of open files (ulimit -n %1) is used up",
               {QString::number(OpenFilesLimit())});
}

}  // namespace

void StationRunner::StartOrWait(const QString& port) {
    if (!RoomForOneMore()) {
        if (units_.isEmpty()) {
            // Nothing running would free any: waiting would be for ever.
            EndUntouched(port, UnitResult::Failed, NoDescriptors());
            return;
        }
        waiting_.append(port);
        emit logLine(
            port, Say("station_waits_for_descriptors", "%1; it waits until a terminal being provisioned ends",
                      {}, {NoDescriptors()}));
        return;
    }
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
    // The unit holds a reference to the shared journal, which is why the destructor joins every
    // unit thread.
    unit->provisioning = std::make_unique<UnitProvisioning>(plan_, *journal_, port, std::move(report));
    UnitProvisioning* provisioning = unit->provisioning.get();
    unit->thread.reset(QThread::create([this, port, provisioning] {
        const UnitOutcome outcome = provisioning->Run();
        QMetaObject::invokeMethod(
            this, [this, port, outcome] { OnFinished(port, outcome); }, Qt::QueuedConnection);
    }));
    units_.insert(port, unit);
    unit->thread->start();
    // A thread neither running nor finished never started; the unit is removed so it holds no
    // place and blocks no stop.
    if (!unit->thread->isRunning() && !unit->thread->isFinished()) {
        // The system refused the thread (threads or memory used up); Qt has said why.
        units_.remove(port);
        EndUntouched(
            port, UnitResult::Failed,
            Say("station_no_thread", "the system gives no thread for this port (threads or memory used up)"));
    }
}

void StationRunner::StartWaiting() {
    while (!waiting_.isEmpty() && !stopping_) {
        // With room, or with no unit running, the next port goes to StartOrWait; with no unit
        // running it ends there with the descriptor failure, and the loop goes on through the
        // queue.
        if (!RoomForOneMore() && !units_.isEmpty()) {
            return;  // the next ends and makes room
        }
        StartOrWait(waiting_.takeFirst());
    }
}

void StationRunner::OnFinished(const QString& port, const UnitOutcome& outcome) {
    // A port not in units_ still gets unitFinished; the queue is then served and a pending stop
    // checked.
    if (const std::shared_ptr<Unit> unit = units_.take(port)) {
        unit->thread->wait();
        unit->thread.reset();  // its event dispatcher's descriptors go with it
    }
    emit unitFinished(port, outcome);
    StartWaiting();
    CheckStopped();
}

}  // namespace dc::station
