#pragma once

#include <QByteArray>
#include <QString>

namespace dc {

// Texts in records, payloads, firmware headers and INI files are bytes in the PC's ANSI code
// page; for the Chinese systems the tool is written for that is GBK.

// The GBK bytes of a text. Characters GBK cannot hold become "?".
QByteArray ToAnsi(const QString& text);

// The GBK bytes of a text, cut so that they fit in maxBytes without splitting a character.
QByteArray ToAnsiFitted(const QString& text, int maxBytes);

// The text of at most n bytes, ending early at the first zero byte.
QString FromAnsi(const char* bytes, qsizetype n);
inline QString FromAnsi(const QByteArray& bytes) {
    return FromAnsi(bytes.constData(), bytes.size());
}

}  // namespace dc
