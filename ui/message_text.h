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
// The same, with the text of the Chinese caption file shipped with the tool when the key is
// missing (a key with an empty value still gives the empty text). For texts that had no key
// before, so an older caption.ini still shows them.
QString MessageTextOr(const QString& key);
QString MessageTextOr(const QString& key, const QString& fallback);

// The text of a key that says a count, with %n standing for it ("%n changed fields"): for a count
// of one the key with "_one" appended when the caption file has it ("1 changed field"), else the
// key itself; the Chinese text shipped with the tool when the file has neither.
QString MessageCount(const QString& key, qsizetype n);

// A phrase in the window's language: the text of each key in [built_in] of the caption file
// beside the program, else the Chinese text shipped with the tool, else the phrase's English.
QString SayInWindow(const Phrase& phrase);

}  // namespace dc
