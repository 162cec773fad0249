/*
 * Tests the conversion between QString and the ANSI (GBK) byte form. It covers a round trip,
 * reading a fixed buffer that ends at the first zero byte or at the given length, and cutting a
 * conversion to a byte limit without splitting a character.
 */
#include "config/ansi_text.h"

#include <gtest/gtest.h>

namespace dc {
namespace {

TEST(AnsiText, GbkRoundTrip) {
    const QString text = QString::fromUtf8("无奇偶 abc");
    const QByteArray bytes = ToAnsi(text);
    EXPECT_EQ(bytes.toHex(), QByteArray("cedec6e6c5bc20616263"));
    EXPECT_EQ(FromAnsi(bytes), text);
}

TEST(AnsiText, ReadingStopsAtZeroOrEnd) {
    const char bytes[8] = {'V', '3', '.', '0', '1', 0, 'A', 'B'};
    EXPECT_EQ(FromAnsi(bytes, 8), "V3.01");
    const char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(FromAnsi(full, 4), "abcd");
    EXPECT_EQ(FromAnsi(full, 0), "");
}

TEST(AnsiText, FittedCutsAtCharacterBoundary) {
    const QString text = QString::fromUtf8("a无奇");  // 1 + 2 + 2 bytes
    EXPECT_EQ(ToAnsiFitted(text, 5).size(), 5);
    EXPECT_EQ(ToAnsiFitted(text, 4), ToAnsi(QString::fromUtf8("a无")));
    // With a limit of 2, the first CJK character would need bytes 2 and 3, so only "a" fits and
    // the half character is dropped rather than kept.
    EXPECT_EQ(ToAnsiFitted(text, 2), QByteArray("a"));
    EXPECT_EQ(ToAnsiFitted(text, 0), QByteArray());
}

}  // namespace
}  // namespace dc
