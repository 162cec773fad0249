/*
 * Checks building and parsing of the firmware download frames: the start frame, the data request
 * and the chunk answer. ExpectSealed checks each frame's common envelope: the 0xAA head, a
 * little-endian Length at offset 2 equal to the whole frame size, a checksum over every earlier
 * byte, and the 0xBB tail. Chunk tests load a 2048-byte pattern into a FirmwareImage and compare
 * each answer's data with the matching slice of that pattern. Parse tests feed short views, lying
 * Length fields and other commands, and expect refusal.
 */
#include "firmware/download_frames.h"

#include <gtest/gtest.h>

#include "tests/support/test_util.h"

namespace dc {
namespace {

using test::Hex;

// Wraps the array's bytes without copying; the size is narrowed to 16 bits, which every frame here
// fits.
FrameView View(const QByteArray& frame) {
    return FrameView{reinterpret_cast<const std::uint8_t*>(frame.constData()),
                     static_cast<std::uint16_t>(frame.size())};
}

// Six bytes is the smallest frame: head, command, two Length bytes, checksum and tail. The command
// byte is not checked here.
void ExpectSealed(const QByteArray& frame) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.constData());
    const auto n = static_cast<std::size_t>(frame.size());
    ASSERT_GE(n, 6u);
    EXPECT_EQ(p[0], 0xAA);
    EXPECT_EQ(ReadU16LE(p + 2), n);
    EXPECT_EQ(p[n - 2], FrameChecksum(p, n - 2));
    EXPECT_EQ(p[n - 1], 0xBB);
}

// 34 bytes = 4 header + 13 name + 9 version + 4 image length + 2 image sum + checksum + tail. 1000
// is 0x03E8 and appears little-endian as E8 03 00 00; 0x1234 appears as 34 12.
TEST(FirmwareStartFrame, FieldsAtTheirOffsets) {
    const QByteArray f =
        BuildFirmwareStart(QStringLiteral("app01"), QStringLiteral("V1.2.3.4"), 1000, 0x1234);
    ASSERT_EQ(f.size(), 34);
    ExpectSealed(f);
    EXPECT_EQ(f.left(4), Hex("AA E1 22 00"));
    EXPECT_EQ(f.mid(4, 13), QByteArray("app01") + QByteArray(8, '\0'));  // bytes 9-16 zero
    EXPECT_EQ(f.mid(17, 9), QByteArray("V1.2.3.4") + '\0');              // byte 25 zero
    EXPECT_EQ(f.mid(26, 6), Hex("E8 03 00 00 34 12"));

    const auto parsed = ParseFirmwareStart(View(f));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->fileName, QStringLiteral("app01"));
    EXPECT_EQ(parsed->version, QStringLiteral("V1.2.3.4"));
    EXPECT_EQ(parsed->imageLength, 1000u);
    EXPECT_EQ(parsed->imageSum, 0x1234);
}

TEST(FirmwareStartFrame, LongNamesAreCutAtACharacterBoundary) {
    // 12 ASCII bytes, then a two-byte character that would need bytes 13 and 14.
    const QByteArray f =
        BuildFirmwareStart(QStringLiteral("abcdefghijkl中"), QStringLiteral("V1234567890"), 1, 1);
    // The two-byte character would need bytes 13 and 14 of a 13-byte field, so it is dropped whole
    // and a zero follows. The 11-character version is cut to the field's 9 bytes with no
    // terminating zero.
    ASSERT_EQ(f.size(), 34);
    EXPECT_EQ(f.mid(4, 13), QByteArray("abcdefghijkl") + '\0');
    EXPECT_EQ(f.mid(17, 9), QByteArray("V12345678"));
    // Eleven ASCII bytes and the character fill all 13 bytes.
    const QByteArray g = BuildFirmwareStart(QStringLiteral("abcdefghijk中"), QString(), 0, 0);
    // 11 + 2 = 13 bytes fill the field with no terminating zero, and parsing still recovers the
    // whole name.
    EXPECT_EQ(g.mid(4, 13), QByteArray("abcdefghijk") + Hex("D6 D0"));
    EXPECT_EQ(ParseFirmwareStart(View(g))->fileName, QStringLiteral("abcdefghijk中"));
}

TEST(FirmwareDataRequest, BuildAndParse) {
    const QByteArray req = BuildFirmwareDataRequest(0x01020304, 512);
    // Length 0x0C is 12; offset 0x01020304 appears as 04 03 02 01 and size 512 (0x0200) as 00 02.
    EXPECT_EQ(req.left(10), Hex("AA E2 0C 00 04 03 02 01 00 02"));
    ExpectSealed(req);
    const auto parsed = ParseFirmwareDataRequest(View(req));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->offset, 0x01020304u);
    EXPECT_EQ(parsed->size, 512);

    // Too short to hold Offset and Size, by its view or by its Length field; or another command.
    EXPECT_FALSE(ParseFirmwareDataRequest(FrameView{View(req).data, 11}));
    EXPECT_FALSE(ParseFirmwareDataRequest(View(BuildFrame(CMD_FW_DATA, Hex("00 00 00")))));
    QByteArray lying = req;
    lying[2] = 8;
    EXPECT_FALSE(ParseFirmwareDataRequest(View(lying)));
    EXPECT_FALSE(ParseFirmwareDataRequest(View(BuildFrame(CMD_FW_DONE, Hex("00 00 00 00 00 02")))));
    EXPECT_FALSE(ParseFirmwareDataRequest(FrameView{}));
}

class FirmwareChunkTest : public ::testing::Test {
  protected:
    // Byte i holds the low byte of i * 7 + 3, so neighbouring bytes differ and a chunk can be
    // checked against pattern_.mid(offset, size).
    void SetUp() override {
        QByteArray bytes(2048, '\0');
        for (int i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(i * 7 + 3);
        }
        pattern_ = bytes;
        ASSERT_TRUE(image_.Load(bytes));
    }
    FirmwareImage image_;
    QByteArray pattern_;
};

// length is the image length the answer may serve from, so the answer holds min(size, length -
// offset) bytes. For example, 1000 - 900 = 100 bytes, even though image_ holds 2048.
TEST_F(FirmwareChunkTest, AnswersWithTheRequestedBytesClampedToTheImage) {
    struct Case {
        std::uint32_t length, offset;
        std::uint16_t size, answered;
    };
    for (const Case& c :
         {Case{1000, 900, 512, 100},                             // clamped to what is left
          Case{1024, 512, 256, 256},                             // served in full
          Case{1000, 0, 1089, 1000}, Case{2048, 0, 1089, 1089},  // the largest answer, 1101 bytes
          Case{1000, 999, 1, 1}, Case{1000, 1000, 64, 0}}) {     // at the end: an empty answer, Length 12
        const auto answer = BuildFirmwareChunk(image_, c.length, c.offset, c.size);
        ASSERT_TRUE(answer) << c.offset;
        // 12 bytes of envelope: 4 header, 4 offset, 2 size, checksum and tail.
        EXPECT_EQ(answer->size(), c.answered + 12);
        ExpectSealed(*answer);
        EXPECT_EQ(static_cast<std::uint8_t>(answer->at(1)), CMD_FW_DATA);
        const auto* p = reinterpret_cast<const std::uint8_t*>(answer->constData());
        EXPECT_EQ(ReadU32LE(p + 4), c.offset);
        EXPECT_EQ(ReadU16LE(p + 8), c.answered);
        EXPECT_EQ(answer->mid(10, c.answered), pattern_.mid(c.offset, c.answered));

        const auto chunk = ParseFirmwareChunk(View(*answer));
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->offset, c.offset);
        EXPECT_EQ(chunk->data, pattern_.mid(c.offset, c.answered));
    }
}

// Refused cases: offset 1001 past a length of 1000, an offset at the top of the range, sizes 2000
// and 1090 above the 1089 that an answer may carry, and a length one past the 102400-byte buffer.
TEST_F(FirmwareChunkTest, RequestsOutsideTheImageOrTooLargeGetNoAnswer) {
    EXPECT_FALSE(BuildFirmwareChunk(image_, 1000, 1001, 1));
    EXPECT_FALSE(BuildFirmwareChunk(image_, 1000, 0xFFFFFFFFu, 0xFFFF));
    EXPECT_FALSE(BuildFirmwareChunk(image_, 2048, 0, 2000));
    EXPECT_FALSE(BuildFirmwareChunk(image_, 2048, 0, 1090));
    EXPECT_FALSE(BuildFirmwareChunk(image_, 102401, 102400, 1));  // a length the buffer cannot hold
    // 102400 - 16 leaves 16 bytes, so a 512-byte request is clamped to 16 and the frame is 16 + 12
    // = 28 bytes.
    const auto last = BuildFirmwareChunk(image_, 102400, 102400 - 16, 512);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->size(), 28);
}

// In the answer, offset 998 is 0x03E6 and 1000 - 998 = 2 bytes are sent, so Length is 0x0E. Its
// data is 998 * 7 + 3 = 6989, whose low byte is 0x4D, then 0x54. Its checksum is 806 mod 256 =
// 0x26.
TEST_F(FirmwareChunkTest, WholeFramesByteForByte) {
    // Every byte of each kind of frame, checksum and tail included, as the terminal expects it.
    const struct {
        const char* what;
        QByteArray frame;
        QByteArray expected;
    } cases[] = {
        {"start", BuildFirmwareStart(QStringLiteral("app01"), QStringLiteral("V1.2.3.4"), 1000, 0x1234),
         Hex("AA E1 22 00 61 70 70 30 31 00 00 00 00 00 00 00 00 56 31 2E 32 2E 33 2E 34 00 "
             "E8 03 00 00 34 12 2A BB")},
        {"request", BuildFirmwareDataRequest(0x01020304, 512), Hex("AA E2 0C 00 04 03 02 01 00 02 A4 BB")},
        {"answer", BuildFirmwareChunk(image_, 1000, 998, 64).value_or(QByteArray()),
         Hex("AA E2 0E 00 E6 03 00 00 02 00 4D 54 26 BB")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.frame, c.expected) << c.what;
    }
}

// A fresh FirmwareImage is enough to build an answer. Raising Size to 11 disagrees with the
// frame's Length of 22, so parsing refuses it.
TEST(FirmwareChunkParse, SizeMustAgreeWithLength) {
    FirmwareImage image;
    QByteArray answer = *BuildFirmwareChunk(image, 100, 0, 10);
    answer[8] = 11;
    EXPECT_FALSE(ParseFirmwareChunk(View(answer)));
    // A request (Size 4, Length 12) is no answer; nor is a view too short for Offset and Size.
    EXPECT_FALSE(ParseFirmwareChunk(View(BuildFirmwareDataRequest(0, 4))));
    EXPECT_FALSE(ParseFirmwareChunk(FrameView{View(answer).data, 11}));
}

}  // namespace
}  // namespace dc
