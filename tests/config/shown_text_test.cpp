#include "config/shown_text.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/support/test_util.h"

namespace dc {
namespace {

// What a console would act on (ESC, BEL, a direction override) is escaped; text, CJK
// characters and a backslash stay as they are.
TEST(ShownText, EscapesWhatAConsoleWouldActOn) {
    const std::pair<QString, QString> cases[] = {
        {"V1.0.0", "V1.0.0"},
        {"V1\x1b[2J", "V1\\x1b[2J"},
        {"a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
        {QString("x") + QChar(0x7F) + QChar(0x9B) + QChar(0x00), "x\\x7f\\x9b\\x00"},
        {QString("abc") + QChar(0x202E) + "def", "abc\\u202edef"},
        {QString::fromUtf8("型号 C:\\x"), QString::fromUtf8("型号 C:\\x")},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(ShownText(text), shown) << text.toStdString();
    }
}

}  // namespace
}  // namespace dc
