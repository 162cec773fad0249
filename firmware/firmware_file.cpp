/*
 * Reads and checks a firmware file: a fixed-size header that holds the version text, followed by
 * the image. ReadFirmwareFile reads at most one byte past the largest useful size and passes the
 * bytes to ParseFirmwareFile. ParseFirmwareFile refuses, in this order: no image, an image too
 * large, a file the size of a parameter record, an unprintable header, and text. A file that
 * passes gets its version, a copy of its image, its length, its 16-bit byte sum and a name taken
 * from the path. ReadVersionedFirmwareFile also refuses a blank version.
 */
#include "firmware/firmware_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

#include "config/ansi_text.h"
#include "params/parameter_record.h"
#include "params/shipped_captions.h"

namespace dc {

// The sum wraps at 16 bits as it goes: bytes FF, FF, 02 give 0x0200.
std::uint16_t ImageChecksum(const std::uint8_t* data, std::uint32_t count) {
    std::uint16_t sum = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        sum = static_cast<std::uint16_t>(sum + data[i]);
    }
    return sum;
}

QString FirmwareFileName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // Only the last dot ends the name: a.b.bin gives a.b, a name without a dot stays whole, and
    // .bin gives an empty name.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

namespace {

bool Printable(const QString& text) {
    // U+FFFD is refused explicitly, so a header with characters that could not be decoded fails as
    // unprintable.
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.isPrint() && c != QChar::ReplacementCharacter; });
}

// No zero byte, no control character but tab, line and page breaks, and valid UTF-8 (ASCII
// included): what an editor writes, never a firmware image.
bool IsText(QByteArrayView content) {
    for (char ch : content) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) {
            return false;
        }
    }
    // The content is decoded in one stateless pass. Both a decoding error and a U+FFFD in the
    // result mean it is not text; the latter also covers a U+FFFD written in the file itself.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8.decode(content);
    return !utf8.hasError() && !decoded.contains(QChar::ReplacementCharacter);
}

FirmwareFileResult Refused(FirmwareFileProblem problem, const QString& error) {
    FirmwareFileResult result;
    result.problem = problem;
    result.error = error;
    return result;
}

}  // namespace

QString FirmwareFileProblemKey(FirmwareFileProblem problem) {
    // None and Unreadable have no key of their own and fall through to firmware_file_error.
    switch (problem) {
        case FirmwareFileProblem::None:
        case FirmwareFileProblem::Unreadable:
            break;
        case FirmwareFileProblem::NoImage:
            return QStringLiteral("firmware_file_too_short");
        case FirmwareFileProblem::TooLarge:
            return QStringLiteral("firmware_file_too_large");
        case FirmwareFileProblem::ParameterSet:
            return QStringLiteral("firmware_file_parameter_set");
        case FirmwareFileProblem::VersionNotPrintable:
            return QStringLiteral("firmware_file_bad_version");
        case FirmwareFileProblem::Text:
            return QStringLiteral("firmware_file_text");
        case FirmwareFileProblem::NoVersion:
            return QStringLiteral("firmware_file_no_version");
    }
    return QStringLiteral("firmware_file_error");
}

FirmwareFileResult ParseFirmwareFile(QByteArrayView content, const QString& path) {
    // A file of exactly kFirmwareHeaderSize bytes has no image byte and is refused as well.
    if (content.size() <= kFirmwareHeaderSize) {
        return Refused(
            FirmwareFileProblem::NoImage,
            QStringLiteral("The firmware file holds no image: it has only %1 bytes.").arg(content.size()));
    }
    const qsizetype imageLength = content.size() - kFirmwareHeaderSize;
    if (imageLength > kFirmwareImageCapacity) {
        return Refused(FirmwareFileProblem::TooLarge,
                       QStringLiteral("The firmware image has %1 bytes; at most %2 bytes fit.")
                           .arg(imageLength)
                           .arg(kFirmwareImageCapacity));
    }
    // The refusals below say why in the words the window logs.
    if (content.size() == kParameterRecordSize) {
        // This refusal goes by size alone, before the content is looked at.
        return Refused(
            FirmwareFileProblem::ParameterSet,
            ShippedMessageText(QStringLiteral("firmware_file_parameter_set"), CaptionLanguage::English));
    }
    const QString version = FromAnsi(content.data(), kFirmwareHeaderSize);
    if (!Printable(version)) {
        return Refused(
            FirmwareFileProblem::VersionNotPrintable,
            ShippedMessageText(QStringLiteral("firmware_file_bad_version"), CaptionLanguage::English));
    }
    // This test comes last and covers the whole file, header included.
    if (IsText(content)) {
        return Refused(FirmwareFileProblem::Text,
                       ShippedMessageText(QStringLiteral("firmware_file_text"), CaptionLanguage::English));
    }
    FirmwareFileResult result;
    FirmwareFileInfo& info = result.info;
    info.version = version;
    // toByteArray copies the bytes, so the result does not depend on content staying alive.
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
        result.problem = FirmwareFileProblem::Unreadable;
        result.error = QStringLiteral("Cannot open the firmware file %1: %2").arg(path, file.errorString());
        return result;
    }
    // Never read more than one byte beyond what can fit: enough to tell a file that is too long.
    constexpr qint64 kMaxUseful = kFirmwareHeaderSize + kFirmwareImageCapacity + 1;
    // Reading kMaxUseful bytes means the file goes past the limit. It is refused below without the
    // rest being read.
    const QByteArray content = file.read(kMaxUseful);
    if (file.error() != QFileDevice::NoError) {
        result.problem = FirmwareFileProblem::Unreadable;
        result.error = QStringLiteral("Cannot read the firmware file %1: %2").arg(path, file.errorString());
        return result;
    }
    // qMax keeps the reported size from falling below the bytes already read when file.size()
    // reports fewer.
    if (content.size() == kMaxUseful) {
        result.problem = FirmwareFileProblem::TooLarge;
        result.error = QStringLiteral("The firmware image has %1 bytes; at most %2 bytes fit.")
                           .arg(qMax<qint64>(file.size(), kMaxUseful) - kFirmwareHeaderSize)
                           .arg(kFirmwareImageCapacity);
        return result;
    }
    return ParseFirmwareFile(content, path);
}

bool FirmwareImage::Load(QByteArrayView image) {
    // Only the first image.size() bytes of the buffer are written, and the bytes after them are
    // left as they were. An oversized image copies nothing.
    if (image.size() > kFirmwareImageCapacity) {
        return false;
    }
    if (!image.isEmpty()) {
        std::memcpy(bytes_.data(), image.data(), static_cast<std::size_t>(image.size()));
    }
    return true;
}

FirmwareFileResult ReadVersionedFirmwareFile(const QString& path) {
    FirmwareFileResult result = ReadFirmwareFile(path);
    // An all-space version counts as blank. The refusal replaces the whole result, so the info
    // that was read is dropped.
    if (result.ok && result.info.version.trimmed().isEmpty()) {
        return Refused(
            FirmwareFileProblem::NoVersion,
            ShippedMessageText(QStringLiteral("firmware_file_no_version"), CaptionLanguage::English));
    }
    return result;
}

}  // namespace dc
