/*
 * Says Phrase sentences: each part is said first with the same lookup and appended after the args,
 * then FillIn puts these values into the looked-up text, or the English when there is no lookup.
 */
#include "params/phrase.h"

namespace dc {

QString FillIn(const QString& text, const QStringList& values) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Only a digit 1 to 9 after '%' is a marker, so "%0" and "%%" stay as written and "%10" is
        // value 1 followed by "0".
        if (c == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            const qsizetype n = text[i + 1].unicode() - u'1';
            // With fewer values the marker is copied as it stands: one value leaves "%2" in the
            // text.
            if (n < values.size()) {
                out += values[n];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString Phrase::Say(const Lookup& lookup) const {
    QStringList values = args;
    for (const Phrase& p : parts) {
        values.append(p.Say(lookup));
    }
    return FillIn(lookup ? lookup(key, english) : english, values);
}

Phrase Say(const char* key, const char* english, QStringList args, std::vector<Phrase> parts) {
    return {QString::fromLatin1(key), QString::fromUtf8(english), std::move(args), std::move(parts)};
}

Phrase SayCount(const char* key, qint64 count, const char* one, const char* other, QStringList args,
                std::vector<Phrase> parts) {
    // The count becomes %1 ahead of the other args: SayCount("k", 3, ...) gives the key "k_other"
    // with "3" first.
    args.prepend(QString::number(count));
    return {QString::fromLatin1(key) + (count == 1 ? QStringLiteral("_one") : QStringLiteral("_other")),
            QString::fromUtf8(count == 1 ? one : other), std::move(args), std::move(parts)};
}

}  // namespace dc
