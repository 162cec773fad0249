// Firmware upgrade: choosing the firmware file and serving the terminal's download.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <cstdint>
#include <optional>

#include "params/shipped_captions.h"
#include "terminal/download_end.h"
#include "ui/file_dialogs.h"
#include "ui/main_window.h"
#include "ui/message_text.h"

namespace dc {

// Lets the operator choose a firmware file and shows its path, name, version, image length and
// image checksum. A file that is no firmware file (no image, an image too large for the buffer, a
// parameter file, a version that is not printable, a text file) or that cannot be read is refused
// with its reason: the page, the selected flag and the image stay as they were.
void TForm1::SpeedButton3Click() {
    // Not while an operation (a download above all) runs.
    if (state_ != ConnectionState::NotConnected && state_ != ConnectionState::Idle) {
        return;
    }
    if (!OpenDialog2) {
        OpenDialog2 = new QFileDialog(this);
        OpenDialog2->setObjectName("OpenDialog2");
        OpenDialog2->setAcceptMode(QFileDialog::AcceptOpen);
        OpenDialog2->setFileMode(QFileDialog::AnyFile);
        OpenDialog2->setNameFilter("bin (*.bin)");
        OpenDialog2->setDefaultSuffix("bin");
    }
    if (RunFileDialog(OpenDialog2) != QDialog::Accepted || OpenDialog2->selectedFiles().isEmpty()) {
        return;
    }
    const QString path = OpenDialog2->selectedFiles().constFirst();

    // Read once; the image, its length and its checksum all come from these bytes.
    FirmwareFileResult chosen = ReadFirmwareFile(path);
    if (!chosen.ok) {
        const QString key = FirmwareFileProblemKey(chosen.problem);
        const QString text = MessageTextOr(key, ShippedMessageText(key, CaptionLanguage::Chinese));
        LogMessage(text, kLogRed, 9);
        QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
        box.setInformativeText(QDir::toNativeSeparators(path));
        box.exec();
        return;
    }

    const FirmwareFileInfo& info = chosen.info;
    ControlAs<QLineEdit>("edSelectfile")->setText(QDir::toNativeSeparators(path));
    ControlAs<QLineEdit>("edDlFilename")->setText(info.fileName);
    ControlAs<QLineEdit>("edDlversion")->setText(info.version);
    ControlAs<QLineEdit>("edDllength")->setText(QString::number(info.imageLength));
    ControlAs<QLineEdit>("edDlchecksum")->setText(QString::number(info.checksum));
    firmwareSelected_ = true;
    LoadFirmwareImage(info.image);
    // A new file starts from an empty bar.
    auto* progress = ControlAs<QProgressBar>("ProgressBar1");
    progress->setValue(0);
    progress->setFormat(QStringLiteral("%p%"));
    ShowFirmwareVersions();
}

void TForm1::ShowFirmwareVersions() {
    const QString terminal = ControlAs<QLineEdit>("ed_ver")->text();
    const QString file = ControlAs<QLineEdit>("edDlversion")->text();
    ControlAs<QLabel>("lbFirmwareVersions")
        ->setText(MessageTextOr("firmware_versions_terminal", "终端当前版本：") +
                  (terminal.isEmpty() ? "-" : terminal) + QStringLiteral("    ") +
                  MessageTextOr("firmware_versions_file", "文件版本：") + (file.isEmpty() ? "-" : file));
}

// Ends a running download: the session stops answering and the loop ends as interrupted.
void TForm1::btCancelDownloadClick() {
    if (Downloading()) {
        terminal_->Cancel();
    }
}

void TForm1::LoadFirmwareImage(const QByteArray& image) {
    // The image has been checked to fit already.
    FirmwareImage.load(image);
}

// Upgrades the connected terminal's firmware with the selected image. The terminal drives the
// transfer (the session announces the image and answers each chunk request) until it says the
// upgrade is complete (CMD_FW_DONE) or gives up (CMD_FW_END). The download also ends when the
// window closes or the operator cancels, and with a warning box when the port goes away, an answer
// cannot be sent, or the terminal stops asking. Only CMD_FW_DONE logs the green line; every other
// end logs a red line with its reason and the percent reached. It runs on the session's thread; the bar
// follows its progress, and the state keeps every other operation (and a new file choice) from
// starting meanwhile.
void TForm1::Button2Click() {
    if (state_ != ConnectionState::NotConnected && state_ != ConnectionState::Idle) {
        return;
    }
    if (!firmwareSelected_) {
        LogMessage(MessageText("select_bin"), kLogRed, 10);
        return;
    }
    if (state_ != ConnectionState::Idle) {
        // Without a terminal nothing would ever answer the announcement.
        LogMessage(MessageText("firmware_not_connected"), kLogRed, 10);
        return;
    }
    auto* progress = ControlAs<QProgressBar>("ProgressBar1");
    // The announcement names the image as the page shows it.
    DownloadImage image;
    image.fileName = ControlAs<QLineEdit>("edDlFilename")->text();
    image.version = ControlAs<QLineEdit>("edDlversion")->text();
    image.imageLength = ControlAs<QLineEdit>("edDllength")->text().toUInt();
    image.imageSum = static_cast<std::uint16_t>(ControlAs<QLineEdit>("edDlchecksum")->text().toUInt());
    image.image = &FirmwareImage;

    progress->setValue(0);
    progress->setFormat(QStringLiteral("%p%"));
    SetState(ConnectionState::Downloading);
    LogMessage(MessageText("start_download") + ControlAs<QLineEdit>("edSelectfile")->text(), kLogBlack, 9);
    terminal_->Download(
        image,
        // The bar shows where the chunk being sent starts.
        [progress](const DownloadProgress& p) {
            if (p.total > 0) {
                progress->setValue(DownloadPercent(p.offset, p.total));
                progress->setFormat(QStringLiteral("%p%  (%1 / %2)").arg(p.offset).arg(p.total));
            }
        },
        [this, progress, length = image.imageLength](const DownloadResult& result) {
            // The normal cursor is back before any box that ends the download shows.
            EndOperation();
            const QString key = DownloadEndKey(result.status);
            const QString text =
                WithPercent(MessageTextOr(key, ShippedMessageText(key, CaptionLanguage::Chinese)),
                            DownloadPercent(result.lastOffset, length));
            switch (result.status) {
                case TerminalStatus::Ok:
                    progress->setValue(100);
                    progress->setFormat(QStringLiteral("%p%  (%1 / %1)").arg(length));
                    QMessageBox::information(this, windowTitle(),
                                             MessageTextOr("upgrade_complete_box",
                                                           QStringLiteral("固件升级完成，重启后自动生效.")));
                    LogMessage(text, kLogGreen, 10);
                    return;
                case TerminalStatus::Cancelled:
                case TerminalStatus::EndedByTerminal:
                    break;  // no box, the bar stays where it is
                default:
                    LogMessage(text, kLogRed, 10);
                    ReportDownloadFailure(text);
                    return;
            }
            LogMessage(text, kLogRed, 10);
        });
}

// The bar stays where the download stopped, so the operator sees how far it came.
void TForm1::ReportDownloadFailure(const QString& text) {
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName("DownloadInterrupted");
    box.exec();
}

}  // namespace dc
