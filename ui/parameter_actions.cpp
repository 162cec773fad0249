// The parameter editor of the window: record to fields and back, parameter files and factory
// values.
#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "params/editor_model.h"
#include "params/factory_values.h"
#include "params/hex_text.h"
#include "params/ipv4.h"
#include "params/parameter_file.h"
#include "params/record_diff.h"
#include "params/shipped_captions.h"
#include "params/text_form.h"
#include "ui/changed_fields.h"
#include "ui/connection_flow.h"
#include "ui/editor_view.h"
#include "ui/field_rules.h"
#include "ui/file_dialogs.h"
#include "ui/main_window.h"
#include "ui/message_text.h"

namespace dc {

namespace {
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);

// OpenDialog1. When saving through the text filter the name gets the text form's extension
// before the dialog accepts it, so Qt's own question before replacing a file asks about the file
// that will be written.
class ParameterFileDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    void accept() override {
        if (acceptMode() == AcceptSave && nameFilters().indexOf(selectedNameFilter()) == 1) {
            const QStringList files = selectedFiles();
            if (files.size() == 1 && !QFileInfo(files.first()).isDir() && !IsTextFormPath(files.first())) {
                // selectFile leaves the name box alone while it has the focus, as it has when the
                // operator typed the name; the focus comes back if the operator keeps the dialog.
                QWidget* focused = focusWidget();
                if (focused != nullptr) {
                    focused->clearFocus();
                }
                selectFile(files.first() + QStringLiteral(".ini"));
                if (focused != nullptr) {
                    focused->setFocus();
                }
            }
        }
        QFileDialog::accept();
    }
};

// The window's own files in the working folder and beside the program.
bool IsOwnFile(const QString& path) {
    const QFileInfo target(path);
    const QString folder = QFileInfo(target.absolutePath()).canonicalFilePath();
    for (const QString& dir : {QDir::currentPath(), ExeDir()}) {
        if (!folder.isEmpty() && QFileInfo(dir).canonicalFilePath() == folder &&
            (target.fileName() == QLatin1String("caption.ini") ||
             target.fileName() == QLatin1String("dualset.ini"))) {
            return true;
        }
    }
    return false;
}
}  // namespace

void TForm1::InitParameterEditor() {
    fieldRules_ = new FieldRules(this);
    changedFields_ = new ChangedFields(this);
    connect(changedFields_, &ChangedFields::countChanged, this, &TForm1::ShowChangedCount);
}

void TForm1::ShowChangedCount(int count) {
    auto* panel = ControlAs<QLabel>("StatusBar1Changed");
    panel->setText(MessageTextOr("changed_fields", "已修改参数：") + QString::number(count));
    panel->setVisible(count > 0);
}

void TForm1::ShowParameters(const std::uint8_t* r, int n) {
    WidgetEditorView view(*this);
    dc::ShowParameters(view, r, n);
}

std::optional<ParameterRecord> TForm1::CollectParameters() {
    const WidgetEditorView view(*this);
    const CollectedParameters collected = dc::CollectParameters(view);
    if (!collected.record) {
        ShowFieldRefusal(collected.refusals.front());
    }
    return collected.record;
}

QString TForm1::FieldCaption(const EditorField& row) const {
    auto shownText = [this](const QString& name) -> QString {
        QWidget* w = Control(name);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            return label->text();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            return button->text();
        }
        return {};
    };
    const QString heading = shownText(row.group);
    const QString label = row.label.isEmpty() ? QString() : shownText(row.label);
    if (!label.isEmpty()) {
        return heading.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, heading);
    }
    if (row.kind == FieldKind::Check) {
        return shownText(row.name);
    }
    return heading.isEmpty() ? row.name : heading;
}

void TForm1::ShowFieldRefusal(const FieldRefusal& refusal) {
    if (refusal.check.refusal == Refusal::NotANumber) {
        ShowConversionError(refusal.text, refusal.row);
    } else {
        ShowRefusedValue(*refusal.row, refusal.text);
    }
}

void TForm1::ShowRefusedValue(const EditorField& row, const QString& text) {
    const QString shown = row.masked ? QString::fromLatin1(kHiddenSecret) : text;
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                    MessageTextOr("field_refused", "“%1”不被接受。参数：%2，页面：%3。允许范围：%4。")
                        .arg(shown, FieldCaption(row), PageCaption(row.page), WhatFieldTakes(row)),
                    QMessageBox::Ok, this);
    box.setObjectName("FieldRefused");
    fieldRules_->MarkRefused(Control(row.name));
    box.exec();
}

QString TForm1::AllowedValues(const EditorField& row) const {
    if (const std::optional<NumberRange>& range = row.range) {
        return range->Text();
    }
    switch (row.leaveCheck) {
        case LeaveCheck::ed_ip1Exit:
        case LeaveCheck::edprimaryDNSExit:
            return MessageTextOr("range_address", "IPv4地址（不可为255.255.255.255）");
        case LeaveCheck::edSecondaryDNSExit:
            return MessageTextOr("range_secondary_dns", "IPv4地址；主DNS为0.0.0.0时须为0.0.0.0");
        case LeaveCheck::edConfExit:
            return MessageTextOr("range_six_bytes", "6个字节");
        default:
            return {};
    }
}

QString TForm1::WhatFieldTakes(const EditorField& row) const {
    if (const QString allowed = AllowedValues(row); !allowed.isEmpty()) {
        return allowed;
    }
    switch (row.conversion) {
        case Conversion::RecordText:
            return MessageTextOr("range_text_bytes", "最多%1个GBK字节").arg(row.capacity());
        case Conversion::HeartbeatMemo:
            return MessageTextOr("range_hex_bytes", "最多%1个字节，每个为一或两位十六进制数")
                .arg(row.capacity());
        case Conversion::ListNumber:
            return MessageTextOr("range_list_item", "列表中的一项");
        case Conversion::EditDotted:
            return MessageTextOr("range_address", "IPv4地址（不可为255.255.255.255）");
        default:
            return {};
    }
}

QString TForm1::FieldAndAllowedValues(const EditorField& row) const {
    const QString allowed = AllowedValues(row);
    return allowed.isEmpty() ? FieldCaption(row)
                             : FieldCaption(row) + MessageTextOr("par_range", "，允许范围：") + allowed;
}

// Each field with a check tells what it takes when the mouse rests on it.
void TForm1::ShowAllowedValuesAsTips() {
    for (const EditorField& row : EditorFields()) {
        const QString allowed = AllowedValues(row);
        if (QWidget* control = Control(row.name); control != nullptr && !allowed.isEmpty()) {
            control->setToolTip(MessageTextOr("par_range_tip", "允许范围：") + allowed);
        }
    }
}

void TForm1::ShowConversionError(const QString& text, const EditorField* row) {
    QString message =
        MessageTextOr("invalid_integer", ShippedMessageText("invalid_integer", CaptionLanguage::Chinese))
            .replace(QLatin1String("%1"), text);
    if (row != nullptr) {
        message += u'\n' + FieldAndAllowedValues(*row);
        fieldRules_->MarkRefused(Control(row->name));
    }
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), message,
                    QMessageBox::Ok, this);
    box.setObjectName("ConversionError");
    box.exec();
}

QString TForm1::ChooseParameterFile(bool exporting) {
    if (OpenDialog1 == nullptr) {
        // One dialog for export and import, kept for the next use: no filter, no default
        // extension, no title of its own, and a name that does not exist yet is accepted (export
        // creates it). Qt's own dialog, so it looks and behaves the same everywhere.
        OpenDialog1 = new ParameterFileDialog(this);
        OpenDialog1->setObjectName("OpenDialog1");
        OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
        OpenDialog1->setFileMode(QFileDialog::AnyFile);
        // Both forms: any name is the 706-byte record, a name ending in .ini the readable text;
        // saving through the text filter (the second) adds .ini to a name without it.
        OpenDialog1->setNameFilters(
            {MessageTextOr("all_files_filter",
                           ShippedMessageText("all_files_filter", CaptionLanguage::Chinese)),
             MessageTextOr("text_form_filter",
                           ShippedMessageText("text_form_filter", CaptionLanguage::Chinese))});
    }
    // An export asks before it replaces a file (Qt's own question); an import opens.
    OpenDialog1->setAcceptMode(exporting ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    const QString exportText = exporting ? ControlAs<QAbstractButton>("SpeedButton13")->text() : QString();
    OpenDialog1->setWindowTitle(exportText);
    OpenDialog1->setLabelText(QFileDialog::Accept,
                              exporting ? exportText : QCoreApplication::translate("QFileDialog", "&Open"));
    if (!lastParameterFile_.isEmpty()) {
        OpenDialog1->setDirectory(QFileInfo(lastParameterFile_).absolutePath());
        OpenDialog1->selectFile(lastParameterFile_);
    }
    if (RunFileDialog(OpenDialog1) != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) {
        return {};
    }
    const QString path = OpenDialog1->selectedFiles().constFirst();
    if (exporting && IsOwnFile(path)) {
        // The captions and the settings of this window: a parameter set written there would
        // silently take their place at the next start.
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        MessageTextOr("export_own_file",
                                      "%1 是本工具自己的文件（界面文字或连接设置）。导出的参数会取代它，"
                                      "下次启动时工具将失去它的内容。仍要覆盖 %1 吗？")
                            .arg(QDir::toNativeSeparators(path)),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName("ExportOwnFile");
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            return {};
        }
    }
    lastParameterFile_ = path;
    return lastParameterFile_;
}

// A file that cannot be written or read: a red line in the log, and a box, since the operator has
// to choose another file or fix the old one.
void TForm1::ReportFileError(const QString& key, const QString& detail) {
    QStringList parts;
    for (const QString& part : {MessageText(key), detail}) {
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    const QString text = parts.join(' ');
    LogMessage(text, kRed, 9);
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName("FileError");
    box.exec();
}

// Writes the parameter record built from the fields to a file the operator chooses. The field
// with the focus is checked as on leaving it before the file dialog opens, and the fields are
// collected before the file is written, so a refused value leaves every file as it was; the file
// is replaced as a whole and holds exactly the 706 record bytes afterwards, or for a name ending
// in .ini the readable text form.
void TForm1::SpeedButton1Click() {
    if (!fieldRules_->CheckFocusedField()) {
        return;
    }
    const QString path = ChooseParameterFile(true);
    if (path.isEmpty()) {
        return;
    }
    const std::optional<ParameterRecord> record = CollectParameters();
    if (!record) {
        return;
    }
    QString error;
    if (!SaveParameterFile(path, *record, &error)) {
        ReportFileError("export_failed", error);
        return;
    }
    LogMessage(MessageText("exported") + QDir::toNativeSeparators(path), kBlack, 9);
}

// Reads a parameter file the operator chooses and shows it in the fields. A name that does not
// exist does nothing; a file that is shorter than a record or cannot be read is reported and the
// fields stay as they were. A longer file is likely no parameter file at all (a firmware image,
// say): the operator is told its size and asked before its first 706 bytes are taken.
void TForm1::SpeedButton2Click() {
    const QString path = ChooseParameterFile(false);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return;
    }
    if (IsTextFormPath(path)) {
        ImportTextForm(path);
        return;
    }
    ParameterFileResult file = ReadParameterFile(path);
    if (file.error == ParameterFileError::TooLong) {
        if (!ConfirmFirstRecordOf(path, file.size)) {
            return;
        }
        file = ReadParameterFile(path, LongerFile::FirstRecord);
    }
    if (!file.ok()) {
        ReportFileError(file.error == ParameterFileError::TooShort ? "import_too_short" : "import_failed",
                        SayInWindow(file.why));
        return;
    }
    ImportBuffer = file.record.data();
    ShowParameters(ImportBuffer.data(), kParameterRecordSize);
    changedFields_->TakeReference();
    flow_->PagesShowASet();
    if (file.size == kParameterRecordSize) {
        LogMessage(MessageText("imported") + QDir::toNativeSeparators(path), kBlack, 9);
    } else {
        LogMessage(MessageTextOr("imported_first_record", "参数已导入：%2，取自文件 %1 字节中的前 706 字节")
                       .arg(SizeText(file.size), QDir::toNativeSeparators(path)),
                   kBlack, 9);
    }
}

QString TForm1::SizeText(qint64 size) {
    return size < 0 ? QStringLiteral(">%1").arg(kParameterRecordSize) : QString::number(size);
}

bool TForm1::ConfirmFirstRecordOf(const QString& path, qint64 size) {
    QMessageBox box(
        QMessageBox::Question, windowTitle(),
        MessageTextOr("import_wrong_size",
                      "文件 %1 有 %2 字节，而参数文件恰好是 706 字节，它可能不是参数文件。要只取它的前 "
                      "706 字节作为参数吗？")
            .arg(QDir::toNativeSeparators(path), SizeText(size)),
        QMessageBox::NoButton, this);
    box.setObjectName("ImportSize");
    QPushButton* take =
        box.addButton(MessageTextOr("import_take_first", "取前 706 字节"), QMessageBox::AcceptRole);
    take->setObjectName("btImportFirstRecord");
    QPushButton* cancel = box.addButton(MessageTextOr("compare_cancel", "取消"), QMessageBox::RejectRole);
    cancel->setObjectName("btImportCancel");
    // Enter and Escape take nothing.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == take;
}

// Reads a text form. A whole set is shown as a binary file is; a partial profile changes only
// the fields it names, on top of what the fields hold now (which must collect), and the fields it
// changes are marked as changed. A text with
// refused lines changes nothing: the log names the first, the box lists them all.
void TForm1::ImportTextForm(const QString& path) {
    LoadedParameterFile file = LoadParameterFile(path, ParameterRecord());
    if (file.ok() && file.partial) {
        const std::optional<ParameterRecord> base = CollectParameters();
        if (!base) {
            return;
        }
        file = LoadParameterFile(path, *base);
        if (file.ok()) {
            const int changed = static_cast<int>(DiffRecords(*base, file.record).size());
            WidgetEditorView view(*this);
            ShowNamedFields(view, file.record, file.named);
            ImportBuffer = file.record.data();
            // The profile changes fields of the set shown: they are marked as the operator's
            // own changes are, until a write or the next whole set.
            LogMessage(
                MessageText("imported_partial").arg(QString::number(changed), QDir::toNativeSeparators(path)),
                kBlack, 9);
            return;
        }
    }
    if (!file.ok()) {
        // Each refused line in the window's language: a field by its caption, the reason said
        // in the caption file's words, a list's items as the window names them.
        QStringList lines;
        for (const TextFormError& e : file.textErrors) {
            const std::optional<RecordField> field = RecordFieldNamed(e.key);
            const EditorField* row = field ? FindEditorFieldFor(*field) : nullptr;
            Phrase why = e.why;
            const auto* list = row != nullptr ? ControlAs<QComboBox>(row->name) : nullptr;
            if (why.key == QLatin1String("why_not_number_nor_item") && list != nullptr &&
                why.args.size() > 1) {
                QStringList items;
                for (int i = 0; i < list->count(); ++i) {
                    items.append(list->itemText(i));
                }
                why.args[1] = items.join(MessageTextOr(
                    "list_separator", ShippedMessageText("list_separator", CaptionLanguage::Chinese)));
            }
            const QString where = row != nullptr ? FieldCaption(*row) : e.key;
            lines.append(
                where.isEmpty()
                    ? QStringLiteral("%1:%2: %3").arg(e.file).arg(e.line).arg(SayInWindow(why))
                    : QStringLiteral("%1:%2: %3: %4").arg(e.file).arg(e.line).arg(where, SayInWindow(why)));
        }
        if (lines.isEmpty()) {
            lines = {SayInWindow(file.why)};  // the file itself could not be read
        }
        const QString first = lines.constFirst();
        const QString more = lines.size() > 1 ? QStringLiteral(" (+%1)").arg(lines.size() - 1) : QString();
        LogMessage(QStringLiteral("%1 %2%3").arg(MessageText("import_refused"), first, more), kRed, 9);
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        MessageText("import_refused") + QLatin1Char('\n') + lines.join(QLatin1Char('\n')),
                        QMessageBox::Ok, this);
        box.setObjectName("FileError");
        box.exec();
        return;
    }
    ImportBuffer = file.record.data();
    ShowParameters(ImportBuffer.data(), kParameterRecordSize);
    changedFields_->TakeReference();
    flow_->PagesShowASet();
    LogMessage(MessageText("imported") + QDir::toNativeSeparators(path), kBlack, 9);
}

// Sets every field to its factory value; the host names come from defaults.ini beside the program.
// Asks first, since every value the pages show is replaced; No, the default, changes nothing.
void TForm1::Button3Click() {
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    MessageTextOr("factory_confirm",
                                  "用出厂默认值替换所有页面上的参数吗？终端中的参数不变，直到点击“设置”。"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("FactoryConfirm");
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
        return;
    }
    WidgetEditorView view(*this);
    ApplyFactoryValues(view, LoadFactoryHostNames(ExeDir()));
    changedFields_->TakeReference();
    flow_->PagesShowASet();
    LogMessage(MessageText("default_par"), kBlack, 9);
}

}  // namespace dc
