#include "link/rx_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace dc {

std::uint32_t SteadyMillisecondClock::Now() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());  // wraps every 49.7 days, like any u32 tick count
}

RxBuffer::RxBuffer() : clock_(&steadyClock_) {}

void RxBuffer::SetClock(MillisecondClock* clock) {
    clock_ = clock != nullptr ? clock : &steadyClock_;
}

void RxBuffer::ResetRxBuffer() {
    count_ = 0;
    readPos_ = 0;
    writePos_ = 0;
    free_ = kSize;
}

void RxBuffer::CompactRxBuffer() {
    if (readPos_ != 0 && count_ != 0) {
        std::memmove(buffer_, buffer_ + readPos_, count_);
    }
    readPos_ = 0;
    writePos_ = count_;
    free_ = static_cast<std::uint16_t>(kSize - count_);
}

void RxBuffer::ConsumeRxBytes(std::uint16_t n) {
    n = std::min(n, count_);
    if (readPos_ >= kCompactThreshold || n > kCompactThreshold) {
        CompactRxBuffer();
    }
    readPos_ = static_cast<std::uint16_t>(readPos_ + n);
    count_ = static_cast<std::uint16_t>(count_ - n);
}

std::uint16_t RxBuffer::ReadStep() {
    if (source_ == nullptr) {
        return 0;
    }
    std::uint16_t n = source_->RxBytesAvailable();
    if (n == 0) {
        return 0;
    }
    // A frame accepted near the end of the buffer can leave a few held bytes (fewer than a header)
    // with no room behind them. Nothing would ever consume them, so reception would stall for good;
    // move them to the front so the waiting bytes can come in.
    if (free_ == 0 && readPos_ > 0) {
        CompactRxBuffer();
    }
    n = std::min(n, free_);
    if (n == 0) {
        return 0;
    }
    // A source never hands out more than asked for; the cap keeps the positions sound regardless.
    const std::uint16_t got = std::min(source_->ReadSerial(buffer_ + writePos_, n), n);
    writePos_ = static_cast<std::uint16_t>(writePos_ + got);
    count_ = static_cast<std::uint16_t>(count_ + got);
    free_ = static_cast<std::uint16_t>(free_ - got);
    return got;
}

void RxBuffer::SkipToHead() {
    // Bytes before the next head byte are skipped one at a time, and skipping stops early once
    // fewer than a header's worth are left; do all of those skips in one go. The positions move
    // exactly as with single ConsumeRxBytes(1) calls: up to the threshold offset without moving
    // any byte, and the skip after that compacts first.
    const std::uint8_t* p = buffer_ + readPos_;
    const void* head = std::memchr(p + 1, kFrameHead, count_ - 1u);
    auto skip =
        static_cast<std::uint16_t>(head != nullptr ? static_cast<const std::uint8_t*>(head) - p : count_);
    skip = std::min(skip, static_cast<std::uint16_t>(count_ - (kFrameOverhead - 1)));
    while (skip > 0) {
        if (readPos_ >= kCompactThreshold) {
            CompactRxBuffer();
        }
        const auto step = std::min<std::uint16_t>(skip, kCompactThreshold - readPos_);
        readPos_ = static_cast<std::uint16_t>(readPos_ + step);
        count_ = static_cast<std::uint16_t>(count_ - step);
        skip = static_cast<std::uint16_t>(skip - step);
    }
}

FrameView RxBuffer::ExtractFrame() {
    ReadStep();
    if (count_ < kFrameOverhead) {
        return {};
    }
    // Wherever the held bytes end inside a frame, the scan goes back to the source for more; when
    // the source has nothing waiting it returns none and keeps the partial frame held for the next
    // call. Looping until the rest arrives would freeze the window, the wait's time-out and the
    // download's stop flag, all of which act only between calls.
    for (;;) {
        if (count_ < kFrameOverhead) {
            if (ReadStep() == 0) {
                return {};
            }
            continue;
        }
        const std::uint8_t* p = buffer_ + readPos_;
        if (p[0] != kFrameHead) {
            SkipToHead();
            continue;
        }
        const std::uint16_t length = ReadU16LE(p + 2);
        if (length < kFrameOverhead || length > kMaxFrameLength) {
            ConsumeRxBytes(1);
            continue;
        }
        if (free_ + count_ < length) {
            // A frame longer than the whole buffer can never be completed; compacting would not
            // help and the header would block extraction forever, so it loses its head byte like
            // any other disqualified candidate.
            if (length > kSize) {
                ConsumeRxBytes(1);
                continue;
            }
            CompactRxBuffer();
            ReadStep();
            continue;
        }
        if (!IsAcceptedCommand(p[1])) {
            ConsumeRxBytes(1);
            continue;
        }
        // The checksum is judged as soon as its byte is held, before the tail has arrived.
        if (count_ < length - 1) {
            if (ReadStep() == 0) {
                return TakeLaterFrame();
            }
            continue;
        }
        if (FrameChecksum(p, length - 2) != p[length - 2]) {
            ConsumeRxBytes(1);
            continue;
        }
        if (count_ < length) {
            if (ReadStep() == 0) {
                return TakeLaterFrame();
            }
            continue;
        }
        if (p[length - 1] != kFrameTail) {
            ConsumeRxBytes(1);
            continue;
        }
        return Accept(length);
    }
}

FrameView RxBuffer::Accept(std::uint16_t length) {
    const std::uint8_t* p = buffer_ + readPos_;
    count_ = static_cast<std::uint16_t>(count_ - length);
    if (count_ == 0) {
        ResetRxBuffer();
    } else {
        readPos_ = static_cast<std::uint16_t>(readPos_ + length);
    }
    return FrameView{p, length};
}

FrameView RxBuffer::TakeLaterFrame() {
    const std::uint8_t* p = buffer_ + readPos_;
    for (std::uint16_t at = 1; at + kFrameOverhead <= count_; ++at) {
        const void* head = std::memchr(p + at, kFrameHead, count_ - kFrameOverhead + 1u - at);
        if (head == nullptr) {
            return {};
        }
        at = static_cast<std::uint16_t>(static_cast<const std::uint8_t*>(head) - p);
        const std::uint8_t* q = p + at;
        const std::uint16_t length = ReadU16LE(q + 2);
        if (length < kFrameOverhead || length > kMaxFrameLength || length > count_ - at ||
            !IsAcceptedCommand(q[1]) || q[length - 1] != kFrameTail ||
            FrameChecksum(q, length - 2) != q[length - 2]) {
            continue;
        }
        ConsumeRxBytes(at);
        return Accept(length);
    }
    return {};
}

FrameView RxBuffer::WaitForFrame(std::uint8_t command, int seconds) {
    return WaitForFrameMs(command, static_cast<std::int64_t>(seconds) * 1000);
}

FrameView RxBuffer::WaitForFrameMs(std::uint8_t command, std::int64_t milliseconds) {
    // Kept below INT_MAX so the remaining time always fits WaitForBytes' argument.
    constexpr std::int64_t kMaxLimitMs = std::numeric_limits<int>::max() - 1;
    const auto limitMs = static_cast<std::uint32_t>(std::clamp<std::int64_t>(milliseconds, 0, kMaxLimitMs));
    const std::uint32_t start = clock_->Now();
    for (;;) {
        // A cancel from another thread (or one that ended the last sleep) ends the wait.
        if (cancelled_.load()) {
            return {};
        }
        const FrameView frame = ExtractFrame();
        if (frame.Valid() && frame.Command() == command) {
            return frame;
        }
        // Unsigned difference: right across the wrap of the 32-bit counter.
        const std::uint32_t elapsed = clock_->Now() - start;
        if (elapsed > limitMs) {
            return {};
        }
        if (frame.Valid()) {
            continue;  // a frame of another command was dropped; more may already be held
        }
        if (source_ == nullptr) {
            return {};  // nothing can arrive
        }
        source_->WaitForBytes(static_cast<int>(limitMs - elapsed + 1));
    }
}

void RxBuffer::Cancel() {
    cancelled_.store(true);
    if (source_ != nullptr) {
        source_->InterruptWait();
    }
}

}  // namespace dc
