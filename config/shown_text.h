#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace dc {

// A text as it is shown on a console, so that it can neither move the cursor nor break a line or
// a table, and so that a script can map it back to the bytes it stands for:
// - a byte that is not text (a name given in bytes that are not UTF-8, see TextOfBytes) shows as
//   "\xFF", and so does an ASCII control character ("\x1b" for ESC, "\x0a" for a line feed);
// - any other character a console would not print as itself shows as "\u202e" ("\U0001f600"
//   above U+FFFF), the C1 controls as "\u009b";
// - a backslash shows as "\\"; everything else stays as it is.
QString ShownText(QStringView text);

// The text of bytes from outside (a command line argument, a file name): UTF-8 where they are,
// and each byte that is not part of valid UTF-8 kept as a character of its own (U+DC80..U+DCFF,
// as Python's surrogate escape), which ShownText shows as "\xFF" and BytesOfText gives back.
QString TextOfBytes(QByteArrayView bytes);
// The bytes a text of TextOfBytes came from.
QByteArray BytesOfText(QStringView text);

}  // namespace dc
