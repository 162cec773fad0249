#include "firmware/firmware_file.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "config/ansi_text.h"

namespace dc {

std::uint16_t ImageChecksum(const std::uint8_t* data, std::uint32_t count) {
    std::uint16_t sum = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        sum = static_cast<std::uint16_t>(sum + data[i]);
    }
    return sum;
}

QString FirmwareFileName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

FirmwareFileResult ParseFirmwareFile(QByteArrayView content, const QString& path) {
    FirmwareFileResult result;
    if (content.size() <= kFirmwareHeaderSize) {
        result.error =
            QStringLiteral("The firmware file holds no image: it has only %1 bytes.").arg(content.size());
        return result;
    }
    const qsizetype imageLength = content.size() - kFirmwareHeaderSize;
    if (imageLength > kFirmwareImageCapacity) {
        result.error = QStringLiteral("The firmware image has %1 bytes; at most %2 bytes fit.")
                           .arg(imageLength)
                           .arg(kFirmwareImageCapacity);
        return result;
    }
    FirmwareFileInfo& info = result.info;
    info.version = FromAnsi(content.data(), kFirmwareHeaderSize);
    info.image = content.sliced(kFirmwareHeaderSize).toByteArray();
    info.imageLength = static_cast<std::uint32_t>(imageLength);
    info.checksum =
        ImageChecksum(reinterpret_cast<const std::uint8_t*>(info.image.constData()), info.imageLength);
    info.fileName = FirmwareFileName(path);
    result.ok = true;
    return result;
}

FirmwareFileResult ReadFirmwareFile(const QString& path) {
    FirmwareFileResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("Cannot open the firmware file %1: %2").arg(path, file.errorString());
        return result;
    }
    // Never read more than one byte beyond what can fit: enough to tell a file that is too long.
    constexpr qint64 kMaxUseful = kFirmwareHeaderSize + kFirmwareImageCapacity + 1;
    const QByteArray content = file.read(kMaxUseful);
    if (file.error() != QFileDevice::NoError) {
        result.error = QStringLiteral("Cannot read the firmware file %1: %2").arg(path, file.errorString());
        return result;
    }
    if (content.size() == kMaxUseful) {
        result.error = QStringLiteral("The firmware image has %1 bytes; at most %2 bytes fit.")
                           .arg(qMax<qint64>(file.size(), kMaxUseful) - kFirmwareHeaderSize)
                           .arg(kFirmwareImageCapacity);
        return result;
    }
    return ParseFirmwareFile(content, path);
}

bool FirmwareImage::load(QByteArrayView image) {
    if (image.size() > kFirmwareImageCapacity) {
        return false;
    }
    if (!image.isEmpty()) {
        std::memcpy(bytes_.data(), image.data(), static_cast<std::size_t>(image.size()));
    }
    return true;
}

}  // namespace dc
