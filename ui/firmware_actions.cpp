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

#include "ui/file_dialogs.h"
#include "ui/main_window.h"
#include "ui/message_text.h"
#include "ui/operation_guard.h"

namespace dc {

namespace {

// Why a chosen file is not taken; each has its own message key.
enum class FileRefusal { None, Unreadable, NoImage, TooLarge };

struct ChosenFile {
    FileRefusal refusal = FileRefusal::None;
    FirmwareFileInfo info;
};

// Reads the chosen file once; the image, its length and its checksum all come from these bytes.
ChosenFile ReadChosenFile(const QString& path) {
    ChosenFile chosen;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        chosen.refusal = FileRefusal::Unreadable;
        return chosen;
    }
    // One byte more than fits is enough to tell a file that is too long.
    constexpr qint64 kMaxUseful = kFirmwareHeaderSize + kFirmwareImageCapacity + 1;
    const QByteArray content = file.read(kMaxUseful);
    if (file.error() != QFileDevice::NoError) {
        chosen.refusal = FileRefusal::Unreadable;
        return chosen;
    }
    FirmwareFileResult parsed = ParseFirmwareFile(content, path);
    if (!parsed.ok) {
        chosen.refusal = content.size() <= kFirmwareHeaderSize ? FileRefusal::NoImage : FileRefusal::TooLarge;
        return chosen;
    }
    chosen.info = std::move(parsed.info);
    return chosen;
}

struct RefusalText {
    const char* key;
    const char* fallback;  // shown in the box when caption.ini has no text for the key
};

RefusalText TextOf(FileRefusal refusal) {
    switch (refusal) {
        case FileRefusal::NoImage:
            return {"firmware_file_too_short", "固件文件太短，至少需要9字节"};
        case FileRefusal::TooLarge:
            return {"firmware_file_too_large", "固件文件太大，固件映像最多102400字节"};
        case FileRefusal::Unreadable:
        case FileRefusal::None:
            break;
    }
    return {"firmware_file_error", "无法读取固件文件"};
}

}  // namespace

// Lets the operator choose a firmware file and shows its path, name, version, image length and
// image checksum. A file without an image, with an image too large for the buffer, or that cannot
// be read is refused: the page, the selected flag and the image stay as they were.
void TForm1::SpeedButton3Click() {
    // Not while an operation (a download above all) uses the image.
    OperationGuard operation(*this);
    if (!operation.Acquired()) {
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

    ChosenFile chosen = ReadChosenFile(path);
    if (chosen.refusal != FileRefusal::None) {
        const RefusalText t = TextOf(chosen.refusal);
        const QString text = MessageText(t.key);
        LogMessage(text, kLogRed, 9);
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        text.isEmpty() ? QString::fromUtf8(t.fallback) : text, QMessageBox::Ok, this);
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
    FirmwareSelected = true;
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
    if (Downloading) {
        terminal_.Cancel();
    }
}

void TForm1::LoadFirmwareImage(const QByteArray& image) {
    // The image has been checked to fit already.
    FirmwareImage.load(image);
}

// Upgrades the connected terminal's firmware with the selected image. The terminal drives the
// transfer (the session announces the image and answers each chunk request) until it says the
// upgrade is complete (CMD_FW_DONE) or ends it (CMD_FW_END). The download also ends when the
// window closes, and, reported as interrupted, when the port goes away, an answer cannot be sent,
// the terminal stops asking, or the operator cancels. While it runs the window stays responsive;
// the operation guard keeps every other operation (and a new file choice) from starting.
void TForm1::Button2Click() {
    OperationGuard operation(*this);
    if (!operation.Acquired() || Closing()) {
        return;
    }
    if (!FirmwareSelected) {
        LogMessage(MessageText("select_bin"), kLogRed, 10);
        return;
    }
    if (!Connected || !terminal_.IsOpen()) {
        // Without a terminal nothing would ever answer the announcement.
        LogMessage(MessageText("firmware_not_connected"), kLogRed, 10);
        return;
    }
    operation.ShowBusyCursor();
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
    auto* cancel = ControlAs<QPushButton>("btCancelDownload");
    cancel->setEnabled(true);
    LogMessage(MessageText("start_download") + ControlAs<QLineEdit>("edSelectfile")->text(), kLogBlack, 9);
    Downloading = true;
    // The bar shows where the chunk being sent starts.
    const DownloadResult result = terminal_.Download(image, [progress](const DownloadProgress& p) {
        if (p.total > 0) {
            progress->setValue(static_cast<int>(std::uint64_t{p.offset} * 100 / p.total));
            progress->setFormat(QStringLiteral("%p%  (%1 / %2)").arg(p.offset).arg(p.total));
        }
    });
    Downloading = false;
    cancel->setEnabled(false);
    // The normal cursor is back before any box that ends the download shows.
    operation.EndBusyCursor();
    switch (result.status) {
        case TerminalStatus::Ok:
            progress->setValue(100);
            progress->setFormat(QStringLiteral("%p%  (%1 / %1)").arg(image.imageLength));
            QMessageBox::information(
                this, windowTitle(),
                MessageTextOr("upgrade_complete_box", QStringLiteral("固件升级完成，重启后自动生效.")));
            break;
        case TerminalStatus::Cancelled:
            if (closing_) {
                break;  // the window closes: the download simply ends
            }
            terminal_.ClearCancel();  // the next operation talks to the terminal again
            LogMessage(MessageText("download_interrupted"), kLogRed, 10);
            return;
        case TerminalStatus::PortLost:
        case TerminalStatus::NotSent:
        case TerminalStatus::Stalled:
        case TerminalStatus::NotOpen:
            ReportDownloadInterrupted();
            return;
        default:
            break;  // CMD_FW_END: no box, the bar stays where it is
    }
    LogMessage(MessageText("download_completed"), kLogGreen, 10);
}

// The bar stays where the download stopped, so the operator sees how far it came.
void TForm1::ReportDownloadInterrupted() {
    const QString text = MessageText("download_interrupted");
    LogMessage(text, kLogRed, 10);
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    text.isEmpty() ? QStringLiteral("固件升级中断，请重新连接后再升级") : text,
                    QMessageBox::Ok, this);
    box.setObjectName("DownloadInterrupted");
    box.exec();
}

}  // namespace dc
