/*
 * Builds and parses the firmware download frames. Builders lay fields at fixed offsets into a
 * zero-filled payload, and BuildFrame wraps it. A payload offset appears 4 bytes later in the
 * frame: the name at payload 0 is read at frame 4, and the image length at 22 is read at 26. Each
 * parser first calls HasLength, so it reads no byte beyond what the view and the frame's own
 * Length field allow.
 */
#include "firmware/download_frames.h"

#include <cstring>

#include "config/ansi_text.h"

namespace dc {

namespace {

// The frame's own Length field, provided it agrees with the view and is at least minLength.
bool HasLength(const FrameView& frame, std::uint8_t command, int minLength) {
    // frame.length is the size of the view. A declared Length must lie between minLength and it,
    // so a frame that claims more than was received, or fewer bytes than the fields need, is
    // refused.
    if (!frame.Valid() || frame.length < minLength || frame.Command() != command) {
        return false;
    }
    const std::uint16_t declared = ReadU16LE(frame.data + 2);
    return declared >= minLength && declared <= frame.length;
}

// A zero-filled payload of n bytes, to be filled at the offsets of its fields.
QByteArray Payload(int n, std::uint8_t** fields) {
    QByteArray payload(n, '\0');
    *fields = reinterpret_cast<std::uint8_t*>(payload.data());
    return payload;
}

}  // namespace

QByteArray BuildFirmwareStart(const QString& fileName, const QString& version, std::uint32_t imageLength,
                              std::uint16_t imageSum) {
    std::uint8_t* p = nullptr;
    // The payload is 34 bytes less the envelope. Zero fill leaves unused bytes, and the parts of
    // the name and version fields that their text does not fill, as zero.
    QByteArray payload = Payload(kFirmwareStartLength - kFrameOverhead, &p);
    const QByteArray name = ToAnsiFitted(fileName, kFirmwareNameBytes);
    std::memcpy(p, name.constData(), static_cast<std::size_t>(name.size()));
    const QByteArray ver = ToAnsiFitted(version, kFirmwareVersionBytes);
    std::memcpy(p + 13, ver.constData(), static_cast<std::size_t>(ver.size()));
    WriteU32LE(p + 22, imageLength);
    WriteU16LE(p + 26, imageSum);
    return BuildFrame(CMD_FW_START, payload);
}

std::optional<FirmwareStart> ParseFirmwareStart(const FrameView& frame) {
    if (!HasLength(frame, CMD_FW_START, kFirmwareStartLength)) {
        return std::nullopt;
    }
    const auto* p = frame.data;
    FirmwareStart start;
    start.fileName = FromAnsi(reinterpret_cast<const char*>(p + 4), kFirmwareNameBytes);
    start.version = FromAnsi(reinterpret_cast<const char*>(p + 17), kFirmwareVersionBytes);
    start.imageLength = ReadU32LE(p + 26);
    start.imageSum = ReadU16LE(p + 30);
    return start;
}

QByteArray BuildFirmwareDataRequest(std::uint32_t offset, std::uint16_t size) {
    std::uint8_t* p = nullptr;
    QByteArray payload = Payload(kFirmwareRequestLength - kFrameOverhead, &p);
    WriteU32LE(p, offset);
    WriteU16LE(p + 4, size);
    return BuildFrame(CMD_FW_DATA, payload);
}

std::optional<FirmwareDataRequest> ParseFirmwareDataRequest(const FrameView& frame) {
    if (!HasLength(frame, CMD_FW_DATA, kFirmwareRequestLength)) {
        return std::nullopt;
    }
    return FirmwareDataRequest{ReadU32LE(frame.data + 4), ReadU16LE(frame.data + 8)};
}

std::optional<QByteArray> BuildFirmwareChunk(const FirmwareImage& image, std::uint32_t imageLength,
                                             std::uint32_t offset, std::uint16_t size) {
    if (imageLength > FirmwareImage::Size() || offset > imageLength) {
        return std::nullopt;
    }
    // Signed 64-bit arithmetic keeps the subtraction from wrapping. For imageLength 5000, offset
    // 4500 and size 1024, left is 500 and count is 500. At offset 5000 the count is 0.
    const std::int64_t left = static_cast<std::int64_t>(imageLength) - static_cast<std::int64_t>(offset);
    const std::int64_t count = std::min<std::int64_t>(size, left);
    // Only the clamped count matters here: size 2000 at offset 0 of a 10,000-byte image gives
    // count 2000, and so no answer.
    if (count > kFirmwareChunkMaxData) {
        return std::nullopt;
    }
    std::uint8_t* p = nullptr;
    // With 1089 data bytes, the whole frame reaches kFirmwareChunkMaxLength, 1101 bytes.
    QByteArray payload = Payload(static_cast<int>(count) + kFirmwareChunkOverhead - kFrameOverhead, &p);
    WriteU32LE(p, offset);
    WriteU16LE(p + 4, static_cast<std::uint16_t>(count));
    if (count > 0) {
        std::memcpy(p + 6, image.Data() + offset, static_cast<std::size_t>(count));
    }
    return BuildFrame(CMD_FW_DATA, payload);
}

std::optional<FirmwareChunk> ParseFirmwareChunk(const FrameView& frame) {
    if (!HasLength(frame, CMD_FW_DATA, kFirmwareChunkOverhead)) {
        return std::nullopt;
    }
    const std::uint16_t declared = ReadU16LE(frame.data + 2);
    const std::uint16_t size = ReadU16LE(frame.data + 8);
    // HasLength has already checked that declared is at least 12 and within the view. Size must
    // then account for exactly the rest: declared 112 needs Size 100. So the copy from frame byte
    // 10 ends inside the frame.
    if (size + kFirmwareChunkOverhead != declared) {
        return std::nullopt;
    }
    FirmwareChunk chunk;
    chunk.offset = ReadU32LE(frame.data + 4);
    chunk.data = QByteArray(reinterpret_cast<const char*>(frame.data + 10), size);
    return chunk;
}

}  // namespace dc
