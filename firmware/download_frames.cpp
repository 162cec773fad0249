#include "firmware/download_frames.h"

#include <cstring>

#include "link/ansi_text.h"

namespace dc {

namespace {

// The frame's own Length field, provided it agrees with the view and is at least minLength.
bool HasLength(const FrameView& frame, std::uint8_t command, int minLength) {
    if (!frame.valid() || frame.length < minLength || frame.command() != command) {
        return false;
    }
    const std::uint16_t declared = ReadU16LE(frame.data + 2);
    return declared >= minLength && declared <= frame.length;
}

void Seal(QByteArray& frame) {
    auto* p = reinterpret_cast<std::uint8_t*>(frame.data());
    const auto n = static_cast<std::size_t>(frame.size());
    p[n - 2] = FrameChecksum(p, n - 2);
    p[n - 1] = kFrameTail;
}

}  // namespace

QByteArray BuildFirmwareStart(const QString& fileName, const QString& version, std::uint32_t imageLength,
                              std::uint16_t imageSum) {
    QByteArray frame(kFirmwareStartLength, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(frame.data());
    p[0] = kFrameHead;
    p[1] = CMD_FW_START;
    WriteU16LE(p + 2, kFirmwareStartLength);
    const QByteArray name = ToAnsiFitted(fileName, kFirmwareNameBytes);
    std::memcpy(p + 4, name.constData(), static_cast<std::size_t>(name.size()));
    const QByteArray ver = ToAnsiFitted(version, kFirmwareVersionBytes);
    std::memcpy(p + 17, ver.constData(), static_cast<std::size_t>(ver.size()));
    WriteU32LE(p + 26, imageLength);
    WriteU16LE(p + 30, imageSum);
    Seal(frame);
    return frame;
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
    QByteArray frame(kFirmwareRequestLength, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(frame.data());
    p[0] = kFrameHead;
    p[1] = CMD_FW_DATA;
    WriteU16LE(p + 2, kFirmwareRequestLength);
    WriteU32LE(p + 4, offset);
    WriteU16LE(p + 8, size);
    Seal(frame);
    return frame;
}

std::optional<FirmwareDataRequest> ParseFirmwareDataRequest(const FrameView& frame) {
    if (!HasLength(frame, CMD_FW_DATA, kFirmwareRequestLength)) {
        return std::nullopt;
    }
    return FirmwareDataRequest{ReadU32LE(frame.data + 4), ReadU16LE(frame.data + 8)};
}

std::optional<QByteArray> BuildFirmwareChunk(const FirmwareImage& image, std::uint32_t imageLength,
                                             std::uint32_t offset, std::uint16_t size) {
    if (imageLength > FirmwareImage::size() || offset > imageLength) {
        return std::nullopt;
    }
    const std::int64_t left = static_cast<std::int64_t>(imageLength) - static_cast<std::int64_t>(offset);
    const std::int64_t count = std::min<std::int64_t>(size, left);
    if (count > kFirmwareChunkMaxData) {
        return std::nullopt;
    }
    const auto length = static_cast<int>(count) + kFirmwareChunkOverhead;
    QByteArray frame(length, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(frame.data());
    p[0] = kFrameHead;
    p[1] = CMD_FW_DATA;
    WriteU16LE(p + 2, static_cast<std::uint16_t>(length));
    WriteU32LE(p + 4, offset);
    WriteU16LE(p + 8, static_cast<std::uint16_t>(count));
    if (count > 0) {
        std::memcpy(p + 10, image.data() + offset, static_cast<std::size_t>(count));
    }
    Seal(frame);
    return frame;
}

std::optional<FirmwareChunk> ParseFirmwareChunk(const FrameView& frame) {
    if (!HasLength(frame, CMD_FW_DATA, kFirmwareChunkOverhead)) {
        return std::nullopt;
    }
    const std::uint16_t declared = ReadU16LE(frame.data + 2);
    const std::uint16_t size = ReadU16LE(frame.data + 8);
    if (size + kFirmwareChunkOverhead != declared) {
        return std::nullopt;
    }
    FirmwareChunk chunk;
    chunk.offset = ReadU32LE(frame.data + 4);
    chunk.data = QByteArray(reinterpret_cast<const char*>(frame.data + 10), size);
    return chunk;
}

}  // namespace dc
