/*
 * Tests the text conversions used by the parameter editor: strict dotted IPv4 parsing and
 * printing, hex byte text in both directions, and strict parsing of signed decimal or prefixed hex
 * integers. It also tests the message for a bad integer and Phrase, which fills in %N markers once
 * and looks up each key's template through a lookup function.
 */
#include <gtest/gtest.h>

#include "params/hex_text.h"
#include "params/ipv4.h"
#include "params/phrase.h"
#include "tests/support/test_util.h"

namespace dc {
namespace {

using test::Hex;

TEST(ParseIpv4, FourDecimalNumbersJoinedByDots) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    const std::optional<std::uint32_t> none;
    for (const Case& c : {
             Case{"192.168.1.2", 0xC0A80102u}, Case{"0.0.0.0", 0u},
             Case{"010.001.002.003", 0x0A010203u},  // leading zeros are decimal
             Case{"255.255.255.255", 0xFFFFFFFFu}, Case{"10.1", none}, Case{"1.2.3", none},
             Case{"3232235778", none}, Case{"0xC0.0xa8.0X1.2", none}, Case{"", none}, Case{"1.2.3.256", none},
             Case{"1.2.3.0256", none}, Case{"1.2.3.4.5", none}, Case{"1..2.3", none}, Case{"1.2.3.", none},
             Case{"+1.2.3.4", none}, Case{" 1.2.3.4", none}, Case{"1.2.3.4 ", none},
             Case{"１.2.3.4", none},  // full-width digit
         }) {
        EXPECT_EQ(ParseIpv4(QString::fromUtf8(c.text)), c.value) << c.text;
    }
    EXPECT_EQ(Ipv4TextFromField(0x0A010203u), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(Ipv4TextFromField(0xFFFFFFFFu), QStringLiteral("255.255.255.255"));
}

// The last argument is the room for the output including a terminator. Each byte takes three
// characters: two hex digits and a space.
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

TEST(HexTextToBytes, TokensOfOneOrTwoDigits) {
    struct Case {
        const char* text;
        const char* bytes;  // nullptr: refused
        const char* bad = "";
    };
    for (const Case& c : {
             // Each token is one or two hex digits, and one digit is padded, so "5" becomes 05.
             Case{"12 ab", "12 AB"},
             Case{"1 2", "01 02"},
             Case{"12-34,56", "12 34 56"},
             Case{"12 AB 05 ", "12 AB 05"},
             Case{"aa\r\nbb\tcc", "AA BB CC"},
             Case{"12:34@56", "12 34 56"},
             Case{"", ""},
             Case{"12 ab  5 123", nullptr, "123"},
             Case{"ABC", nullptr, "ABC"},
             Case{"1G", nullptr, "1G"},
             Case{"12 中", nullptr, "中"},
             Case{"[12]", nullptr, "[12]"},
         }) {
        QString bad;
        const std::optional<QByteArray> got = HexTextToBytes(QString::fromUtf8(c.text), &bad);
        if (c.bytes != nullptr) {
            EXPECT_EQ(got, Hex(c.bytes)) << c.text;
        } else {
            EXPECT_FALSE(got.has_value()) << c.text;
            EXPECT_EQ(bad, QString::fromUtf8(c.bad)) << c.text;
        }
    }
}

// Lowercase input comes back as uppercase, with the trailing space after the last byte.
TEST(HexText, RoundTripShowsUpperCase) {
    const QByteArray bytes = HexTextToBytes(QStringLiteral("aa bb cc")).value();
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
             // Leading spaces and a sign are allowed. Hex needs a "$", "0x" or "0X" prefix after
             // the sign.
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
    // The text is quoted as given, and "%1" is not treated as a marker to fill in.
    EXPECT_EQ(InvalidIntegerMessage(QString()), QStringLiteral("'' is not a valid integer value."));
    EXPECT_EQ(InvalidIntegerMessage(QStringLiteral("12a")),
              QStringLiteral("'12a' is not a valid integer value."));
    EXPECT_EQ(InvalidIntegerMessage(QStringLiteral("%1")),
              QStringLiteral("'%1' is not a valid integer value."));
}

// A phrase says its values once, in the language its lookup gives each key, nested phrases too.
TEST(Phrase, SaysItsValuesOnceInTheLookupsLanguage) {
    // Markers are filled in one pass, so the "%2" inside the first value stays as it is.
    EXPECT_EQ(FillIn("%1 is %2", {"'%2'", "x"}), "'%2' is x");  // a value is not filled in again
    EXPECT_EQ(FillIn("%1 and %3", {"a"}), "a and %3");          // a marker without a value stays
    // The nested phrase is said first and becomes the second value of the outer phrase.
    const Phrase said =
        Say("why_is", "%1 is %2", {"'7'"}, {Say("why_out_of_range", "out of range %1", {"0~5"})});
    EXPECT_EQ(said.Say(), "'7' is out of range 0~5");
    // The lookup returns a template for each known key and falls back to the English template
    // otherwise. This shows that nested phrases are translated too.
    const Phrase::Lookup chinese = [](const QString& key, const QString& english) {
        return key == "why_is"             ? QString::fromUtf8("%1：%2")
               : key == "why_out_of_range" ? QString::fromUtf8("超出范围 %1")
                                           : english;
    };
    EXPECT_EQ(said.Say(chinese), QString::fromUtf8("'7'：超出范围 0~5"));
}

}  // namespace
}  // namespace dc
