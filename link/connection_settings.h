#pragma once

#include <QString>

namespace dc {

// The six connection choices as the connection dialog's controls show them. Indexes are list
// positions (-1 when a list has no selection); texts are what the lists show.
struct ConnectionSettings {
    QString com;             // port name as typed or chosen: "ttyUSB0", "COM3", "/dev/pts/3"
    int baudrate = 0;        // index into "115200", "57600", ... "300"
    QString baudrateText;    // selected text, empty without a selection
    int databit = 1;         // index into "7", "8"
    QString databitText;
    int stopbit = 1;         // index into "2", "1"
    QString stopbitText;
    int paritybit = 0;       // index into none, odd, even
    QString paritybitText;
    QString conf = QStringLiteral("++++++");  // switch command text
};

}  // namespace dc
