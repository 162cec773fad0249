#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "config/connection_settings.h"
#include "params/parameter_record.h"
#include "terminal/terminal_operations.h"
#include "ui/terminal_controller.h"

class QWidget;

namespace dc {

class TForm1;

// The window's conversation with the terminal: connect, disconnect, read and write the parameter
// set, and the one connection state the window's buttons, cursor and connection panel follow.
//
// The terminal session runs on a worker thread (TerminalController). An operation logs its first
// line, sets the state and asks the session for the first step; each result comes back to the
// window's thread, where it becomes log lines and fields and the next step is asked for. The
// window never waits: while a step runs it takes input and repaints, and the state keeps every
// other operation from starting. The fields themselves are the parameter editor's: a read hands
// the record over through recordRead(), an accepted write through its `accepted` callback.
class ConnectionFlow : public QObject {
    Q_OBJECT
  public:
    // Called with the write's result once the read-back asked for has ended (or failed).
    using WriteVerified = std::function<void(const WriteSetOutcome&)>;

    // The flow finds the controls it drives by name in the window; not connected.
    explicit ConnectionFlow(TForm1* window);
    ~ConnectionFlow() override;

    // The buttons an operation with the terminal disables while it runs: those of the commands
    // it turns off (the action bar and the station) and the firmware page's Browse and Start.
    // Page switching, scrolling and the fields stay usable.
    static const QStringList& OperationControls();

    TerminalController* Terminal() const { return terminal_; }
    ConnectionState State() const { return state_; }
    // A terminal is connected on the port (an operation with it may run).
    bool Connected() const;
    // An operation with the terminal runs and the window waits for its end (busy cursor).
    bool Waiting() const;

    // Opens the port with these settings, sends the switch command and waits for the terminal's
    // answer with its version. Only when not connected.
    void Connect(const ConnectionSettings& settings);
    // Sends the disconnect frame and closes the port. Only when idle.
    void Disconnect();
    // Reads the parameter record (shown through recordRead) and then the product information.
    // Only when idle.
    void Read();
    // Asks before Set overwrites a terminal whose set the window has neither read nor written
    // since Connect, saying what the pages hold instead. True to write.
    bool MayOverwrite();
    // Writes a collected record as one request and reports the terminal's answer; once the
    // terminal takes it, `accepted` runs. With `verified` the set is read back on the same request
    // and the result goes to `verified`. The state is busy from here until the request ends.
    void Write(const ParameterRecord& record, std::function<void()> accepted, WriteVerified verified);
    // Logs `reading`, reads the terminal's parameter record and gives the reply's payload to
    // `done`; logs `failed` in red and gives nothing when no record comes. Inside an operation.
    void ReadRecord(const QString& reading, const QString& failed,
                    std::function<void(std::optional<QByteArray>)> done);

    // An operation of the window's own with the connected terminal begins (busy), or a download.
    void BeginOperation();
    void BeginDownload();
    // After an operation: idle while the port is still open, else not connected.
    void EndOperation();
    // Cancels the running wait (a download).
    void Cancel() { terminal_->Cancel(); }

    // The pages now show the terminal's own set (a read).
    void TerminalSetShown();

    // The window closes: a running wait ends, a connected terminal gets the disconnect frame, and
    // the port closes. True when a download ran; it ends here.
    bool EndSession();
    // A window shown again after closing may talk to the terminal again.
    void Reopen();

    // The status bar's connection panel (StatusBar1Connection): connected or not, the port and the
    // terminal's firmware version.
    void ShowConnectionState();

  signals:
    // A read brought the terminal's record: the payload as the frame carried it.
    void recordRead(const QByteArray& payload);

  private:
    // The one place where the state changes: the commands (each enabled as its row says), the
    // busy cursor and the connection panel follow it. The firmware page's Browse and Start get
    // back, when an operation ends, the enabled state they had when it began.
    void SetState(ConnectionState next);
    void OnPortLost();
    void Log(const QString& text, const QColor& colour, int pointSize);
    QWidget* Control(const QString& name) const;

    TForm1* window_;
    TerminalController* terminal_;
    ConnectionState state_ = ConnectionState::NotConnected;
    struct SavedControl {
        QPointer<QWidget> control;
        bool enabled;
    };
    QList<SavedControl> savedControls_;  // while an operation runs
    bool busyCursor_ = false;            // the busy cursor this flow set is shown
    QString connectedPort_;              // the port of the connected terminal
    // Whether the window knows the connected terminal's set since Connect: it read it, or the
    // terminal accepted a Set. Set asks otherwise.
    bool terminalSetKnown_ = false;
    // Whether the changes still count from the window's start-up values (no terminal's set yet).
    bool pagesShowStartUp_ = true;
};

}  // namespace dc
