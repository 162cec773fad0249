#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <optional>

#include "config/connection_settings.h"

namespace dc {

// The serial line as the connection choices ask for it.
struct LineSettings {
    qint32 baudRate = 115200;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    // Empty when the parity list holds no known choice: the port keeps the parity it has.
    std::optional<QSerialPort::Parity> parity = QSerialPort::NoParity;
};

// Error code reported when the baud-rate or data-bits list has no usable selection (its text is
// empty or not a number). 87 is the Windows "invalid parameter" code, the one a port that refuses
// its line settings reports there.
inline constexpr int kLineSelectionMissingCode = 87;

// Baud rate and data bits are the integer values of the selected list texts; stop bits are one
// for index 1 ("1") and two for any other index; parity index 0 is none, 1 odd, 2 even, and any
// other index leaves the port's parity alone. Empty when the baud-rate or data-bits text is not
// a usable number (a list without a selection).
std::optional<LineSettings> DeriveLineSettings(const ConnectionSettings& settings);

// Bits one byte takes on the line: the start bit, the data bits, a parity bit unless there is none
// (a parity left alone counts as none: the port opens without one) and the stop bits.
int BitsPerByte(const LineSettings& line);
// Milliseconds this many bytes take on a line of this rate, rounded up; 0 for no bytes or no rate.
qint64 LineTimeMs(qint64 bytes, qint32 baudRate, int bitsPerByte);

// The six raw bytes that put the terminal into configuration mode: the first six bytes of the
// switch command text in the ANSI code page; a shorter text is followed by zero bytes.
inline constexpr int kSwitchCommandSize = 6;
QByteArray SwitchCommandBytes(const QString& conf);

}  // namespace dc
