// The firmware page: choosing the firmware file and serving the terminal's download.
#include "ui/firmware_page.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>

#include "params/shipped_captions.h"
#include "terminal/download_end.h"
#include "ui/file_dialogs.h"
#include "ui/message_log.h"
#include "ui/message_text.h"
#include "ui/terminal_controller.h"
#include "ui/terminal_model.h"

namespace dc {

namespace {

template <class T>
T* Find(QWidget* window, const char* name) {
    T* control = window->findChild<T*>(QString::fromLatin1(name));
    Q_ASSERT(control != nullptr);
    return control;
}

// A message of the built-in texts, in the shipped Chinese when the caption file has none.
QString TextOrShipped(const QString& key) {
    return MessageTextOr(key);
}

}  // namespace

FirmwarePage::FirmwarePage(QWidget* window, TerminalController* terminal, TerminalModel* model,
                           MessageLog* log)
    : QObject(window),
      window_(window),
      terminal_(terminal),
      model_(model),
      log_(log),
      path_(Find<QLineEdit>(window, "edSelectfile")),
      fileName_(Find<QLineEdit>(window, "edDlFilename")),
      version_(Find<QLineEdit>(window, "edDlversion")),
      length_(Find<QLineEdit>(window, "edDllength")),
      checksum_(Find<QLineEdit>(window, "edDlchecksum")),
      versions_(Find<QLabel>(window, "lbFirmwareVersions")),
      bar_(Find<QProgressBar>(window, "ProgressBar1")) {}

void FirmwarePage::Log(const QString& text, const QColor& colour, int pointSize) {
    log_->Append(text, colour, pointSize);
}

QFileDialog* FirmwarePage::Dialog() {
    if (!dialog_) {
        dialog_ = new QFileDialog(window_);
        dialog_->setObjectName("OpenDialog2");
        dialog_->setAcceptMode(QFileDialog::AcceptOpen);
        dialog_->setFileMode(QFileDialog::AnyFile);
        dialog_->setNameFilter("bin (*.bin)");
        dialog_->setDefaultSuffix("bin");
    }
    return dialog_;
}

void FirmwarePage::ResetBar() {
    bar_->setValue(0);
    bar_->setFormat(QStringLiteral("%p%"));
}

// Shows the chosen file's path, name, version, image length and image checksum. A file that is no
// firmware file (no image, an image too large for the buffer, a parameter file, a version that is
// not printable, a text file) or that cannot be read is refused with its reason: the page, the
// selected flag and the image stay as they were.
void FirmwarePage::Browse() {
    QFileDialog* dialog = Dialog();
    if (RunFileDialog(dialog) != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog->selectedFiles().constFirst();

    // Read once; the image, its length and its checksum all come from these bytes.
    FirmwareFileResult chosen = ReadFirmwareFile(path);
    if (!chosen.ok) {
        const QString text = TextOrShipped(FirmwareFileProblemKey(chosen.problem));
        Log(text, kLogRed, 9);
        QMessageBox box(QMessageBox::Warning, window_->windowTitle(), text, QMessageBox::Ok, window_);
        box.setInformativeText(QDir::toNativeSeparators(path));
        box.exec();
        return;
    }

    const FirmwareFileInfo& info = chosen.info;
    path_->setText(QDir::toNativeSeparators(path));
    fileName_->setText(info.fileName);
    version_->setText(info.version);
    length_->setText(QString::number(info.imageLength));
    checksum_->setText(QString::number(info.checksum));
    // The image has been checked to fit already.
    image_.Load(info.image);
    // A new file starts from an empty bar.
    ResetBar();
    model_->SetChosenFirmware(info);  // the versions show again
}

bool FirmwarePage::Selected() const {
    return model_->ChosenFirmware().has_value();
}

void FirmwarePage::ShowVersions() {
    const QString& terminal = model_->Version();
    const QString file = Selected() ? model_->ChosenFirmware()->version : QString();
    versions_->setText(MessageTextOr("firmware_versions_terminal") + (terminal.isEmpty() ? "-" : terminal) +
                       QStringLiteral("    ") + MessageTextOr("firmware_versions_file") +
                       (file.isEmpty() ? "-" : file));
}

void FirmwarePage::Cancel() {
    terminal_->Cancel();
}

// Upgrades the connected terminal's firmware with the selected image. The terminal drives the
// transfer (the session announces the image and answers each chunk request) until it says the
// upgrade is complete (CMD_FW_DONE) or gives up (CMD_FW_END). The download also ends when the
// window closes or the operator cancels, and with a warning box when the port goes away, an answer
// cannot be sent, or the terminal stops asking. Only CMD_FW_DONE logs the green line; every other
// end logs a red line with its reason and the percent reached. It runs on the session's thread;
// the bar follows its progress.
void FirmwarePage::Start(bool connected) {
    if (!Selected()) {
        Log(MessageText("select_bin"), kLogRed, 10);
        return;
    }
    if (!connected) {
        // Without a terminal nothing would ever answer the announcement.
        Log(MessageText("firmware_not_connected"), kLogRed, 10);
        return;
    }
    // The announcement names the chosen file as the page shows it.
    const DownloadImage image = DownloadImageOf(*model_->ChosenFirmware(), &image_);

    ResetBar();
    emit downloadStarting();
    Log(MessageText("start_download") + path_->text(), kLogBlack, 9);
    terminal_->Download(
        image,
        // The bar shows where the chunk being sent starts.
        [bar = bar_](const DownloadProgress& p) {
            if (p.total > 0) {
                bar->setValue(DownloadPercent(p.offset, p.total));
                bar->setFormat(QStringLiteral("%p%  (%1 / %2)").arg(p.offset).arg(p.total));
            }
        },
        [this, length = image.imageLength](const DownloadOutcome& outcome) {
            // The normal cursor is back before any box that ends the download shows.
            emit downloadEnded();
            // The end in the window's words: the percent where the last piece started, and why
            // the terminal's last request went unanswered when it did.
            const QString text = DownloadEndText(outcome.download, length, TextOrShipped);
            switch (outcome.download.status) {
                case TerminalStatus::Ok:
                    bar_->setValue(100);
                    bar_->setFormat(QStringLiteral("%p%  (%1 / %1)").arg(length));
                    QMessageBox::information(window_, window_->windowTitle(),
                                             MessageTextOr("upgrade_complete_box"));
                    Log(text, kLogGreen, 10);
                    return;
                case TerminalStatus::Cancelled:
                case TerminalStatus::EndedByTerminal:
                    break;  // no box, the bar stays where it is
                default:
                    Log(text, kLogRed, 10);
                    ReportDownloadFailure(text);
                    return;
            }
            Log(text, kLogRed, 10);
        });
}

// The bar stays where the download stopped, so the operator sees how far it came.
void FirmwarePage::ReportDownloadFailure(const QString& text) {
    QMessageBox box(QMessageBox::Warning, window_->windowTitle(), text, QMessageBox::Ok, window_);
    box.setObjectName("DownloadInterrupted");
    box.exec();
}

void FirmwarePage::LogClosedDuringDownload() {
    Log(WithPercent(TextOrShipped(DownloadEndKey(TerminalStatus::Cancelled)), bar_->value()), kLogRed, 10);
}

}  // namespace dc
