// The parameter set in files: export and import through OpenDialog1.
#include "ui/parameter_files.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "params/editor_model.h"
#include "params/parameter_file.h"
#include "params/record_diff.h"
#include "params/shipped_captions.h"
#include "params/text_form.h"
#include "ui/changed_fields.h"
#include "ui/editor_view.h"
#include "ui/field_rules.h"
#include "ui/file_dialogs.h"
#include "ui/main_window.h"
#include "ui/message_text.h"
#include "ui/parameter_editor.h"

namespace dc {

namespace {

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

QString SizeText(qint64 size) {
    return size < 0 ? QStringLiteral(">%1").arg(kParameterRecordSize) : QString::number(size);
}

}  // namespace

ParameterFiles::ParameterFiles(TForm1* window, ParameterEditor* editor)
    : QObject(window), window_(window), editor_(editor) {}

QString ParameterFiles::ChooseFile(bool exporting) {
    if (OpenDialog1 == nullptr) {
        // One dialog for export and import, kept for the next use: no filter, no default
        // extension, no title of its own, and a name that does not exist yet is accepted (export
        // creates it). Qt's own dialog, so it looks and behaves the same everywhere.
        OpenDialog1 = new ParameterFileDialog(window_);
        OpenDialog1->setObjectName("OpenDialog1");
        OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
        OpenDialog1->setFileMode(QFileDialog::AnyFile);
        // Both forms: any name is the 706-byte record, a name ending in .ini the readable text;
        // saving through the text filter (the second) adds .ini to a name without it.
        OpenDialog1->setNameFilters({MessageTextOr("all_files_filter"), MessageTextOr("text_form_filter")});
    }
    // An export asks before it replaces a file (Qt's own question); an import opens.
    OpenDialog1->setAcceptMode(exporting ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    const QString exportText =
        exporting ? window_->ControlAs<QAbstractButton>("SpeedButton13")->text() : QString();
    OpenDialog1->setWindowTitle(exportText);
    OpenDialog1->setLabelText(QFileDialog::Accept,
                              exporting ? exportText : QCoreApplication::translate("QFileDialog", "&Open"));
    if (!lastFile_.isEmpty()) {
        OpenDialog1->setDirectory(QFileInfo(lastFile_).absolutePath());
        OpenDialog1->selectFile(lastFile_);
    }
    if (RunFileDialog(OpenDialog1) != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) {
        return {};
    }
    const QString path = OpenDialog1->selectedFiles().constFirst();
    if (exporting && IsOwnFile(path)) {
        // The captions and the settings of this window: a parameter set written there would
        // silently take their place at the next start.
        QMessageBox box(QMessageBox::Warning, window_->windowTitle(),
                        MessageTextOr("export_own_file").arg(QDir::toNativeSeparators(path)),
                        QMessageBox::Yes | QMessageBox::No, window_);
        box.setObjectName("ExportOwnFile");
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            return {};
        }
    }
    lastFile_ = path;
    return lastFile_;
}

void ParameterFiles::Export() {
    if (!editor_->Rules()->CheckFocusedField()) {
        return;
    }
    const QString path = ChooseFile(true);
    if (path.isEmpty()) {
        return;
    }
    const std::optional<ParameterRecord> record = editor_->Collect();
    if (!record) {
        return;
    }
    QString error;
    Phrase why;
    if (!SaveParameterFile(path, *record, &error, &why)) {
        ReportFileError(window_, window_->Log(), "export_failed", SayInWindow(why));
        return;
    }
    window_->LogMessage(MessageText("exported") + QDir::toNativeSeparators(path), kLogBlack, 9);
}

void ParameterFiles::Import() {
    const QString path = ChooseFile(false);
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
    if (!file.Ok()) {
        ReportFileError(window_, window_->Log(),
                        file.error == ParameterFileError::TooShort ? "import_too_short" : "import_failed",
                        SayInWindow(file.why));
        return;
    }
    importBuffer_ = file.record.Data();
    editor_->ShowWholeSet(importBuffer_, ParameterEditor::FileOrigin(path));
    if (file.size == kParameterRecordSize) {
        window_->LogMessage(MessageText("imported") + QDir::toNativeSeparators(path), kLogBlack, 9);
    } else {
        window_->LogMessage(
            MessageTextOr("imported_first_record").arg(SizeText(file.size), QDir::toNativeSeparators(path)),
            kLogBlack, 9);
    }
}

bool ParameterFiles::ConfirmFirstRecordOf(const QString& path, qint64 size) {
    QMessageBox box(QMessageBox::Question, window_->windowTitle(),
                    MessageTextOr("import_wrong_size").arg(QDir::toNativeSeparators(path), SizeText(size)),
                    QMessageBox::NoButton, window_);
    box.setObjectName("ImportSize");
    QPushButton* take = box.addButton(MessageTextOr("import_take_first"), QMessageBox::AcceptRole);
    take->setObjectName("btImportFirstRecord");
    QPushButton* cancel = box.addButton(MessageTextOr("compare_cancel"), QMessageBox::RejectRole);
    cancel->setObjectName("btImportCancel");
    // Enter and Escape take nothing.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == take;
}

// A whole set is shown as a binary file is; a partial profile changes only the fields it names,
// on top of what the fields hold now (which must collect), and the fields it changes are marked
// as changed. A text with refused lines changes nothing: the log names the first, the box lists
// them all.
void ParameterFiles::ImportTextForm(const QString& path) {
    LoadedParameterFile file = LoadParameterFile(path, ParameterRecord());
    if (file.Ok() && file.partial) {
        // The fields the profile gives need not hold a valid value now: it replaces them.
        const CollectedParameters collected = CollectParameters(WidgetEditorView(*window_), file.named);
        if (!collected.record) {
            RefuseProfile(path, collected.refusals);
            return;
        }
        const ParameterRecord& base = *collected.record;
        file = LoadParameterFile(path, base);
        if (file.Ok()) {
            const int changed = static_cast<int>(DiffRecords(base, file.record).size());
            editor_->Changes()->FromOrigin(ParameterEditor::FileOrigin(path), [&] {
                WidgetEditorView view(*window_);
                ShowNamedFields(view, file.record, file.named);
            });
            importBuffer_ = file.record.Data();
            // The profile changes fields of the set shown: they are marked as the operator's
            // own changes are, until a write or the next whole set.
            window_->LogMessage(MessageCount("imported_partial", changed).arg(QDir::toNativeSeparators(path)),
                                kLogBlack, 9);
            return;
        }
    }
    if (!file.Ok()) {
        // Each refused line in the window's language: a field by its caption, the reason said
        // in the caption file's words, a list's items as the window names them.
        QStringList lines;
        for (const TextFormError& e : file.textErrors) {
            const std::optional<RecordField> field = RecordFieldNamed(e.key);
            const EditorField* row = field ? FindEditorFieldFor(*field) : nullptr;
            Phrase why = e.why;
            const auto* list = row != nullptr ? window_->ControlAs<QComboBox>(row->name) : nullptr;
            if (why.key == QLatin1String("why_not_number_nor_item") && list != nullptr &&
                why.args.size() > 1) {
                QStringList items;
                for (int i = 0; i < list->count(); ++i) {
                    items.append(list->itemText(i));
                }
                why.args[1] = items.join(MessageTextOr("list_separator"));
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
        window_->LogMessage(QStringLiteral("%1 %2%3").arg(MessageText("import_refused"), first, more),
                            kLogRed, 9);
        QMessageBox box(QMessageBox::Warning, window_->windowTitle(),
                        MessageText("import_refused") + QLatin1Char('\n') + lines.join(QLatin1Char('\n')),
                        QMessageBox::Ok, window_);
        box.setObjectName("FileError");
        box.exec();
        return;
    }
    importBuffer_ = file.record.Data();
    editor_->ShowWholeSet(importBuffer_, ParameterEditor::FileOrigin(path));
    window_->LogMessage(MessageText("imported") + QDir::toNativeSeparators(path), kLogBlack, 9);
}

// A partial profile keeps the fields it does not name, so each of them must hold a value its
// record field takes: the first that does not is named, in one red log line and a box, and the
// field is marked. Nothing changes.
void ParameterFiles::RefuseProfile(const QString& path, const std::vector<FieldRefusal>& refusals) {
    const FieldRefusal& first = refusals.front();
    const EditorField& row = *first.row;
    const QString text = row.masked ? QString::fromLatin1(kHiddenSecret) : first.text;
    const QString why = MessageTextOr("profile_refused")
                            .arg(QDir::toNativeSeparators(path), editor_->FieldCaption(row),
                                 window_->PageCaption(row.page), text, editor_->WhatFieldTakes(row));
    const QString more = refusals.size() > 1 ? QStringLiteral(" (+%1)").arg(refusals.size() - 1) : QString();
    window_->LogMessage(why + more, kLogRed, 9);
    editor_->Rules()->MarkRefused(window_->Control(row.name));
    QMessageBox box(QMessageBox::Warning, window_->windowTitle(), why, QMessageBox::Ok, window_);
    box.setObjectName("FileError");
    box.exec();
}

}  // namespace dc
