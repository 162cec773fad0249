#include "config/ansi_text.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstring>

namespace dc {

namespace {

// Creating a converter loads the code page; one stateless converter per thread serves every call.
QStringEncoder& GbkEncoder() {
    thread_local QStringEncoder encoder("GBK", QStringConverter::Flag::Stateless);
    return encoder;
}

QStringDecoder& GbkDecoder() {
    thread_local QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    return decoder;
}

QByteArray EncodeGbk(QStringView text) {
    QStringEncoder& encoder = GbkEncoder();
    if (!encoder.isValid()) {
        return text.toLatin1();  // no codec on this system: keep what Latin-1 can hold
    }
    return encoder.encode(text);
}

}  // namespace

QByteArray ToAnsi(const QString& text) {
    return EncodeGbk(text);
}

QByteArray ToAnsiFitted(const QString& text, int maxBytes) {
    QByteArray whole = EncodeGbk(text);
    if (whole.size() <= maxBytes) {
        return whole;
    }
    // Too long: add whole characters (surrogate pairs kept together) while they fit.
    QByteArray out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray piece = EncodeGbk(QStringView(text).mid(i, len));
        if (out.size() + piece.size() > maxBytes) {
            break;
        }
        out += piece;
        i += len;
    }
    return out;
}

QString FromAnsi(const char* bytes, qsizetype n) {
    if (bytes == nullptr || n <= 0) {
        return {};
    }
    const void* zero = std::memchr(bytes, 0, static_cast<size_t>(n));
    const qsizetype len = zero ? static_cast<const char*>(zero) - bytes : n;
    QStringDecoder& decoder = GbkDecoder();
    if (!decoder.isValid()) {
        return QString::fromLatin1(bytes, len);
    }
    return decoder.decode(QByteArrayView(bytes, len));
}

}  // namespace dc
