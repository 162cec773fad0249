#pragma once

#include <atomic>
#include <cstdint>

#include "link/byte_source.h"
#include "link/frame.h"

namespace dc {

// A wrapping 32-bit millisecond counter (monotonic). Tests replace it with a fake.
class MillisecondClock {
  public:
    virtual ~MillisecondClock() = default;
    virtual std::uint32_t Now() = 0;
};

// The steady clock of the machine, cut to a wrapping 32-bit millisecond count.
class SteadyMillisecondClock final : public MillisecondClock {
  public:
    std::uint32_t Now() override;
};

// The one receive buffer: bytes read from the port and not yet consumed, and the frame extractor.
// Invariants: RxReadPos + RxCount == RxWritePos, RxWritePos + RxFree == kSize; the held bytes are
// data()[RxReadPos .. RxWritePos). Nothing is allocated while receiving.
class RxBuffer {
  public:
    static constexpr std::uint16_t kSize = 1024;
    // A header that gives a longer frame is not a frame head.
    static constexpr std::uint16_t kMaxFrameLength = 1500;
    // Skipping moves only RxReadPos until it has reached this offset; the next skip first moves
    // the held bytes to the start of the buffer.
    static constexpr std::uint16_t kCompactThreshold = 100;

    RxBuffer();
    RxBuffer(const RxBuffer&) = delete;
    RxBuffer& operator=(const RxBuffer&) = delete;

    void SetSource(ByteSource* source) { source_ = source; }
    ByteSource* Source() const { return source_; }
    // nullptr selects the machine's steady clock again.
    void SetClock(MillisecondClock* clock);

    std::uint16_t RxCount() const { return count_; }
    std::uint16_t RxReadPos() const { return readPos_; }
    std::uint16_t RxWritePos() const { return writePos_; }
    std::uint16_t RxFree() const { return free_; }
    const std::uint8_t* Data() const { return buffer_; }

    // Drops every held byte (the port's own input queue is left alone).
    void ResetRxBuffer();
    // Moves the held bytes to the start of the buffer.
    void CompactRxBuffer();
    // Drops n held bytes from the front (at most RxCount); compacts first when RxReadPos has
    // reached kCompactThreshold or more than kCompactThreshold bytes go at once.
    void ConsumeRxBytes(std::uint16_t n);

    // Reads what the source has waiting and returns the first complete valid frame, or an
    // invalid view when none is complete yet (a partial frame stays held for the next call).
    // While the candidate at the front is incomplete and nothing more is waiting, a complete valid
    // frame further on in the held bytes is taken instead and everything in front of it dropped:
    // noise that only looks like the start of a long frame never hides a real one behind it.
    // The view points into this buffer and stays valid until the next receive-buffer call.
    FrameView ExtractFrame();

    // Polls for a frame whose command equals `command` until a little more than seconds * 1000 ms
    // have passed (at least one poll). Frames of other commands are consumed and dropped. Between
    // polls it sleeps in the source's WaitForBytes until bytes arrive or the deadline passes; it
    // blocks the calling thread only and runs no event loop. Returns an invalid view on time-out
    // or once Cancel() has been called.
    FrameView WaitForFrame(std::uint8_t command, int seconds);
    // The same with the time in milliseconds.
    FrameView WaitForFrameMs(std::uint8_t command, std::int64_t milliseconds);

    // Ends a running WaitForFrame (its sleep is interrupted) and makes every later wait return at
    // once, until ClearCancel(): an operation of several steps must not start a fresh wait for its
    // next step. Neither ResetRxBuffer nor a new wait clears it, since every step begins with them.
    // Callable from any thread.
    void Cancel();
    // For an owner that starts talking to the terminal again after a cancel.
    void ClearCancel() { cancelled_.store(false); }
    bool Cancelled() const { return cancelled_.load(); }

  private:
    // Takes what the source has waiting, as much as fits behind RxWritePos; returns how many.
    std::uint16_t ReadStep();
    // Skips the held bytes in front of the next head byte (the first held byte is not one).
    void SkipToHead();
    // Takes the held frame of this length at RxReadPos.
    FrameView Accept(std::uint16_t length);
    // The candidate at RxReadPos waits for more bytes and none are waiting: the first complete
    // valid frame that starts behind it, with the bytes in front of it dropped, or none.
    FrameView TakeLaterFrame();

    std::uint8_t buffer_[kSize] = {};
    std::uint16_t count_ = 0;
    std::uint16_t readPos_ = 0;
    std::uint16_t writePos_ = 0;
    std::uint16_t free_ = kSize;
    ByteSource* source_ = nullptr;
    MillisecondClock* clock_ = nullptr;
    SteadyMillisecondClock steadyClock_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace dc
