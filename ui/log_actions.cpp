// The log's actions: save it with a time stamp per line, and empty it.
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "ui/file_dialogs.h"
#include "ui/main_window.h"
#include "ui/message_text.h"

namespace dc {

namespace {

// The caption of the save command, also used as the save dialog's title.
QString SaveLogText() {
    return MessageTextOr("log_save");
}

}  // namespace

// The log's context menu offers the log's commands (commands.cpp).
void TForm1::SetUpLogActions() {
    RichEdit1->SetMenuActions({Action(QStringLiteral("acSaveLog")), Action(QStringLiteral("acClearLog"))});
}

void TForm1::acSaveLogExecute() {
    // Made on first use and kept, so later saves reuse one dialog; the start directory is set only
    // here.
    if (saveLogDialog_ == nullptr) {
        saveLogDialog_ = new QFileDialog(this);
        saveLogDialog_->setObjectName("SaveLogDialog");
        saveLogDialog_->setOption(QFileDialog::DontUseNativeDialog);
        saveLogDialog_->setAcceptMode(QFileDialog::AcceptSave);
        saveLogDialog_->setFileMode(QFileDialog::AnyFile);
        saveLogDialog_->setDefaultSuffix(QStringLiteral("txt"));
        saveLogDialog_->setDirectory(QDir::current());
    }
    QString title = SaveLogText();
    // A caption such as "Save log…" or "Save log..." becomes a title without its ellipsis.
    title.remove(QString::fromUtf8("…")).remove(QStringLiteral("..."));
    saveLogDialog_->setWindowTitle(title);
    // Set on every save, so the filters follow the captions now in place.
    saveLogDialog_->setNameFilters({MessageTextOr("log_file_filter"), MessageTextOr("all_files_filter")});
    // Each save proposes a new name, stamped with the current time as yyyyMMdd-HHmmss.
    saveLogDialog_->selectFile(
        QStringLiteral("dualcom-log-%1.txt").arg(QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss")));
    // A cancelled dialog, or one with no file chosen, saves and logs nothing.
    if (RunFileDialog(saveLogDialog_) != QDialog::Accepted || saveLogDialog_->selectedFiles().isEmpty()) {
        return;
    }
    const QString path = saveLogDialog_->selectedFiles().constFirst();
    QString error;
    if (!RichEdit1->SaveTo(path, &error)) {
        ReportFileError(this, RichEdit1, QStringLiteral("log_save_failed"), error);
        return;
    }
    // Appended after saving, so this line is not in the file it names.
    LogMessage(MessageTextOr("log_saved") + QDir::toNativeSeparators(path), kLogBlack, 9);
}

// Asks first: Ctrl+L also reaches here while the cursor is in a field.
void TForm1::acClearLogExecute() {
    // An empty log is left alone, with no question asked.
    if (RichEdit1->LineCount() == 0) {
        return;
    }
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    MessageCount(QStringLiteral("log_clear_confirm"), RichEdit1->LineCount()),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("ClearLogConfirm");
    // Enter and Escape both keep the log; only Yes clears it.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    if (box.exec() == QMessageBox::Yes) {
        RichEdit1->Clear();
    }
}

}  // namespace dc
