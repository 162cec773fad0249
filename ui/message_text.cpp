#include "ui/message_text.h"

#include "config/ini_file.h"

namespace dc {

namespace {
QString& ExeDirStorage() {
    static QString dir;
    return dir;
}
}  // namespace

void SetExeDir(const QString& dir) {
    ExeDirStorage() = dir;
}

QString ExeDir() {
    return ExeDirStorage();
}

QString MessageText(const QString& key) {
    // Read afresh every time, so an edited caption.ini counts from the next message on.
    const IniFile texts(ExeDir() + QStringLiteral("caption.ini"));
    return texts.ReadString(QStringLiteral("built_in"), key, QString());
}

QString MessageTextOr(const QString& key, const QString& fallback) {
    const IniFile texts(ExeDir() + QStringLiteral("caption.ini"));
    return texts.ReadString(QStringLiteral("built_in"), key, fallback);
}

}  // namespace dc
