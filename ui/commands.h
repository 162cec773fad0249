#pragma once

#include <QKeySequence>
#include <QList>
#include <span>

#include "ui/terminal_controller.h"

class QAbstractButton;
class QAction;
class QString;

namespace dc {

class TForm1;

// Where a command's button stands.
enum class CommandPlace {
    Menu,          // the left menu: a page button (checkable, one down), or below them the station
    ActionBar,     // the row of buttons above the log
    FirmwarePage,  // a button of the firmware page
    Log,           // no button: the log's context menu
};

// When a command can be given, by where the conversation with the terminal stands.
enum class EnabledWhen {
    Always,        // the pages and the log
    NoOperation,   // nothing runs, connected or not: connection settings, import, export, factory
    NotConnected,  // connect; the station, which opens ports of its own
    Idle,          // a terminal is connected and nothing runs: disconnect, read, set, compare
    Downloading,   // a firmware download runs: cancel it
};
bool EnabledIn(EnabledWhen when, ConnectionState state);

// One command of the window: one QAction (made by TForm1 from this row), shown by its button.
struct Command {
    const char* action;  // objectName of the QAction
    const char* button;  // objectName of the button that shows it; nullptr for none
    CommandPlace place;
    // Its text: the key in the caption files' section ([built_in] texts are messages).
    const char* section;
    const char* key;
    QList<QKeySequence> keys;  // the first is the one the tooltip names
    const char* picture;       // resources/pictures name; nullptr for none
    EnabledWhen enabled;
    void (TForm1::*handler)();
    const char* page = nullptr;  // a page button's page
    // An action bar button's left edge and width at the design size, and its weight.
    int left = 0;
    int width = 0;
    bool bold = false;
};

// Every command, in the order its place shows them.
std::span<const Command> Commands();
// The page button that brings this page to the front, or nullptr.
const Command* PageCommand(const QString& page);

// The command's text as its button and menu show it, with the tooltip that names its key:
// "Read (F5)".
void SetCommandText(QAction* action, const QString& text);
// The action a button shows, or nullptr.
QAction* ShownAction(const QAbstractButton* button);

}  // namespace dc
