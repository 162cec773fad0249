// The window's keyboard: one shortcut per action, shown in its button's tooltip.
//
//   Ctrl+1 … Ctrl+9   the nine pages, in menu order
//   F2                connection settings      F3 / Shift+F3   connect / disconnect
//   F5                read                     Ctrl+Enter      set
//   F6                compare                  Ctrl+O / Ctrl+S import / export
//   Ctrl+Shift+D      factory values           Escape          cancel a running download
//   Ctrl+Shift+S      save the log             Ctrl+L          clear the log
//   F7                the production station
//
// None of them is a key a text field, a list or a memo uses for editing (F4 opens a list, so it
// is left alone). A shortcut presses its button, so it does what a click does and nothing while
// the button is disabled.
#include <QAbstractButton>
#include <QAction>
#include <QKeySequence>

#include "ui/main_window.h"

namespace dc {

namespace {

struct Shortcut {
    const char* button;
    QList<QKeySequence> keys;  // the first is the one the tooltip shows
};

const QList<Shortcut>& Shortcuts() {
    static const QList<Shortcut> table = {
        {"SpeedButton4", {QKeySequence(Qt::CTRL | Qt::Key_1)}},
        {"SpeedButton28", {QKeySequence(Qt::CTRL | Qt::Key_2)}},
        {"SpeedButton27", {QKeySequence(Qt::CTRL | Qt::Key_3)}},
        {"SpeedButton5", {QKeySequence(Qt::CTRL | Qt::Key_4)}},
        {"SpeedButton9", {QKeySequence(Qt::CTRL | Qt::Key_5)}},
        {"SpeedButton20", {QKeySequence(Qt::CTRL | Qt::Key_6)}},
        {"SpeedButton6", {QKeySequence(Qt::CTRL | Qt::Key_7)}},
        {"SpeedButton8", {QKeySequence(Qt::CTRL | Qt::Key_8)}},
        {"SpeedButton7", {QKeySequence(Qt::CTRL | Qt::Key_9)}},
        {"SpeedButton30", {QKeySequence(Qt::Key_F2)}},
        {"SpeedButton10", {QKeySequence(Qt::Key_F3)}},
        {"SpeedButton11", {QKeySequence(Qt::SHIFT | Qt::Key_F3)}},
        {"SpeedButton14", {QKeySequence(Qt::Key_F5)}},
        // Enter on the keypad, and Return.
        {"SpeedButton15", {QKeySequence(Qt::CTRL | Qt::Key_Enter), QKeySequence(Qt::CTRL | Qt::Key_Return)}},
        {"btCompare", {QKeySequence(Qt::Key_F6)}},
        {"SpeedButton12", {QKeySequence(Qt::CTRL | Qt::Key_O)}},
        {"SpeedButton13", {QKeySequence(Qt::CTRL | Qt::Key_S)}},
        {"SpeedButton16", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)}},
        {"btCancelDownload", {QKeySequence(Qt::Key_Escape)}},
        {"btStation", {QKeySequence(Qt::Key_F7)}},
    };
    return table;
}

}  // namespace

void TForm1::SetUpShortcuts() {
    for (const Shortcut& s : Shortcuts()) {
        auto* button = ControlAs<QAbstractButton>(s.button);
        auto* action = new QAction(this);
        action->setObjectName(QStringLiteral("ac_") + s.button);
        action->setShortcuts(s.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, button, &QAbstractButton::click);
        addAction(action);
    }
}

// "Read (F5)": set when the captions are in place, and in their language.
void TForm1::ApplyShortcutTips() {
    for (const Shortcut& s : Shortcuts()) {
        auto* button = ControlAs<QAbstractButton>(s.button);
        QString caption = button->text();
        caption.remove(QLatin1Char('&')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        button->setToolTip(caption + QStringLiteral(" (") +
                           s.keys.constFirst().toString(QKeySequence::NativeText) + QLatin1Char(')'));
    }
}

}  // namespace dc
