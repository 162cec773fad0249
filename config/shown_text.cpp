/*
 * Turns outside bytes into text and back, and renders text for a console. TextOfBytes decodes
 * UTF-8 by hand and turns each byte that is not part of valid UTF-8 into a lone unit
 * U+DC80..U+DCFF. BytesOfText turns each such unit back into its byte and encodes the runs between
 * them as UTF-8. ShownText escapes these units as \xHH, along with controls and unprintable
 * characters. Both directions use IsKeptByteAt, so the second half of a surrogate pair is never
 * taken for a byte.
 */
#include "config/shown_text.h"

#include <QList>

namespace dc {

namespace {

// A byte kept as it was by TextOfBytes: U+DC80..U+DCFF, never valid on its own in UTF-16.
constexpr char16_t kByteBase = 0xDC00;

bool IsKeptByte(char16_t c) {
    return c >= 0xDC80 && c <= 0xDCFF;
}

// The low half of a pair (U+E989D is DB66 DC9D) is text, not a kept byte.
bool IsKeptByteAt(QStringView text, qsizetype i) {
    // The check looks back one unit only: a lone DC9D at index 0, or after any unit that is not a
    // high surrogate, counts as a byte.
    return IsKeptByte(text[i].unicode()) && !(i > 0 && text[i - 1].isHighSurrogate());
}

QString Hex(uint value, int width) {
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0'));
}

}  // namespace

QString ShownText(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (IsKeptByteAt(text, i)) {
            // Subtracting the base gives the byte back, and arg prints lowercase hex: U+DCFF shows
            // as \xff.
            out += QStringLiteral("\\x") + Hex(uint(unit - kByteBase), 2);
            continue;
        }
        char32_t c = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            ++i;
        }
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (c < 0x20 || c == 0x7F) {
            out += QStringLiteral("\\x") + Hex(uint(c), 2);
        } else if ((c >= 0x80 && c < 0xA0) || QChar::isSurrogate(c) || !QChar::isPrint(c)) {
            out += c > 0xFFFF ? QStringLiteral("\\U") + Hex(uint(c), 8)
                              : QStringLiteral("\\u") + Hex(uint(c), 4);
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

QString TextOfBytes(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char lead = b[i];
        int length = 0;
        char32_t c = 0;
        char32_t least = 0;
        // The lead byte sets the length, its payload bits and the smallest code point that length
        // may encode. C0, C1, F5..FF and stray continuation bytes set no length.
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
            least = 0x10000;
        }
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            valid = (b[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (b[i + k] & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points above U+10FFFF are no text either.
        valid = valid && c >= least && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        // Only the lead byte is kept, and decoding goes on at the next byte. For E0 80 80, c is 0,
        // below least 0x800, so the three bytes come out as U+DCE0, U+DC80, U+DC80.
        if (!valid) {
            out += QChar(char16_t(kByteBase + lead));
            ++i;
            continue;
        }
        out += QString::fromUcs4(&c, 1);
        i += length;
    }
    return out;
}

QByteArray BytesOfText(QStringView text) {
    QByteArray out;
    qsizetype from = 0;
    // The loop goes one step past the end so that the last run of ordinary text is also flushed.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !IsKeptByteAt(text, i)) {
            continue;
        }
        out += text.mid(from, i - from).toUtf8();
        if (i < text.size()) {
            // U+DCE0 gives back byte E0, so TextOfBytes followed by BytesOfText returns the input
            // unchanged.
            out += char(text[i].unicode() - kByteBase);
        }
        from = i + 1;
    }
    return out;
}

}  // namespace dc
