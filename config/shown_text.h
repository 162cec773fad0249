#pragma once

#include <QString>
#include <QStringView>

namespace dc {

// A text as it is shown on a console: control characters, and any other character a console would
// not print as itself, escaped ("\x1b" for ESC, "\u202e" for a direction override), so a
// version or serial number from a terminal, or a text from a file, can neither move the cursor
// nor break a line or a table. Everything else, a backslash included, stays as it is.
QString ShownText(QStringView text);

}  // namespace dc
