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
    // Sleeps in the caller's event loop until bytes may have arrived or timeoutMs has passed.
    // The default returns at once; a real port waits for its readyRead signal.
    virtual void WaitForBytes(int timeoutMs) { (void)timeoutMs; }
    // Ends a WaitForBytes that is sleeping now (the wait was cancelled from a nested handler).
    virtual void InterruptWait() {}
};

}  // namespace dc
