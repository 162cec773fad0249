// The window's commands: the page buttons, the station, the action bar, the download's cancel and
// the log's actions. Each is one QAction made from one row of the table below; its button shows
// it (text, picture, tooltip, enabled, down), a click or its key triggers it, and the connection
// state enables it.
//
// The keys:
//   Ctrl+1 … Ctrl+9   the nine pages, in menu order
//   F2                connection settings      F3 / Shift+F3   connect / disconnect
//   F5                read                     Ctrl+Enter      set
//   F6                compare                  Ctrl+O / Ctrl+S import / export
//   Ctrl+Shift+D      factory values           Escape          cancel a running download
//   Ctrl+Shift+S      save the log             Ctrl+L          clear the log
//   F7                the production station
//
// None of them is a key a text field, a list or a memo uses for editing (F4 opens a list, so it
// is left alone). A key does what a click does, and nothing while its command is off.
#include "ui/commands.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QPushButton>
#include <QToolButton>

#include "params/shipped_captions.h"
#include "ui/field_widgets.h"
#include "ui/main_window.h"
#include "ui/message_text.h"

namespace dc {

namespace {

QKeySequence Key(QKeyCombination k) {
    return QKeySequence(k);
}

const std::vector<Command>& Table() {
    using P = CommandPlace;
    using E = EnabledWhen;
    static const std::vector<Command> table = {
        // The menu's page buttons, top to bottom.
        {"acPageDial",
         "SpeedButton4",
         P::Menu,
         "menu",
         "dial",
         {Key(Qt::CTRL | Qt::Key_1)},
         "dial",
         E::Always,
         &TForm1::SpeedButton4Click,
         "sbDial"},
        {"acPageSerial",
         "SpeedButton28",
         P::Menu,
         "menu",
         "serial",
         {Key(Qt::CTRL | Qt::Key_2)},
         "serial",
         E::Always,
         &TForm1::SpeedButton28Click,
         "pSerial"},
        {"acPageCentres",
         "SpeedButton27",
         P::Menu,
         "menu",
         "connnection",
         {Key(Qt::CTRL | Qt::Key_3)},
         "center",
         E::Always,
         &TForm1::SpeedButton27Click,
         "pConnection"},
        {"acPageProtocol",
         "SpeedButton5",
         P::Menu,
         "menu",
         "com_ptcl",
         {Key(Qt::CTRL | Qt::Key_4)},
         "protocol",
         E::Always,
         &TForm1::SpeedButton5Click,
         "sbptcl"},
        {"acPageIo",
         "SpeedButton9",
         P::Menu,
         "menu",
         "ioctrl",
         {Key(Qt::CTRL | Qt::Key_5)},
         "io",
         E::Always,
         &TForm1::SpeedButton9Click,
         "pIoctrl"},
        {"acPageWorkMode",
         "SpeedButton20",
         P::Menu,
         "menu",
         "workmode",
         {Key(Qt::CTRL | Qt::Key_6)},
         "workmode",
         E::Always,
         &TForm1::SpeedButton20Click,
         "sbworkmode"},
        {"acPageRemote",
         "SpeedButton6",
         P::Menu,
         "menu",
         "remote",
         {Key(Qt::CTRL | Qt::Key_7)},
         "remote",
         E::Always,
         &TForm1::SpeedButton6Click,
         "pRemote"},
        {"acPageUpdate",
         "SpeedButton8",
         P::Menu,
         "menu",
         "update",
         {Key(Qt::CTRL | Qt::Key_8)},
         "update",
         E::Always,
         &TForm1::SpeedButton8Click,
         "pUpdate"},
        {"acPageInfo",
         "SpeedButton7",
         P::Menu,
         "menu",
         "info",
         {Key(Qt::CTRL | Qt::Key_9)},
         "info",
         E::Always,
         &TForm1::SpeedButton7Click,
         "pVersion"},
        // Below the pages: the production station's dialog.
        {"acStation",
         "btStation",
         P::Menu,
         "menu",
         "station",
         {Key(Qt::Key_F7)},
         "write",
         E::NotConnected,
         &TForm1::btStationClick},
        // The action bar, left to right.
        {"acConnectionSettings",
         "SpeedButton30",
         P::ActionBar,
         "button",
         "connect_setup",
         {Key(Qt::Key_F2)},
         "settings",
         E::NoOperation,
         &TForm1::SpeedButton30Click,
         nullptr,
         13,
         90,
         true},
        {"acConnect",
         "SpeedButton10",
         P::ActionBar,
         "button",
         "connect",
         {Key(Qt::Key_F3)},
         "connect",
         E::NotConnected,
         &TForm1::Button4Click,
         nullptr,
         108,
         90,
         true},
        {"acDisconnect",
         "SpeedButton11",
         P::ActionBar,
         "button",
         "disconnect",
         {Key(Qt::SHIFT | Qt::Key_F3)},
         "disconnect",
         E::Idle,
         &TForm1::Button5Click,
         nullptr,
         203,
         100,
         true},
        {"acImport",
         "SpeedButton12",
         P::ActionBar,
         "button",
         "import",
         {Key(Qt::CTRL | Qt::Key_O)},
         "import",
         E::NoOperation,
         &TForm1::SpeedButton2Click,
         nullptr,
         317,
         90,
         false},
        {"acExport",
         "SpeedButton13",
         P::ActionBar,
         "button",
         "export",
         {Key(Qt::CTRL | Qt::Key_S)},
         "export",
         E::NoOperation,
         &TForm1::SpeedButton1Click,
         nullptr,
         411,
         90,
         false},
        {"acFactoryValues",
         "SpeedButton16",
         P::ActionBar,
         "button",
         "default",
         {Key(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
         "default",
         E::NoOperation,
         &TForm1::Button3Click,
         nullptr,
         504,
         116,
         false},
        {"acRead",
         "SpeedButton14",
         P::ActionBar,
         "button",
         "get",
         {Key(Qt::Key_F5)},
         "read",
         E::Idle,
         &TForm1::Button1Enter,
         nullptr,
         647,
         90,
         true},
        // Enter on the keypad, and Return.
        {"acWrite",
         "SpeedButton15",
         P::ActionBar,
         "button",
         "set",
         {Key(Qt::CTRL | Qt::Key_Enter), Key(Qt::CTRL | Qt::Key_Return)},
         "write",
         E::Idle,
         &TForm1::Button2Enter,
         nullptr,
         741,
         90,
         true},
        // Reads the terminal's set and shows how the pages differ before a write.
        {"acCompare",
         "btCompare",
         P::ActionBar,
         "button",
         "compare",
         {Key(Qt::Key_F6)},
         "read",
         E::Idle,
         &TForm1::btCompareClick,
         nullptr,
         835,
         64,
         false},
        // The firmware page: stop answering the terminal's requests.
        {"acCancelDownload",
         "btCancelDownload",
         P::FirmwarePage,
         "update",
         "cancel_update",
         {Key(Qt::Key_Escape)},
         nullptr,
         E::Downloading,
         &TForm1::btCancelDownloadClick},
        // The log's context menu.
        {"acSaveLog",
         nullptr,
         P::Log,
         "built_in",
         "log_save",
         {Key(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
         nullptr,
         E::Always,
         &TForm1::acSaveLogExecute},
        {"acClearLog",
         nullptr,
         P::Log,
         "built_in",
         "log_clear",
         {Key(Qt::CTRL | Qt::Key_L)},
         nullptr,
         E::Always,
         &TForm1::acClearLogExecute},
    };
    return table;
}

// A button that is not a tool button shows its action by copying it on every change.
void MirrorAction(QAbstractButton* button, QAction* action) {
    button->addAction(action);
    auto copy = [button, action] {
        button->setText(action->iconText());
        button->setToolTip(action->toolTip());
        if (!action->icon().isNull()) {
            button->setIcon(action->icon());
        }
        button->setCheckable(action->isCheckable());
        button->setChecked(action->isChecked());
        button->setEnabled(action->isEnabled());
    };
    copy();
    QObject::connect(action, &QAction::changed, button, copy);
    QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
}

}  // namespace

bool EnabledIn(EnabledWhen when, ConnectionState state) {
    switch (when) {
        case EnabledWhen::Always:
            return true;
        case EnabledWhen::NoOperation:
            return state == ConnectionState::NotConnected || state == ConnectionState::Idle;
        case EnabledWhen::NotConnected:
            return state == ConnectionState::NotConnected;
        case EnabledWhen::Idle:
            return state == ConnectionState::Idle;
        case EnabledWhen::Downloading:
            return state == ConnectionState::Downloading;
    }
    return false;
}

std::span<const Command> Commands() {
    return Table();
}

const Command* PageCommand(const QString& page) {
    for (const Command& c : Table()) {
        if (c.page != nullptr && page == QLatin1String(c.page)) {
            return &c;
        }
    }
    return nullptr;
}

void SetCommandText(QAction* action, const QString& text) {
    // The button shows the text as it stands (no "&" or "..." taken out).
    action->setText(text);
    action->setIconText(text);
    QString caption = text;
    caption.remove(QLatin1Char('&')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QList<QKeySequence> keys = action->shortcuts();
    action->setToolTip(keys.isEmpty()
                           ? caption
                           : caption + QStringLiteral(" (") +
                                 keys.constFirst().toString(QKeySequence::NativeText) + QLatin1Char(')'));
}

QAction* ShownAction(const QAbstractButton* button) {
    if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
        return tool->defaultAction();
    }
    return button != nullptr && !button->actions().isEmpty() ? button->actions().constFirst() : nullptr;
}

void TForm1::SetUpCommands() {
    auto* pages = new QActionGroup(this);
    pages->setExclusive(true);
    for (const Command& c : Commands()) {
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(c.action));
        action->setShortcuts(c.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        if (c.picture != nullptr) {
            action->setIcon(Picture(QLatin1String(c.picture)));
        }
        if (c.page != nullptr) {
            action->setCheckable(true);
            pages->addAction(action);
        }
        // The text the window was designed with: the shipped caption file's.
        SetCommandText(action, ShippedCaptionText(QLatin1String(c.section), QLatin1String(c.key),
                                                  CaptionLanguage::Chinese));
        action->setEnabled(EnabledIn(c.enabled, ConnectionState::NotConnected));
        connect(action, &QAction::triggered, this, c.handler);
        addAction(action);
        actions_.insert(action->objectName(), action);
        if (c.button == nullptr) {
            continue;
        }
        QAbstractButton* button = ControlAs<QAbstractButton>(QLatin1String(c.button));
        if (auto* tool = qobject_cast<QToolButton*>(button)) {
            tool->setDefaultAction(action);
        } else {
            MirrorAction(button, action);
        }
    }
}

QAction* TForm1::Action(const QString& name) const {
    return actions_.value(name, nullptr);
}

// The messages' texts ([built_in]) follow the caption file beside the program; set when the window
// is shown. The captions' texts are the caption file's (ApplyCaptions).
void TForm1::ApplyCommandTexts() {
    for (const Command& c : Commands()) {
        if (qstrcmp(c.section, "built_in") == 0) {
            SetCommandText(Action(QLatin1String(c.action)), MessageTextOr(QLatin1String(c.key)));
        }
    }
}

}  // namespace dc
