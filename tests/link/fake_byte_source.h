#pragma once

#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "link/byte_source.h"
#include "link/rx_buffer.h"

namespace dc::test {

// A millisecond counter that moves only when a test (or the fake source's sleep) moves it.
class FakeClock : public MillisecondClock {
  public:
    std::uint32_t now = 0;
    std::uint32_t Now() override { return now; }
};

// A port input queue under the test's control. `waiting` is what the queue holds now; each
// WaitForBytes lets the next piece of `later` arrive and, with a fake clock, moves the clock on by
// the time slept (the whole timeout, or `sleepStepMs` when bytes wake it sooner). Without a fake
// clock it sleeps for the timeout.
class FakeByteSource : public ByteSource {
  public:
    QByteArray waiting;
    std::deque<QByteArray> later;
    FakeClock* clock = nullptr;
    std::uint32_t sleepStepMs = 10;
    std::function<void()> onWait;  // runs inside the sleep, as another thread would

    int polls = 0;
    std::vector<int> sleeps;
    int interrupts = 0;

    std::uint16_t RxBytesAvailable() override {
        ++polls;
        return static_cast<std::uint16_t>(std::min<qsizetype>(waiting.size(), 0xFFFF));
    }
    std::uint16_t ReadSerial(std::uint8_t* destination, std::uint16_t n) override {
        const auto got = static_cast<std::uint16_t>(std::min<qsizetype>(n, waiting.size()));
        std::memcpy(destination, waiting.constData(), got);
        waiting.remove(0, got);
        return got;
    }
    void WaitForBytes(int timeoutMs) override {
        sleeps.push_back(timeoutMs);
        if (onWait) {
            onWait();
        }
        if (!later.empty()) {
            waiting += later.front();
            later.pop_front();
        }
        if (clock != nullptr) {
            clock->now += std::min<std::uint32_t>(static_cast<std::uint32_t>(timeoutMs), sleepStepMs);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        }
    }
    void InterruptWait() override { ++interrupts; }
};

}  // namespace dc::test
