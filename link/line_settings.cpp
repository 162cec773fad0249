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
