#include "link/rx_buffer.h"

#include <gtest/gtest.h>

#include <thread>

#include <QList>

#include "tests/link/fake_byte_source.h"
#include "tests/support/test_util.h"

namespace dc {
namespace {

using test::FakeByteSource;
using test::FakeClock;
using test::Hex;

QByteArray F(std::uint8_t command, const char* payloadHex = "") {
    return BuildFrame(command, Hex(payloadHex));
}

QByteArray Bytes(const FrameView& f) {
    return QByteArray(reinterpret_cast<const char*>(f.data), f.length);
}

QByteArray Held(const RxBuffer& rx) {
    return QByteArray(reinterpret_cast<const char*>(rx.Data() + rx.RxReadPos()), rx.RxCount());
}

void ExpectInvariants(const RxBuffer& rx) {
    EXPECT_EQ(rx.RxReadPos() + rx.RxCount(), rx.RxWritePos());
    EXPECT_EQ(rx.RxWritePos() + rx.RxFree(), RxBuffer::kSize);
}

// A frame the extractor hands out must lie inside the buffer it came from.
void ExpectInside(const RxBuffer& rx, const FrameView& f) {
    EXPECT_GE(f.data, rx.Data());
    EXPECT_LE(f.data + f.length, rx.Data() + RxBuffer::kSize);
}

// Feeds `stream` in pieces of `piece` bytes (0: all at once); after each piece extracts until
// none, checking the invariants after every call. Returns the frames' bytes.
QList<QByteArray> ExtractAll(RxBuffer& rx, FakeByteSource& src, const QByteArray& stream, int piece) {
    QList<QByteArray> frames;
    const int step = piece > 0 ? piece : static_cast<int>(stream.size());
    for (int at = 0; at < stream.size(); at += step) {
        src.waiting += stream.mid(at, step);
        for (;;) {
            const FrameView f = rx.ExtractFrame();
            ExpectInvariants(rx);
            if (!f.Valid()) {
                break;
            }
            ExpectInside(rx, f);
            frames.append(Bytes(f));
        }
    }
    return frames;
}

class RxBufferTest : public ::testing::Test {
  protected:
    void SetUp() override { rx_.SetSource(&src_); }
    RxBuffer rx_;
    FakeByteSource src_;
};

TEST_F(RxBufferTest, NothingOrTooFewBytesGiveNone) {
    EXPECT_FALSE(rx_.ExtractFrame().Valid());
    EXPECT_EQ(rx_.RxFree(), RxBuffer::kSize);
    src_.waiting = Hex("AA 03 06 00 B3");
    EXPECT_FALSE(rx_.ExtractFrame().Valid());
    EXPECT_EQ(Held(rx_), Hex("AA 03 06 00 B3"));
    ExpectInvariants(rx_);
}

TEST_F(RxBufferTest, CutsFramesOutOfTheStream) {
    const QByteArray f03 = F(CMD_READ_PARAMS);
    const QByteArray f07 = F(CMD_READ_INFO, "01 02 03");
    const QByteArray f05 = F(0x05, "AA BB AA 06 00 BB");  // unused code, head and tail inside the payload
    QByteArray record(706, '\0');
    for (int i = 0; i < record.size(); ++i) {
        record[i] = static_cast<char>(i * 13);
    }
    const QByteArray f04 = BuildFrame(CMD_WRITE_PARAMS, record);
    struct Case {
        const char* name;
        QByteArray stream;
        QList<QByteArray> frames;
        QByteArray held;
    };
    const Case cases[] = {
        {"noise in front", Hex("00 11 BB AA 00 BB") + f03, {f03}, {}},
        {"two frames", f07 + f03, {f07, f03}, {}},
        {"long frame", Hex("01") + f04 + f03, {f04, f03}, {}},
        {"unused accepted code", f05, {f05}, {}},
        {"length 5", Hex("AA 03 05 00") + f03, {f03}, {}},
        {"length 1501", Hex("AA 03 DD 05") + f07, {f07}, {}},
        {"code 09", Hex("AA 09 06 00 B9 BB") + f03, {f03}, {}},
        {"code E5", Hex("AA E5 06 00 95 BB") + f03, {f03}, {}},
        {"frame inside a rejected candidate", Hex("AA E5") + f03, {f03}, {}},
        {"bad checksum", Hex("AA 03 06 00 B4 BB") + f07, {f07}, {}},
        {"bad tail", Hex("AA 03 06 00 B3 BC") + f07, {f07}, {}},
        {"header too long for the buffer", Hex("AA 03 01 04") + f03, {f03}, {}},
        {"header at the largest length", Hex("AA 03 DC 05") + f07 + f03, {f07, f03}, {}},
        {"partial frame stays held", f03 + f07.left(5), {f03}, f07.left(5)},
        {"partial long frame stays held", f03 + f04.left(700), {f03}, f04.left(700)},
        // The checksum byte is judged before the tail arrives: the head goes at once.
        {"checksum before tail", Hex("AA 03 07 00 11 FF"), {}, Hex("03 07 00 11 FF")},
        {"trailing noise", f03 + Hex("00 00 00 00 00 00 00"), {f03}, Hex("00 00 00 00 00")},
        // Noise that claims a 226-byte frame does not hide the short reply behind it; the start of
        // the next frame stays held.
        {"false start", Hex("AA 03 E2 00") + f07 + f03.left(3), {f07}, f03.left(3)},
        {"false start inside noise", Hex("00 AA 03 E2 00 11") + f07 + f03, {f07, f03}, {}},
    };
    for (const Case& c : cases) {
        for (int piece : {0, 1, 7, 100}) {
            SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << piece);
            rx_.ResetRxBuffer();
            src_.waiting.clear();
            EXPECT_EQ(ExtractAll(rx_, src_, c.stream, piece), c.frames);
            EXPECT_EQ(Held(rx_), c.held);
            if (c.held.isEmpty()) {
                // A frame that used up the held bytes leaves the buffer as after a reset.
                EXPECT_EQ(rx_.RxReadPos(), 0);
                EXPECT_EQ(rx_.RxWritePos(), 0);
                EXPECT_EQ(rx_.RxFree(), RxBuffer::kSize);
            }
        }
    }
}

TEST_F(RxBufferTest, OneReadYieldsEveryFrameWithoutNewBytes) {
    src_.waiting = Hex("00 00") + F(CMD_READ_PARAMS) + F(CMD_READ_INFO);
    const FrameView first = rx_.ExtractFrame();
    ASSERT_TRUE(first.Valid());
    EXPECT_EQ(first.Command(), CMD_READ_PARAMS);
    EXPECT_TRUE(src_.waiting.isEmpty());
    const FrameView second = rx_.ExtractFrame();
    ASSERT_TRUE(second.Valid());
    EXPECT_EQ(second.Command(), CMD_READ_INFO);
    EXPECT_EQ(second.PayloadLength(), 0);
    EXPECT_FALSE(rx_.ExtractFrame().Valid());
}

TEST_F(RxBufferTest, ConsumeCompactsOnceReadPosReachesTheThreshold) {
    // A long frame's first bytes stay held while its rest has not come.
    QByteArray stream = Hex("AA 01 00 04") + QByteArray(396, 'x');
    for (int i = 4; i < stream.size(); ++i) {
        stream[i] = static_cast<char>(i);
    }
    struct Case {
        std::vector<std::uint16_t> consume;
        std::vector<std::uint16_t> readPos;  // after each ConsumeRxBytes
    };
    const Case cases[] = {
        {{99, 1}, {99, 100}},        // reaching 100 moves nothing yet
        {{100, 1}, {100, 1}},        // the next drop moves the bytes first
        {{5, 101}, {5, 101}},        // more than 100 at once: compacted first
        {{5, 100, 0}, {5, 105, 0}},  // 100 at once is not more than 100; then the offset decides
        {{30, 400}, {30, 370}},      // never past what is held
    };
    for (const Case& c : cases) {
        rx_.ResetRxBuffer();
        src_.waiting = stream;
        ASSERT_FALSE(rx_.ExtractFrame().Valid());
        ASSERT_EQ(rx_.RxCount(), stream.size());
        int dropped = 0;
        for (std::size_t i = 0; i < c.consume.size(); ++i) {
            dropped = std::min<int>(dropped + c.consume[i], stream.size());
            rx_.ConsumeRxBytes(c.consume[i]);
            EXPECT_EQ(rx_.RxReadPos(), c.readPos[i]) << "step " << i;
            EXPECT_EQ(Held(rx_), stream.mid(dropped)) << "step " << i;
            ExpectInvariants(rx_);
        }
    }
}

TEST_F(RxBufferTest, HundredAndFirstSkippedByteCompacts) {
    const QByteArray header = Hex("AA 01 0A 00 00 00");  // a 10-byte frame, 6 bytes held
    for (int noise : {100, 101}) {
        rx_.ResetRxBuffer();
        src_.waiting = QByteArray(noise, '\x55') + header;
        EXPECT_FALSE(rx_.ExtractFrame().Valid());
        EXPECT_EQ(Held(rx_), header);
        EXPECT_EQ(rx_.RxReadPos(), noise == 100 ? 100 : 1) << noise;
        ExpectInvariants(rx_);
    }
}

TEST_F(RxBufferTest, HeaderWithoutRoomBehindItCompactsBeforeMoreIsRead) {
    const QByteArray first = BuildFrame(CMD_READ_PARAMS, QByteArray(894, '\x11'));  // 900 bytes
    const QByteArray second = BuildFrame(CMD_READ_INFO, QByteArray(194, '\0'));     // 200 bytes
    src_.waiting = first + second.left(24);
    ASSERT_EQ(rx_.ExtractFrame().length, 900);
    EXPECT_EQ(rx_.RxReadPos(), 900);
    EXPECT_EQ(rx_.RxFree(), 100);

    EXPECT_FALSE(rx_.ExtractFrame().Valid());
    ExpectInvariants(rx_);
    EXPECT_EQ(rx_.RxReadPos(), 0);
    EXPECT_EQ(Held(rx_), second.left(24));
    src_.waiting = second.mid(24);
    const FrameView f = rx_.ExtractFrame();
    ASSERT_TRUE(f.Valid());
    EXPECT_EQ(Bytes(f), second);
}

TEST_F(RxBufferTest, RoomTestComesBeforeTheCommandTest) {
    // At offset 50 a 1000-byte header with an unaccepted code: the held bytes move to the front
    // first, then the head byte is skipped and the rest is scanned from there.
    src_.waiting = QByteArray(50, '\x01') + Hex("AA E5 E8 03") + QByteArray(10, '\0');
    EXPECT_FALSE(rx_.ExtractFrame().Valid());
    ExpectInvariants(rx_);
    EXPECT_EQ(rx_.RxReadPos(), 9);
    EXPECT_EQ(Held(rx_), QByteArray(5, '\0'));
}

TEST_F(RxBufferTest, ShortRemainderAtTheEndOfAFullBufferDoesNotStall) {
    const QByteArray big = BuildFrame(CMD_READ_PARAMS, QByteArray(1014, '\x22'));  // 1020 bytes
    const QByteArray next = F(CMD_READ_INFO, "05 06");
    src_.waiting = big + next;
    ASSERT_EQ(rx_.ExtractFrame().length, 1020);
    EXPECT_EQ(rx_.RxCount(), 4);
    EXPECT_EQ(rx_.RxFree(), 0);
    const FrameView f = rx_.ExtractFrame();
    ASSERT_TRUE(f.Valid());
    EXPECT_EQ(Bytes(f), next);
    ExpectInvariants(rx_);
}

TEST_F(RxBufferTest, NeverTakesMoreThanTheRoomLeft) {
    // 3000 bytes of noise waiting: each call takes only what fits, skips, and leaves the rest queued.
    src_.waiting = QByteArray(3000, '\x00') + F(CMD_READ_PARAMS);
    int calls = 0;
    FrameView f;
    while (!(f = rx_.ExtractFrame()).Valid() && ++calls < 50) {
        ExpectInvariants(rx_);
    }
    ASSERT_TRUE(f.Valid());
    EXPECT_EQ(Bytes(f), F(CMD_READ_PARAMS));
}

class WaitForFrameTest : public RxBufferTest {
  protected:
    void SetUp() override {
        RxBufferTest::SetUp();
        src_.clock = &clock_;
        rx_.SetClock(&clock_);
    }
    FakeClock clock_;
};

TEST_F(WaitForFrameTest, DropsOtherCommandsAndReturnsTheWantedOne) {
    src_.waiting = F(0x05, "01") + F(CMD_READ_PARAMS, "0A 0B") + F(CMD_READ_INFO);
    const FrameView f = rx_.WaitForFrame(CMD_READ_PARAMS, 3);
    ASSERT_TRUE(f.Valid());
    EXPECT_EQ(f.PayloadBytes(), Hex("0A 0B"));
    EXPECT_TRUE(src_.sleeps.empty());
    // What came after the wanted frame is still held for the next step.
    const FrameView rest = rx_.ExtractFrame();
    ASSERT_TRUE(rest.Valid());
    EXPECT_EQ(rest.Command(), CMD_READ_INFO);
}

TEST_F(WaitForFrameTest, SleepsUntilThePiecesArrive) {
    const QByteArray frame = F(CMD_CONNECT, "56 31 2E 30 2E 30 30 31");
    src_.later = {frame.left(3), frame.mid(3, 6), frame.mid(9)};
    const FrameView f = rx_.WaitForFrame(CMD_CONNECT, 2);
    ASSERT_TRUE(f.Valid());
    EXPECT_EQ(Bytes(f), frame);
    EXPECT_EQ(src_.sleeps.size(), 3u);
    EXPECT_EQ(src_.sleeps.front(), 2001);  // sleeps at most until the deadline
    EXPECT_EQ(clock_.now, 30u);
}

TEST_F(WaitForFrameTest, TimesOutJustAfterItsSeconds) {
    struct Case {
        std::uint32_t start;
        std::uint32_t sleepStep;
    };
    // Starts just below the wrap of the counter must not end early.
    for (const Case& c : {Case{0, 7}, Case{0xFFFFFF00u, 7}, Case{0xFFFFFFFFu, 13}, Case{0xFFFFFF00u, 5000}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.start << std::dec << " step " << c.sleepStep);
        rx_.ResetRxBuffer();
        src_.sleeps.clear();
        src_.waiting = F(CMD_READ_INFO);  // another command only
        clock_.now = c.start;
        src_.sleepStepMs = c.sleepStep;
        EXPECT_FALSE(rx_.WaitForFrame(CMD_READ_PARAMS, 3).Valid());
        const std::uint32_t waited = clock_.now - c.start;
        EXPECT_GT(waited, 3000u);
        EXPECT_LE(waited, 3000u + c.sleepStep);
        for (int ms : src_.sleeps) {
            EXPECT_GE(ms, 1);
            EXPECT_LE(ms, 3001);
        }
        if (c.sleepStep > 3001) {
            EXPECT_EQ(src_.sleeps.size(), 1u);  // one sleep to the deadline, no spinning
        }
    }
}

TEST_F(WaitForFrameTest, ZeroSecondsStillPolls) {
    src_.waiting = F(CMD_WRITE_PARAMS, "00");
    const FrameView f = rx_.WaitForFrame(CMD_WRITE_PARAMS, 0);
    ASSERT_TRUE(f.Valid());
    EXPECT_EQ(f.PayloadBytes(), Hex("00"));

    src_.polls = 0;
    EXPECT_FALSE(rx_.WaitForFrame(CMD_WRITE_PARAMS, 0).Valid());
    EXPECT_GE(src_.polls, 1);
    EXPECT_LE(clock_.now, 1u);
}

TEST_F(WaitForFrameTest, CancelFromAnotherThreadEndsThisAndLaterWaits) {
    src_.waiting = F(CMD_READ_PARAMS);
    // The window closes while its worker is about to wait.
    std::thread([this] { rx_.Cancel(); }).join();
    EXPECT_FALSE(rx_.WaitForFrame(CMD_READ_PARAMS, 3).Valid());
    EXPECT_EQ(src_.interrupts, 1);
    // The operation's next step resets the buffer and waits again: it must not wait on.
    rx_.ResetRxBuffer();
    EXPECT_FALSE(rx_.WaitForFrame(CMD_READ_PARAMS, 3).Valid());
    EXPECT_EQ(clock_.now, 0u);
    EXPECT_EQ(src_.polls, 0);  // the frame was never taken from the queue

    rx_.ClearCancel();
    EXPECT_TRUE(rx_.WaitForFrame(CMD_READ_PARAMS, 3).Valid());
}

TEST_F(WaitForFrameTest, CancelDuringTheSleepWinsOverALateReply) {
    src_.later = {F(CMD_READ_PARAMS)};
    src_.onWait = [this] { rx_.Cancel(); };
    EXPECT_FALSE(rx_.WaitForFrame(CMD_READ_PARAMS, 3).Valid());
    EXPECT_TRUE(rx_.Cancelled());
    EXPECT_EQ(src_.sleeps.size(), 1u);
}

TEST(WaitForFrameSteadyClock, ZeroSecondWaitEndsAfterAPoll) {
    RxBuffer rx;
    FakeByteSource src;  // sleeps for real
    rx.SetSource(&src);
    SteadyMillisecondClock clock;
    const std::uint32_t before = clock.Now();
    EXPECT_FALSE(rx.WaitForFrame(CMD_CONNECT, 0).Valid());
    EXPECT_GE(src.polls, 1);
    EXPECT_LT(clock.Now() - before, 60000u);
}

}  // namespace
}  // namespace dc
