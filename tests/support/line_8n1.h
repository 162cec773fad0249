#pragma once

#include <QString>

#include "config/connection_settings.h"
#include "link/line_settings.h"

namespace dc::test {

// 115200 baud, 8 data bits, 1 stop bit, no parity: what a pseudo-terminal accepts.
inline LineSettings Line8N1() {
    return LineSettings{115200, QSerialPort::Data8, QSerialPort::OneStop, QSerialPort::NoParity};
}

// The dialog's choices for 115200 baud, 8 data bits, 1 stop bit, no parity on this port: what a
// pseudo-terminal accepts.
inline ConnectionSettings Settings8N1(const QString& port) {
    ConnectionSettings s;
    s.com = port;
    s.baudrate = 0;
    s.baudrateText = "115200";
    s.databit = 1;
    s.databitText = "8";
    s.stopbit = 1;
    s.stopbitText = "1";
    s.paritybit = 0;
    return s;
}

}  // namespace dc::test
