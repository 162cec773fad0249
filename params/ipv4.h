#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace dc {

// IPv4 addresses in records are 32-bit numbers whose most significant byte is the first octet
// of the dotted text (stored little-endian, so 192.168.1.2 lies in the record as 02 01 A8 C0).

// An address text is exactly four decimal numbers 0~255 joined by dots, each of one to three
// digits; leading zeros are decimal ("010.001.002.003" is 10.1.2.3). Shorter forms ("10.1"), a
// single number, hexadecimal parts, signs, blanks, empty parts and any other character give
// nullopt. "255.255.255.255" parses to 0xFFFFFFFF.
std::optional<std::uint32_t> ParseIpv4(const QString& text);

// "a.b.c.d" of a record value.
QString Ipv4TextFromField(std::uint32_t value);

}  // namespace dc
