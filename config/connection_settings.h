#pragma once

#include <QString>
#include <QStringList>

namespace dc {

// The six connection choices as the connection dialog's controls show them. Indexes are list
// positions (-1 when a list has no selection); texts are what the lists show.
struct ConnectionSettings {
    QString com;           // port name as typed or chosen: "ttyUSB0", "COM3", "/dev/pts/3"
    int baudrate = 0;      // index into "115200", "57600", ... "300"
    QString baudrateText;  // selected text, empty without a selection
    int databit = 1;       // index into "7", "8"
    QString databitText;
    int stopbit = 1;  // index into "2", "1"
    QString stopbitText;
    int paritybit = 0;  // index into none, odd, even
    QString paritybitText;
    QString conf = QStringLiteral("++++++");  // switch command text
};

// "COM1,115200-8-1, 无-++++++": port, baud rate, data bits, stop bits, parity and switch command
// as the texts show them.
QString ConnectionSummary(const ConnectionSettings& settings);

// The lists' texts in order; an index in ConnectionSettings and in dualset.ini is a position here.
const QStringList& BaudRateTexts();  // "115200", "57600", "38400", ... "300"
const QStringList& DataBitTexts();   // "7", "8"
const QStringList& StopBitTexts();   // "2", "1"
const QStringList& ParityTexts();    // "无" (none), "奇" (odd), "偶" (even)

// The port name used when the settings file names none.
QString DefaultPortName();

// The settings file's name; the file lies in the working folder, not beside the program.
inline constexpr char kSettingsFileName[] = "dualset.ini";
// dualset.ini in the current working folder.
QString SettingsFilePath();

// Section [serial] of a settings file (keys com, baudrate, databit, stopbit, paritybit, conf):
// a missing file or key gives the default (port `defaultPort`, 115200 baud, 8 data bits, 1 stop
// bit, no parity, "++++++"); an index outside its list gives no selection (-1 and an empty text),
// as the dialog shows it. The command line passes an empty default port: it never falls back to
// a port the operator did not name.
ConnectionSettings ReadConnectionSettings(const QString& path,
                                          const QString& defaultPort = DefaultPortName());

// Writes the port, the four indexes and the switch command to section [serial], keeping every
// other line of the file; the file is replaced atomically. False (and *error) when it cannot be.
bool WriteConnectionSettings(const QString& path, const ConnectionSettings& settings,
                             QString* error = nullptr);

}  // namespace dc
