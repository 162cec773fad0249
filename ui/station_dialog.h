#pragma once

#include <QDialog>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QString>

#include "config/connection_settings.h"
#include "station/provisioning.h"
#include "station/station_plan.h"

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace dc {

namespace station {
class StationRunner;
}

// One port of the station: the port, the serial number of the terminal on it, the step it is
// at and the result, on the colour of its state.
class StationSlot : public QFrame {
    Q_OBJECT
  public:
    enum class State { Idle, Working, Passed, Failed, Skipped };

    StationSlot(const QString& port, QWidget* parent);

    const QString& Port() const { return port_; }
    State SlotState() const { return state_; }
    // "idle", "working", "passed", "failed", "skipped" (also the property "state").
    static QString StateName(State state);
    // The background of a state.
    static QColor StateColour(State state);

    // The slot's title: the link's name, with its folder when another slot has a link of that name.
    void SetTitle(const QString& title);
    // A terminal plugged in: a fresh start.
    void Attach();
    void SetSerialNumber(const QString& serialNumber);
    void SetStep(const QString& text);
    // The result; the step then asks to unplug the terminal, or says it is gone.
    void Finish(State state, const QString& resultText);
    // The terminal has been pulled; the slot keeps its result until the next one is plugged in.
    void Detach();
    bool Plugged() const { return plugged_; }

  private:
    void SetState(State state);

    QString port_;
    State state_ = State::Idle;
    bool plugged_ = false;
    QLabel* name_;
    QLabel* serial_;
    QLabel* step_;
    QLabel* result_;
};

// The production station in the window: the operator chooses the profile, the firmware, where
// the device IDs come from, the journal and the ports to watch; Start checks every choice as
// `dualcom station` does and then provisions each terminal plugged in, once, on a worker thread
// of its own. A slot per port shows how each goes, the counts how many passed and failed.
//
// The dialog only presents what the station's runner reports through its signals; it never waits
// for a terminal. Closing it while the station runs stops the station as Ctrl-C does for
// `dualcom station`: no new terminal is taken, those being provisioned finish, then it closes (a
// second close, or Stop now, ends them at once; their journal rows say what each holds).
class StationDialog : public QDialog {
    Q_OBJECT
  public:
    explicit StationDialog(QWidget* parent = nullptr);
    ~StationDialog() override;

    // The line settings every terminal is opened with (the connection dialog's; the port is the
    // one each terminal is plugged into).
    void SetLineSettings(const ConnectionSettings& settings);
    // The station watches for terminals, or finishes the ones it has.
    bool Running() const { return runner_ != nullptr; }
    // The journal as the operator chose it (a URL with its password); the field shows it masked.
    QString JournalSpec() const;
    // The slot of a port, or nullptr when the port has not been seen.
    StationSlot* Slot(const QString& port) const { return slots_.value(port, nullptr); }

    // Start: checks the choices and starts watching; a refused choice is named in the message
    // line and gets the focus.
    void btStationStartClick();
    // Stop: takes no new terminal, lets the running ones finish; pressed again, ends them now.
    void btStationStopClick();

  public slots:
    void reject() override;

  private:
    void BuildDialog();
    QString ChoiceCaption(station::StationChoice choice) const;
    QWidget* ChoiceField(station::StationChoice choice) const;
    void Refuse(station::StationChoice choice, const QString& text);
    // How many terminals are being provisioned, while the station stops.
    void ShowStopping();
    void ShowMessage(const QString& text, bool problem);
    void SetInputsEnabled(bool enabled);
    void ShowCounts();
    void TakeJournalField();
    void Browse(QLineEdit* field, const QString& title, const QString& filter, bool forSaving);
    StationSlot* SlotFor(const QString& port);
    // The name a port goes by in the slots and the log.
    QString PortName(const QString& port) const;

    // What the runner reports.
    void OnStarted(bool ok, const QString& error);
    void OnAttached(const QString& port);
    void OnStep(const QString& port, station::UnitStep step);
    void OnProgress(const QString& port, qint64 done, qint64 total);
    void OnLog(const QString& port, const Phrase& text);
    void AddLogLine(const QString& port, const QString& text);
    void OnFinished(const QString& port, const station::UnitOutcome& outcome);
    void OnDetached(const QString& port);
    void OnStopped();

    ConnectionSettings line_;
    QString journalSpec_;  // the journal chosen, with a URL's password

    QLineEdit* profile_ = nullptr;
    QLineEdit* firmware_ = nullptr;
    QRadioButton* idsPattern_ = nullptr;
    QRadioButton* idsTable_ = nullptr;
    QRadioButton* idsNone_ = nullptr;
    QLineEdit* idFormat_ = nullptr;
    QSpinBox* first_ = nullptr;
    QLineEdit* ids_ = nullptr;
    QLineEdit* journal_ = nullptr;
    QLineEdit* watch_ = nullptr;
    QCheckBox* usbPorts_ = nullptr;
    QLineEdit* stationName_ = nullptr;
    QCheckBox* again_ = nullptr;
    QLabel* lineLabel_ = nullptr;
    QList<QWidget*> inputs_;  // disabled while the station runs

    QGridLayout* slotGrid_ = nullptr;
    QHash<QString, StationSlot*> slots_;
    QLabel* passed_ = nullptr;
    QLabel* failed_ = nullptr;
    QLabel* skipped_ = nullptr;
    QLabel* message_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* close_ = nullptr;

    station::StationRunner* runner_ = nullptr;
    int passedCount_ = 0;
    int failedCount_ = 0;
    int skippedCount_ = 0;
    QHash<QString, int> lastPercent_;  // per port: the share of the upgrade last shown
    QString runningStation_;           // the station's name in the journal
    bool startFailed_ = false;         // the journal could not be opened
    bool closeWhenStopped_ = false;
};

}  // namespace dc
