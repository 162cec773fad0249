#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace dc {

// IPv4 addresses in records are 32-bit numbers whose most significant byte is the first octet
// of the dotted text (stored little-endian, so 192.168.1.2 lies in the record as 02 01 A8 C0).

// Parses the classic sockets forms: a.b.c.d, a.b.c (c fills 16 bits), a.b (b fills 24 bits) or a
// single 32-bit number. Each part is decimal, octal with a leading 0, or hexadecimal with 0x/0X.
// Empty text, empty parts, more than four parts, a part beyond its range, blanks or any other
// character give nullopt. "255.255.255.255" parses to 0xFFFFFFFF.
std::optional<std::uint32_t> ParseIpv4(const QString& text);

// The record value of an address text; a text that does not parse becomes 0xFFFFFFFF (which
// reads back as 255.255.255.255).
std::uint32_t Ipv4FieldFromText(const QString& text);

// "a.b.c.d" of a record value.
QString Ipv4TextFromField(std::uint32_t value);

// The leave check's notion of an address: it parses and is not the all-ones value.
bool IsIpv4Address(const QString& text);

// The error shown when an address field's text does not parse, naming the text, the field's
// caption and its page: '<text>' is not a valid IPv4 address. Field: <caption>, page: <page>.
QString InvalidAddressMessage(const QString& text, const QString& caption, const QString& page);

}  // namespace dc
