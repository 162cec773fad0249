/*
 * Builds the line that ends a firmware download: a message key chosen by the terminal status, the
 * percent reached and, for a download that did not finish and whose last request was refused, the
 * reason with its figures. Texts come from a lookup the caller gives or from ShippedMessageText;
 * WithPercent and WithRefusal put the numbers into them.
 */
#include "terminal/download_end.h"

#include "firmware/download_frames.h"

namespace dc {

QString DownloadEndKey(TerminalStatus status) {
    // Stalled and NoAnswer share a key, as do NotSent with Refused and PortLost with NotOpen.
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
    // A status value outside the listed cases falls back to the port-lost key.
    return QStringLiteral("download_port_lost");
}

int DownloadPercent(std::uint32_t offset, std::uint32_t imageLength) {
    if (imageLength == 0) {
        return 0;
    }
    // Multiplied in 64 bits, since an offset of 50,000,000 times 100 overflows 32 bits. Offset
    // 1024 of a 4096-byte image gives 25.
    return static_cast<int>(std::uint64_t{offset} * 100 / imageLength);
}

QString WithPercent(const QString& text, int percent) {
    // Only a text that names %1 gets the number; arg on a text without a placeholder would put it
    // nowhere.
    return text.contains(QStringLiteral("%1")) ? text.arg(percent) : text;
}

QString DownloadEndEnglish(TerminalStatus status, int percent) {
    return WithPercent(ShippedMessageText(DownloadEndKey(status), CaptionLanguage::English), percent);
}

QString DownloadRefusalKey(const RefusedRequest& refused) {
    return refused.why == RefusedRequest::Why::TooLarge ? QStringLiteral("download_request_too_large")
                                                        : QStringLiteral("download_request_outside_image");
}

QString WithRefusal(const QString& text, const RefusedRequest& refused, std::uint32_t imageLength) {
    // The limit is the most one answer holds when the request was too large, and otherwise the
    // image's length.
    const qint64 limit =
        refused.why == RefusedRequest::Why::TooLarge ? qint64{kFirmwareChunkMaxData} : qint64{imageLength};
    // Each placeholder is replaced separately, so a text may use any of them, in any order.
    return QString(text)
        .replace(QStringLiteral("%1"), QString::number(refused.size))
        .replace(QStringLiteral("%2"), QString::number(refused.offset))
        .replace(QStringLiteral("%3"), QString::number(limit));
}

QString DownloadEndText(const DownloadResult& result, std::uint32_t imageLength,
                        const std::function<QString(const QString& key)>& text) {
    QString line =
        WithPercent(text(DownloadEndKey(result.status)), DownloadPercent(result.lastOffset, imageLength));
    // A completed download gets no refusal text, even when a refusal was recorded.
    if (result.status != TerminalStatus::Ok && result.refused) {
        line += QLatin1Char(' ') +
                WithRefusal(text(DownloadRefusalKey(*result.refused)), *result.refused, imageLength);
    }
    return line;
}

QString DownloadEndText(const DownloadResult& result, std::uint32_t imageLength, CaptionLanguage language) {
    return DownloadEndText(result, imageLength,
                           [language](const QString& key) { return ShippedMessageText(key, language); });
}

}  // namespace dc
