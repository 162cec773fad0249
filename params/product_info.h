#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

namespace dc {

// The terminal's product information: the first 49 bytes of the reply to CMD_READ_INFO, six
// fixed GBK text arrays (each read up to its first zero byte or its end).
inline constexpr int kProductInfoSize = 49;

struct ProductInfo {
    QString product_kind;     // offset 0, 4 bytes
    QString model_name;       // offset 4, 12 bytes
    QString uart_kind;        // offset 16, 4 bytes
    QString sales_channel;    // offset 20, 3 bytes
    QString customer_number;  // offset 23, 10 bytes
    QString serial_no;        // offset 33, 16 bytes

    // Decodes the n bytes of a payload. Bytes after the 49th are ignored. A shorter payload
    // fills only the fields that lie wholly within its n bytes; the others stay empty, and
    // nothing past n is read.
    static ProductInfo Decode(const std::uint8_t* data, std::size_t n);
};

}  // namespace dc
