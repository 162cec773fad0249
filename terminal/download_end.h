#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "params/shipped_captions.h"
#include "terminal/terminal_session.h"

namespace dc {

// How a firmware download ended, in the words both the window and dualcom use: a message key of
// the caption files' [built_in] section. Only a download the terminal completed (CMD_FW_DONE)
// has the green key download_completed; each other end has a key of its own, whose text names
// the percent reached as %1.
QString DownloadEndKey(TerminalStatus status);

// How far a download got, in percent of the image: where the piece being sent starts (truncated;
// 0 for an empty image). The one measure of a download's progress: the bar, every progress line,
// the end line and the JSON all show it, so the end repeats the last progress figure.
int DownloadPercent(std::uint32_t offset, std::uint32_t imageLength);

// The message key of the line saying why a request went unanswered:
// download_request_too_large or download_request_outside_image.
QString DownloadRefusalKey(const RefusedRequest& refused);

// A refusal's text with its figures put in: %1 the size asked for, %2 the offset, %3 the most one
// answer holds (too large) or the image's length (outside the image).
QString WithRefusal(const QString& text, const RefusedRequest& refused, std::uint32_t imageLength);

// A message text with the percent put in, for texts that name it.
QString WithPercent(const QString& text, int percent);

// The English line for how a download ended, as dualcom prints it.
QString DownloadEndEnglish(TerminalStatus status, int percent);

// The whole end line of a download in one language, as the window's log and dualcom show it:
// the end's text at the download's percent, then, when the terminal's last request went
// unanswered, why ("... at 0 %, before it was complete. The terminal asked for 2048 bytes at
// offset 0; one answer holds at most 1089 bytes, so it was not answered."). `text` looks a key up
// (the window's caption file; ShippedMessageText for dualcom).
QString DownloadEndText(const DownloadResult& result, std::uint32_t imageLength,
                        const std::function<QString(const QString& key)>& text);
QString DownloadEndText(const DownloadResult& result, std::uint32_t imageLength, CaptionLanguage language);

}  // namespace dc
