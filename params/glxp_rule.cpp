/*
 * Computes the GLXP rule's value for one record field, reading the protocol first; callers get
 * nullopt unless GLXP is chosen and the field breaks the rule.
 */
#include "params/glxp_rule.h"

namespace dc {

std::optional<std::uint32_t> GlxpValue(const ParameterRecord& r, RecordField field) {
    if (r.net_protocol() != kGlxpProtocol) {
        return std::nullopt;
    }
    const std::uint32_t v = r.Number(field);
    switch (field) {
        case RecordField::center1_type:
        case RecordField::center2_type:
            return v != kUdp ? std::optional(kUdp) : std::nullopt;
        case RecordField::uart1_packet_len:
        case RecordField::uart2_packet_len:
            // A packet length of 1400 yields 992; 992 stays.
            return v > kGlxpLargestPacket ? std::optional(kGlxpLargestPacket) : std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace dc
