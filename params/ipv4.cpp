/*
 * Converts between the dotted IPv4 text and the 32-bit record value whose top byte is the first
 * octet; any text Ipv4TextFromField gives parses back to the same value.
 */
#include "params/ipv4.h"

#include <QList>

namespace dc {

namespace {

constexpr int kParts = 4;
constexpr int kMostDigits = 3;

}  // namespace

std::optional<std::uint32_t> ParseIpv4(const QString& text) {
    const QList<QStringView> parts = QStringView(text).split(u'.');
    if (parts.size() != kParts) {
        return std::nullopt;
    }
    std::uint32_t result = 0;
    for (const QStringView part : parts) {
        // At most three digits keep octet below 1000, so the range check after the digit loop
        // cannot overflow; "1234" is refused here.
        if (part.isEmpty() || part.size() > kMostDigits) {
            return std::nullopt;
        }
        std::uint32_t octet = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9') {
                return std::nullopt;
            }
            octet = octet * 10 + (c.unicode() - u'0');
        }
        if (octet > 0xFF) {
            return std::nullopt;
        }
        result = (result << 8) | octet;
    }
    return result;
}

QString Ipv4TextFromField(std::uint32_t value) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value >> 24)
        .arg((value >> 16) & 0xFF)
        .arg((value >> 8) & 0xFF)
        .arg(value & 0xFF);
}

}  // namespace dc
