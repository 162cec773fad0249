#pragma once

#include <cstdint>

namespace dc {

// Where received bytes come from: the serial port, or a fake in tests. Reception polls.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Bytes waiting in the input queue, 0 when none or when the port cannot be queried.
    virtual std::uint16_t RxBytesAvailable() = 0;
    // Reads up to n of the waiting bytes into destination without blocking; returns how many, 0 on failure.
    virtual std::uint16_t ReadSerial(std::uint8_t* destination, std::uint16_t n) = 0;
    // Blocks the calling thread until bytes may have arrived or timeoutMs has passed.
    // The default returns at once; a real port sleeps in poll() on its descriptor.
    virtual void WaitForBytes(int timeoutMs) { (void)timeoutMs; }
    // Ends a WaitForBytes that is sleeping now, or the next one (a cancel from another thread).
    // Callable from any thread.
    virtual void InterruptWait() {}
};

}  // namespace dc
