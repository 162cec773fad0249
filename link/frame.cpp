/*
 * Builds outgoing frames: BuildFrame lays out head, command, the whole frame's length in
 * little-endian order, payload, then a checksum over everything before it, and the tail.
 */
#include "link/frame.h"

namespace dc {

std::uint8_t FrameChecksum(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    }
    return sum;
}

QByteArray BuildFrame(std::uint8_t command, QByteArrayView payload) {
    const auto length = static_cast<std::uint16_t>(payload.size() + kFrameOverhead);
    QByteArray frame(length, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(frame.data());
    p[0] = kFrameHead;
    p[1] = command;
    WriteU16LE(p + 2, length);
    if (!payload.isEmpty()) {
        std::copy(payload.begin(), payload.end(), frame.begin() + 4);
    }
    // The checksum covers head through payload; an empty payload gives length 6 and sums only
    // head, command and the two length bytes.
    p[length - 2] = FrameChecksum(p, length - 2);
    p[length - 1] = kFrameTail;
    return frame;
}

}  // namespace dc
