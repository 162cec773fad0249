#include "ui/connection_flow.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "link/line_settings.h"
#include "params/shipped_captions.h"
#include "terminal/terminal_operations.h"
#include "ui/changed_fields.h"
#include "ui/commands.h"
#include "ui/field_widgets.h"
#include "ui/main_window.h"
#include "ui/message_log.h"
#include "ui/message_text.h"
#include "ui/open_failure_text.h"
#include "ui/parameter_editor.h"
#include "ui/terminal_model.h"

namespace dc {

namespace {

// The firmware page's controls that an operation disables besides the commands; they get back,
// when it ends, the enabled state they had when it began.
const char* const kFirmwareControls[] = {"SpeedButton3", "Button2"};  // browse, start

// An operation runs: the operation controls are disabled.
bool Active(ConnectionState state) {
    return state != ConnectionState::NotConnected && state != ConnectionState::Idle;
}

// The window waits for the terminal: the busy cursor shows.
bool WaitingIn(ConnectionState state) {
    return state == ConnectionState::Connecting || state == ConnectionState::Busy ||
           state == ConnectionState::Downloading;
}

}  // namespace

const QStringList& ConnectionFlow::OperationControls() {
    static const QStringList kControls = [] {
        QStringList names;
        for (const Command& c : Commands()) {
            if (c.button != nullptr && !EnabledIn(c.enabled, ConnectionState::Busy) &&
                !EnabledIn(c.enabled, ConnectionState::Downloading)) {
                names << QLatin1String(c.button);
            }
        }
        for (const char* name : kFirmwareControls) {
            names << QLatin1String(name);
        }
        return names;
    }();
    return kControls;
}

ConnectionFlow::ConnectionFlow(TForm1* window)
    : QObject(window), window_(window), terminal_(new TerminalController(this)) {
    connect(terminal_, &TerminalController::portLost, this, &ConnectionFlow::OnPortLost);
    SetState(ConnectionState::NotConnected);
}

ConnectionFlow::~ConnectionFlow() {
    // A window destroyed while it waited leaves no busy cursor behind.
    if (busyCursor_) {
        QApplication::restoreOverrideCursor();
    }
}

QWidget* ConnectionFlow::Control(const QString& name) const {
    return window_->Control(name);
}

void ConnectionFlow::Log(const QString& text, const QColor& colour, int pointSize) {
    window_->Log()->Append(text, colour, pointSize);
}

bool ConnectionFlow::Connected() const {
    return state_ == ConnectionState::Idle || state_ == ConnectionState::Busy ||
           state_ == ConnectionState::Downloading;
}

bool ConnectionFlow::Waiting() const {
    return WaitingIn(state_);
}

void ConnectionFlow::SetState(ConnectionState next) {
    const bool wasActive = Active(state_);
    state_ = next;
    // Each command follows the state.
    for (const Command& c : Commands()) {
        window_->Action(QLatin1String(c.action))->setEnabled(EnabledIn(c.enabled, next));
    }
    if (Active(next)) {
        if (!wasActive) {
            savedControls_.clear();
            for (const char* name : kFirmwareControls) {
                QWidget* w = Control(name);
                savedControls_.append({w, w->isEnabled()});
            }
        }
        for (const char* name : kFirmwareControls) {
            Control(name)->setEnabled(false);
        }
    } else if (wasActive) {
        for (const SavedControl& saved : savedControls_) {
            if (saved.control) {
                saved.control->setEnabled(saved.enabled);
            }
        }
        savedControls_.clear();
    }
    if (WaitingIn(next) != busyCursor_) {
        busyCursor_ = WaitingIn(next);
        if (busyCursor_) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    }
    ShowConnectionState();
}

void ConnectionFlow::BeginOperation() {
    SetState(ConnectionState::Busy);
}

void ConnectionFlow::BeginDownload() {
    SetState(ConnectionState::Downloading);
}

void ConnectionFlow::EndOperation() {
    SetState(terminal_->PortOpen() ? ConnectionState::Idle : ConnectionState::NotConnected);
}

void ConnectionFlow::Reopen() {
    if (state_ == ConnectionState::Closing) {
        SetState(ConnectionState::NotConnected);
    }
}

void ConnectionFlow::ShowConnectionState() {
    auto* panel = window_->ControlAs<QLabel>("StatusBar1Connection");
    if (!Connected()) {
        panel->setText(MessageTextOr("status_disconnected"));
        // A connection's longer text (port, firmware) takes what room the bar has to spare.
        static_cast<ElidedLabel*>(panel)->SetReserveText(panel->text());
        return;
    }
    const QString& version = window_->Model()->Version();
    QString text = MessageTextOr("status_connected").replace("%1", connectedPort_);
    if (!version.isEmpty()) {
        text += MessageTextOr("status_firmware").replace("%1", version);
    }
    panel->setText(text);
}

// The dialog keeps its changes after Cancel too: the port and settings opened are the ones it
// holds now, and the log and the settings panel name exactly those.
void ConnectionFlow::Connect(const ConnectionSettings& settings) {
    // Refused while another operation runs, and while connected: the one open port is never
    // replaced.
    if (state_ != ConnectionState::NotConnected) {
        return;
    }
    const QString summary = ConnectionSummary(settings);
    window_->ControlAs<QLabel>("StatusBar1Panel1")->setText(summary);
    Log(MessageText("open_serial") + summary, kLogBlack, 9);
    // The dialog's choices as the line they ask for; a list without a usable selection (an index
    // from the settings file outside the list) gives none, and nothing is opened.
    const std::optional<LineSettings> line = DeriveLineSettings(settings);
    if (!line) {
        Log(MessageText("open_serial_error_code") + QString::number(kLineSelectionMissingCode), kLogRed, 9);
        return;
    }
    SetState(ConnectionState::Connecting);
    // One request: the port opens, the window hears of it (its lines show while the terminal's
    // answer is awaited), then the switch command and the terminal's answer.
    struct Attempt {
        SerialLink::OpenOutcome opened;
        ConnectOutcome answer;
    };
    terminal_->RequestTelling(
        [this, port = settings.com, line = *line, conf = settings.conf](
            TerminalSession& session, const TerminalController::Tell& tell) {
            Attempt attempt{session.Open(port, line, conf), {}};
            if (attempt.opened.status == SerialLink::OpenStatus::Opened) {
                tell([this] {
                    Log(MessageText("serial_opened"), kLogGreen, 10);
                    Log(MessageText("conneting"), kLogBlack, 9);
                });
                attempt.answer = ConnectTerminal(session);
            }
            return attempt;
        },
        [this, port = settings.com](const Attempt& attempt) {
            switch (attempt.opened.status) {
                case SerialLink::OpenStatus::Opened:
                    break;
                case SerialLink::OpenStatus::SettingsRefused:
                    Log(MessageText("open_serial_error_code") + QString::number(attempt.opened.code), kLogRed,
                        9);
                    SetState(ConnectionState::NotConnected);
                    return;
                case SerialLink::OpenStatus::OpenFailed:
                case SerialLink::OpenStatus::AlreadyOpen:
                    Log(MessageText("open_serial_error") + OpenFailureReasonText(attempt.opened), kLogRed, 9);
                    SetState(ConnectionState::NotConnected);
                    return;
            }
            if (!attempt.answer.Ok()) {
                Log(MessageText("connect_failed"), kLogRed, 10);
                SetState(ConnectionState::NotConnected);
                return;
            }
            Log(MessageText("connected"), kLogGreen, 10);
            window_->Model()->SetVersion(attempt.answer.version);
            connectedPort_ = port;
            terminalSetKnown_ = false;
            SetState(ConnectionState::Idle);
        });
}

void ConnectionFlow::Disconnect() {
    if (state_ != ConnectionState::Idle) {
        return;
    }
    SetState(ConnectionState::Busy);
    // The frame leaves the line before the port closes.
    terminal_->Request([](TerminalSession& session) { return DisconnectTerminal(session); },
                       [this](const StepOutcome&) {
                           Log(MessageText("serial_closed"), kLogBlack, 9);
                           SetState(ConnectionState::NotConnected);
                       });
}

void ConnectionFlow::ReadRecord(const QString& reading, const QString& failed,
                                std::function<void(std::optional<QByteArray>)> done) {
    Log(reading, kLogBlack, 9);
    terminal_->Request([](TerminalSession& session) { return ReadTerminalSet(session, false); },
                       [this, failed, done](const ReadSetOutcome& read) {
                           if (!read.set) {
                               Log(failed, kLogRed, 10);
                               done(std::nullopt);
                               return;
                           }
                           done(read.set->payload);
                       });
}

void ConnectionFlow::Read() {
    if (state_ != ConnectionState::Idle) {
        return;
    }
    SetState(ConnectionState::Busy);
    Log(MessageText("app_par_reading"), kLogBlack, 9);
    // One request: the parameter set, then the product information on the same exchange.
    terminal_->Request([](TerminalSession& session) { return ReadTerminalSet(session); },
                       [this](const ReadSetOutcome& read) {
                           if (!read.set) {
                               Log(MessageText("app_par_read_failed"), kLogRed, 10);
                               EndOperation();
                               return;
                           }
                           // The record goes to the fields with the length the frame carried.
                           emit recordRead(read.set->payload);
                           TerminalSetShown();
                           Log(MessageText("app_par_read_completed"), kLogGreen, 10);
                           if (read.info) {
                               window_->Model()->SetProduct(*read.info);
                           } else {
                               // The parameters were read and are shown; only the product
                               // information is missing.
                               Log(MessageTextOr("app_info_read_failed"), kLogRed, 10);
                           }
                           EndOperation();
                       });
}

void ConnectionFlow::TerminalSetShown() {
    terminalSetKnown_ = true;
    pagesShowStartUp_ = false;
}

bool ConnectionFlow::MayOverwrite() {
    if (terminalSetKnown_) {
        return true;
    }
    // The pages hold the set the changes count from, and the changes (an import, the factory
    // values, edits) with where they came from.
    QString pages = MessageTextOr(pagesShowStartUp_ ? "pages_start_up" : "pages_earlier");
    if (const qsizetype changed = window_->Changes()->Changed().size(); changed > 0) {
        pages = MessageCount("pages_with_changes", changed).arg(pages, window_->Editor()->ChangeOrigins());
    }
    QMessageBox box(QMessageBox::Question, window_->windowTitle(),
                    MessageTextOr("overwrite_unread").arg(connectedPort_, pages), QMessageBox::NoButton,
                    window_);
    box.setObjectName("OverwriteUnread");
    QPushButton* overwrite = box.addButton(MessageTextOr("overwrite_set"), QMessageBox::AcceptRole);
    overwrite->setObjectName("btOverwrite");
    QPushButton* cancel = box.addButton(MessageTextOr("compare_cancel"), QMessageBox::RejectRole);
    cancel->setObjectName("btOverwriteCancel");
    // Enter and Escape write nothing.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // The connection may have gone, or the window closed, while the box was open.
    return box.clickedButton() == overwrite && state_ == ConnectionState::Idle;
}

void ConnectionFlow::Write(const ParameterRecord& record, std::function<void()> accepted,
                           WriteVerified verified) {
    SetState(ConnectionState::Busy);
    Log(MessageText("app_par_saving"), kLogBlack, 9);
    const bool verify = static_cast<bool>(verified);
    // One request: the write and, when asked, the read-back. The terminal's taking the set is told
    // as it happens, before the read-back.
    terminal_->RequestTelling(
        [this, record, verify, accepted](TerminalSession& session, const TerminalController::Tell& tell) {
            WriteSetOptions options;
            options.verify = verify;
            options.afterWrite = [this, tell, verify, accepted](TerminalStatus written) {
                if (written != TerminalStatus::Ok) {
                    return;
                }
                tell([this, verify, accepted] {
                    Log(MessageText("app_par_save_completed"), kLogGreen, 10);
                    TerminalSetShown();
                    accepted();
                    if (verify) {
                        Log(MessageTextOr("verify_reading"), kLogBlack, 9);
                    }
                });
            };
            return WriteTerminalSet(session, record, options);
        },
        [this, verified](const WriteSetOutcome& outcome) {
            if (outcome.accepted) {
                if (verified) {
                    verified(outcome);
                }
            } else if (outcome.status == TerminalStatus::Refused) {
                Log(MessageText("app_par_save_failed_with_checksum_error"), kLogRed, 10);
            } else {
                // No answer, and a write the line did not take, show as a missing reply.
                Log(MessageText("app_par_save_failed_with_timeout"), kLogRed, 10);
            }
            EndOperation();
        });
}

// The open port failed under the tool (adapter unplugged, other end gone); the session has closed
// it already and ended a running wait, whose step ends next. A connection ends as after a
// disconnect, said in red first so that it is not taken for one.
void ConnectionFlow::OnPortLost() {
    if (!Connected()) {
        return;
    }
    Log(MessageText("serial_lost"), kLogRed, 10);
    Log(MessageText("serial_closed"), kLogBlack, 9);
    if (state_ == ConnectionState::Idle) {
        SetState(ConnectionState::NotConnected);
    }
}

bool ConnectionFlow::EndSession() {
    const bool connected = Connected();
    const bool downloading = state_ == ConnectionState::Downloading;
    SetState(ConnectionState::Closing);
    terminal_->Shutdown(connected);
    return downloading;
}

}  // namespace dc
