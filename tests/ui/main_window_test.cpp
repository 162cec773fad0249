/*
 * Exercises the main window as the operator sees it: its starting states and design sizes, page
 * switching and where the focus goes, wheel scrolling of the tall pages, every field's design kind
 * and texts from the field table, typing limits, the connection settings dialog, closing with
 * unwritten changes or an unwritable settings file, and caption files with long or bold texts.
 * MainWindowTest opens a window in SetUp, and most tests activate it before sending keys or
 * clicks. Every modal window a step opens is answered by a test::ModalAnswers set up before that
 * step. CloseQuestionTest runs one close question per language and source of change.
 */
#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>

#include "params/field_registry.h"
#include "tests/support/modal_answers.h"
#include "tests/support/test_util.h"
#include "tests/support/window_fixture.h"
#include "ui/changed_fields.h"
#include "ui/connection_dialog.h"
#include "ui/field_widgets.h"
#include "ui/fonts.h"
#include "ui/main_window.h"

namespace dc {
namespace {

// Each test gets a freshly opened window; tests that send keys or clicks activate it themselves.
class MainWindowTest : public test::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        OpenWindow();
    }

    // One wheel message with the given vertical delta, as the window system delivers it: to the
    // widget under the mouse, passed on to its parents while they ignore it.
    static void Wheel(QWidget* target, int delta) {
        // The middle of the target in its own coordinates; the global position is derived from it
        // so both agree.
        const QPointF pos(target->width() / 2.0, target->height() / 2.0);
        // The pixel delta is empty and the angle delta carries only the vertical turn, with no
        // buttons, modifiers or scroll phase and not inverted.
        QWheelEvent e(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        // sendEvent would mark it as sent by the program, which Qt does not pass on to parents.
        QSpontaneKeyEvent::setSpontaneous(&e);
        // Calling notify directly delivers the event to the target first, and it reaches the
        // parents only if the target ignores it.
        QApplication::instance()->notify(target, &e);
    }
};

TEST_F(MainWindowTest, StartsWithTheDialPageAndTheDesignButtonStates) {
    ActivateWindow();
    // DC_PROJECT_VERSION is a string literal joined to the title at compile time.
    EXPECT_EQ(window_->windowTitle(), "M30 Dual-COM Conf tool v" DC_PROJECT_VERSION);
    EXPECT_EQ(window_->size(), QSize(986, 690));
    // The window has no maximize button but keeps its minimize button.
    EXPECT_FALSE(window_->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window_->windowFlags() & Qt::WindowMinimizeButtonHint);

    EXPECT_EQ(window_->CurrentPage()->objectName(), "sbDial");
    EXPECT_TRUE(Get<QToolButton>("SpeedButton4")->isChecked());
    const struct {
        const char* button;
        bool enabled;
    } buttons[] = {{"SpeedButton30", true},  {"SpeedButton10", true},  {"SpeedButton11", false},
                   {"SpeedButton12", true},  {"SpeedButton13", true},  {"SpeedButton16", true},
                   {"SpeedButton14", false}, {"SpeedButton15", false}, {"btCompare", false}};
    // Every action bar button takes the focus by Tab only, not by a click, so clicking one leaves
    // the focus in the field being edited.
    for (const auto& b : buttons) {
        auto* button = Get<QToolButton>(b.button);
        EXPECT_EQ(button->isEnabled(), b.enabled) << b.button;
        EXPECT_EQ(button->focusPolicy(), Qt::TabFocus) << b.button;
    }
    EXPECT_EQ(Get<QLabel>("StatusBar1Panel0")->text(), "V" DC_PROJECT_VERSION);
    // The second panel of the status bar starts with the dialog's own summary of the loaded
    // connection settings.
    EXPECT_EQ(Get<QLabel>("StatusBar1Panel1")->text(), window_->ConnectionDialog()->ConnectionSummary());
    // The banner and the button pictures are there, each button's with its own disabled look.
    EXPECT_FALSE(Get<QLabel>("Image1")->pixmap().isNull());
    EXPECT_TRUE(Get<QLabel>("Image1")->hasScaledContents());
    for (const char* name :
         {"SpeedButton4", "SpeedButton7", "SpeedButton30", "SpeedButton15", "SpeedButton3"}) {
        const QIcon icon = Get<QToolButton>(name)->icon();
        EXPECT_FALSE(icon.isNull()) << name;
        // Both pixmaps are 18×18; they must differ, so the disabled state has its own picture and
        // is not the normal one reused.
        const QImage normal = icon.pixmap(18, 18, QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(18, 18, QIcon::Disabled).toImage();
        EXPECT_FALSE(normal.isNull()) << name;
        EXPECT_NE(normal, disabled) << name;
    }
    // A new window has an empty log and is not connected, not downloading and has no firmware file
    // chosen.
    EXPECT_EQ(window_->Log()->LineCount(), 0);
    EXPECT_FALSE(window_->Connected());
    EXPECT_FALSE(window_->Downloading());
    EXPECT_FALSE(window_->FirmwareSelected());
    // The dialog belongs to the window and is not shown.
    EXPECT_EQ(window_->ConnectionDialog()->parent(), window_.get());
    EXPECT_FALSE(window_->ConnectionDialog()->isVisible());
}

TEST_F(MainWindowTest, RegionsHaveTheirDesignSizesAndOnlyThePageAreaGrows) {
    ActivateWindow();
    // Takes a snapshot of six regions, in this order: banner, divider, menu column, action and log
    // panel, status bar and page area; the indices below refer to it.
    auto sizes = [this] {
        return std::vector<QSize>{Get("Image1")->size(),  Get("Panel10")->size(),    Get("Panel12")->size(),
                                  Get("Panel14")->size(), Get("StatusBar1")->size(), Get("PageArea")->size()};
    };
    std::vector<QSize> before = sizes();
    EXPECT_EQ(before[0].height(), 97);
    EXPECT_EQ(before[1].height(), 4);
    EXPECT_EQ(before[2].width(), 140);
    EXPECT_EQ(before[3].height(), 147);
    EXPECT_EQ(before[4].height(), 22);
    EXPECT_EQ(before[5], QSize(844, 418));
    EXPECT_EQ(Get("RichEdit1")->height(), 106);
    EXPECT_EQ(Get<ScrollPage>("sbDial")->viewport()->height(), 418);
    EXPECT_EQ(Get("StatusBar1Panel0")->width(), 140);
    EXPECT_EQ(Get("StatusBar1Panel1")->width(), 280);
    // The maker's name gives up what its text does not need to the panels at the right end.
    EXPECT_LE(Get("StatusBar1Panel2")->width(), 300);
    EXPECT_EQ(Get<QLabel>("StatusBar1Panel0")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(Get("Image1Subtitle")->pos(), QPoint(38, 61));

    // Growing the window by 214×110 pixels: the banner and divider follow the width, the other
    // regions keep their sizes, and all the growth goes to the page area, which ends at 1058×528.
    window_->resize(1200, 800);
    QTRY_COMPARE(window_->size(), QSize(1200, 800));
    QApplication::processEvents();
    std::vector<QSize> after = sizes();
    EXPECT_EQ(after[0], QSize(1200, 97));
    EXPECT_EQ(after[1], QSize(1200, 4));
    EXPECT_EQ(after[2].width(), 140);
    EXPECT_EQ(after[3].height(), 147);
    EXPECT_EQ(after[4].height(), 22);
    EXPECT_EQ(after[5], QSize(844 + 214, 418 + 110));
    // The banner's subtitle stays under the stretched product name (38 of the picture's 986 pixels).
    EXPECT_EQ(Get("Image1Subtitle")->x(), 38 * 1200 / 986);
}

TEST_F(MainWindowTest, ListsFollowTheirItemsAfterTheWindowShows) {
    ActivateWindow();
    QApplication::processEvents();
    auto* list = Get<QComboBox>("cb_workmode");
    window_->ShowPageOf(list);  // a page is laid out when it first comes to the front
    const int before = list->sizeHint().width();
    list->addItem(QString(40, QLatin1Char('W')));
    // A 40-character item must widen the size hint by more than 100 pixels, so the hint is
    // recomputed even after the window has been shown.
    EXPECT_GT(list->sizeHint().width(), before + 100);
}

TEST_F(MainWindowTest, MenuButtonsBringTheirPageAndMoveTheFocusThere) {
    ActivateWindow();
    // The product page too: no field of a page behind keeps the focus.
    const struct {
        const char* button;
        const char* page;
    } menu[] = {
        {"SpeedButton28", "pSerial"}, {"SpeedButton27", "pConnection"}, {"SpeedButton5", "sbptcl"},
        {"SpeedButton9", "pIoctrl"},  {"SpeedButton20", "sbworkmode"},  {"SpeedButton6", "pRemote"},
        {"SpeedButton8", "pUpdate"},  {"SpeedButton7", "pVersion"},     {"SpeedButton4", "sbDial"},
    };
    auto* field = Get<QLineEdit>("ed_apn");
    for (const auto& m : menu) {
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        auto* button = Get<QToolButton>(m.button);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(window_->CurrentPage()->objectName(), m.page) << m.button;
        EXPECT_TRUE(button->isChecked()) << m.button;
        // Exactly one menu button in Panel12 stays checked after each click, so the buttons act as
        // a single exclusive group.
        int down = 0;
        for (QToolButton* b : Get("Panel12")->findChildren<QToolButton*>()) {
            down += b->isChecked() ? 1 : 0;
        }
        EXPECT_EQ(down, 1);
        EXPECT_FALSE(field->hasFocus()) << m.button;
        // The focus goes to the page widget itself and not to one of its fields.
        EXPECT_EQ(QApplication::focusWidget(), Get(m.page)) << m.button;
    }
}

TEST_F(MainWindowTest, LeavingAFieldByTheMenuSendsItAFocusOut) {
    ActivateWindow();
    auto* field = Get<QLineEdit>("ed_port1");
    QTest::mouseClick(Get<QToolButton>("SpeedButton27"), Qt::LeftButton);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());

    // Leaving the field counts; another window (a question) becoming active does not.
    struct FocusOutSpy : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            count += e->type() == QEvent::FocusOut &&
                             static_cast<QFocusEvent*>(e)->reason() != Qt::ActiveWindowFocusReason
                         ? 1
                         : 0;
            // Returning false lets every event reach the field as usual.
            return false;
        }
    } spy;
    field->installEventFilter(&spy);
    {
        // The question opened by SpeedButton16 is rejected, so nothing changes.
        test::ModalAnswers no({[](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); }});
        QTest::mouseClick(Get<QToolButton>("SpeedButton16"),
                          Qt::LeftButton);  // action buttons take no focus from a click
        EXPECT_TRUE(no.AllAnswered());
    }
    // Activating the window again gives the focus back to the field; that change has
    // ActiveWindowFocusReason and is not counted.
    QApplication::setActiveWindow(window_.get());
    QTRY_VERIFY(field->hasFocus());
    EXPECT_EQ(spy.count, 0);
    QTest::mouseClick(Get<QToolButton>("SpeedButton28"), Qt::LeftButton);
    // Switching to the serial page takes the focus off the field, so the count becomes 1.
    EXPECT_EQ(spy.count, 1);
    // The product page takes the focus as well.
    QTest::mouseClick(Get<QToolButton>("SpeedButton27"), Qt::LeftButton);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QTest::mouseClick(Get<QToolButton>("SpeedButton7"), Qt::LeftButton);
    // Leaving for the product page (SpeedButton7) also moves the focus, so the count becomes 2.
    EXPECT_EQ(spy.count, 2);
    field->removeEventFilter(&spy);
}

TEST_F(MainWindowTest, TabStaysOutOfThePagesBehind) {
    ActivateWindow();
    QTest::mouseClick(Get<QToolButton>("SpeedButton28"), Qt::LeftButton);
    auto* first = Get("cb_baudrate");
    first->setFocus();
    QTRY_VERIFY(first->hasFocus());
    QSet<QString> reached;
    // Forty Tabs forward, then forty backward; no widget that gets the focus may lie on the dial
    // page or the connection page behind.
    for (const Qt::KeyboardModifiers direction : {Qt::NoModifier, Qt::ShiftModifier}) {
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, direction);
            QWidget* f = QApplication::focusWidget();
            ASSERT_NE(f, nullptr);
            EXPECT_FALSE(Get("sbDial")->isAncestorOf(f) || Get("pConnection")->isAncestorOf(f))
                << qPrintable(f->objectName());
            reached.insert(f->objectName());
        }
    }
    // Both serial ports' fields are reached.
    EXPECT_TRUE(reached.contains("ed_delay") && reached.contains("ed_delay2") &&
                reached.contains("cb_baudrate2"));
}

TEST_F(MainWindowTest, PagesKeepTheirContentsAndScrollPositions) {
    ActivateWindow();
    auto* dial = Get<ScrollPage>("sbDial");
    // One wheel notch down scrolls one line step of 37 pixels (see the next test), and the page
    // keeps that position through the page switch.
    window_->sbDialMouseWheel(-120);
    Get<QLineEdit>("ed_apn")->setText("internet");
    QTest::mouseClick(Get<QToolButton>("SpeedButton28"), Qt::LeftButton);
    QTest::mouseClick(Get<QToolButton>("SpeedButton4"), Qt::LeftButton);
    EXPECT_EQ(dial->verticalScrollBar()->value(), 37);
    EXPECT_EQ(Get<QLineEdit>("ed_apn")->text(), "internet");
}

TEST_F(MainWindowTest, EachWheelMessageScrollsOneLineStep) {
    ActivateWindow();
    auto* page = Get<ScrollPage>("sbDial");
    QScrollBar* bar = page->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());  // the dial page is taller than the page area
    // 376 and 37 match 418 × 0.9 and a tenth of that, both truncated;
    // LineStepFollowsTheVisibleHeight finds the same ratio at a height of 518.
    EXPECT_EQ(bar->pageStep(), 376);
    EXPECT_EQ(bar->singleStep(), 37);
    // The maximum must exceed two steps so that the two downward steps below are not clamped.
    ASSERT_GT(bar->maximum(), 2 * 37);

    // Over a field that does not use the wheel, three notches in one message are still one step.
    auto* field = Get("ed_pppname");
    // −360 is three notches of 120 in one message, yet the page moves one step, to 37.
    Wheel(field, -360);
    EXPECT_EQ(bar->value(), 37);
    // Even a delta of −1 is one full step down: only the sign counts, not the size.
    Wheel(page->viewport(), -1);
    EXPECT_EQ(bar->value(), 74);
    Wheel(field, 120);
    EXPECT_EQ(bar->value(), 37);
    Wheel(bar, -120);  // over the scroll bar itself
    EXPECT_EQ(bar->value(), 74);

    // A list scrolls the page unless the operator is working in it.
    auto* list = Get<QComboBox>("cbNetworkMode");
    // At the bottom, a downward turn over the list cannot move further; an upward one moves back
    // one step, and the unfocused list keeps its current item.
    bar->setValue(bar->maximum());
    Wheel(list, -120);
    EXPECT_EQ(bar->value(), bar->maximum());
    Wheel(list, 120);
    EXPECT_EQ(bar->value(), bar->maximum() - 37);
    EXPECT_EQ(list->currentIndex(), 0);
    // Once the list has the focus it takes the wheel itself: its current item moves from 0 to 1
    // and the page stays where it was.
    list->setFocus();
    Wheel(list, -120);
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_EQ(bar->value(), bar->maximum() - 37);

    // Scrolling stops at both ends of the content.
    for (int i = 0; i < 100; ++i) {
        window_->sbDialMouseWheel(-120);
    }
    EXPECT_EQ(bar->value(), bar->maximum());
    for (int i = 0; i < 100; ++i) {
        window_->sbDialMouseWheel(1);
    }
    EXPECT_EQ(bar->value(), 0);
    // A zero delta counts as a turn away from the operator: up.
    window_->sbDialMouseWheel(-120);
    window_->sbDialMouseWheel(0);
    EXPECT_EQ(bar->value(), 0);

    // The work-mode page fits: no bar, nothing to scroll.
    QTest::mouseClick(Get<QToolButton>("SpeedButton20"), Qt::LeftButton);
    auto* work = Get<ScrollPage>("sbworkmode");
    Wheel(work->viewport(), -120);
    EXPECT_FALSE(work->verticalScrollBar()->isVisible());
    EXPECT_EQ(work->verticalScrollBar()->value(), 0);
    EXPECT_EQ(work->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(MainWindowTest, HiddenFieldsDoNotCountForScrolling) {
    ActivateWindow();
    QTest::mouseClick(Get<QToolButton>("SpeedButton5"), Qt::LeftButton);
    QScrollBar* bar = Get<ScrollPage>("sbptcl")->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // Without the custom heartbeat group the protocol page fits.
    Get("Label137")->hide();
    Get("Panel29")->hide();
    QTRY_VERIFY(!bar->isVisible());
    EXPECT_EQ(bar->maximum(), 0);
    Get("Label137")->show();
    Get("Panel29")->show();
    QTRY_VERIFY(bar->isVisible());
}

TEST_F(MainWindowTest, ChineseTextsUseAFontWithChineseGlyphs) {
    // "微软雅黑" is not installed here: it must resolve to a family that holds Chinese itself,
    // not to a Latin font whose missing glyphs come from somewhere else.
    const QString family = QFontInfo(Get("SpeedButton4")->font()).family();
    EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
        << qPrintable(family);
    // PixelFont(YaHei(), 12) must resolve to the same family as the menu button's font.
    EXPECT_EQ(QFontInfo(PixelFont(YaHei(), 12)).family(), family);
}

TEST_F(MainWindowTest, LineStepFollowsTheVisibleHeight) {
    ActivateWindow();
    // 100 pixels taller gives a viewport of 418 + 100 = 518, so a page step of 466 (518 × 0.9,
    // truncated) and a line step of 46.
    window_->resize(986, 690 + 100);
    QTRY_COMPARE(Get<ScrollPage>("sbptcl")->viewport()->height(), 518);
    QScrollBar* bar = Get<ScrollPage>("sbptcl")->verticalScrollBar();
    EXPECT_EQ(bar->pageStep(), 466);
    EXPECT_EQ(bar->singleStep(), 46);
}

TEST_F(MainWindowTest, EveryFieldHasItsDesignKindTextsAndStates) {
    // Each row of the field table names a widget, its page, its kind and the texts and states it
    // starts with.
    for (const EditorField& f : EditorFields()) {
        SCOPED_TRACE(f.name.toStdString());
        QWidget* w = Get(f.name);
        ASSERT_NE(w, nullptr);
        // Every field lies on its page.
        EXPECT_TRUE(Get(f.page)->isAncestorOf(w));
        EXPECT_EQ(w->isEnabled(), f.enabled);
        EXPECT_EQ(w->isHidden(), !f.visible);
        switch (f.kind) {
            case FieldKind::Edit:
            case FieldKind::Display: {
                auto* e = qobject_cast<FieldEdit*>(w);
                ASSERT_NE(e, nullptr);
                // TypingLimit is what the operator may type; the next test shows that texts set by
                // the program may be longer.
                EXPECT_EQ(e->TypingLimit(), f.maxLength);
                EXPECT_EQ(e->text(), f.text);
                EXPECT_EQ(e->echoMode(), f.masked ? QLineEdit::Password : QLineEdit::Normal);
                // A Display field is an Edit field that is read-only.
                EXPECT_EQ(e->isReadOnly(), f.kind == FieldKind::Display);
                break;
            }
            case FieldKind::List: {
                auto* c = qobject_cast<QComboBox*>(w);
                ASSERT_NE(c, nullptr);
                EXPECT_FALSE(c->isEditable());
                QStringList items;
                for (int i = 0; i < c->count(); ++i) {
                    items << c->itemText(i);
                }
                EXPECT_EQ(items, f.items);
                EXPECT_EQ(c->currentIndex(), f.index);
                break;
            }
            case FieldKind::Check: {
                auto* c = qobject_cast<QCheckBox*>(w);
                ASSERT_NE(c, nullptr);
                EXPECT_EQ(c->text(), f.text);
                EXPECT_EQ(c->isChecked(), f.checked);
                break;
            }
            case FieldKind::Memo: {
                auto* m = qobject_cast<FieldMemo*>(w);
                ASSERT_NE(m, nullptr);
                EXPECT_EQ(m->TypingLimit(), f.maxLength);
                EXPECT_TRUE(m->toPlainText().isEmpty());
                break;
            }
        }
        // Checks the field's label and its note the same way; an empty name means the field has
        // none.
        for (const auto& [name, text] : {std::pair{f.label, f.labelText}, std::pair{f.note, f.noteText}}) {
            if (name.isEmpty()) {
                continue;
            }
            auto* l = Get<QLabel>(name);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->text(), text);
            EXPECT_EQ(l->isHidden(), !f.visible);
            // The labels of a Display field stay enabled, so the read-only field's caption does
            // not look greyed out.
            EXPECT_EQ(l->isEnabled(), f.kind == FieldKind::Display || f.enabled);
        }
    }
    // Each group heading has its text, is bold, and its panel lies on its page.
    for (const EditorGroup& g : EditorGroups()) {
        EXPECT_EQ(Get<QLabel>(g.heading)->text(), g.headingText);
        EXPECT_TRUE(Get(g.page)->isAncestorOf(Get(g.panel)));
        EXPECT_EQ(Get<QLabel>(g.heading)->font().bold(), true);
    }
}

TEST_F(MainWindowTest, HandPickedDesignStates) {
    // A few states read straight from the design, not through the field table.
    EXPECT_EQ(Get<QLineEdit>("ed_apn")->text(), "cmnet");
    EXPECT_EQ(Get<QLineEdit>("ed_pw")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Get<QLineEdit>("edPincode")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Get<QComboBox>("cb_report")->currentText(), "调试信息");
    EXPECT_EQ(Get<QComboBox>("cb_baudrate2")->currentText(), "57600");
    EXPECT_EQ(Get<QComboBox>("cbNetworkMode")->count(), 7);
    EXPECT_EQ(Get<QLineEdit>("edConf")->text(), "++++++");
    EXPECT_EQ(Get<QLineEdit>("ed_port2")->text(), "40009");
    EXPECT_EQ(Get<QLineEdit>("edAuto_cnt_interval")->text(), "1440");
    for (const char* hidden : {"ckbDropWakedata", "Label9", "edAuto_cnt_interval", "Label23", "edSaleChannel",
                               "lbl_edSaleChannel", "edCustomerNo", "lbl_edCustomerNo"}) {
        EXPECT_TRUE(Get(hidden)->isHidden()) << hidden;
    }
    for (const char* disabled :
         {"m_heart", "Label11", "ck_enable_heart_ack", "m_heart_ack", "Label12", "cb_insert_enable",
          "ed_insert_pos", "Label96", "Label97", "edsn", "ed_ver", "edSelectfile"}) {
        EXPECT_FALSE(Get(disabled)->isEnabled()) << disabled;
    }
    EXPECT_TRUE(Get("ck_enable_heart")->isEnabled());
    EXPECT_TRUE(Get("Panel29")->isAncestorOf(Get("m_heart_ack")));
    EXPECT_TRUE(Get("Panel25")->isAncestorOf(Get("SpeedButton3")));
    EXPECT_EQ(Get<QLabel>("Label97")->text(), "0~24");
    EXPECT_EQ(Get<QLabel>("Label55")->text(), "固件升级");
    auto* progress = Get<QProgressBar>("ProgressBar1");
    EXPECT_EQ(progress->minimum(), 0);
    EXPECT_EQ(progress->maximum(), 100);
    EXPECT_EQ(Get<QPushButton>("Button2")->text(), "开始");
    EXPECT_EQ(Get("SpeedButton3")->focusPolicy(), Qt::TabFocus);
    for (const char* page : {"sbDial", "sbptcl", "sbworkmode"}) {
        EXPECT_NE(qobject_cast<ScrollPage*>(Get(page)), nullptr) << page;
    }
    // Labels of the same name in the dialog are not the window's.
    EXPECT_TRUE(window_->centralWidget()->isAncestorOf(Get("Label12")));
}

TEST_F(MainWindowTest, TypingStopsAtTheLimitButProgramTextsStayWhole) {
    ActivateWindow();
    auto* apn = Get<QLineEdit>("ed_apn");
    apn->clear();
    apn->setFocus();
    // Seventy characters are typed and only 63 are kept, which is this field's typing limit.
    QTest::keyClicks(apn, QString(70, 'a'));
    EXPECT_EQ(apn->text(), QString(63, 'a'));

    // A longer text set by the program is kept; the operator can shorten it and edit it within its
    // length, never beyond.
    auto* pin = Get<QLineEdit>("edPincode");
    // Worked numbers: with a typing limit of 4, the program's six-character PIN is kept; after
    // Backspace to five characters, typing "97" accepts only the 9, since the six characters set
    // by the program are the most allowed; after setText("12") the limit is 4 again, so typing
    // "3456" gives "1234".
    pin->setText("123456");
    EXPECT_EQ(pin->text(), "123456");
    pin->setFocus();
    pin->end(false);
    QTest::keyClick(pin, Qt::Key_Backspace);
    EXPECT_EQ(pin->text(), "12345");
    QTest::keyClicks(pin, "97");
    EXPECT_EQ(pin->text(), "123459");
    pin->setText("12");
    QTest::keyClicks(pin, "3456");
    EXPECT_EQ(pin->text(), "1234");

    auto* memo = Get<QPlainTextEdit>("mAlarmsms");
    memo->setFocus();
    QTest::keyClicks(memo, QString(70, 'x'));
    // The memo accepts 64 typed characters, while 80 set by the program stay whole.
    EXPECT_EQ(memo->toPlainText(), QString(64, 'x'));
    memo->setPlainText(QString(80, 'y'));
    EXPECT_EQ(memo->toPlainText().size(), 80);
}

TEST_F(MainWindowTest, ConnectionSettingsDialogUpdatesTheSummaryOnlyWhenConfirmed) {
    ActivateWindow();
    auto* panel = Get<QLabel>("StatusBar1Panel1");
    // Reject comes first, then accept; the panel is set to a marker each time, so only a confirmed
    // dialog replaces it.
    for (const bool confirm : {false, true}) {
        panel->setText("unchanged");
        test::ModalAnswers answers({[confirm](QWidget* w) {
            auto* dialog = qobject_cast<QDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            confirm ? dialog->accept() : dialog->reject();
        }});
        QTest::mouseClick(Get<QToolButton>("SpeedButton30"), Qt::LeftButton);
        EXPECT_TRUE(answers.AllAnswered());
        EXPECT_EQ(panel->text(), confirm ? window_->ConnectionDialog()->ConnectionSummary() : "unchanged");
    }
}

// Closing during a download: tests/e2e/firmware_download_test.cpp.
TEST_F(MainWindowTest, ClosingSavesTheConnectionSettings) {
    ActivateWindow();
    // With nothing changed, close asks nothing, ends no download and writes dualset.ini into the
    // working folder.
    EXPECT_TRUE(window_->close());
    EXPECT_FALSE(window_->Downloading());
    EXPECT_TRUE(QFile::exists(work_.File("dualset.ini")));
}

// Changes not written to the terminal are not lost by a close without asking; No keeps the window.
TEST_F(MainWindowTest, ClosingWithUnwrittenChangesAsksFirst) {
    ActivateWindow();
    auto* apn = Get<QLineEdit>("ed_apn");
    apn->setFocus();
    QTRY_VERIFY(apn->hasFocus());
    QTest::keyClicks(apn, "x");
    // One typed character is enough to register a change.
    ASSERT_FALSE(window_->Changes()->Changed().isEmpty());
    // No comes first, because Yes closes the window and would end the loop's second pass.
    for (const QMessageBox::StandardButton button : {QMessageBox::No, QMessageBox::Yes}) {
        QString asked;
        test::ModalAnswers answers({[&asked, button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            asked = box->objectName();
            box->button(button)->click();
        }});
        EXPECT_EQ(window_->close(), button == QMessageBox::Yes);
        EXPECT_EQ(asked, "CloseUnwritten");
        EXPECT_EQ(window_->isVisible(), button == QMessageBox::No);
    }
}

// The close question names how many fields the terminal has not taken and where they came from,
// in the window's language; the factory values and an import count as changes, since no terminal
// has their set.
struct CloseCase {
    // Used as the test name and as the printed parameter.
    const char* name;
    bool english;
    bool factory;       // the factory values, else one typed character
    // For the factory cases %1 is replaced by the count; a single edit gives the literal 1.
    const char* asked;  // %1: the count
};
// gtest prints a failing parameter with this, so only its name is shown.
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

// Unlike MainWindowTest, this suite opens no window in SetUp, so each case can set the program
// folder and caption file before the window is activated.
class CloseQuestionTest : public test::WindowFixture, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseQuestionTest, NamesTheCountAndWhereTheChangesCameFrom) {
    ProgramFolderIsWorkingFolder();
    CopyShippedCaptions(GetParam().english);
    ActivateWindow();
    if (GetParam().factory) {
        FactoryValues();
    } else {
        auto* apn = Get<QLineEdit>("ed_apn");
        apn->setFocus();
        QTRY_VERIFY(apn->hasFocus());
        QTest::keyClicks(apn, "x");
    }
    const qsizetype changed = window_->Changes()->Changed().size();
    // The factory values change several fields, and one typed character changes exactly one, which
    // is why only the factory texts contain %1.
    ASSERT_EQ(changed > 1, GetParam().factory);
    QString asked;
    test::ModalAnswers answers({[&asked](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        asked = box->text();
        box->button(QMessageBox::No)->click();
    }});
    EXPECT_FALSE(window_->close());
    const QString expected = QString::fromUtf8(GetParam().asked);
    EXPECT_EQ(asked, GetParam().factory ? expected.arg(changed) : expected);
}

// The fourth argument gives each case its own name from its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloseQuestionTest,
    ::testing::Values(
        CloseCase{
            "OneEditEnglish", true, false,
            "1 changed field has not been written to the terminal (from edits on the pages). Close anyway?"},
        CloseCase{"FactoryValuesEnglish", true, true,
                  "%1 changed fields have not been written to the terminal (from the factory values). Close "
                  "anyway?"},
        CloseCase{"OneEditChinese", false, false,
                  "有 1 个修改过的参数尚未写入终端（来自页面上的编辑）。仍要关闭吗？"},
        CloseCase{"FactoryValuesChinese", false, true,
                  "有 %1 个修改过的参数尚未写入终端（来自出厂默认值）。仍要关闭吗？"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, ClosingTellsTheOperatorWhenTheSettingsCannotBeSaved) {
    ActivateWindow();
    // A folder with the file's name cannot be replaced by a file, so saving the settings fails.
    ASSERT_TRUE(QDir(work_.Path()).mkdir("dualset.ini"));  // a folder in the file's place cannot be replaced
    QString shown;
    test::ModalAnswers answers({[&shown](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->accept();
    }});
    // The close still succeeds after the message box is accepted, and the message names the file.
    EXPECT_TRUE(window_->close());
    EXPECT_TRUE(shown.contains("dualset.ini")) << qPrintable(shown);
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(MainWindowTest, LongCaptionsFitWithoutWideningTheWindow) {
    // A caption file with texts much longer than the design texts.
    WriteCaptions(
        "[menu]\nremote=Remote management centre settings\n"
        "[button]\nconnect_setup=Connection settings\ndefault=Restore the factory defaults\n"
        "[remote]\nreconnect_interval=Interval between two reconnection attempts\n");
    OpenWindow();
    ActivateWindow();

    auto* menuButton = Get<QToolButton>("SpeedButton6");
    EXPECT_EQ(menuButton->text(), "Remote management centre settings");
    // The menu button keeps its design size of 121×41 even with a much longer caption.
    EXPECT_EQ(menuButton->size(), QSize(121, 41));
    auto* settings = Get<QToolButton>("SpeedButton30");
    EXPECT_EQ(settings->text(), "Connection settings");
    EXPECT_GT(settings->width(), 90);  // widened beyond its design width
    // The buttons stay in their order without overlapping.
    int right = 0;
    for (const char* name : {"SpeedButton30", "SpeedButton10", "SpeedButton11", "SpeedButton12",
                             "SpeedButton13", "SpeedButton16", "SpeedButton14", "SpeedButton15"}) {
        const QRect r = Get(name)->geometry();
        EXPECT_GE(r.left(), right) << name;
        right = r.right() + 1;
    }
    // All eight buttons, after some have widened, still fit within the width of Panel14.
    EXPECT_LE(right, Get("Panel14")->width());
    // The long label widens the label column of the page instead of being cut.
    auto* label = Get<QLabel>("Label44");
    window_->ShowPageOf(label);  // a page is laid out when it first comes to the front
    EXPECT_GE(label->width(), label->sizeHint().width());
    // The field beside the long label lines up with edMasterIP in window coordinates, so the whole
    // label column widened.
    EXPECT_LE(Get("ePcreconnectinterval")->x(), Get("edMasterIP")->x());
    EXPECT_EQ(Get("ePcreconnectinterval")->mapTo(window_.get(), QPoint()).x(),
              Get("edMasterIP")->mapTo(window_.get(), QPoint()).x());
    // None of the long captions widened the window.
    EXPECT_EQ(window_->size(), QSize(986, 690));
}

// A changed field's caption turns bold; nothing on its page moves for it, neither in the label
// column nor beside it in its row, in either language.
TEST_F(MainWindowTest, ABoldCaptionMovesNothingOnItsPage) {
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "en" : "zh");
        // Without caption.ini the first pass uses the built-in Chinese texts; the second copies
        // the shipped English captions.
        QFile::remove(work_.File("caption.ini"));
        if (english) {
            CopyShippedCaptions(true);
        }
        OpenWindow();
        ActivateWindow();
        struct Change {
            const char* page;
            std::function<void()> change;
            const char* bold;  // a caption the change makes bold
        };
        const Change changes[] = {
            {"pSerial",
             [&] {
                 // The changes follow the same pattern: the first label heads its row, and the
                 // next three sit within that row beside it.
                 Get<QComboBox>("cb_baudrate")->setCurrentIndex(3);  // its label heads the row
                 Get<QComboBox>("cb_databit")->setCurrentIndex(0);   // labels within the row
                 Get<QComboBox>("cb_stopbit")->setCurrentIndex(1);
                 Get<QComboBox>("cb_paritybit")->setCurrentIndex(1);
                 Get<QLineEdit>("ed_packet_length")->setText("512");
             },
             "lbl_cb_databit"},
            {"sbworkmode", [&] { Get<QCheckBox>("ck_enable_recv_sms")->setChecked(true); },
             "ck_enable_recv_sms"},
        };
        for (const Change& c : changes) {
            window_->ShowPageOf(Get(c.page));
            QWidget* page = Get(c.page);
            QApplication::processEvents();
            // Records every visible, named child of the page with its rectangle in page
            // coordinates.
            auto places = [page] {
                QList<QPair<QString, QRect>> all;
                for (QWidget* w : page->findChildren<QWidget*>()) {
                    if (w->isVisible() && !w->objectName().isEmpty()) {
                        all.append({w->objectName(), QRect(w->mapTo(page, QPoint()), w->size())});
                    }
                }
                return all;
            };
            const auto before = places();
            c.change();
            ASSERT_TRUE(Get(c.bold)->font().bold()) << c.bold;
            QApplication::processEvents();
            const auto after = places();
            // Comparing by index assumes findChildren returns the children in the same order both
            // times, which holds because no child is added or removed in between.
            ASSERT_EQ(after.size(), before.size());
            for (qsizetype i = 0; i < before.size(); ++i) {
                EXPECT_EQ(after[i].second, before[i].second) << qPrintable(before[i].first);
            }
        }
    }
}

}  // namespace
}  // namespace dc
