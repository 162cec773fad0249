/*
 * Drives FrameScanner with a byte stream delivered in pieces and records what it yields: each
 * whole frame as `F:` plus hex, and each switch command between frames as `S`. The cases check
 * that frames are found past noise, across piece boundaries, and after corrupt or wrongly sized
 * candidates. They also check that the switch command counts only outside frames, and that bytes
 * following a frame can be taken back out.
 */
#include "sim/frame_scanner.h"

#include <gtest/gtest.h>

#include "link/frame.h"
#include "tests/support/test_util.h"

namespace dc::sim {
namespace {

using test::Hex;

// Everything the scanner yields for bytes appended in the given pieces, as "F:<hex>" or "S".
QStringList Scan(const QList<QByteArray>& pieces, const QByteArray& switchBytes = "++++++") {
    // Each call to Scan starts from a fresh scanner, so no state carries over from one case to the
    // next.
    FrameScanner scanner(1500);
    scanner.SetSwitchBytes(switchBytes);
    QStringList out;
    for (const QByteArray& piece : pieces) {
        scanner.Append(piece);
        // After each Append, the helper pulls items until the scanner reports None, so items from
        // several frames in one piece are all collected.
        for (auto item = scanner.Next(); item.kind != FrameScanner::Kind::None; item = scanner.Next()) {
            out << (item.kind == FrameScanner::Kind::Switch ? QStringLiteral("S")
                                                            : QStringLiteral("F:") + item.bytes.toHex());
        }
    }
    return out;
}

TEST(FrameScanner, CutsFramesOutOfTheStream) {
    const QByteArray read = BuildFrame(CMD_READ_PARAMS);
    const QByteArray info = BuildFrame(CMD_READ_INFO);
    QByteArray badSum = read;
    // Corrupting one byte makes `read` fail, and the scanner must still find the valid `info`
    // frame that follows it.
    badSum[4] = 0x00;
    QByteArray badTail = info;
    badTail[5] = 0x00;
    // A 1030-byte payload split across two pieces still comes out as a single frame.
    const QByteArray big = BuildFrame(CMD_FW_DATA, QByteArray(1030, '\xAA'));  // beyond the tool's 1024
    struct Case {
        const char* what;
        QList<QByteArray> pieces;
        QStringList expected;
    };
    const Case cases[] = {
        {"noise in front", {Hex("00 AA BB AA 09 06 00") + read}, {"F:" + read.toHex()}},
        {"two in one piece", {read + info}, {"F:" + read.toHex(), "F:" + info.toHex()}},
        {"byte by byte", {read.left(1), read.mid(1, 2), read.mid(3, 2), read.mid(5)}, {"F:" + read.toHex()}},
        {"bad checksum then valid", {badSum + info}, {"F:" + info.toHex()}},
        {"bad tail then valid", {badTail + read}, {"F:" + read.toHex()}},
        {"length 5 and 1501", {Hex("AA 03 05 00 AA 03 DD 05") + info}, {"F:" + info.toHex()}},
        {"frame longer than the tool's buffer", {big.left(700), big.mid(700)}, {"F:" + big.toHex()}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scan(c.pieces), c.expected) << c.what;
    }
}

TEST(FrameScanner, SwitchCommandCountsOnlyBetweenFrames) {
    const QByteArray read = BuildFrame(CMD_READ_PARAMS);
    const QByteArray carrying = BuildFrame(CMD_WRITE_PARAMS, QByteArray(20, '+'));
    // A switch command split as `+++` and `+++` across two appends still counts once.
    EXPECT_EQ(Scan({"+++", "+++", read}), (QStringList{"S", "F:" + read.toHex()}));
    EXPECT_EQ(Scan({carrying}), (QStringList{"F:" + carrying.toHex()}));
    // A run of `+` broken by `x` yields no switch.
    EXPECT_EQ(Scan({"+++++x" + read}), (QStringList{"F:" + read.toHex()}));
    // The switch bytes may contain zeros. Six bytes, four of them zero, match as a whole.
    EXPECT_EQ(Scan({QByteArray("ab\0\0\0\0", 6)}, QByteArray("ab\0\0\0\0", 6)), QStringList{"S"});
}

TEST(FrameScanner, HandsBackWhatFollowsAFrame) {
    FrameScanner scanner(1500);
    scanner.Append(BuildFrame(CMD_DISCONNECT) + "+++");
    EXPECT_EQ(scanner.Next().kind, FrameScanner::Kind::Frame);
    // TakePending hands back the bytes after the frame and leaves nothing behind for Next.
    EXPECT_EQ(scanner.TakePending(), "+++");
    EXPECT_EQ(scanner.Next().kind, FrameScanner::Kind::None);
}

}  // namespace
}  // namespace dc::sim
