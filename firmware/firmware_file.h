#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dc {

// A firmware file is an 8-byte version header (GBK text up to the first zero byte, or all eight
// bytes) followed by the image, which goes to the terminal as it stands.
inline constexpr int kFirmwareHeaderSize = 8;
inline constexpr int kFirmwareImageCapacity = 102400;

// 16-bit sum of the bytes, carries beyond 16 bits dropped.
std::uint16_t ImageChecksum(const std::uint8_t* data, std::uint32_t count);

// The file-name part of a path without its last extension ("dir/x.y.bin" gives "x.y").
QString FirmwareFileName(const QString& path);

struct FirmwareFileInfo {
    QString version;
    std::uint32_t imageLength = 0;
    std::uint16_t checksum = 0;
    QString fileName;
    QByteArray image;
};

// Why a file is not taken as a firmware file.
enum class FirmwareFileProblem {
    None,
    Unreadable,           // cannot be opened or read
    NoImage,              // 8 bytes or fewer
    TooLarge,             // an image longer than the image buffer
    ParameterSet,         // the size of a parameter set: a parameter file chosen by mistake
    VersionNotPrintable,  // the version header holds control characters or bytes that are no text
    Text,                 // the whole file is text: no binary image
    NoVersion,            // the version header gives no text (all zero bytes or blanks)
};

struct FirmwareFileResult {
    bool ok = false;
    FirmwareFileInfo info;
    FirmwareFileProblem problem = FirmwareFileProblem::None;
    QString error;  // in English, set when !ok
};

// The message key ([built_in] of the caption files) that says why a file is refused.
QString FirmwareFileProblemKey(FirmwareFileProblem problem);

// A file's whole content; fileName is filled from path. Refused: 8 bytes or fewer (no image), an
// image longer than the image buffer, a file of a parameter set's size, a version text that is
// not printable (empty is allowed), and a file that is all text (no zero byte, no control
// character but tab, line and page breaks, valid UTF-8).
FirmwareFileResult ParseFirmwareFile(QByteArrayView content, const QString& path = {});

// Reads and parses the file at path; a file that cannot be opened or read is refused too.
FirmwareFileResult ReadFirmwareFile(const QString& path);

// The same for a file a program flashes into terminals on its own (`dualcom upgrade`, the
// station): the terminal's version is then compared with the file's, so a file whose version is
// empty or blank is refused too (NoVersion). The window shows such a file, as its page shows any.
FirmwareFileResult ReadVersionedFirmwareFile(const QString& path);

// The one image buffer the download serves from: 102,400 bytes, zero at start.
class FirmwareImage {
  public:
    FirmwareImage() : bytes_(kFirmwareImageCapacity, 0) {}

    // Copies the image to the buffer's start; bytes after it keep what they held. An image
    // longer than the buffer is refused and the buffer stays as it was.
    bool Load(QByteArrayView image);

    const std::uint8_t* Data() const { return bytes_.data(); }
    static constexpr std::size_t Size() { return kFirmwareImageCapacity; }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace dc
