// The window's handlers of the conversation with the terminal: connect, disconnect, read and
// write. The conversation itself, and the one connection state, are ConnectionFlow's; the fields
// it reads into and writes from are the parameter editor's.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "params/product_info.h"
#include "ui/changed_fields.h"
#include "ui/compare_verify.h"
#include "ui/connection_dialog.h"
#include "ui/connection_flow.h"
#include "ui/field_rules.h"
#include "ui/firmware_page.h"
#include "ui/main_window.h"
#include "ui/parameter_editor.h"
#include "ui/terminal_model.h"

namespace dc {

void TForm1::SetUpConnectionFlow() {
    model_ = new TerminalModel(this);
    connect(model_, &TerminalModel::changed, this, &TForm1::ShowTerminalModel);
    flow_ = new ConnectionFlow(this);
    // The record goes to the fields with the length the frame carried.
    connect(flow_, &ConnectionFlow::recordRead, this, [this](const QByteArray& record) {
        ShowParameters(reinterpret_cast<const std::uint8_t*>(record.constData()), int(record.size()));
        editor_->Changes()->TakeReference();
    });
    // Compare reads through the conversation; Set in its table writes as Set does.
    compare_ = new CompareVerify(this, editor_, flow_);
    connect(compare_, &CompareVerify::writeChosen, this, &TForm1::WriteRecord);
}

const QStringList& TForm1::OperationControls() {
    return ConnectionFlow::OperationControls();
}

ConnectionState TForm1::State() const {
    return flow_->State();
}

bool TForm1::Connected() const {
    return flow_->Connected();
}

bool TForm1::Downloading() const {
    return flow_->State() == ConnectionState::Downloading;
}

bool TForm1::OperationRunning() const {
    return flow_->Waiting();
}

bool TForm1::PortOpen() const {
    return flow_->Terminal()->PortOpen();
}

void TForm1::SetDownloadWatchdogMs(int ms) {
    flow_->Terminal()->SetDownloadWatchdogMs(ms);
}

// Opens the port, sends the switch command and waits for the terminal's answer with its version.
// Refused while another operation runs, and while connected: the one open port is never replaced.
void TForm1::Button4Click() {
    if (State() == ConnectionState::NotConnected) {
        flow_->Connect(form3_->Settings());
    }
}

// Sends the disconnect frame and closes the port.
void TForm1::Button5Click() {
    flow_->Disconnect();
}

// Reads the parameter record and then the product information, and shows both.
void TForm1::Button1Enter() {
    flow_->Read();
}

// Writes the parameter record built from the fields and reports the terminal's answer.
void TForm1::Button2Enter() {
    if (State() != ConnectionState::Idle) {
        return;
    }
    // A field that does not convert ends the operation before anything is sent; the error box
    // shows with the normal cursor. The field with the focus is checked as on leaving it first.
    if (!editor_->Rules()->CheckFocusedField()) {
        return;
    }
    const std::optional<ParameterRecord> record = CollectParameters();
    if (!record || !flow_->MayOverwrite()) {
        return;
    }
    // The fields as they were written: once the terminal takes them, changes count from here
    // (the operator may edit on while the write waits).
    WriteRecord(*record, editor_->Changes()->Current());
}

void TForm1::WriteRecord(const ParameterRecord& record, const QHash<QString, QString>& fields) {
    ConnectionFlow::WriteVerified verified;
    if (ControlAs<QCheckBox>("ckVerifyWrite")->isChecked()) {
        verified = [this, record](const WriteSetOutcome& outcome) {
            compare_->ShowVerification(record, outcome);
        };
    }
    flow_->Write(
        record, [this, fields] { editor_->Changes()->SetReference(fields); }, std::move(verified));
}

void TForm1::ShowTerminalModel() {
    ControlAs<QLineEdit>("ed_ver")->setText(model_->Version());
    const ProductInfo& info = model_->Product();
    ControlAs<QLineEdit>("edsn")->setText(info.serial_no);
    ControlAs<QLineEdit>("edProductModel")->setText(info.model_name);
    ControlAs<QLineEdit>("edSerialType")->setText(info.uart_kind);
    ControlAs<QLineEdit>("edProductType")->setText(info.product_kind);
    ControlAs<QLineEdit>("edSaleChannel")->setText(info.sales_channel);
    ControlAs<QLineEdit>("edCustomerNo")->setText(info.customer_number);
    flow_->ShowConnectionState();
    if (firmware_ != nullptr) {
        firmware_->ShowVersions();
    }
}

// The window closes: a running wait ends, a connected terminal gets the disconnect frame, and the
// port closes. A download that ran ends here, as the window closes.
void TForm1::EndTerminalSession() {
    if (flow_->EndSession()) {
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
