// Firmware upgrade: choosing the firmware file and serving the terminal's download.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

#include "ui/main_window.h"
#include "ui/message_text.h"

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

// Starts the download loop that answers the terminal's chunk requests.
void TForm1::Button2Click() {
    if (!FirmwareSelected) {
        LogMessage(MessageText("select_bin"), kLogRed, 10);
        return;
    }
    if (!Connected) {
        // Without a terminal nothing would ever answer the announcement.
        LogMessage(MessageText("firmware_not_connected"), kLogRed, 10);
        return;
    }
}

void TForm1::SendFirmwareStart() {}

bool TForm1::SendFirmwareChunk(const FirmwareDataRequest& request) {
    (void)request;
    return false;
}

}  // namespace dc
