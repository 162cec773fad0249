#pragma once

#include <QString>

#include "params/phrase.h"

namespace dc {

// The directory of the running program with a trailing separator; set once at start.
void SetExeDir(const QString& dir);
QString ExeDir();

// The text of a message key in section [built_in] of ExeDir + "caption.ini", read afresh for
// every message; empty when the file, the section or the key is missing.
QString MessageText(const QString& key);
// The same, with a text of the tool's own when the key is missing (a key with an empty value
// still gives the empty text). For texts that had no key before.
QString MessageTextOr(const QString& key, const QString& fallback);

// A phrase in the window's language: the text of each key in [built_in] of the caption file
// beside the program, else the Chinese text shipped with the tool, else the phrase's English.
QString SayInWindow(const Phrase& phrase);

}  // namespace dc
