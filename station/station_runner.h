#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <memory>

#include "station/port_watcher.h"
#include "station/provisioning.h"

namespace dc::station {

class StationJournal;

// A station: watches for terminals being attached and provisions each newly attached one once,
// on a worker thread of its own, then waits for its port to go away. Several ports run at once;
// they share the station's one journal connection (StationJournal). Lives in the main thread; its
// signals come there.
class StationRunner : public QObject {
    Q_OBJECT

  public:
    StationRunner(StationPlan plan, QStringList globs, bool systemPorts, QObject* parent = nullptr);
    ~StationRunner() override;

    // Opens the journal (creating or bringing up to date its tables), ends the rows an earlier run
    // of this station left `provisioning` (journalNote tells how many) and starts watching. False
    // with *error when the journal cannot be opened.
    bool Start(QString* error);
    // The same without waiting: the journal is opened on a worker thread (a database server may
    // be slow to answer), then watching starts; `started` tells how it went. A Stop() meanwhile
    // ends it once the journal has answered, without watching.
    void StartInBackground();
    // Takes no new terminal; `stopped` follows once the running ones have finished.
    void Stop();
    // Ends the running steps at once; their journal rows say what each terminal holds.
    void Abort();
    int Running() const { return int(units_.size()); }
    // Rows written from the spool into the database since the station started.
    int RowsFromSpool() const;
    bool Stopping() const { return stopping_; }

  signals:
    void attached(const QString& port);
    void stepChanged(const QString& port, dc::station::UnitStep step);
    void logLine(const QString& port, const dc::Phrase& text);
    void progress(const QString& port, qint64 done, qint64 total);
    void identified(const QString& port, const QString& serialNumber);
    void unitFinished(const QString& port, const dc::station::UnitOutcome& outcome);
    void detached(const QString& port);
    void stopped();
    // After StartInBackground: watching (ok) or the journal could not be opened (error).
    void started(bool ok, const QString& error);
    // What the journal has to say to the operator: rows of an earlier run ended at the start.
    void journalNote(const QString& text);
    // The rows of units done while the database did not answer, waiting to be written: sent when
    // the number changes ("journal offline: N rows waiting"), 0 once all are written.
    void journalWaiting(int rows);

  private:
    struct Unit {
        std::unique_ptr<UnitProvisioning> provisioning;
        std::unique_ptr<QThread> thread;
    };
    void OnAppeared(const QString& port);
    void OnGone(const QString& port);
    // Starts the unit of a port, or keeps the port waiting while the process has no descriptors
    // for another one (a thread started without them would abort the station).
    void StartOrWait(const QString& port);
    void StartWaiting();
    bool RoomForOneMore() const;
    void StartWatching();
    // Ends a port that was never started: it was not touched.
    void EndUntouched(const QString& port, UnitResult result, const Phrase& reason);
    void OnFinished(const QString& port, const UnitOutcome& outcome);
    void CheckStopped();
    void OnJournalOpened(bool ok, const QString& error, int endedRows);
    void NoteEndedRows(int endedRows);

    StationPlan plan_;
    std::unique_ptr<StationJournal> journal_;
    QTimer waitingCheck_;
    int waitingRows_ = 0;
    PortWatcher watcher_;
    QHash<QString, std::shared_ptr<Unit>> units_;  // ports being provisioned
    QStringList waiting_;  // ports attached that wait for descriptors, in the order they came
    // Units that may run at once: the descriptors left when watching started, less those kept,
    // divided by what one unit holds (a started unit opens its port and lock a moment later).
    int portsAtOnce_ = 0;
    bool stopping_ = false;
    bool stoppedSent_ = false;
    std::unique_ptr<QThread> opener_;  // opens the journal for StartInBackground
    bool opening_ = false;
};

}  // namespace dc::station
