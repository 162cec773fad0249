/*
 * Checks the link frame basics: the checksum as a byte sum, the fixed request frames, the framing
 * of the 706-byte parameter write, and how many command codes are accepted.
 */
#include "link/frame.h"

#include <gtest/gtest.h>

#include "tests/support/test_util.h"

namespace dc {
namespace {

using test::Hex;

// The checksum is the low byte of the sum: AA + 03 + 06 + 00 = 170 + 3 + 6 = 179 = 0xB3. No bytes
// give 0.
TEST(FrameChecksum, SumsModulo256) {
    struct Case {
        const char* bytes;
        std::uint8_t sum;
    };
    for (const Case& c : {Case{"AA 03 06 00", 0xB3}, Case{"AA 07 06 00", 0xB7}, Case{"AA 02 06 00", 0xB2},
                          Case{"AA E2 0C 00", 0x98}, Case{"", 0x00}}) {
        const QByteArray b = Hex(c.bytes);
        EXPECT_EQ(FrameChecksum(reinterpret_cast<const std::uint8_t*>(b.constData()), b.size()), c.sum)
            << c.bytes;
    }
}

// Requests without a payload are 6 bytes, and their Length field (06 00) counts the whole frame.
TEST(BuildFrame, FixedRequests) {
    EXPECT_EQ(BuildFrame(CMD_READ_PARAMS), Hex("AA 03 06 00 B3 BB"));
    EXPECT_EQ(BuildFrame(CMD_READ_INFO), Hex("AA 07 06 00 B7 BB"));
    EXPECT_EQ(BuildFrame(CMD_DISCONNECT), Hex("AA 02 06 00 B2 BB"));
}

TEST(BuildFrame, WriteRequestCarries706Bytes) {
    QByteArray record(706, '\0');
    for (int i = 0; i < record.size(); ++i) {
        record[i] = static_cast<char>(i * 7);
    }
    const QByteArray frame = BuildFrame(CMD_WRITE_PARAMS, record);
    // 706 + 6 = 712 = 0x02C8, written little-endian as C8 02. The checksum at byte 710 covers the
    // 710 bytes before it.
    ASSERT_EQ(frame.size(), 712);
    EXPECT_EQ(frame.left(4), Hex("AA 04 C8 02"));
    EXPECT_EQ(frame.mid(4, 706), record);
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.constData());
    EXPECT_EQ(p[710], FrameChecksum(p, 710));
    EXPECT_EQ(p[711], 0xBB);
}

// All 256 codes are tried, so exactly 12 are accepted; the listed codes spot-check both sides.
TEST(IsAcceptedCommand, ExactlyTwelveCodes) {
    int accepted = 0;
    for (int code = 0; code < 256; ++code) {
        accepted += IsAcceptedCommand(static_cast<std::uint8_t>(code)) ? 1 : 0;
    }
    EXPECT_EQ(accepted, 12);
    for (std::uint8_t code : {0x01, 0x05, 0x06, 0x08, 0xE1, 0xE4}) {
        EXPECT_TRUE(IsAcceptedCommand(code)) << int(code);
    }
    for (std::uint8_t code : {0x00, 0x09, 0xE0, 0xE5, 0xFF}) {
        EXPECT_FALSE(IsAcceptedCommand(code)) << int(code);
    }
}

}  // namespace
}  // namespace dc
