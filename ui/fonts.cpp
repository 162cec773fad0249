#include "ui/fonts.h"

#include <QStringList>

namespace dc {

QString YaHei() {
    return QStringLiteral("微软雅黑");
}

void InstallFontSubstitutions() {
    // Noto Sans CJK carries both the Chinese and the Latin glyphs; DejaVu Sans is the last resort.
    const QStringList cjk = {"Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei", "DejaVu Sans"};
    QFont::insertSubstitutions(YaHei(), cjk);
    QFont::insertSubstitutions("Arial", QStringList{"Liberation Sans"} + cjk);
}

QFont PixelFont(const QString& family, int pixelSize, bool bold) {
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

}  // namespace dc
