/*
 * Tests RequestLowLatency. It reads a device's serial settings with TIOCGSERIAL through the
 * control function it is given. When the low-latency flag is missing, it writes the settings back
 * with TIOCSSERIAL with that flag added, and reports Set, AlreadySet or Refused. Driver stands in
 * for that ioctl. The second test checks that a pseudo-terminal, which reports Refused, still
 * carries bytes both ways through SerialLink.
 */
#include "link/low_latency.h"

#include <gtest/gtest.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "link/frame.h"
#include "link/pseudo_terminal.h"
#include "link/serial_link.h"
#include "tests/support/line_8n1.h"
#include "tests/support/test_util.h"

namespace dc {
namespace {

// A driver as the request meets it: whether it gives its serial settings, the flags it holds,
// whether it takes the change; and the flags the request asked to set.
struct Driver {
    bool gives = true;
    int flags = 0;
    bool takes = true;
    std::optional<int> asked;

    // Answers like ioctl: 0 on success, -1 on failure. A get fills in the held flags unless gives
    // is false; a set records the flags asked for whether or not it is taken; any other request
    // fails.
    int Control(unsigned long request, void* argument) {
        auto* settings = static_cast<serial_struct*>(argument);
        if (request == TIOCGSERIAL) {
            if (!gives) {
                return -1;
            }
            settings->flags = flags;
            return 0;
        }
        if (request == TIOCSSERIAL) {
            asked = settings->flags;
            return takes ? 0 : -1;
        }
        return -1;
    }
};

TEST(LowLatency, AsksForTheFlagKeepingTheOthers) {
    // An unrelated flag already set; the set request must carry it on alongside the low-latency
    // flag.
    constexpr int kOther = ASYNC_SPD_HI;
    const struct {
        const char* what;
        Driver driver;
        LowLatency outcome;
        std::optional<int> asked;
    } cases[] = {
        {"an adapter without the flag",
         {true, kOther, true, {}},
         LowLatency::Set,
         kOther | ASYNC_LOW_LATENCY},
        {"an adapter with the flag", {true, ASYNC_LOW_LATENCY, true, {}}, LowLatency::AlreadySet, {}},
        {"a driver that refuses the change", {true, 0, false, {}}, LowLatency::Refused, ASYNC_LOW_LATENCY},
        {"a device without serial settings", {false, 0, true, {}}, LowLatency::Refused, {}},
    };
    // Each case is copied, because the array is const and Control writes the driver's asked field.
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RequestLowLatency(7,
                                    [&](int fd, unsigned long request, void* argument) {
                                        EXPECT_EQ(fd, 7);
                                        return c.driver.Control(request, argument);
                                    }),
                  c.outcome);
        // An empty asked means no set request was made: either the flag was already there or the
        // settings could not be read.
        EXPECT_EQ(c.driver.asked, c.asked);
    }
}

// A pseudo-terminal has no serial settings: the open carries on and the line works.
TEST(LowLatency, ARefusalAtOpenIsHarmless) {
    PseudoTerminal pty;
    QString error;
    ASSERT_TRUE(pty.Open(&error)) << error.toStdString();
    SerialLink link;
    ASSERT_EQ(link.Open(pty.Path(), test::Line8N1()).status, SerialLink::OpenStatus::Opened);
    EXPECT_EQ(link.LowLatencyOutcome(), LowLatency::Refused);

    ASSERT_TRUE(link.Write(BuildFrame(CMD_READ_PARAMS)));
    QByteArray sent;
    // Up to 500 polls of 10 ms, about five seconds, until the six frame bytes have reached the
    // master.
    for (int tries = 0; sent.size() < 6 && tries < 500; ++tries) {
        pollfd p{pty.Master(), POLLIN, 0};
        char chunk[16];
        if (::poll(&p, 1, 10) > 0) {
            // A failed read returns -1, clamped to 0 so nothing is appended.
            sent.append(chunk, std::max<ssize_t>(::read(pty.Master(), chunk, sizeof chunk), 0));
        }
    }
    EXPECT_EQ(sent, test::Hex("AA 03 06 00 B3 BB"));
    const QByteArray reply = BuildFrame(CMD_CONNECT, "V1");
    ASSERT_EQ(::write(pty.Master(), reply.constData(), reply.size()), reply.size());
    for (int tries = 0; link.RxBytesAvailable() < reply.size() && tries < 500; ++tries) {
        link.WaitForBytes(10);
    }
    EXPECT_EQ(link.RxBytesAvailable(), reply.size());
}

}  // namespace
}  // namespace dc
