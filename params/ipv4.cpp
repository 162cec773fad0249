#include "params/ipv4.h"

#include <QList>
#include <array>

namespace dc {

namespace {

// One part of an address: decimal, 0-prefixed octal or 0x-prefixed hexadecimal, at most 32 bits.
std::optional<std::uint32_t> ParsePart(QStringView part) {
    if (part.isEmpty()) {
        return std::nullopt;
    }
    int base = 10;
    qsizetype i = 0;
    if (part.size() >= 2 && part[0] == u'0' && (part[1] == u'x' || part[1] == u'X')) {
        base = 16;
        i = 2;
        if (i == part.size()) {
            return std::nullopt;  // "0x" without digits
        }
    } else if (part[0] == u'0') {
        base = 8;
    }
    std::uint64_t value = 0;
    for (; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        }
        if (digit < 0 || digit >= base) {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::uint32_t> ParseIpv4(const QString& text) {
    const QList<QStringView> parts = QStringView(text).split(u'.');
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::array<std::uint32_t, 4> values{};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const auto v = ParsePart(parts[i]);
        if (!v) {
            return std::nullopt;
        }
        values[static_cast<std::size_t>(i)] = *v;
    }
    // Every part but the last is one octet; the last fills the remaining low-order bytes.
    const auto leading = static_cast<std::size_t>(parts.size() - 1);
    std::uint32_t result = 0;
    for (std::size_t i = 0; i < leading; ++i) {
        if (values[i] > 0xFF) {
            return std::nullopt;
        }
        result |= values[i] << (24 - 8 * i);
    }
    const std::uint32_t last = values[leading];
    const int lastBits = 32 - 8 * static_cast<int>(leading);
    if (lastBits < 32 && last >= (std::uint32_t{1} << lastBits)) {
        return std::nullopt;
    }
    return result | last;
}

std::uint32_t Ipv4FieldFromText(const QString& text) {
    return ParseIpv4(text).value_or(0xFFFFFFFFu);
}

QString Ipv4TextFromField(std::uint32_t value) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value >> 24)
        .arg((value >> 16) & 0xFF)
        .arg((value >> 8) & 0xFF)
        .arg(value & 0xFF);
}

bool IsIpv4Address(const QString& text) {
    const auto v = ParseIpv4(text);
    return v.has_value() && *v != 0xFFFFFFFFu;
}

QString InvalidAddressMessage(const QString& text, const QString& caption, const QString& page) {
    return QStringLiteral("'%1' is not a valid IPv4 address. Field: %2, page: %3.").arg(text, caption, page);
}

}  // namespace dc
