// What the session reads from the terminal's replies.
#include <gtest/gtest.h>

#include "link/frame.h"
#include "terminal/terminal_replies.h"
#include "tests/support/test_util.h"

namespace dc::test {
namespace {

// Wraps a built frame's bytes as a FrameView without copying them, so the QByteArray must stay
// alive while the view is parsed.
FrameView View(const QByteArray& frame) {
    return {reinterpret_cast<const std::uint8_t*>(frame.constData()),
            static_cast<std::uint16_t>(frame.size())};
}

TEST(TerminalReplies, TheVersionIsTheFirstEightBytesUpToAZero) {
    const struct {
        const char* payload;
        QByteArray version;
    } cases[] = {
        {"56 33 2E 30 31 00 41 42", "V3.01"},
        {"56 31 2E 32 2E 33 34 35 36 37", "V1.2.345"},  // eight bytes count, the rest not
        {"56 32", "V2"},                                // a short answer gives what came
        {"00 41", ""},
        {"", ""},
    };
    // SCOPED_TRACE names the failing payload in the output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const QByteArray frame = BuildFrame(CMD_CONNECT, Hex(c.payload));
        const ConnectAnswer answer = ParseConnectAnswer(View(frame));
        // versionBytes is the raw cut: "56 33 2E 30 31 00 41 42" stops at the zero, leaving
        // "V3.01" and dropping "AB".
        EXPECT_EQ(answer.versionBytes, c.version);
        // For ASCII payloads the decoded text equals the Latin-1 reading of the raw bytes; the GBK
        // case below shows decoding is not Latin-1.
        EXPECT_EQ(answer.version, QString::fromLatin1(c.version));
    }
    // GBK text.
    EXPECT_EQ(ParseConnectAnswer(View(BuildFrame(CMD_CONNECT, Hex("B0 E6 B1 BE 31")))).version,
              QString::fromUtf8("版本1"));
}

TEST(TerminalReplies, OnlyStatusOneIsAnAcceptedWrite) {
    // Only the first payload byte decides, so a trailing 00 after 01 still counts as accepted.
    EXPECT_TRUE(WriteReplyAccepted(View(BuildFrame(CMD_WRITE_PARAMS, Hex("01")))));
    EXPECT_TRUE(WriteReplyAccepted(View(BuildFrame(CMD_WRITE_PARAMS, Hex("01 00")))));
    EXPECT_FALSE(WriteReplyAccepted(View(BuildFrame(CMD_WRITE_PARAMS, Hex("00")))));
    EXPECT_FALSE(WriteReplyAccepted(View(BuildFrame(CMD_WRITE_PARAMS, Hex("02")))));
    // A reply with no payload has no status byte and is not accepted.
    EXPECT_FALSE(WriteReplyAccepted(View(BuildFrame(CMD_WRITE_PARAMS))));
}

}  // namespace
}  // namespace dc::test
