/*
 * Converts bytes to and from spaced hex text and parses integers strictly. BytesToHexText writes
 * uppercase pairs, each followed by a space, within a character capacity. HexTextToBytes refuses
 * the whole text at its first bad token. StrToIntStrict refuses trailing text and values outside
 * int32.
 */
#include "params/hex_text.h"

namespace dc {

namespace {

int HexDigit(QChar ch) {
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    return -1;
}

}  // namespace

QString BytesToHexText(const std::uint8_t* data, std::size_t count, std::size_t capacity) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Each byte takes three characters ("AB ") and one place is kept back, so capacity 76 fits
    // (76-1)/3 = 25 bytes and capacity 0 fits none.
    const std::size_t fit = capacity > 0 ? (capacity - 1) / 3 : 0;
    const std::size_t n = data != nullptr ? std::min(count, fit) : 0;
    QString text;
    text.reserve(static_cast<qsizetype>(3 * n));
    for (std::size_t i = 0; i < n; ++i) {
        text += QLatin1Char(kDigits[data[i] >> 4]);
        text += QLatin1Char(kDigits[data[i] & 0x0F]);
        text += QLatin1Char(' ');
    }
    return text;
}

std::optional<QByteArray> HexTextToBytes(const QString& text, QString* badToken) {
    auto separator = [](QChar c) {
        const char16_t u = c.unicode();
        // Codes below '0' (space, comma, full stop) and ':' to '@' separate tokens; letters stay
        // inside tokens, so bad hex is reported rather than skipped.
        return u < u'0' || (u >= u':' && u <= u'@');
    };
    QByteArray out;
    const qsizetype len = text.size();
    qsizetype i = 0;
    while (i < len) {
        if (separator(text[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < len && !separator(text[end])) {
            ++end;
        }
        const qsizetype n = end - i;
        const int high = HexDigit(text[i]);
        const int low = n == 2 ? HexDigit(text[i + 1]) : 0;
        // A token is one or two digits: "F" gives 0x0F and "1F" gives 0x1F, while "123" or "G"
        // fails and is passed back through badToken.
        if (n > 2 || high < 0 || low < 0) {
            if (badToken != nullptr) {
                *badToken = text.mid(i, n);
            }
            return std::nullopt;
        }
        out += static_cast<char>(n == 2 ? (high << 4) | low : high);
        i = end;
    }
    return out;
}

std::optional<std::int32_t> StrToIntStrict(const QString& text) {
    qsizetype i = 0;
    const qsizetype len = text.size();
    while (i < len && text[i] == u' ') {
        ++i;
    }
    bool negative = false;
    if (i < len && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < len && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < len && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == len) {
        return std::nullopt;
    }
    // The negative limit admits -2147483648, one more than the positive one; checking after each
    // digit keeps the 64-bit value from overflowing.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (; i < len; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0 || digit >= base) {
            return std::nullopt;
        }
        value = value * base + digit;
        if (value > limit) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

QString InvalidIntegerMessage(const QString& text) {
    return QStringLiteral("'%1' is not a valid integer value.").arg(text);
}

}  // namespace dc
