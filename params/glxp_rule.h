#pragma once

#include <cstdint>
#include <optional>

#include "params/parameter_record.h"

namespace dc {

// GLXP, the protocol list's second item, runs over UDP with packets of at most 992 bytes. With it
// chosen, a record goes out with both centres as UDP and both packet lengths at most 992, whatever
// the fields say; the fields themselves stay as they are.
inline constexpr std::uint32_t kGlxpProtocol = 1;
inline constexpr std::uint32_t kGlxpLargestPacket = 992;
inline constexpr std::uint32_t kUdp = 1;

// The fields the rule touches.
inline constexpr RecordField kGlxpFields[] = {RecordField::center1_type, RecordField::center2_type,
                                              RecordField::uart1_packet_len, RecordField::uart2_packet_len};

// The value the rule gives `field` of r, or nullopt when it leaves the field as it is (another
// protocol, another field, or a value that already keeps the rule).
std::optional<std::uint32_t> GlxpValue(const ParameterRecord& r, RecordField field);

}  // namespace dc
