#pragma once

#include <QString>
#include <cstdint>

#include "params/shipped_captions.h"
#include "terminal/terminal_session.h"

namespace dc {

// How a firmware download ended, in the words both the window and dualcom use: a message key of
// the caption files' [built_in] section. Only a download the terminal completed (CMD_FW_DONE)
// has the green key download_completed; each other end has a key of its own, whose text names
// the percent reached as %1.
QString DownloadEndKey(TerminalStatus status);

// How far a download got, in percent of the image: where the last piece served starts, as the
// progress bar shows it (truncated; 0 for an empty image).
int DownloadPercent(std::uint32_t offset, std::uint32_t imageLength);

// A message text with the percent put in, for texts that name it.
QString WithPercent(const QString& text, int percent);

// The English line for how a download ended, as dualcom prints it.
QString DownloadEndEnglish(TerminalStatus status, int percent);

}  // namespace dc
