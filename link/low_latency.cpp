/*
 * Sets the low-latency flag on an open serial device through the given control call, or the system
 * ioctl when none is given; off Linux every request is refused.
 */
#include "link/low_latency.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace dc {

LowLatency RequestLowLatency(int fd, const DeviceControl& control) {
#ifdef Q_OS_LINUX
    const DeviceControl call = control ? control : [](int descriptor, unsigned long request, void* argument) {
        return ::ioctl(descriptor, request, argument);
    };
    serial_struct settings{};
    if (call(fd, TIOCGSERIAL, &settings) != 0) {
        return LowLatency::Refused;
    }
    if ((settings.flags & ASYNC_LOW_LATENCY) != 0) {
        return LowLatency::AlreadySet;
    }
    // Only the flag is added to the settings just read, so writing them back leaves all other
    // settings unchanged.
    settings.flags |= ASYNC_LOW_LATENCY;
    return call(fd, TIOCSSERIAL, &settings) == 0 ? LowLatency::Set : LowLatency::Refused;
#else
    Q_UNUSED(fd);
    Q_UNUSED(control);
    return LowLatency::Refused;
#endif
}

}  // namespace dc
