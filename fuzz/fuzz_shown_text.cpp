// Texts from a terminal, a file or the command line as dualcom shows them: whatever their bytes,
// what is shown holds no control character and nothing else a console would act on, and the text
// of command line bytes gives the same bytes back.
#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "config/ansi_text.h"
#include "config/shown_text.h"
#include "params/product_info.h"

using namespace dc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ProductInfo info = ProductInfo::Decode(data, size);
    const QString argument = TextOfBytes(bytes);
    if (BytesOfText(argument) != bytes) {
        std::abort();
    }
    for (const QString& text :
         {FromAnsi(bytes), QString::fromUtf8(bytes), info.serial_no, info.model_name, argument}) {
        for (const char32_t c : ShownText(text).toUcs4()) {
            if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || !QChar::isPrint(c)) {
                std::abort();
            }
        }
    }
    return 0;
}
