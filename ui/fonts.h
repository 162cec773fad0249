#pragma once

#include <QFont>
#include <QString>

namespace dc {

// The window is drawn with the families "微软雅黑" and "Arial". Where they are not installed they
// are replaced by installed families that show Chinese well. Call once before the first window is
// created (the program entry and the tests do).
void InstallFontSubstitutions();

// The family the window's Chinese texts use.
QString YaHei();

// A font of the given family and pixel size.
QFont PixelFont(const QString& family, int pixelSize, bool bold = false);

}  // namespace dc
