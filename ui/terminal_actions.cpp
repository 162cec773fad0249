// Operations with the connected terminal: connect, disconnect, read and write the parameters.
//
// Each operation runs to its end inside its button handler. While it waits for the terminal the
// window keeps processing its events (the receive buffer's wait sleeps in the event loop), so an
// OperationGuard keeps every other operation from starting meanwhile. A wait also ends when the
// window closes (the close step cancels it and closes the port); the handler then takes no
// further step.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "link/ansi_text.h"
#include "link/frame.h"
#include "link/line_settings.h"
#include "params/product_info.h"
#include "ui/changed_fields.h"
#include "ui/connection_dialog.h"
#include "ui/main_window.h"
#include "ui/message_text.h"
#include "ui/operation_guard.h"

namespace dc {

namespace {

// Seconds the terminal has to answer.
constexpr int kConnectAnswerSeconds = 2;
constexpr int kReplySeconds = 3;
// Bytes of the version at the start of the connect answer.
constexpr int kVersionSize = 8;
// Status byte of a write reply when the terminal took the record.
constexpr std::uint8_t kWriteAccepted = 1;

}  // namespace

void TForm1::SetUpTerminalLink() {
    Rx.setSource(&PortHandle);
    Rx.setMaxFrameLength(RxBuffer::kDefaultMaxFrameLength);
    Rx.ResetRxBuffer();
    connect(&PortHandle, &SerialLink::portLost, this, &TForm1::OnPortLost);
}

// A window shown again after closing may talk to the terminal again.
void TForm1::ReopenTerminalLink() {
    if (closing_ && !operationRunning_) {
        closing_ = false;
        Rx.ClearCancel();
    }
}

void TForm1::ApplyConnectionButtons() {
    if (operationRunning_) {
        return;
    }
    Control("SpeedButton10")->setEnabled(!Connected);
    Control("SpeedButton11")->setEnabled(Connected);
    Control("SpeedButton14")->setEnabled(Connected);
    Control("SpeedButton15")->setEnabled(Connected);
}

// Opens the port, sends the switch command and waits for the terminal's answer with its version.
void TForm1::Button4Click() {
    OperationGuard operation(*this);
    // Refused while another operation runs, and while a port is open: the one open port is
    // never replaced.
    if (!operation.Acquired() || closing_ || PortHandle.IsOpen()) {
        return;
    }
    const ConnectionSettings settings = form3_->settings();
    LogMessage(MessageText("open_serial") + ControlAs<QLabel>("StatusBar1Panel1")->text(), kLogBlack, 9);
    const SerialLink::OpenOutcome opened = PortHandle.Open(settings);
    switch (opened.status) {
        case SerialLink::OpenStatus::Opened:
            break;
        case SerialLink::OpenStatus::SettingsRefused:
            LogMessage(MessageText("open_serial_error_code") + QString::number(opened.code), kLogRed, 9);
            return;
        case SerialLink::OpenStatus::OpenFailed:
        case SerialLink::OpenStatus::AlreadyOpen:
            LogMessage(MessageText("open_serial_error"), kLogRed, 9);
            return;
    }
    LogMessage(MessageText("serial_opened"), kLogGreen, 10);

    operation.ShowBusyCursor();
    Rx.ResetRxBuffer();
    PortHandle.Write(SwitchCommandBytes(settings.conf));
    LogMessage(MessageText("conneting"), kLogBlack, 9);
    const FrameView answer = Rx.WaitForFrame(CMD_CONNECT, kConnectAnswerSeconds);
    if (closing_) {
        return;  // the closing window has closed the port
    }
    if (!answer.valid()) {
        PortHandle.Close();
        LogMessage(MessageText("connect_failed"), kLogRed, 10);
        return;
    }
    // The version is the first 8 payload bytes up to a zero byte; a shorter payload gives what came.
    const int versionLength = std::min(answer.payloadLength(), kVersionSize);
    const QString version = FromAnsi(reinterpret_cast<const char*>(answer.payload()), versionLength);
    LogMessage(MessageText("connected"), kLogGreen, 10);
    ControlAs<QLineEdit>("ed_ver")->setText(version);
    Connected = true;
    // The buttons follow Connected as soon as the guard ends.
}

// Sends the disconnect frame and closes the port.
void TForm1::Button5Click() {
    OperationGuard operation(*this);
    if (!operation.Acquired() || closing_) {
        return;
    }
    PortHandle.Write(BuildFrame(CMD_DISCONNECT));
    Connected = false;
    PortHandle.Close();  // the frame leaves the line before the port closes
    LogMessage(MessageText("serial_closed"), kLogBlack, 9);
}

// Reads the parameter record and then the product information, and shows both.
void TForm1::Button1Enter() {
    OperationGuard operation(*this);
    if (!operation.Acquired() || closing_) {
        return;
    }
    operation.ShowBusyCursor();
    Rx.ResetRxBuffer();
    PortHandle.Write(BuildFrame(CMD_READ_PARAMS));
    LogMessage(MessageText("app_par_reading"), kLogBlack, 9);
    FrameView reply = Rx.WaitForFrame(CMD_READ_PARAMS, kReplySeconds);
    if (closing_) {
        return;
    }
    if (!reply.valid()) {
        LogMessage(MessageText("app_par_read_failed"), kLogRed, 10);
        return;
    }
    // The reply is a view into the receive buffer, which the next request reuses; the record
    // goes to the fields with the length the frame carried.
    const QByteArray record = reply.payloadBytes();
    ShowParameters(reinterpret_cast<const std::uint8_t*>(record.constData()), int(record.size()));
    changedFields_->TakeReference();

    // The product information follows on the same exchange; the buffer is not emptied again.
    PortHandle.Write(BuildFrame(CMD_READ_INFO));
    reply = Rx.WaitForFrame(CMD_READ_INFO, kReplySeconds);
    if (closing_) {
        return;
    }
    if (!reply.valid()) {
        LogMessage(MessageText("app_par_read_failed"), kLogRed, 10);
        return;
    }
    const QByteArray info = reply.payloadBytes();
    ShowProductInfo(reinterpret_cast<const std::uint8_t*>(info.constData()), int(info.size()));
    LogMessage(MessageText("app_par_read_completed"), kLogGreen, 10);
}

// Writes the parameter record built from the fields and reports the terminal's answer.
void TForm1::Button2Enter() {
    OperationGuard operation(*this);
    if (!operation.Acquired() || closing_) {
        return;
    }
    // A field that does not convert ends the operation before anything is sent; the error box
    // shows with the normal cursor.
    const std::optional<ParameterRecord> record = CollectParameters();
    if (!record) {
        return;
    }
    // The fields as they were written: once the terminal takes them, changes count from here
    // (the operator may edit on while the write waits).
    const ChangedFields::Snapshot written = changedFields_->Current();
    operation.ShowBusyCursor();
    Rx.ResetRxBuffer();
    PortHandle.Write(BuildFrame(CMD_WRITE_PARAMS, record->toByteArray()));
    LogMessage(MessageText("app_par_saving"), kLogBlack, 9);
    const FrameView reply = Rx.WaitForFrame(CMD_WRITE_PARAMS, kReplySeconds);
    if (closing_) {
        return;
    }
    if (!reply.valid()) {
        LogMessage(MessageText("app_par_save_failed_with_timeout"), kLogRed, 10);
    } else if (reply.payloadLength() >= 1 && reply.payload()[0] == kWriteAccepted) {
        LogMessage(MessageText("app_par_save_completed"), kLogGreen, 10);
        changedFields_->SetReference(written);
    } else {
        // Any other status, and a reply without a status byte, is a refusal.
        LogMessage(MessageText("app_par_save_failed_with_checksum_error"), kLogRed, 10);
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

// The open port failed under the tool (adapter unplugged, other end gone); the link has closed
// it already. A connection ends as after a disconnect, and a running wait ends at once.
void TForm1::OnPortLost() {
    if (operationRunning_) {
        Rx.Cancel();
    }
    if (Connected) {
        Connected = false;
        LogMessage(MessageText("serial_closed"), kLogBlack, 9);
        ApplyConnectionButtons();
    }
}

// The window closes: a running wait ends and the port closes, without the disconnect frame.
// This also covers a connect that is still waiting for the terminal's answer.
void TForm1::CloseTerminalPort() {
    closing_ = true;
    Rx.Cancel();
    PortHandle.Close();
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
