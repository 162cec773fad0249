#include <gtest/gtest.h>

#include "params/hex_text.h"
#include "params/ipv4.h"
#include "tests/support/test_util.h"

namespace dc {
namespace {

using test::Hex;

TEST(ParseIpv4, ClassicForms) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    const std::optional<std::uint32_t> none;
    for (const Case& c : {
             Case{"192.168.1.2", 0xC0A80102u},
             Case{"0.0.0.0", 0u},
             Case{"10.1", 0x0A000001u},             // a.b: b fills 24 bits
             Case{"10.1.300", 0x0A01012Cu},         // a.b.c: c fills 16 bits
             Case{"3232235778", 0xC0A80102u},       // one 32-bit number
             Case{"0300.0250.01.02", 0xC0A80102u},  // octal parts
             Case{"0xC0.0xa8.0X1.2", 0xC0A80102u},  // hex parts
             Case{"0xC0A80102", 0xC0A80102u},
             Case{"255.255.255.255", 0xFFFFFFFFu},  // parses; callers treat it as refused
             Case{"1.2.3.255", 0x010203FFu},
             Case{"", none},
             Case{"1.2.3.256", none},
             Case{"256.1.1.1", none},
             Case{"1.16777216", none},
             Case{"1.2.65536", none},
             Case{"4294967296", none},
             Case{"1.2.3.4.5", none},
             Case{"1..2", none},
             Case{"1.2.3.", none},
             Case{".1.2.3", none},
             Case{"08.1.1.1", none},  // 8 is no octal digit
             Case{"0x", none},
             Case{"1.2.3.4x", none},
             Case{" 1.2.3.4", none},
             Case{"1.2.3.4 ", none},
             Case{"a.b.c.d", none},
             Case{"１.2.3.4", none},  // full-width digit
         }) {
        EXPECT_EQ(ParseIpv4(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

TEST(Ipv4, FieldConversionsAndLeaveCheck) {
    EXPECT_EQ(Ipv4FieldFromText(QStringLiteral("192.168.1.2")), 0xC0A80102u);
    EXPECT_EQ(Ipv4FieldFromText(QStringLiteral("bad")), 0xFFFFFFFFu);
    EXPECT_EQ(Ipv4TextFromField(0xC0A80102u), QStringLiteral("192.168.1.2"));
    EXPECT_EQ(Ipv4TextFromField(0x0A000001u), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(Ipv4TextFromField(0xFFFFFFFFu), QStringLiteral("255.255.255.255"));

    EXPECT_TRUE(IsIpv4Address(QStringLiteral("0.0.0.0")));
    EXPECT_TRUE(IsIpv4Address(QStringLiteral("10.1")));
    EXPECT_TRUE(IsIpv4Address(QStringLiteral("0")));
    EXPECT_FALSE(IsIpv4Address(QStringLiteral("255.255.255.255")));
    EXPECT_FALSE(IsIpv4Address(QString()));
    EXPECT_FALSE(IsIpv4Address(QStringLiteral("1.2.3.4.5")));
}

TEST(BytesToHexText, ThreeCharactersPerByte) {
    const QByteArray bytes = Hex("12 AB 05 00 FF");
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    EXPECT_EQ(BytesToHexText(p, 3, 130), QStringLiteral("12 AB 05 "));
    EXPECT_EQ(BytesToHexText(p, 5, 130), QStringLiteral("12 AB 05 00 FF "));
    EXPECT_EQ(BytesToHexText(p, 0, 130), QString());
    // Only whole bytes that leave room for the terminator are rendered.
    EXPECT_EQ(BytesToHexText(p, 5, 10), QStringLiteral("12 AB 05 "));
    EXPECT_EQ(BytesToHexText(p, 5, 9), QStringLiteral("12 AB "));
    EXPECT_EQ(BytesToHexText(p, 5, 0), QString());
}

TEST(HexTextToBytes, PairsOfAdjacentDigits) {
    struct Case {
        const char* text;
        const char* bytes;
    };
    for (const Case& c : {
             Case{"12 ab", "12 AB"},
             Case{"1 2", ""},
             Case{"ABC", "AB"},
             Case{"A B1 C", "B1"},
             Case{"12-34,56", "12 34 56"},
             Case{"12 AB 05 ", "12 AB 05"},
             Case{"aa\r\nbb\tcc", "AA BB CC"},
             Case{"12:34@56", "12 34 56"},
             Case{"", ""},
             Case{"7", ""},
             // Pasted characters outside the hex digits are separators as well.
             Case{"1G2", ""},
             Case{"G12zz34", "12 34"},
             Case{"中12文", "12"},
             Case{"[12]{34}", "12 34"},
         }) {
        EXPECT_EQ(HexTextToBytes(QString::fromUtf8(c.text)), Hex(c.bytes)) << c.text;
    }
}

TEST(HexText, RoundTripShowsUpperCase) {
    const QByteArray bytes = HexTextToBytes(QStringLiteral("aa bb cc"));
    EXPECT_EQ(BytesToHexText(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size()), 130),
              QStringLiteral("AA BB CC "));
}

TEST(StrToIntStrict, SignedDecimalOrPrefixedHex) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const std::optional<std::int32_t> none;
    for (const Case& c : {
             Case{"0", 0},
             Case{"65535", 65535},
             Case{" 12", 12},
             Case{"   +7", 7},
             Case{"-5", -5},
             Case{"$1F", 31},
             Case{"0x1f", 31},
             Case{"0X1F", 31},
             Case{"-$10", -16},
             Case{"007", 7},
             Case{"2147483647", 2147483647},
             Case{"-2147483648", std::numeric_limits<std::int32_t>::min()},
             Case{"$7FFFFFFF", 2147483647},
             Case{"", none},
             Case{"   ", none},
             Case{"-", none},
             Case{"$", none},
             Case{"0x", none},
             Case{"2147483648", none},
             Case{"-2147483649", none},
             Case{"$80000000", none},
             Case{"99999999999999999999", none},
             Case{"12a", none},
             Case{"12 ", none},
             Case{"1 2", none},
             Case{"1f", none},
             Case{"+-1", none},
         }) {
        EXPECT_EQ(StrToIntStrict(QString::fromLatin1(c.text)), c.value) << c.text;
    }
}

TEST(InvalidIntegerMessage, QuotesTheText) {
    EXPECT_EQ(InvalidIntegerMessage(QString()), QStringLiteral("'' is not a valid integer value."));
    EXPECT_EQ(InvalidIntegerMessage(QStringLiteral("12a")),
              QStringLiteral("'12a' is not a valid integer value."));
    EXPECT_EQ(InvalidIntegerMessage(QStringLiteral("%1")),
              QStringLiteral("'%1' is not a valid integer value."));
}

}  // namespace
}  // namespace dc
