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

// Bytes of a hex text: tokens of one or two hex digits of either case ("5" is 05), separated by
// blanks, line ends, commas, hyphens, colons and the like (any character below '0', or from ':'
// to '@'). A token that is not one or two hex digits (a third digit, a letter beyond F, a
// non-ASCII character) refuses the whole text: nullopt, with *badToken set when given.
// "12 ab" gives 12 AB, "1 2" gives 01 02, "12-34,56" gives 12 34 56, "12 ab  5 123" is refused.
std::optional<QByteArray> HexTextToBytes(const QString& text, QString* badToken = nullptr);

// A numeric field's text as a signed 32-bit number: optional leading blanks, an optional sign,
// then decimal digits, or hexadecimal digits after "$" or "0x"/"0X". Empty text, any other
// character (trailing blanks included) or a magnitude beyond the int32 range give nullopt.
std::optional<std::int32_t> StrToIntStrict(const QString& text);

// The conversion error shown to the operator: '<text>' is not a valid integer value.
QString InvalidIntegerMessage(const QString& text);

}  // namespace dc
