/*
 * Checks reading firmware files, which are an 8-byte header followed by the image. The header
 * holds the version text, and the image's 16-bit sum and length are derived from the bytes that
 * follow. Other tests cover the name taken from the path and the 102400-byte image limit. They
 * also cover refusals, with a reason, of files that are parameter sets, text, or carry an
 * unprintable version. The versioned reader additionally demands a version. FirmwareImage tests
 * show that Load overwrites only the front of a fixed buffer.
 */
#include "firmware/firmware_file.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/test_util.h"

namespace dc {
namespace {

using test::Hex;

// EXPECT rather than ASSERT, so a failed write is reported and the path is still returned; the
// QFile destructor closes the file before it is read.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_EQ(f.write(bytes), bytes.size());
    return path;
}

// 300 bytes of 0xFF sum to 300 * 255 = 76500, and 76500 - 65536 = 10964. An empty range and
// all-zero bytes both give 0.
TEST(ImageChecksum, SixteenBitSum) {
    const QByteArray ff(300, '\xFF');
    EXPECT_EQ(ImageChecksum(reinterpret_cast<const std::uint8_t*>(ff.constData()), 300),
              10964);  // 76500 % 65536
    EXPECT_EQ(ImageChecksum(nullptr, 0), 0);
    const QByteArray zeros(1000, '\0');
    EXPECT_EQ(ImageChecksum(reinterpret_cast<const std::uint8_t*>(zeros.constData()), 1000), 0);
}

// Only the last extension is removed, and a dot in a directory name does not count as the file's
// extension.
TEST(FirmwareFileName, DropsDirectoryAndLastExtension) {
    EXPECT_EQ(FirmwareFileName(QStringLiteral("/fw/app_v12.bin")), QStringLiteral("app_v12"));
    EXPECT_EQ(FirmwareFileName(QStringLiteral("/fw/x.y.bin")), QStringLiteral("x.y"));
    EXPECT_EQ(FirmwareFileName(QStringLiteral("/fw.d/noext")), QStringLiteral("noext"));
    EXPECT_EQ(FirmwareFileName(QStringLiteral("固件.bin")), QStringLiteral("固件"));
}

TEST(ReadFirmwareFile, HeaderLengthChecksumAndImage) {
    QTemporaryDir dir;
    struct Case {
        QByteArray content;
        QString version;
        std::uint32_t length;
        std::uint16_t checksum;
    };
    const QByteArray eightChars = QByteArray("V1.2.3.4");
    // The version is the header's text up to its first zero, or all 8 bytes when none is zero. The
    // image is everything after byte 8: 01 + 02 + 03 = 6, and 0x10 + 0x20 = 0x30.
    for (const Case& c : {
             Case{QByteArray("V1.0") + QByteArray(4, '\0') + Hex("01 02 03"), QStringLiteral("V1.0"), 3, 6},
             Case{eightChars + Hex("10 20"), QStringLiteral("V1.2.3.4"), 2, 0x30},
             Case{QByteArray(8, '\0') + Hex("9C"), QString(), 1, 0x9C},  // 9 bytes: checksum = last byte
             Case{QByteArray("V2") + QByteArray(6, '\0') + QByteArray(300, '\xFF'), QStringLiteral("V2"), 300,
                  10964},
         }) {
        const FirmwareFileResult r =
            ReadFirmwareFile(WriteFile(dir, QStringLiteral("app_v12.bin"), c.content));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.info.version, c.version);
        EXPECT_EQ(r.info.imageLength, c.length);
        EXPECT_EQ(r.info.checksum, c.checksum);
        EXPECT_EQ(r.info.fileName, QStringLiteral("app_v12"));
        EXPECT_EQ(r.info.image, c.content.mid(8));
    }
}

// i % 251 does not repeat every 256 bytes, so a shifted copy would not compare equal. 8 header
// bytes plus exactly 102400 image bytes is the largest file taken.
TEST(ReadFirmwareFile, ImageOfExactlyTheBufferSizeLoadsWhole) {
    QTemporaryDir dir;
    QByteArray image(kFirmwareImageCapacity, '\0');
    for (int i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(i % 251);
    }
    const FirmwareFileResult r =
        ReadFirmwareFile(WriteFile(dir, QStringLiteral("big.bin"), QByteArray(8, 'V') + image));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.info.imageLength, 102400u);
    FirmwareImage buffer;
    ASSERT_TRUE(buffer.Load(r.info.image));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.Data()), kFirmwareImageCapacity), image);
}

TEST(ReadFirmwareFile, Refusals) {
    QTemporaryDir dir;
    // Refused inputs: a header with no image, an empty file, an image one byte over 102400, and a
    // path with no file.
    for (const QString& path : {WriteFile(dir, QStringLiteral("header_only.bin"), QByteArray(8, 'V')),
                                WriteFile(dir, QStringLiteral("empty.bin"), QByteArray()),
                                WriteFile(dir, QStringLiteral("too_big.bin"), QByteArray(8 + 102401, '\1')),
                                dir.filePath(QStringLiteral("missing.bin"))}) {
        const FirmwareFileResult r = ReadFirmwareFile(path);
        EXPECT_FALSE(r.ok) << path.toStdString();
        EXPECT_FALSE(r.error.isEmpty()) << path.toStdString();
    }
    // The too-large refusal names the image length it found.
    EXPECT_TRUE(ReadFirmwareFile(dir.filePath(QStringLiteral("too_big.bin")))
                    .error.contains(QStringLiteral("102401")));
}

// Files that are not firmware files are refused with the reason, whatever else they hold.
TEST(ParseFirmwareFile, RefusesWhatIsNoFirmwareFile) {
    // 706 bytes is the size of a parameter record, so a file of exactly that size is refused as a
    // parameter set, whatever its bytes.
    const QByteArray binary = Hex("00 01 FF 1B 80 7F");
    const struct {
        const char* name;
        QByteArray content;
        FirmwareFileProblem problem;
    } cases[] = {
        {"parameter set", QByteArray(706, '\0'), FirmwareFileProblem::ParameterSet},
        {"parameter set at 9600 baud", Hex("80 25 00 00 08 01 00") + QByteArray(699, '\x30'),
         FirmwareFileProblem::ParameterSet},
        {"escape sequence in the version", QByteArray("\x1b[2JV1\0\0", 8) + binary,
         FirmwareFileProblem::VersionNotPrintable},
        {"line break in the version", QByteArray("V1\r\nV2\0\0", 8) + binary,
         FirmwareFileProblem::VersionNotPrintable},
        {"bytes that are no GBK text", QByteArray("V\x81\x7F\0\0\0\0\0", 8) + binary,
         FirmwareFileProblem::VersionNotPrintable},
        {"text", "# notes for V1.2: the modem starts faster\n", FirmwareFileProblem::Text},
        {"UTF-8 text", QString::fromUtf8("版本说明：V1.2 修正\r\n").toUtf8(), FirmwareFileProblem::Text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FirmwareFileResult r = ParseFirmwareFile(c.content, QStringLiteral("fw.bin"));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.problem, c.problem);
        EXPECT_FALSE(r.error.isEmpty());
    }
    // Firmware at the edges: a 705- and a 707-byte file, an empty and a GBK version, an image of
    // text behind a header with zero bytes.
    for (const QByteArray& content :
         {QByteArray("V1\0\0\0\0\0\0", 8) + QByteArray(697, '\x30'),
          QByteArray("V1\0\0\0\0\0\0", 8) + QByteArray(699, '\x30'), QByteArray(8, '\0') + binary,
          QByteArray("\xB0\xE6\xB1\xBE"
                     "2\0\0\0",
                     8) +
              binary,
          QByteArray("V1.0\0\0\0\0", 8) + QByteArray("plain text image")}) {
        const FirmwareFileResult r = ParseFirmwareFile(content, QStringLiteral("fw.bin"));
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.problem, FirmwareFileProblem::None);
    }
}

// dualcom upgrade and the station compare the terminal's version with the file's: a file whose
// header gives no version is refused there, as one that gives no text; the window's own reading
// takes it.
TEST(ReadVersionedFirmwareFile, RefusesAFileWithoutAVersion) {
    QTemporaryDir dir;
    const QByteArray image = Hex("00 01 FF 1B 80 7F");
    const struct {
        const char* name;
        QByteArray header;
        FirmwareFileProblem problem;
    } cases[] = {
        {"all zero bytes", QByteArray(8, '\0'), FirmwareFileProblem::NoVersion},
        {"blanks", QByteArray("   \0\0\0\0\0", 8), FirmwareFileProblem::NoVersion},
        {"control characters", QByteArray("\x01\x02\0\0\0\0\0\0", 8),
         FirmwareFileProblem::VersionNotPrintable},
        {"a version", QByteArray("V1.0\0\0\0\0", 8), FirmwareFileProblem::None},
        {"eight characters", QByteArray("V1.2.3.4", 8), FirmwareFileProblem::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteFile(dir, QStringLiteral("fw.bin"), c.header + image);
        const FirmwareFileResult r = ReadVersionedFirmwareFile(path);
        EXPECT_EQ(r.problem, c.problem);
        EXPECT_EQ(r.ok, c.problem == FirmwareFileProblem::None);
        EXPECT_EQ(r.error.isEmpty(), r.ok);
        EXPECT_EQ(ReadFirmwareFile(path).ok, c.problem != FirmwareFileProblem::VersionNotPrintable);
    }
}

// Size is 102400 and a fresh buffer starts with a zero byte. Load copies to the front without
// clearing, so AA BB over 01 02 03 04 leaves AA BB 03 04. A refused 102401-byte load leaves the
// buffer untouched, with AA still first.
TEST(FirmwareImage, LoadKeepsTheRestAndRefusesOversizedImages) {
    FirmwareImage image;
    EXPECT_EQ(FirmwareImage::Size(), 102400u);
    EXPECT_EQ(image.Data()[0], 0);
    ASSERT_TRUE(image.Load(Hex("01 02 03 04")));
    ASSERT_TRUE(image.Load(Hex("AA BB")));  // a shorter image leaves the old tail behind
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.Data()), 5), Hex("AA BB 03 04 00"));
    EXPECT_FALSE(image.Load(QByteArray(102401, '\x7F')));
    EXPECT_EQ(image.Data()[0], 0xAA);
}

}  // namespace
}  // namespace dc
