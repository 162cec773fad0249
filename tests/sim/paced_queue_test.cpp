#include "sim/paced_queue.h"

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/test_util.h"

namespace dc::sim {
namespace {

using Clock = std::chrono::steady_clock;

qint64 NsSince(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

// What a sink got: the bytes of each hand-over and when it came.
struct Delivery {
    QByteArray bytes;
    qint64 atNs;
};

TEST(PacedQueue, NoByteLeavesBeforeItWouldHaveCrossedTheLine) {
    struct Piece {
        QByteArray bytes;
        int pauseAfterMs;
    };
    const std::vector<Piece> pieces = {{"hello", 0}, {test::Pattern(2000, 1), 0}, {"tail", 30}, {"after", 0}};
    for (const int rate : {0, 20000}) {
        SCOPED_TRACE(rate);
        std::vector<Delivery> got;
        const Clock::time_point t0 = Clock::now();
        PacedQueue queue([&](const QByteArray& bytes) { got.push_back({bytes, NsSince(t0)}); }, rate);
        QByteArray all;
        for (const Piece& p : pieces) {
            queue.Push(p.bytes, p.pauseAfterMs);
            all += p.bytes;
        }
        QByteArray seen;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                seen.clear();
                for (const Delivery& d : got) {
                    seen += d.bytes;
                }
                return seen.size() >= all.size();
            },
            10000));
        EXPECT_EQ(seen, all);
        // Byte k is on the line (k + 1) / rate after the first one started, plus the pauses before it.
        const qsizetype pauseEnd = all.size() - QByteArray("after").size();
        qsizetype count = 0;
        for (const Delivery& d : got) {
            count += d.bytes.size();
            const qint64 pausedNs = count > pauseEnd ? 30'000'000 : 0;
            const qint64 lineNs = rate > 0 ? count * 1'000'000'000LL / rate : 0;
            EXPECT_GE(d.atNs, lineNs + pausedNs) << count << " bytes";
        }
    }
}

TEST(PacedQueue, AReplyStartsWhenWhatItAnswersWasOnTheLine) {
    // The terminal gets round to the request only well after its last byte was due (as a process
    // on a busy machine wakes late). Its reply is due from the request's time, so by then it is
    // already across the line and leaves at once; a queue that answers nothing starts from now.
    constexpr int kRate = 1000;  // a byte a millisecond
    const QByteArray reply = "ok!";
    std::vector<Delivery> answered;
    std::vector<Delivery> unlinked;
    Clock::time_point pushedAt;
    std::unique_ptr<PacedQueue> replies;
    std::unique_ptr<PacedQueue> others;
    PacedQueue requests(
        [&](const QByteArray&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pushedAt = Clock::now();
            replies->Push(reply);
            others->Push(reply);
            EXPECT_EQ(answered.size(), 1u) << "the reply waited although its time had passed";
        },
        kRate);
    replies = std::make_unique<PacedQueue>(
        [&](const QByteArray& bytes) {
            answered.push_back({bytes, 0});
        },
        kRate, &requests);
    others = std::make_unique<PacedQueue>(
        [&](const QByteArray& bytes) {
            unlinked.push_back({bytes, NsSince(pushedAt)});
        },
        kRate);
    requests.Push("?");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !unlinked.empty() && unlinked.back().bytes.endsWith('!'); }, 10000));
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].bytes, reply);
    EXPECT_GE(unlinked.back().atNs, 3'000'000);
}

}  // namespace
}  // namespace dc::sim
