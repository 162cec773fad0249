// Firmware upgrade: choosing the firmware file and serving the terminal's download.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <cstdint>
#include <optional>

#include "ui/main_window.h"
#include "ui/message_text.h"
#include "ui/operation_guard.h"

namespace dc {

namespace {

// How long the download loop sleeps at most when no bytes have come; a stop request (the window
// closing) is seen within this time even if no event wakes the loop.
constexpr int kDownloadPollMs = 50;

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
    if (OpenDialog2->exec() != QDialog::Accepted || OpenDialog2->selectedFiles().isEmpty()) {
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
}

void TForm1::LoadFirmwareImage(const QByteArray& image) {
    // The image has been checked to fit already.
    FirmwareImage.load(image);
}

// Upgrades the connected terminal's firmware with the selected image. The terminal drives the
// transfer: the tool announces the image once, then answers each chunk request with the bytes it
// names until the terminal says the upgrade is complete (CMD_FW_DONE) or ends it (CMD_FW_END).
// The loop also ends when the window closes or the port goes away. Between frames it sleeps in
// the event loop, so the window stays responsive and nothing spins; the operation guard keeps
// every other operation (and a new file choice) from starting meanwhile.
void TForm1::Button2Click() {
    OperationGuard operation(*this);
    if (!operation.Acquired() || Closing()) {
        return;
    }
    if (!FirmwareSelected) {
        LogMessage(MessageText("select_bin"), kLogRed, 10);
        return;
    }
    if (!Connected || !PortHandle.IsOpen()) {
        // Without a terminal nothing would ever answer the announcement.
        LogMessage(MessageText("firmware_not_connected"), kLogRed, 10);
        return;
    }
    operation.ShowBusyCursor();
    auto* progress = ControlAs<QProgressBar>("ProgressBar1");
    const std::uint32_t imageLength = ControlAs<QLineEdit>("edDllength")->text().toUInt();

    Rx.ResetRxBuffer();
    SendFirmwareStart();
    progress->setValue(0);
    LogMessage(MessageText("start_download") + ControlAs<QLineEdit>("edSelectfile")->text(), kLogBlack, 9);
    Downloading = true;
    while (Downloading && !Rx.cancelled() && PortHandle.IsOpen()) {
        const FrameView frame = Rx.ExtractFrame();
        if (!frame.valid()) {
            PortHandle.WaitForBytes(kDownloadPollMs);
            continue;
        }
        switch (frame.command()) {
            case CMD_FW_DATA: {
                const std::optional<FirmwareDataRequest> request = ParseFirmwareDataRequest(frame);
                if (request && SendFirmwareChunk(*request) && imageLength > 0) {
                    progress->setValue(static_cast<int>(std::uint64_t{request->offset} * 100 / imageLength));
                }
                break;
            }
            case CMD_FW_DONE:
                progress->setValue(100);
                QMessageBox::information(this, windowTitle(),
                                         QStringLiteral("固件升级完成，重启后自动生效."));
                Downloading = false;
                break;
            case CMD_FW_END:
                Downloading = false;
                break;
            default:
                break;  // not part of the download
        }
        // Requests may come back to back without the loop ever sleeping: let the window repaint
        // and take input (a close above all, seen by the loop's test) between frames.
        QCoreApplication::processEvents();
    }
    Downloading = false;
    LogMessage(MessageText("download_completed"), kLogGreen, 10);
}

// The announcement names the image as the page shows it.
void TForm1::SendFirmwareStart() {
    PortHandle.Write(BuildFirmwareStart(
        ControlAs<QLineEdit>("edDlFilename")->text(), ControlAs<QLineEdit>("edDlversion")->text(),
        ControlAs<QLineEdit>("edDllength")->text().toUInt(),
        static_cast<std::uint16_t>(ControlAs<QLineEdit>("edDlchecksum")->text().toUInt())));
}

// The answer echoes the request's offset and carries the image bytes from there, no more than
// the image holds. A request outside the image, or one whose answer would not fit a chunk frame,
// gets no answer at all: nothing outside the image is ever sent.
bool TForm1::SendFirmwareChunk(const FirmwareDataRequest& request) {
    const std::uint32_t imageLength = ControlAs<QLineEdit>("edDllength")->text().toUInt();
    const std::optional<QByteArray> answer =
        BuildFirmwareChunk(FirmwareImage, imageLength, request.offset, request.size);
    if (!answer) {
        return false;
    }
    PortHandle.Write(*answer);
    return true;
}

}  // namespace dc
