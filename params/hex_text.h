#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace dc {

// Text forms of editor values: the custom heartbeat packets as hex texts, and the strict integer
// reading of numeric fields.

// Three characters per byte: two upper-case hex digits and a space ("12 AB 05 " for 12 AB 05).
// The caller's text holds capacity characters including its terminating zero, so only as many
// bytes are rendered as fit whole: at most (capacity - 1) / 3.
QString BytesToHexText(const std::uint8_t* data, std::size_t count, std::size_t capacity);

// Bytes of a hex text. A byte is two adjacent hex digits of either case. Any character that is
// not a hex digit is a separator and is skipped on its own; this covers blanks, line ends,
// commas, hyphens and colons, and also pasted letters, punctuation or non-ASCII characters. A
// digit followed by a separator produces no byte (the pair is dropped), and a lone character at
// the end is ignored: "12 ab" gives 12 AB, "1 2" nothing, "ABC" gives AB, "A B1 C" gives B1.
// Every byte the text holds is returned; the record keeps at most 24 of them.
QByteArray HexTextToBytes(const QString& text);

// A numeric field's text as a signed 32-bit number: optional leading blanks, an optional sign,
// then decimal digits, or hexadecimal digits after "$" or "0x"/"0X". Empty text, any other
// character (trailing blanks included) or a magnitude beyond the int32 range give nullopt.
std::optional<std::int32_t> StrToIntStrict(const QString& text);

// The conversion error shown to the operator: '<text>' is not a valid integer value.
QString InvalidIntegerMessage(const QString& text);

}  // namespace dc
