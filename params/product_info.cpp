/*
 * Decodes a product information reply of n bytes into six ANSI texts at fixed offsets and widths;
 * null data leaves every text empty.
 */
#include "params/product_info.h"

#include "config/ansi_text.h"

namespace dc {

ProductInfo ProductInfo::Decode(const std::uint8_t* data, std::size_t n) {
    ProductInfo info;
    if (data == nullptr) {
        return info;
    }
    const auto field = [&](std::size_t offset, std::size_t width) -> QString {
        // A field not wholly within the n bytes stays empty, so a short reply fills only its
        // leading fields.
        if (offset + width > n) {
            return {};
        }
        return FromAnsi(reinterpret_cast<const char*>(data + offset), static_cast<qsizetype>(width));
    };
    info.product_kind = field(0, 4);
    info.model_name = field(4, 12);
    info.uart_kind = field(16, 4);
    info.sales_channel = field(20, 3);
    info.customer_number = field(23, 10);
    info.serial_no = field(33, 16);
    return info;
}

}  // namespace dc
