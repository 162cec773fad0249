#pragma once

#include <QString>

namespace dc {

// The text of a [built_in] message key in the caption files shipped with the tool, as built into
// it: the Chinese caption.ini or the English caption.en.ini. Empty when the key is missing. The
// window falls back to the Chinese text for a key its own caption.ini lacks; dualcom prints the
// English one, so both say the same.
enum class CaptionLanguage { Chinese, English };
QString ShippedMessageText(const QString& key, CaptionLanguage language);
// The text of any key of the shipped caption files; the Chinese one is the text the windows were
// designed with. Empty when the key is missing.
QString ShippedCaptionText(const QString& section, const QString& key, CaptionLanguage language);

}  // namespace dc
