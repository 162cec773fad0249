// Arbitrary bytes through the parameter-file and firmware-file parsers, the download frames and
// the terminal's replies.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "firmware/download_frames.h"
#include "firmware/firmware_file.h"
#include "params/parameter_file.h"
#include "terminal/terminal_replies.h"

using namespace dc;

// Parsing the same bytes several ways, this aborts on the first broken property so the fuzzer
// reports the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView content(data, static_cast<qsizetype>(size));

    const ParameterFileResult params = ParseParameterFile(content);
    // A plain parse is taken exactly when the input is one record long; one byte more or less is
    // refused.
    if (params.Ok() != (size == static_cast<std::size_t>(kParameterRecordSize))) {
        std::abort();
    }
    // With FirstRecord, any input at least one record long is taken, and the record is its first
    // kParameterRecordSize bytes unchanged.
    const ParameterFileResult first = ParseParameterFile(content, LongerFile::FirstRecord);
    if (first.Ok() != (size >= static_cast<std::size_t>(kParameterRecordSize)) ||
        (first.Ok() && first.record.ToByteArray() != content.first(kParameterRecordSize).toByteArray())) {
        std::abort();
    }

    // Static across inputs: Load overwrites only the image's length, so later chunk reads may see
    // bytes from earlier inputs.
    static FirmwareImage image;
    const FirmwareFileResult fw = ParseFirmwareFile(content, QStringLiteral("/x/fw.bin"));
    // Taken, or refused with a reason and its words.
    if (fw.ok != (fw.problem == FirmwareFileProblem::None) || fw.ok != fw.error.isEmpty()) {
        std::abort();
    }
    if (fw.ok) {
        // The image is everything after the 8-byte header; for example, a 108-byte file gives an
        // imageLength of 100.
        if (!image.Load(fw.info.image) || fw.info.imageLength != size - kFirmwareHeaderSize) {
            std::abort();
        }
        (void)BuildFirmwareStart(fw.info.fileName, fw.info.version, fw.info.imageLength, fw.info.checksum);
    }

    // The input as a received frame (its view length capped the way a frame's Length is).
    const FrameView frame{size > 0 ? data : nullptr,
                          static_cast<std::uint16_t>(size > 0xFFFF ? 0xFFFF : size)};
    const ConnectAnswer connect = ParseConnectAnswer(frame);
    // The version bytes never exceed kVersionSize and never hold a zero byte.
    if (connect.versionBytes.size() > kVersionSize || connect.versionBytes.contains('\0')) {
        std::abort();
    }
    (void)WriteReplyAccepted(frame);
    (void)ParseFirmwareStart(frame);
    (void)ParseFirmwareChunk(frame);
    if (const auto request = ParseFirmwareDataRequest(frame)) {
        // With no taken file, the length comes high byte first from bytes 10 and 11; for example,
        // 0x01 0x02 gives 258.
        const std::uint32_t length = fw.ok ? fw.info.imageLength : (size > 12 ? data[10] << 8 | data[11] : 0);
        if (const auto answer = BuildFirmwareChunk(image, length, request->offset, request->size)) {
            if (answer->size() > kFirmwareChunkMaxLength || request->offset > length) {
                std::abort();
            }
            const FrameView view{reinterpret_cast<const std::uint8_t*>(answer->constData()),
                                 static_cast<std::uint16_t>(answer->size())};
            // A built chunk must parse back as a chunk with the requested offset.
            const auto chunk = ParseFirmwareChunk(view);
            if (!chunk || chunk->offset != request->offset) {
                std::abort();
            }
        }
    }
    return 0;
}
