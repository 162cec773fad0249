#include "link/line_settings.h"

#include <algorithm>
#include <cstring>

#include "config/ansi_text.h"

namespace dc {

namespace {

// A list text as a strictly decimal integer; empty for no selection or anything else.
std::optional<int> ListNumber(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<LineSettings> DeriveLineSettings(const ConnectionSettings& settings) {
    const std::optional<int> baud = ListNumber(settings.baudrateText);
    const std::optional<int> bits = ListNumber(settings.databitText);
    if (!baud || *baud <= 0 || !bits || *bits < 5 || *bits > 8) {
        return std::nullopt;
    }
    LineSettings line;
    line.baudRate = *baud;
    line.dataBits = static_cast<QSerialPort::DataBits>(*bits);
    line.stopBits = settings.stopbit == 1 ? QSerialPort::OneStop : QSerialPort::TwoStop;
    switch (settings.paritybit) {
        case 0:
            line.parity = QSerialPort::NoParity;
            break;
        case 1:
            line.parity = QSerialPort::OddParity;
            break;
        case 2:
            line.parity = QSerialPort::EvenParity;
            break;
        default:
            line.parity = std::nullopt;
            break;
    }
    return line;
}

int BitsPerByte(const LineSettings& line) {
    const bool parity = line.parity && *line.parity != QSerialPort::NoParity;
    return 1 + static_cast<int>(line.dataBits) + (parity ? 1 : 0) +
           (line.stopBits == QSerialPort::OneStop ? 1 : 2);
}

qint64 LineTimeMs(qint64 bytes, qint32 baudRate, int bitsPerByte) {
    if (baudRate <= 0 || bytes <= 0) {
        return 0;
    }
    return (bytes * bitsPerByte * 1000 + baudRate - 1) / baudRate;
}

QByteArray SwitchCommandBytes(const QString& conf) {
    // The terminal compares raw bytes, so the cut is at six bytes even inside a double-byte
    // character; whatever is not covered by the text is zero.
    const QByteArray text = ToAnsi(conf);
    QByteArray out(kSwitchCommandSize, '\0');
    std::memcpy(out.data(), text.constData(),
                static_cast<size_t>(std::min<qsizetype>(text.size(), kSwitchCommandSize)));
    return out;
}

}  // namespace dc
