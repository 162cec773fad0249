#include "ui/message_text.h"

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
    (void)key;
    return {};  // placeholder until the INI layer lands
}

}  // namespace dc
