#include "terminal/download_end.h"

namespace dc {

QString DownloadEndKey(TerminalStatus status) {
    switch (status) {
        case TerminalStatus::Ok:
            return QStringLiteral("download_completed");
        case TerminalStatus::EndedByTerminal:
            return QStringLiteral("download_ended_by_terminal");
        case TerminalStatus::Cancelled:
            return QStringLiteral("download_cancelled");
        case TerminalStatus::Stalled:
        case TerminalStatus::NoAnswer:
            return QStringLiteral("download_stalled");
        case TerminalStatus::NotSent:
        case TerminalStatus::Refused:
            return QStringLiteral("download_not_sent");
        case TerminalStatus::PortLost:
        case TerminalStatus::NotOpen:
            return QStringLiteral("download_port_lost");
    }
    return QStringLiteral("download_port_lost");
}

int DownloadPercent(std::uint32_t offset, std::uint32_t imageLength) {
    if (imageLength == 0) {
        return 0;
    }
    return static_cast<int>(std::uint64_t{offset} * 100 / imageLength);
}

QString WithPercent(const QString& text, int percent) {
    return text.contains(QStringLiteral("%1")) ? text.arg(percent) : text;
}

QString DownloadEndEnglish(TerminalStatus status, int percent) {
    return WithPercent(ShippedMessageText(DownloadEndKey(status), CaptionLanguage::English), percent);
}

}  // namespace dc
