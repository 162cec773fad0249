#pragma once

class QWidget;

namespace dc {

// Replaces captions, labels, list items and status-bar texts of the main window and of the
// connection dialog with the texts of ./caption.ini (built-in defaults for missing keys), unless
// [lang] lang has non-zero low 8 bits. Controls are found by objectName.
void ApplyCaptions(QWidget* mainWindow, QWidget* connectionDialog);

}  // namespace dc
