// Operations with the connected terminal: connect, disconnect, read and write the parameters.
//
// The terminal session runs on a worker thread (TerminalController). A handler logs its first
// line, sets the state and asks the session for the first step; each result comes back to the
// window's thread, where it becomes log lines and fields and the next step is asked for. The
// window never waits: while a step runs it takes input and repaints, and the state keeps every
// other operation from starting.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "link/line_settings.h"
#include "params/product_info.h"
#include "params/shipped_captions.h"
#include "ui/changed_fields.h"
#include "ui/connection_dialog.h"
#include "ui/field_rules.h"
#include "ui/firmware_page.h"
#include "ui/main_window.h"
#include "ui/message_text.h"
#include "ui/open_failure_text.h"
#include "ui/terminal_controller.h"

namespace dc {

namespace {

// The connection buttons come first in OperationControls(); they follow the connection.
constexpr int kConnectionButtons = 5;

// An operation runs: the operation controls are disabled.
bool Active(ConnectionState state) {
    return state != ConnectionState::NotConnected && state != ConnectionState::Idle;
}

// The window waits for the terminal: the busy cursor shows.
bool Waiting(ConnectionState state) {
    return state == ConnectionState::Connecting || state == ConnectionState::Busy ||
           state == ConnectionState::Downloading;
}

}  // namespace

const QStringList& TForm1::OperationControls() {
    static const QStringList kControls = {
        "SpeedButton10", "SpeedButton11", "SpeedButton14", "SpeedButton15",  // connect .. set
        "btCompare",                                                         // compare
        "SpeedButton12", "SpeedButton13", "SpeedButton16",                   // import, export, factory
        "SpeedButton30",                                                     // connection settings
        "SpeedButton3",  "Button2",                                          // firmware browse, start
    };
    return kControls;
}

void TForm1::SetUpTerminalLink() {
    terminal_ = new TerminalController(this);
    connect(terminal_, &TerminalController::portLost, this, &TForm1::OnPortLost);
    SetState(ConnectionState::NotConnected);
}

bool TForm1::Connected() const {
    return state_ == ConnectionState::Idle || state_ == ConnectionState::Busy ||
           state_ == ConnectionState::Downloading;
}

bool TForm1::OperationRunning() const {
    return Waiting(state_);
}

bool TForm1::PortOpen() const {
    return terminal_->PortOpen();
}

void TForm1::SetDownloadWatchdogMs(int ms) {
    terminal_->SetDownloadWatchdogMs(ms);
}

void TForm1::SetState(ConnectionState next) {
    const bool wasActive = Active(state_);
    state_ = next;
    const QStringList& names = OperationControls();
    if (Active(next)) {
        if (!wasActive) {
            savedControls_.clear();
            for (int i = kConnectionButtons; i < names.size(); ++i) {
                QWidget* w = Control(names[i]);
                savedControls_.append({w, w->isEnabled()});
            }
        }
        for (const QString& name : names) {
            Control(name)->setEnabled(false);
        }
    } else {
        const bool connected = next == ConnectionState::Idle;
        Control("SpeedButton10")->setEnabled(!connected);
        for (int i = 1; i < kConnectionButtons; ++i) {
            Control(names[i])->setEnabled(connected);
        }
        if (wasActive) {
            for (const SavedControl& saved : savedControls_) {
                if (saved.control) {
                    saved.control->setEnabled(saved.enabled);
                }
            }
            savedControls_.clear();
        }
    }
    Control("btCancelDownload")->setEnabled(next == ConnectionState::Downloading);
    if (Waiting(next) != busyCursor_) {
        busyCursor_ = Waiting(next);
        if (busyCursor_) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    }
    ShowConnectionState();
}

void TForm1::EndOperation() {
    SetState(terminal_->PortOpen() ? ConnectionState::Idle : ConnectionState::NotConnected);
}

// A window shown again after closing may talk to the terminal again.
void TForm1::ReopenTerminalLink() {
    if (state_ == ConnectionState::Closing) {
        SetState(ConnectionState::NotConnected);
    }
}

// Opens the port, sends the switch command and waits for the terminal's answer with its version.
void TForm1::Button4Click() {
    // Refused while another operation runs, and while connected: the one open port is never
    // replaced.
    if (state_ != ConnectionState::NotConnected) {
        return;
    }
    // The dialog keeps its changes after Cancel too: the port and settings opened are the ones it
    // holds now, and the log and the settings panel name exactly those.
    const ConnectionSettings settings = form3_->settings();
    const QString summary = ConnectionSummary(settings);
    ControlAs<QLabel>("StatusBar1Panel1")->setText(summary);
    LogMessage(MessageText("open_serial") + summary, kLogBlack, 9);
    // The dialog's choices as the line they ask for; a list without a usable selection (an index
    // from the settings file outside the list) gives none, and nothing is opened.
    const std::optional<LineSettings> line = DeriveLineSettings(settings);
    if (!line) {
        LogMessage(MessageText("open_serial_error_code") + QString::number(kLineSelectionMissingCode),
                   kLogRed, 9);
        return;
    }
    SetState(ConnectionState::Connecting);
    terminal_->Request(
        [port = settings.com, line = *line, conf = settings.conf](TerminalSession& session) {
            return session.Open(port, line, conf);
        },
        [this, port = settings.com](const SerialLink::OpenOutcome& opened) {
            switch (opened.status) {
                case SerialLink::OpenStatus::Opened:
                    break;
                case SerialLink::OpenStatus::SettingsRefused:
                    LogMessage(MessageText("open_serial_error_code") + QString::number(opened.code), kLogRed,
                               9);
                    SetState(ConnectionState::NotConnected);
                    return;
                case SerialLink::OpenStatus::OpenFailed:
                case SerialLink::OpenStatus::AlreadyOpen:
                    LogMessage(MessageText("open_serial_error") + OpenFailureReasonText(opened), kLogRed, 9);
                    SetState(ConnectionState::NotConnected);
                    return;
            }
            LogMessage(MessageText("serial_opened"), kLogGreen, 10);
            LogMessage(MessageText("conneting"), kLogBlack, 9);
            AwaitConnectAnswer(port);
        });
}

void TForm1::AwaitConnectAnswer(const QString& port) {
    terminal_->Request(
        [](TerminalSession& session) {
            ConnectResult answer = session.Connect();
            if (answer.status != TerminalStatus::Ok) {
                session.Close();
            }
            return answer;
        },
        [this, port](const ConnectResult& answer) {
            if (answer.status != TerminalStatus::Ok) {
                LogMessage(MessageText("connect_failed"), kLogRed, 10);
                SetState(ConnectionState::NotConnected);
                return;
            }
            LogMessage(MessageText("connected"), kLogGreen, 10);
            ControlAs<QLineEdit>("ed_ver")->setText(answer.version);
            connectedPort_ = port;
            pagesChosenForTerminal_ = false;
            SetState(ConnectionState::Idle);
        });
}

// Sends the disconnect frame and closes the port.
void TForm1::Button5Click() {
    if (state_ != ConnectionState::Idle) {
        return;
    }
    SetState(ConnectionState::Busy);
    // The frame leaves the line before the port closes.
    terminal_->Request([](TerminalSession& session) { return session.Disconnect(); },
                       [this](TerminalStatus) {
                           LogMessage(MessageText("serial_closed"), kLogBlack, 9);
                           SetState(ConnectionState::NotConnected);
                       });
}

void TForm1::ReadTerminalRecord(const QString& reading, const QString& failed,
                                std::function<void(std::optional<QByteArray>)> done) {
    LogMessage(reading, kLogBlack, 9);
    terminal_->Request([](TerminalSession& session) { return session.ReadParameters(); },
                       [this, failed, done](const ReadResult& record) {
                           if (record.status != TerminalStatus::Ok) {
                               LogMessage(failed, kLogRed, 10);
                               done(std::nullopt);
                               return;
                           }
                           done(record.payload);
                       });
}

// Reads the parameter record and then the product information, and shows both.
void TForm1::Button1Enter() {
    if (state_ != ConnectionState::Idle) {
        return;
    }
    SetState(ConnectionState::Busy);
    ReadTerminalRecord(
        MessageText("app_par_reading"), MessageText("app_par_read_failed"),
        [this](const std::optional<QByteArray>& record) {
            if (!record) {
                EndOperation();
                return;
            }
            // The record goes to the fields with the length the frame carried.
            ShowParameters(reinterpret_cast<const std::uint8_t*>(record->constData()), int(record->size()));
            changedFields_->TakeReference();
            PagesShowASet();
            // The product information follows on the same exchange.
            terminal_->Request(
                [](TerminalSession& session) { return session.ReadProductInfo(); },
                [this](const ProductInfoResult& info) {
                    if (info.status != TerminalStatus::Ok) {
                        // The parameters were read and are shown; only the product
                        // information is missing.
                        LogMessage(MessageText("app_par_read_completed"), kLogGreen, 10);
                        LogMessage(MessageTextOr(
                                       "app_info_read_failed",
                                       ShippedMessageText("app_info_read_failed", CaptionLanguage::Chinese)),
                                   kLogRed, 10);
                    } else {
                        ShowProductInfo(reinterpret_cast<const std::uint8_t*>(info.payload.constData()),
                                        int(info.payload.size()));
                        LogMessage(MessageText("app_par_read_completed"), kLogGreen, 10);
                    }
                    EndOperation();
                });
        });
}

// Writes the parameter record built from the fields and reports the terminal's answer.
void TForm1::Button2Enter() {
    if (state_ != ConnectionState::Idle) {
        return;
    }
    // A field that does not convert ends the operation before anything is sent; the error box
    // shows with the normal cursor. The field with the focus is checked as on leaving it first.
    if (!fieldRules_->CheckFocusedField()) {
        return;
    }
    const std::optional<ParameterRecord> record = CollectParameters();
    if (!record || (!pagesChosenForTerminal_ && !ConfirmOverwriteUnread())) {
        return;
    }
    // The fields as they were written: once the terminal takes them, changes count from here
    // (the operator may edit on while the write waits).
    WriteRecord(*record, changedFields_->Current());
}

void TForm1::PagesShowASet() {
    pagesChosenForTerminal_ = true;
    pagesShowStartUp_ = false;
}

bool TForm1::ConfirmOverwriteUnread() {
    const QString pages = pagesShowStartUp_
                              ? MessageTextOr("pages_start_up", "窗口启动时的初始值（不是出厂值）")
                              : MessageTextOr("pages_earlier", "连接此终端之前显示的参数");
    QMessageBox box(
        QMessageBox::Question, windowTitle(),
        MessageTextOr("overwrite_unread",
                      "自连接以来尚未读取 %1 上终端的参数，也未导入参数或恢复出厂值。设置将用页面上的值"
                      "覆盖终端中的全部参数；页面上现在是%2。如需先查看差异，请使用“对比”。仍要覆盖"
                      "吗？")
            .arg(connectedPort_, pages),
        QMessageBox::NoButton, this);
    box.setObjectName("OverwriteUnread");
    QPushButton* overwrite = box.addButton(MessageTextOr("overwrite_set", "覆盖"), QMessageBox::AcceptRole);
    overwrite->setObjectName("btOverwrite");
    QPushButton* cancel = box.addButton(MessageTextOr("compare_cancel", "取消"), QMessageBox::RejectRole);
    cancel->setObjectName("btOverwriteCancel");
    // Enter and Escape write nothing.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // The connection may have gone, or the window closed, while the box was open.
    return box.clickedButton() == overwrite && state_ == ConnectionState::Idle;
}

void TForm1::WriteRecord(const ParameterRecord& record, const QHash<QString, QString>& fields) {
    SetState(ConnectionState::Busy);
    LogMessage(MessageText("app_par_saving"), kLogBlack, 9);
    terminal_->Request([record](TerminalSession& session) { return session.WriteParameters(record); },
                       [this, record, fields](TerminalStatus status) {
                           switch (status) {
                               case TerminalStatus::Ok:
                                   LogMessage(MessageText("app_par_save_completed"), kLogGreen, 10);
                                   changedFields_->SetReference(fields);
                                   pagesChosenForTerminal_ = true;
                                   if (ControlAs<QCheckBox>("ckVerifyWrite")->isChecked()) {
                                       VerifyWritten(record, [this] { EndOperation(); });
                                       return;
                                   }
                                   break;
                               case TerminalStatus::Refused:
                                   LogMessage(MessageText("app_par_save_failed_with_checksum_error"), kLogRed,
                                              10);
                                   break;
                               default:
                                   // No answer, and a write the line did not take, show as a missing
                                   // reply.
                                   LogMessage(MessageText("app_par_save_failed_with_timeout"), kLogRed, 10);
                                   break;
                           }
                           EndOperation();
                       });
}

void TForm1::ShowProductInfo(const std::uint8_t* p, int n) {
    const ProductInfo info = ProductInfo::Decode(p, n > 0 ? std::size_t(n) : 0);
    ControlAs<QLineEdit>("edsn")->setText(info.serial_no);
    ControlAs<QLineEdit>("edProductModel")->setText(info.model_name);
    ControlAs<QLineEdit>("edSerialType")->setText(info.uart_kind);
    ControlAs<QLineEdit>("edProductType")->setText(info.product_kind);
    ControlAs<QLineEdit>("edSaleChannel")->setText(info.sales_channel);
    ControlAs<QLineEdit>("edCustomerNo")->setText(info.customer_number);
}

// The open port failed under the tool (adapter unplugged, other end gone); the session has closed
// it already and ended a running wait, whose step ends next. A connection ends as after a
// disconnect, said in red first so that it is not taken for one.
void TForm1::OnPortLost() {
    if (!Connected()) {
        return;
    }
    LogMessage(MessageText("serial_lost"), kLogRed, 10);
    LogMessage(MessageText("serial_closed"), kLogBlack, 9);
    if (state_ == ConnectionState::Idle) {
        SetState(ConnectionState::NotConnected);
    }
}

// The window closes: a running wait ends, a connected terminal gets the disconnect frame, and the
// port closes. A download that ran ends here, as the window closes.
void TForm1::EndTerminalSession() {
    const bool connected = Connected();
    const bool downloading = Downloading();
    SetState(ConnectionState::Closing);
    terminal_->Shutdown(connected);
    if (downloading) {
        // As a cancel: the red line with the percent the bar reached.
        firmware_->LogClosedDuringDownload();
    }
}

void TForm1::SetPortForThisRun(const QString& port) {
    auto* com = form3_->findChild<QComboBox*>("cb_com");
    portFromSettings_ = com->currentText();
    portForThisRun_ = port;
    com->setEditText(port);
}

void TForm1::RestorePortBeforeSaving() {
    auto* com = form3_->findChild<QComboBox*>("cb_com");
    if (!portForThisRun_.isEmpty() && com->currentText() == portForThisRun_) {
        com->setEditText(portFromSettings_);
    }
}

}  // namespace dc
