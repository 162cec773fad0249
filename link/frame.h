#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstddef>
#include <cstdint>

namespace dc {

// Every message between the tool and the terminal, once the terminal is in configuration mode,
// is a frame: Head 0xAA, Command, Length (u16 LE, whole frame), Payload, Checksum, Tail 0xBB.
inline constexpr std::uint8_t kFrameHead = 0xAA;
inline constexpr std::uint8_t kFrameTail = 0xBB;
inline constexpr int kFrameOverhead = 6;  // head, command, two length bytes, checksum, tail

inline constexpr std::uint8_t CMD_CONNECT = 0x01;
inline constexpr std::uint8_t CMD_DISCONNECT = 0x02;
inline constexpr std::uint8_t CMD_READ_PARAMS = 0x03;
inline constexpr std::uint8_t CMD_WRITE_PARAMS = 0x04;
inline constexpr std::uint8_t CMD_READ_INFO = 0x07;
inline constexpr std::uint8_t CMD_FW_START = 0xE1;
inline constexpr std::uint8_t CMD_FW_DATA = 0xE2;
inline constexpr std::uint8_t CMD_FW_DONE = 0xE3;
inline constexpr std::uint8_t CMD_FW_END = 0xE4;

// 8-bit additive sum, carries dropped; a count of zero gives 0.
std::uint8_t FrameChecksum(const std::uint8_t* bytes, std::size_t count);

// True for the twelve codes the receiver accepts: 0x01..0x08 and 0xE1..0xE4.
constexpr bool IsAcceptedCommand(std::uint8_t code) {
    return (code >= 0x01 && code <= 0x08) || (code >= 0xE1 && code <= 0xE4);
}

// The complete frame around a payload, ready for one write. The payload must leave
// the whole frame within 65535 bytes.
QByteArray BuildFrame(std::uint8_t command, QByteArrayView payload = {});

// A received frame: a view of its Length bytes, starting with Head. Views into the receive
// buffer stay valid only until the next receive-buffer operation; copy what is needed at once.
struct FrameView {
    const std::uint8_t* data = nullptr;
    std::uint16_t length = 0;

    bool Valid() const { return data != nullptr; }
    std::uint8_t Command() const { return data[1]; }
    const std::uint8_t* Payload() const { return data + 4; }
    int PayloadLength() const { return length - kFrameOverhead; }
    QByteArray PayloadBytes() const {
        return QByteArray(reinterpret_cast<const char*>(Payload()), PayloadLength());
    }
};

// Little-endian helpers for payload fields; callers check bounds.
inline std::uint16_t ReadU16LE(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t ReadU32LE(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void WriteU16LE(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void WriteU32LE(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

}  // namespace dc
