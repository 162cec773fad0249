// Operations with the connected terminal: connect, disconnect, read and write the parameters.
//
// Each operation runs to its end inside its button handler: the terminal session does the talking
// and waiting, the handler turns its results into log lines and fields. While the session waits
// for the terminal the window keeps processing its events (the wait sleeps in the event loop), so
// an OperationGuard keeps every other operation from starting meanwhile. A wait also ends when the
// window closes (the close step cancels it and closes the port); the handler then takes no
// further step.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "params/product_info.h"
#include "params/shipped_captions.h"
#include "ui/changed_fields.h"
#include "ui/connection_dialog.h"
#include "ui/field_rules.h"
#include "ui/main_window.h"
#include "ui/message_text.h"
#include "ui/open_failure_text.h"
#include "ui/operation_guard.h"

namespace dc {

void TForm1::SetUpTerminalLink() {
    connect(&terminal_, &TerminalSession::portLost, this, &TForm1::OnPortLost);
}

// A window shown again after closing may talk to the terminal again.
void TForm1::ReopenTerminalLink() {
    if (closing_ && !operationRunning_) {
        closing_ = false;
        terminal_.ClearCancel();
    }
}

void TForm1::ApplyConnectionButtons() {
    ShowConnectionState();
    if (operationRunning_) {
        return;
    }
    Control("SpeedButton10")->setEnabled(!Connected);
    Control("SpeedButton11")->setEnabled(Connected);
    Control("SpeedButton14")->setEnabled(Connected);
    Control("SpeedButton15")->setEnabled(Connected);
    Control("btCompare")->setEnabled(Connected);
}

// Opens the port, sends the switch command and waits for the terminal's answer with its version.
void TForm1::Button4Click() {
    OperationGuard operation(*this);
    // Refused while another operation runs, and while a port is open: the one open port is
    // never replaced.
    if (!operation.Acquired() || closing_ || terminal_.IsOpen()) {
        return;
    }
    // The dialog keeps its changes after Cancel too: the port and settings opened are the ones it
    // holds now, and the log and the settings panel name exactly those.
    const ConnectionSettings settings = form3_->settings();
    const QString summary = ConnectionSummary(settings);
    ControlAs<QLabel>("StatusBar1Panel1")->setText(summary);
    LogMessage(MessageText("open_serial") + summary, kLogBlack, 9);
    const SerialLink::OpenOutcome opened = terminal_.Open(settings);
    switch (opened.status) {
        case SerialLink::OpenStatus::Opened:
            break;
        case SerialLink::OpenStatus::SettingsRefused:
            LogMessage(MessageText("open_serial_error_code") + QString::number(opened.code), kLogRed, 9);
            return;
        case SerialLink::OpenStatus::OpenFailed:
        case SerialLink::OpenStatus::AlreadyOpen:
            LogMessage(MessageText("open_serial_error") + OpenFailureReasonText(opened), kLogRed, 9);
            return;
    }
    LogMessage(MessageText("serial_opened"), kLogGreen, 10);

    operation.ShowBusyCursor();
    LogMessage(MessageText("conneting"), kLogBlack, 9);
    const ConnectResult answer = terminal_.Connect();
    if (closing_) {
        return;  // the closing window has closed the port
    }
    if (answer.status != TerminalStatus::Ok) {
        terminal_.Close();
        LogMessage(MessageText("connect_failed"), kLogRed, 10);
        return;
    }
    LogMessage(MessageText("connected"), kLogGreen, 10);
    ControlAs<QLineEdit>("ed_ver")->setText(answer.version);
    connectedPort_ = settings.com;
    Connected = true;
    pagesChosenForTerminal_ = false;
    // The buttons follow Connected as soon as the guard ends.
}

// Sends the disconnect frame and closes the port.
void TForm1::Button5Click() {
    OperationGuard operation(*this);
    if (!operation.Acquired() || closing_) {
        return;
    }
    terminal_.Disconnect();  // the frame leaves the line before the port closes
    Connected = false;
    LogMessage(MessageText("serial_closed"), kLogBlack, 9);
}

std::optional<QByteArray> TForm1::ReadTerminalRecord(const QString& reading, const QString& failed) {
    LogMessage(reading, kLogBlack, 9);
    ReadResult record = terminal_.ReadParameters();
    if (closing_) {
        return std::nullopt;
    }
    if (record.status != TerminalStatus::Ok) {
        LogMessage(failed, kLogRed, 10);
        return std::nullopt;
    }
    return std::move(record.payload);
}

// Reads the parameter record and then the product information, and shows both.
void TForm1::Button1Enter() {
    OperationGuard operation(*this);
    if (!operation.Acquired() || closing_) {
        return;
    }
    operation.ShowBusyCursor();
    const std::optional<QByteArray> record =
        ReadTerminalRecord(MessageText("app_par_reading"), MessageText("app_par_read_failed"));
    if (!record) {
        return;
    }
    // The record goes to the fields with the length the frame carried.
    ShowParameters(reinterpret_cast<const std::uint8_t*>(record->constData()), int(record->size()));
    changedFields_->TakeReference();
    PagesShowASet();

    // The product information follows on the same exchange.
    const ProductInfoResult info = terminal_.ReadProductInfo();
    if (closing_) {
        return;
    }
    if (info.status != TerminalStatus::Ok) {
        // The parameters were read and are shown; only the product information is missing.
        LogMessage(MessageText("app_par_read_completed"), kLogGreen, 10);
        LogMessage(MessageTextOr("app_info_read_failed",
                                 ShippedMessageText("app_info_read_failed", CaptionLanguage::Chinese)),
                   kLogRed, 10);
        return;
    }
    ShowProductInfo(reinterpret_cast<const std::uint8_t*>(info.payload.constData()),
                    int(info.payload.size()));
    LogMessage(MessageText("app_par_read_completed"), kLogGreen, 10);
}

// Writes the parameter record built from the fields and reports the terminal's answer.
void TForm1::Button2Enter() {
    OperationGuard operation(*this);
    if (!operation.Acquired() || closing_) {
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
    WriteRecord(operation, *record, changedFields_->Current());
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
    return box.clickedButton() == overwrite && !closing_ && Connected;
}

void TForm1::WriteRecord(OperationGuard& operation, const ParameterRecord& record,
                         const QHash<QString, QString>& fields) {
    operation.ShowBusyCursor();
    LogMessage(MessageText("app_par_saving"), kLogBlack, 9);
    const TerminalStatus status = terminal_.WriteParameters(record);
    if (closing_) {
        return;
    }
    switch (status) {
        case TerminalStatus::Ok:
            LogMessage(MessageText("app_par_save_completed"), kLogGreen, 10);
            changedFields_->SetReference(fields);
            pagesChosenForTerminal_ = true;
            if (ControlAs<QCheckBox>("ckVerifyWrite")->isChecked()) {
                VerifyWritten(record);
            }
            break;
        case TerminalStatus::Refused:
            LogMessage(MessageText("app_par_save_failed_with_checksum_error"), kLogRed, 10);
            break;
        default:
            // No answer, and a write the line did not take, show as a missing reply.
            LogMessage(MessageText("app_par_save_failed_with_timeout"), kLogRed, 10);
            break;
    }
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
// it already and ended a running wait. A connection ends as after a disconnect, said in red first
// so that it is not taken for one.
void TForm1::OnPortLost() {
    if (Connected) {
        Connected = false;
        LogMessage(MessageText("serial_lost"), kLogRed, 10);
        LogMessage(MessageText("serial_closed"), kLogBlack, 9);
        ApplyConnectionButtons();
    }
}

// The window closes: a running wait ends and the port closes, without the disconnect frame.
// This also covers a connect that is still waiting for the terminal's answer.
void TForm1::CloseTerminalPort() {
    closing_ = true;
    terminal_.Cancel();
    terminal_.Close();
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
