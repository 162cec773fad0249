#pragma once

#include <functional>

namespace dc {

// What became of the request for low latency on an opened serial device.
enum class LowLatency {
    Set,         // the driver took the flag now
    AlreadySet,  // the device had it already
    Refused,     // the driver does not support it or refused the change (a pseudo-terminal)
};

// The device control calls the request uses: ioctl(fd, request, argument) as the system has it.
using DeviceControl = std::function<int(int fd, unsigned long request, void* argument)>;

// Asks the driver of the open serial device `fd` to pass received bytes on at once instead of
// holding them for its latency timer (USB serial adapters hold them up to 16 ms by default):
// reads the device's serial settings (TIOCGSERIAL) and sets ASYNC_LOW_LATENCY (TIOCSSERIAL).
// Nothing else of the settings changes. A refusal is harmless: the device works as before.
LowLatency RequestLowLatency(int fd, const DeviceControl& control = {});

}  // namespace dc
