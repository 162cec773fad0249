#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "firmware/firmware_file.h"
#include "link/frame.h"

namespace dc {

// Frames of the firmware download. The tool announces the image with CMD_FW_START and then
// answers each CMD_FW_DATA request of the terminal with the bytes it names.

inline constexpr int kFirmwareStartLength = 34;
inline constexpr int kFirmwareNameBytes = 13;      // FileName field of the start frame
inline constexpr int kFirmwareVersionBytes = 9;    // ImageVersion field of the start frame
inline constexpr int kFirmwareRequestLength = 12;  // a data request: Offset u32, Size u16
inline constexpr int kFirmwareChunkOverhead = 12;  // envelope, Offset and Size of an answer
inline constexpr int kFirmwareChunkMaxLength = 1101;
inline constexpr int kFirmwareChunkMaxData = kFirmwareChunkMaxLength - kFirmwareChunkOverhead;  // 1089

// CMD_FW_START, always 34 bytes: name (GBK, cut at a character boundary to 13 bytes) at 4,
// version (9 bytes) at 17, image length u32 at 26, image sum u16 at 30, zero-filled otherwise.
QByteArray BuildFirmwareStart(const QString& fileName, const QString& version, std::uint32_t imageLength,
                              std::uint16_t imageSum);

struct FirmwareStart {
    QString fileName;
    QString version;
    std::uint32_t imageLength = 0;
    std::uint16_t imageSum = 0;
};

// The terminal's reading of a start frame; nullopt for another command or a frame too short.
std::optional<FirmwareStart> ParseFirmwareStart(const FrameView& frame);

struct FirmwareDataRequest {
    std::uint32_t offset = 0;
    std::uint16_t size = 0;
};

// The terminal's chunk request (Length 12).
QByteArray BuildFirmwareDataRequest(std::uint32_t offset, std::uint16_t size);

// Offset and Size of a CMD_FW_DATA request; nullopt for another command or a frame whose view
// or Length field is too short to hold both (nothing past the frame is read).
std::optional<FirmwareDataRequest> ParseFirmwareDataRequest(const FrameView& frame);

// The answer to a request for size bytes at offset of an image of imageLength bytes. The size is
// clamped to the bytes left after offset; a request at the image's end is answered with no data.
// No answer (nullopt) for an offset beyond the image, for a clamped size above 1,089 bytes (the
// answer would pass 1,101 bytes), or for an image length beyond the buffer: nothing outside the
// image is ever read.
std::optional<QByteArray> BuildFirmwareChunk(const FirmwareImage& image, std::uint32_t imageLength,
                                             std::uint32_t offset, std::uint16_t size);

struct FirmwareChunk {
    std::uint32_t offset = 0;
    QByteArray data;
};

// The terminal's reading of an answer: nullopt for another command, or when Size does not agree
// with the frame's length.
std::optional<FirmwareChunk> ParseFirmwareChunk(const FrameView& frame);

}  // namespace dc
