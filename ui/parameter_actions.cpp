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
#include "ui/parameter_editor.h"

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

void TForm1::ShowParameters(const std::uint8_t* r, int n) {
    editor_->Show(r, n);
}

std::optional<ParameterRecord> TForm1::CollectParameters() {
    return editor_->Collect();
}

ChangedFields* TForm1::Changes() const {
    return editor_->Changes();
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
    if (!editor_->Rules()->CheckFocusedField()) {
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
    Phrase why;
    if (!SaveParameterFile(path, *record, &error, &why)) {
        ReportFileError("export_failed", SayInWindow(why));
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
    editor_->Changes()->TakeReference();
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
            const QString where = row != nullptr ? editor_->FieldCaption(*row) : e.key;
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
    editor_->Changes()->TakeReference();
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
    editor_->Changes()->TakeReference();
    flow_->PagesShowASet();
    LogMessage(MessageText("default_par"), kBlack, 9);
}

}  // namespace dc
