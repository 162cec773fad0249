// The window's keyboard: shortcuts for the pages and the actions, shown in the tooltips, and Tab
// through the action bar and the verify box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "tests/support/modal_answers.h"
#include "tests/support/test_util.h"
#include "tests/support/window_fixture.h"
#include "ui/commands.h"
#include "ui/compare_dialog.h"
#include "ui/main_window.h"

namespace dc {
namespace {

class KeyboardTest : public test::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ActivateWindow();
    }
    // Puts the cursor in a text field of the page in front.
    QLineEdit* FocusField(const char* name) {
        auto* field = Get<QLineEdit>(name);
        QApplication::setActiveWindow(window_.get());  // back from a dialog
        field->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([field] { return field->hasFocus(); }));
        return field;
    }
};

TEST_F(KeyboardTest, CtrlAndADigitBringsItsPageToTheFrontFromAField) {
    const struct {
        Qt::Key key;
        const char* button;
        const char* page;
    } pages[] = {
        {Qt::Key_1, "SpeedButton4", "sbDial"},       {Qt::Key_2, "SpeedButton28", "pSerial"},
        {Qt::Key_3, "SpeedButton27", "pConnection"}, {Qt::Key_4, "SpeedButton5", "sbptcl"},
        {Qt::Key_5, "SpeedButton9", "pIoctrl"},      {Qt::Key_6, "SpeedButton20", "sbworkmode"},
        {Qt::Key_7, "SpeedButton6", "pRemote"},      {Qt::Key_8, "SpeedButton8", "pUpdate"},
        {Qt::Key_9, "SpeedButton7", "pVersion"},
    };
    for (const auto& p : pages) {
        QLineEdit* apn = FocusField("ed_apn");
        const QString before = apn->text();
        QTest::keyClick(apn, p.key, Qt::ControlModifier);
        EXPECT_EQ(window_->CurrentPage()->objectName(), p.page);
        EXPECT_TRUE(qobject_cast<QAbstractButton*>(Get(p.button))->isChecked()) << p.page;
        EXPECT_EQ(apn->text(), before);
        EXPECT_TRUE(qobject_cast<QAbstractButton*>(Get(p.button))
                        ->toolTip()
                        .endsWith(QStringLiteral(" (Ctrl+%1)").arg(QChar(p.key))))
            << p.button;
        window_->ShowPageOf(apn);
    }
}

// Each key presses its button: the one that opens a window opens it; a button that is off (not
// connected) does nothing. The text field with the cursor takes none of the keys.
TEST_F(KeyboardTest, EachActionKeyPressesItsButtonAndIsShownInItsTooltip) {
    const struct {
        const char* button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* tip;     // the key as the tooltip names it
        const char* window;  // the modal window it opens, or nothing
    } keys[] = {
        {"SpeedButton30", Qt::Key_F2, Qt::NoModifier, "F2", "TForm3"},
        {"SpeedButton10", Qt::Key_F3, Qt::NoModifier, "F3", nullptr},
        {"SpeedButton11", Qt::Key_F3, Qt::ShiftModifier, "Shift+F3", nullptr},
        {"SpeedButton14", Qt::Key_F5, Qt::NoModifier, "F5", nullptr},
        {"SpeedButton15", Qt::Key_Enter, Qt::ControlModifier, "Ctrl+Enter", nullptr},
        {"btCompare", Qt::Key_F6, Qt::NoModifier, "F6", nullptr},
        {"SpeedButton12", Qt::Key_O, Qt::ControlModifier, "Ctrl+O", "OpenDialog1"},
        {"SpeedButton13", Qt::Key_S, Qt::ControlModifier, "Ctrl+S", "OpenDialog1"},
        {"SpeedButton16", Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+D",
         "FactoryConfirm"},
        {"btCancelDownload", Qt::Key_Escape, Qt::NoModifier, "Esc", nullptr},
        {"btStation", Qt::Key_F7, Qt::NoModifier, "F7", "StationDialog"},
    };
    for (const auto& k : keys) {
        auto* button = qobject_cast<QAbstractButton*>(Get(k.button));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), button->text() + " (" + k.tip + ")");
        // Connect with no terminal on the port ends in a box of its own; it is answered too.
        const bool opensAWindow = k.window != nullptr;
        // The key gives the command the button shows, as a click on it does.
        QAction* command = ShownAction(button);
        ASSERT_NE(command, nullptr) << k.button;
        int clicks = 0;
        const QMetaObject::Connection counted =
            QObject::connect(command, &QAction::triggered, [&clicks] { ++clicks; });
        QString opened;
        test::ModalAnswers answers({[&opened](QWidget* w) {
            opened = w->objectName();
            if (auto* d = qobject_cast<QDialog*>(w)) {
                d->reject();
            }
        }});
        QLineEdit* apn = FocusField("ed_apn");
        const QString before = apn->text();
        const bool enabled = button->isEnabled();
        QTest::keyClick(apn, k.key, k.modifiers);
        // An operation the key starts (a connect that finds no terminal) has ended first.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->OperationRunning(); }, 60000));
        // A window shown without waiting for it (the station's) is answered once it shows.
        if (opensAWindow && enabled) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return answers.AllAnswered(); })) << k.button;
        }
        QObject::disconnect(counted);
        EXPECT_EQ(clicks, enabled ? 1 : 0) << k.button;
        if (opensAWindow) {
            EXPECT_EQ(opened, k.window) << k.button;
        }
        EXPECT_EQ(apn->text(), before) << k.button;  // factory values answered No change nothing
    }
    // Off while not connected, and so not pressed by their keys.
    for (const char* off :
         {"SpeedButton11", "SpeedButton14", "SpeedButton15", "btCompare", "btCancelDownload"}) {
        EXPECT_FALSE(Get(off)->isEnabled()) << off;
    }
}

// Each command is one action that its button shows: its text, picture and tooltip with the key;
// a click on the button and each of its keys give the command once; a command that is off is off
// on its button too and takes neither.
TEST_F(KeyboardTest, EachCommandIsOneActionItsButtonAndKeysGive) {
    for (const Command& c : Commands()) {
        SCOPED_TRACE(c.action);
        QAction* action = window_->Action(QLatin1String(c.action));
        ASSERT_NE(action, nullptr);
        // What the command does is the other tests'; here only that it is given.
        QObject::disconnect(action, &QAction::triggered, window_.get(), nullptr);
        int given = 0;
        QObject::connect(action, &QAction::triggered, [&given] { ++given; });
        auto* button = c.button != nullptr ? qobject_cast<QAbstractButton*>(Get(c.button)) : nullptr;
        // The first key, as the window names it before its Qt texts follow the captions' language.
        const QString key = action->shortcuts().value(0).toString(QKeySequence::PortableText);
        ASSERT_FALSE(key.isEmpty());
        EXPECT_EQ(action->toolTip(), action->text() + " (" + key + ")");
        if (c.button != nullptr) {
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(ShownAction(button), action);
            EXPECT_EQ(button->text(), action->text());
            EXPECT_EQ(button->toolTip(), action->toolTip());
            EXPECT_EQ(button->icon().isNull(), action->icon().isNull());
        }
        for (const bool on : {true, false}) {
            action->setEnabled(on);
            given = 0;
            if (button != nullptr) {
                EXPECT_EQ(button->isEnabled(), on);
                button->click();
            }
            for (const QKeySequence& keys : action->shortcuts()) {
                QLineEdit* apn = FocusField("ed_apn");
                QTest::keySequence(apn, keys);
            }
            EXPECT_EQ(given, on ? int(action->shortcuts().size()) + (button != nullptr ? 1 : 0) : 0) << on;
        }
    }
}

TEST_F(KeyboardTest, TabReachesTheActionBarAndTheVerifyBoxAndSpacePressesThem) {
    FocusField("ed_apn");
    QSet<QString> reached;
    for (int i = 0; i < 80 && !reached.contains("ckVerifyWrite"); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget()->objectName());
    }
    for (const char* name : {"SpeedButton30", "SpeedButton10", "SpeedButton12", "SpeedButton13",
                             "SpeedButton16", "ckVerifyWrite"}) {
        EXPECT_TRUE(reached.contains(name)) << name;
    }
    auto* verify = qobject_cast<QCheckBox*>(QApplication::focusWidget());
    ASSERT_NE(verify, nullptr);
    const bool was = verify->isChecked();
    QTest::keyClick(verify, Qt::Key_Space);
    EXPECT_NE(verify->isChecked(), was);
    // Back to the connection settings button, and Space opens its dialog.
    for (int i = 0; i < 20 && QApplication::focusWidget() != Get("SpeedButton30"); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    }
    test::ModalAnswers answers({[](QWidget* w) {
        EXPECT_EQ(w->objectName(), "TForm3");
        qobject_cast<QDialog*>(w)->reject();
    }});
    QTest::keyClick(Get("SpeedButton30"), Qt::Key_Space);
    EXPECT_TRUE(answers.AllAnswered());
}

// The controls of a dialog that Tab should reach: shown, enabled, taking Tab, not standing in for
// another.
QSet<QWidget*> TabStops(QWidget* dialog) {
    QSet<QWidget*> stops;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (w->isVisibleTo(dialog) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            w->focusProxy() == nullptr && w->window() == dialog) {
            stops.insert(w);
        }
    }
    return stops;
}

// The controls Tab visits from where the dialog put the focus until it comes back there.
QList<QWidget*> TabWalk(QWidget* dialog) {
    QList<QWidget*> seen;
    for (int i = 0; i < 80; ++i) {
        QWidget* focused = QApplication::focusWidget();
        if (focused == nullptr || focused->window() != dialog || seen.contains(focused)) {
            break;
        }
        seen.append(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    return seen;
}

// Tab enters a group of radio buttons at its checked one; the arrow keys reach the others.
QList<QWidget*> ArrowWalk(const QList<QWidget*>& walked) {
    QList<QWidget*> seen;
    for (QWidget* w : walked) {
        if (qobject_cast<QRadioButton*>(w) == nullptr) {
            continue;
        }
        w->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QWidget* focused = QApplication::focusWidget();
            if (qobject_cast<QRadioButton*>(focused) == nullptr || walked.contains(focused) ||
                seen.contains(focused)) {
                break;
            }
            seen.append(focused);
        }
    }
    return seen;
}

QString Names(const QList<QWidget*>& widgets) {
    QStringList names;
    for (const QWidget* w : widgets) {
        names << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                            : w->objectName());
    }
    return names.join(", ");
}

// Every dialog of the window, opened as the operator opens it, starts with the focus where the
// operator starts and Tab reaches every enabled control (a radio group's others by the arrow keys)
// and the default button, then comes back.
TEST_F(KeyboardTest, TabReachesEveryControlOfEveryDialog) {
    struct Opened {
        const char* name;
        std::function<void()> open;
        const char* firstFocus;  // empty: not checked
    };
    QLineEdit* apn = FocusField("ed_apn");
    QTest::keyClicks(apn, "x");                   // so closing asks
    window_->LogMessage("a line", Qt::black, 9);  // so clearing the log asks
    const Opened dialogs[] = {
        {"TForm3", [this] { window_->SpeedButton30Click(); }, "cbbaudrate"},
        {"FactoryConfirm", [this] { window_->Button3Click(); }, ""},
        {"ClearLogConfirm", [this] { window_->acClearLogExecute(); }, ""},
        {"StationDialog", [this] { window_->btStationClick(); }, "edStationProfile"},
        {"CloseUnwritten", [this] { window_->close(); }, ""},
    };
    for (const Opened& d : dialogs) {
        SCOPED_TRACE(d.name);
        QList<QWidget*> walked;
        QSet<QWidget*> stops;
        QString first;
        QWidget* defaultButton = nullptr;
        test::ModalAnswers answers({[&](QWidget* w) {
            EXPECT_EQ(w->objectName(), d.name);
            QApplication::setActiveWindow(w);
            EXPECT_TRUE(QTest::qWaitForWindowActive(w));
            QTest::qWait(20);  // a focus the dialog gives once shown
            first = QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName()
                                                           : QString();
            stops = TabStops(w);
            walked = TabWalk(w);
            walked += ArrowWalk(walked);
            for (QPushButton* b : w->findChildren<QPushButton*>()) {
                if (b->isDefault()) {
                    defaultButton = b;
                }
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }});
        d.open();
        // The Station dialog opens without waiting for its answer.
        EXPECT_TRUE(QTest::qWaitFor([&answers] { return answers.AllAnswered(); }));
        if (*d.firstFocus != '\0') {
            EXPECT_EQ(first, d.firstFocus);
        }
        EXPECT_EQ(QSet<QWidget*>(walked.begin(), walked.end()), stops) << Names(walked).toStdString();
        ASSERT_NE(defaultButton, nullptr);
        EXPECT_TRUE(walked.contains(defaultButton));
    }
    EXPECT_TRUE(window_->isVisible());  // Escape answered No
}

// Compare opens in its table; Tab leaves it for Set and Cancel and comes back, Escape cancels,
// Ctrl+Enter writes, and the buttons' tooltips show the keys.
TEST_F(KeyboardTest, CompareIsReadAndAnsweredFromTheKeyboard) {
    const std::vector<CompareRow> rows = {{"APN", "Dial-up", "\"a\"", "\"b\""},
                                          {"Port", "Data centres", "1", "2"}};
    for (const bool write : {false, true}) {
        TFormCompare dialog(window_.get());
        dialog.SetRows(rows);
        QStringList walked;
        test::ModalAnswers answers({[&](QWidget* w) {
            QApplication::setActiveWindow(w);
            EXPECT_TRUE(QTest::qWaitForWindowActive(w));
            EXPECT_TRUE(QTest::qWaitFor([] {
                return QApplication::focusWidget() != nullptr &&
                       QApplication::focusWidget()->objectName() == "tvCompare";
            }));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);  // the arrows move through the rows
            for (QWidget* f : TabWalk(w)) {
                walked << f->objectName();
            }
            QTest::keyClick(QApplication::focusWidget(), write ? Qt::Key_Return : Qt::Key_Escape,
                            write ? Qt::ControlModifier : Qt::NoModifier);
        }});
        EXPECT_EQ(dialog.exec(), write ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_TRUE(answers.AllAnswered());
        EXPECT_EQ(walked, QStringList({"tvCompare", "btCompareSet", "btCompareCancel"}));
        EXPECT_EQ(dialog.findChild<QPushButton*>("btCompareSet")->toolTip(),
                  dialog.findChild<QPushButton*>("btCompareSet")->text() + " (" +
                      QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText) + ")");
    }
}

}  // namespace
}  // namespace dc
