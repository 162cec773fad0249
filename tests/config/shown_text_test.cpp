#include "config/shown_text.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/support/test_util.h"

namespace dc {
namespace {

// What a console would act on (ESC, BEL, a direction override) is escaped, and so is a backslash,
// so that every shown text maps back to one text; CJK characters stay as they are.
TEST(ShownText, EscapesWhatAConsoleWouldActOnAndTheBackslash) {
    const std::pair<QString, QString> cases[] = {
        {"V1.0.0", "V1.0.0"},
        {"V1\x1b[2J", "V1\\x1b[2J"},
        {"V1\\x1b[2J", "V1\\\\x1b[2J"},  // the text of an escape is not the escape
        {"a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
        {QString("x") + QChar(0x7F) + QChar(0x9B) + QChar(0x00), "x\\x7f\\u009b\\x00"},
        {QString("abc") + QChar(0x202E) + "def", "abc\\u202edef"},
        {QString::fromUtf8("型号 C:\\x"), QString::fromUtf8("型号 C:\\\\x")},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(ShownText(text), shown) << text.toStdString();
    }
}

// Bytes that are not UTF-8 (a port name in another encoding) are kept one by one and shown as
// \xFF, never as "?" or a replacement character; the text gives the same bytes back.
TEST(ShownText, BytesThatAreNotTextShowAsHexAndMapBack) {
    const std::pair<QByteArray, QString> cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/tmp/tty\xff", "/tmp/tty\\xff"},
        {"\xc3\xa9t\xc3", QString::fromUtf8("\xc3\xa9") + "t\\xc3"},  // a cut sequence at the end
        {"\xc0\xaf", "\\xc0\\xaf"},                                   // an overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                          // a UTF-16 surrogate
        {"a\\b\x1b", "a\\\\b\\x1b"},
        // U+E989D in UTF-16 ends in DC9D, which stands alone for the byte 9D: here it is text
        {"\xf3\xa9\xa2\x9d\x9d", "\\U000e989d\\x9d"},
    };
    for (const auto& [bytes, shown] : cases) {
        const QString text = TextOfBytes(bytes);
        EXPECT_EQ(ShownText(text), shown) << bytes.toStdString();
        EXPECT_EQ(BytesOfText(text), bytes) << bytes.toStdString();
    }
}
}  // namespace
}  // namespace dc
