#pragma once

#include <QString>
#include <QStringList>
#include <span>

class QWidget;

namespace dc {

// Replaces captions, labels, list items and status-bar texts of the main window and of the
// connection dialog with the texts of ./caption.ini (the shipped file's for missing keys), unless
// [lang] lang has non-zero low 8 bits. Controls are found by objectName.
void ApplyCaptions(QWidget* mainWindow, QWidget* connectionDialog);

enum class CaptionKind {
    Text,         // caption of a label, heading, button or check box
    StatusPanel,  // text of a status-bar panel (a label named StatusBar1PanelN)
    Item,         // one item of a drop-down list; the list is refilled from its item rows
    WindowTitle,  // caption of the window itself
};

// One text of caption.ini and the control it goes to.
struct CaptionRow {
    QString section;
    QString key;
    QString target;  // objectName within its window
    CaptionKind kind;
    int item;             // Item rows: position in the list
    QString defaultText;  // when caption.ini lacks the key: the shipped Chinese caption file's
};

// Every row in the order it is applied: the banner, menu, buttons and status bar, then the
// captions of the pages' groups and fields from the field registry's rows, then the firmware
// page's buttons and the connection dialog. Rows of section connect_setup go to the connection
// dialog, all others to the main window.
std::span<const CaptionRow> CaptionRows();
bool IsDialogRow(const CaptionRow& row);

// The control named `name` within `window`, not looking into other windows that it owns.
QWidget* FindInWindow(QWidget* window, const QString& name);

// Targets of the table that the two windows lack (or that have the wrong kind of control).
QStringList MissingCaptionTargets(QWidget* mainWindow, QWidget* connectionDialog);

}  // namespace dc
