/*
 * Checks how DeriveLineSettings turns the connection settings' texts and indexes into a
 * LineSettings or refuses them, how BitsPerByte and LineTimeMs turn those settings into the
 * milliseconds a transfer takes, and how SwitchCommandBytes makes its six command bytes. Each test
 * starts from Defaults() and changes only the fields under test, so a failure points at one field.
 */
#include "link/line_settings.h"

#include <gtest/gtest.h>

#include "tests/support/line_8n1.h"
#include "tests/support/test_util.h"

namespace dc {
namespace {

using test::Hex;

// The shared 8N1 settings for the port, with the parity text filled in too; the tests copy this
// and override single fields.
ConnectionSettings Defaults() {
    ConnectionSettings s = test::Settings8N1("COM1");
    s.paritybitText = QString::fromUtf8("无");
    return s;
}

TEST(DeriveLineSettings, DefaultsGive115200EightNoneOne) {
    const std::optional<LineSettings> line = DeriveLineSettings(Defaults());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->baudRate, 115200);
    EXPECT_EQ(line->dataBits, QSerialPort::Data8);
    EXPECT_EQ(line->stopBits, QSerialPort::OneStop);
    EXPECT_EQ(line->parity, QSerialPort::NoParity);
}

TEST(DeriveLineSettings, BaudRateAndDataBitsAreTheListTexts) {
    for (const char* text :
         {"115200", "57600", "38400", "19200", "9600", "4800", "2400", "1200", "600", "300"}) {
        ConnectionSettings s = Defaults();
        s.baudrateText = text;
        const std::optional<LineSettings> line = DeriveLineSettings(s);
        ASSERT_TRUE(line) << text;
        EXPECT_EQ(line->baudRate, QString(text).toInt()) << text;
    }
    // The data bits index is set to 0 while the text says 7, and Data7 comes out: the text
    // decides, not the index.
    ConnectionSettings s = Defaults();
    s.databit = 0;
    s.databitText = "7";
    ASSERT_TRUE(DeriveLineSettings(s));
    EXPECT_EQ(DeriveLineSettings(s)->dataBits, QSerialPort::Data7);
}

// Only index 1 gives one stop bit; 0, a negative index and an index past the list all fall to two
// stop bits.
TEST(DeriveLineSettings, StopBitsOneOnlyForIndexOne) {
    const struct {
        int index;
        QSerialPort::StopBits expected;
    } cases[] = {{1, QSerialPort::OneStop},
                 {0, QSerialPort::TwoStop},
                 {-1, QSerialPort::TwoStop},
                 {5, QSerialPort::TwoStop}};
    for (const auto& c : cases) {
        ConnectionSettings s = Defaults();
        s.stopbit = c.index;
        ASSERT_TRUE(DeriveLineSettings(s));
        EXPECT_EQ(DeriveLineSettings(s)->stopBits, c.expected) << c.index;
    }
}

// Indexes 0, 1 and 2 pick none, odd and even; any other index leaves parity as an empty optional
// rather than picking a value.
TEST(DeriveLineSettings, ParityByIndexOtherIndexesLeaveItAlone) {
    const struct {
        int index;
        std::optional<QSerialPort::Parity> expected;
    } cases[] = {{0, QSerialPort::NoParity},
                 {1, QSerialPort::OddParity},
                 {2, QSerialPort::EvenParity},
                 {-1, std::nullopt},
                 {3, std::nullopt}};
    for (const auto& c : cases) {
        ConnectionSettings s = Defaults();
        s.paritybit = c.index;
        ASSERT_TRUE(DeriveLineSettings(s));
        EXPECT_EQ(DeriveLineSettings(s)->parity, c.expected) << c.index;
    }
}

// Either text alone can refuse the whole result: an empty or non-numeric baud or data bits text, a
// zero or negative baud rate, or 9 data bits, for which QSerialPort's DataBits has no member.
TEST(DeriveLineSettings, ListWithoutUsableSelectionIsRefused) {
    const struct {
        const char* baud;
        const char* bits;
    } cases[] = {{"", "8"},  {"115200", ""}, {"abc", "8"}, {"115200", "x"},
                 {"0", "8"}, {"-9600", "8"}, {"9600", "9"}};
    for (const auto& c : cases) {
        ConnectionSettings s = Defaults();
        s.baudrateText = c.baud;
        s.databitText = c.bits;
        EXPECT_FALSE(DeriveLineSettings(s)) << c.baud << " / " << c.bits;
    }
}

// Worked example from the first case: 8 data bits, no parity and one stop bit give 10 bits per
// byte, so 712 bytes are 7120 bits, and 7120 / 115200 s = 61.8 ms, reported as 62. Parity index 3
// counts as no parity, and the two-stop, odd-parity row gives 1 + 7 + 1 + 2 = 11 bits.
TEST(LineTime, FollowsBaudRateDataBitsParityAndStopBits) {
    const struct {
        const char* baud;
        const char* dataBits;
        int stopIndex;    // 1: one stop bit, otherwise two
        int parityIndex;  // 0 none, 1 odd, 2 even, other: left alone (none)
        qint64 bytes;
        int bitsPerByte;
        qint64 ms;
    } cases[] = {
        {"115200", "8", 1, 0, 712, 10, 62},  // a parameter set at the default settings
        {"2400", "8", 1, 0, 718, 10, 2992},  // read request and reply: near the old fixed 3 s
        {"1200", "8", 1, 0, 712, 10, 5934}, {"300", "8", 1, 0, 718, 10, 23934},
        {"300", "7", 0, 1, 55, 11, 2017},   {"2400", "8", 1, 2, 712, 11, 3264},
        {"9600", "8", 0, 0, 1, 11, 2},  // rounded up
        {"9600", "8", 1, 3, 960, 10, 1000}, {"600", "8", 1, 0, 0, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.baud << " " << c.dataBits << " stop " << c.stopIndex
                                        << " parity " << c.parityIndex << ", " << c.bytes << " bytes");
        ConnectionSettings s = Defaults();
        s.baudrateText = c.baud;
        s.databitText = c.dataBits;
        s.stopbit = c.stopIndex;
        s.paritybit = c.parityIndex;
        const std::optional<LineSettings> line = DeriveLineSettings(s);
        ASSERT_TRUE(line);
        EXPECT_EQ(BitsPerByte(*line), c.bitsPerByte);
        // LineTimeMs rounds up, not to the nearest: 1 byte of 11 bits at 9600 baud is 1.15 ms and
        // must read 2, while 960 bytes of 10 bits at 9600 is exactly 1000; zero bytes give 0.
        EXPECT_EQ(LineTimeMs(c.bytes, line->baudRate, BitsPerByte(*line)), c.ms);
    }
}

// The text is encoded, cut to its first six bytes and padded with zero bytes up to six; an empty
// text gives six zeros.
TEST(SwitchCommandBytes, SixBytesZeroFilled) {
    const struct {
        QString conf;
        const char* bytes;
    } cases[] = {
        {"++++++", "2B 2B 2B 2B 2B 2B"},
        {"+++", "2B 2B 2B 00 00 00"},
        {"", "00 00 00 00 00 00"},
        {"ABCDEFG", "41 42 43 44 45 46"},
        // GBK: 切 = C7 D0, 换 = BB BB, 命 = C3 FC, 令 = C1 EE
        {QString::fromUtf8("切换命令"), "C7 D0 BB BB C3 FC"},
        {QString::fromUtf8("+切"), "2B C7 D0 00 00 00"},
        // The cut is by bytes: the sixth byte may be the first half of a character.
        {QString::fromUtf8("+++++切"), "2B 2B 2B 2B 2B C7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SwitchCommandBytes(c.conf), Hex(c.bytes)) << c.conf.toStdString();
    }
}

}  // namespace
}  // namespace dc
