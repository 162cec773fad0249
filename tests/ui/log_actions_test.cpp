// Saving and clearing the log, the splitter above it and the window layout kept in dualset.ini.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSplitter>
#include <QTest>
#include <memory>

#include "config/ini_file.h"
#include "tests/support/modal_answers.h"
#include "tests/support/test_util.h"
#include "tests/support/window_fixture.h"
#include "ui/main_window.h"
#include "ui/message_text.h"

namespace dc {
namespace {

// Every test starts with a window opened; tests that send keys activate it themselves.
class LogActionsTest : public test::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        OpenWindow();
    }
    // Finds a window action by object name; a missing one is recorded as a non-fatal failure and
    // nullptr is returned.
    QAction* Action(const char* name) {
        auto* a = window_->findChild<QAction*>(name);
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
};

TEST_F(LogActionsTest, SavedLogHasATimeStampPerLineInUtf8) {
    ActivateWindow();
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    window_->LogMessage(QString::fromUtf8("打开串口：ttyUSB0,115200-8-1, 无-++++++"), kLogBlack, 9);
    window_->LogMessage("", kLogGreen, 10);  // an empty line stays a line
    window_->LogMessage("Connected.", kLogGreen, 10);
    const QString path = work_.File("session.txt");
    // Answers the save dialog by checking that it is SaveLogDialog in save mode, then choosing
    // path in it.
    test::ModalAnswers answers({[&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "SaveLogDialog");
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        test::ChooseInFileDialog(dialog, path);
    }});
    // The shortcut of the window reaches the action from any control.
    QTest::keyClick(Get<QWidget>("RichEdit1"), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // The dialog is modal, so by this point it has been shown and answered.
    EXPECT_TRUE(answers.AllAnswered());
    const QByteArray saved = test::ReadFile(path);
    const QString text = QString::fromUtf8(saved);
    // Decoding and encoding again returns the same bytes only when the file was valid UTF-8, since
    // invalid sequences decode to replacement characters.
    EXPECT_EQ(text.toUtf8(), saved);  // valid UTF-8
    // Three lines, each ending in a line feed, split into four parts, the last of them empty.
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_EQ(lines[3], "");  // the last line ends with a line feed too
    // Group 1 is the date and time with milliseconds, followed by two spaces; group 2 is the
    // logged text, which may be empty.
    const QRegularExpression stamped("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})  (.*)$");
    const char* expected[] = {"打开串口：ttyUSB0,115200-8-1, 无-++++++", "", "Connected."};
    for (int i = 0; i < 3; ++i) {
        const QRegularExpressionMatch m = stamped.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(m.captured(2), QString::fromUtf8(expected[i]));
        // The format matches group 1; a mismatch would give an invalid date and fail the bounds
        // checks.
        const QDateTime at = QDateTime::fromString(m.captured(1), "yyyy-MM-dd HH:mm:ss.zzz");
        EXPECT_GE(at, before);
        EXPECT_LE(at, QDateTime::currentDateTime());
    }
    // The window shows the lines as before, and a line tells where the log went.
    EXPECT_EQ(window_->Log()->LineText(0), QString::fromUtf8(expected[0]));
    // The three logged lines plus the line naming the saved file.
    EXPECT_EQ(window_->Log()->LineCount(), 4);
    EXPECT_TRUE(window_->Log()->LineText(3).endsWith("session.txt"));
}

TEST_F(LogActionsTest, SaveIntoAFolderThatCannotBeWrittenKeepsTheLogAndSaysSo) {
    window_->LogMessage("kept", kLogBlack, 9);
    QString error;
    // SaveTo does not create the missing folder: it returns false and fills error, and the log is
    // left unchanged.
    EXPECT_FALSE(window_->Log()->SaveTo(work_.File("missing/log.txt"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(window_->Log()->LineText(0), "kept");
}

// Clearing asks first, also when Ctrl+L comes while the cursor is in a field; No keeps the lines.
TEST_F(LogActionsTest, ClearEmptiesTheLogFromShortcutAndContextMenu) {
    ActivateWindow();
    window_->LogMessage("one", kLogBlack, 9);
    auto* field = Get<QLineEdit>("ed_apn");
    field->setFocus();
    // Focus arrives through the event loop, so QTRY_VERIFY waits for it.
    QTRY_VERIFY(field->hasFocus());
    const QString text = field->text();
    // Builds an answerer that checks the box is ClearLogConfirm and clicks the given button.
    auto answer = [](QMessageBox::StandardButton button) {
        return [button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->objectName(), "ClearLogConfirm");
            box->button(button)->click();
        };
    };
    // No comes first, so the one line survives; Yes then empties the log.
    for (const QMessageBox::StandardButton button : {QMessageBox::No, QMessageBox::Yes}) {
        // The window is active again after the box, as it is for the operator; Ctrl+L is a window
        // shortcut.
        ActivateWindow();
        test::ModalAnswers answers({answer(button)});
        QTest::keyClick(field, Qt::Key_L, Qt::ControlModifier);
        EXPECT_TRUE(answers.AllAnswered());
        EXPECT_EQ(window_->Log()->LineCount(), button == QMessageBox::Yes ? 0 : 1);
    }
    // The field's text is unchanged, so Ctrl+L was not typed into it.
    EXPECT_EQ(field->text(), text);
    window_->LogMessage("two", kLogRed, 9);
    EXPECT_EQ(window_->Log()->LineCount(), 1);
    EXPECT_EQ(window_->Log()->LineText(0), "two");

    // The log's context menu offers both actions after its own (copy, select all).
    QList<QAction*> offered;
    {
        test::ModalAnswers menus({[&](QWidget* w) {
            auto* menu = qobject_cast<QMenu*>(w);
            ASSERT_NE(menu, nullptr);
            offered = menu->actions();
            menu->close();
        }});
        // The answerer also takes the popup menu the context event opens and records its actions.
        menus.AnswerPopupMenus();
        auto* log = window_->Log();
        // The event's position is local to the viewport, with the global position mapped from it;
        // QPlainTextEdit builds its context menu from the viewport's event.
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5),
                            log->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(log->viewport(), &e);
        EXPECT_TRUE(menus.AllAnswered());
    }
    ASSERT_GE(offered.size(), 2);
    // The last two entries are save and then clear, after the editor's own entries.
    EXPECT_EQ(offered[offered.size() - 2], Action("acSaveLog"));
    EXPECT_EQ(offered.last(), Action("acClearLog"));
    // Triggering the action directly asks the same question; it is answered Yes.
    test::ModalAnswers answers({answer(QMessageBox::Yes)});
    Action("acClearLog")->trigger();
    EXPECT_EQ(window_->Log()->LineCount(), 0);
}

TEST_F(LogActionsTest, ActionTextsFollowTheCaptionFile) {
    ActivateWindow();
    // The built-in text is Chinese, and no shortcut is shown in the action text.
    EXPECT_EQ(Action("acSaveLog")->text(), QString::fromUtf8("保存日志…"));  // defaults without the keys
    // The caption file is written before OpenWindow, and the fresh window reads it.
    WriteProgramCaptions("[built_in]\nlog_save=Save log...\nlog_clear=Clear log\n");
    OpenWindow();
    ActivateWindow();
    EXPECT_EQ(Action("acSaveLog")->text(), "Save log...");
    EXPECT_EQ(Action("acClearLog")->text(), "Clear log");
}

TEST_F(LogActionsTest, WindowSizeAndLogHeightAreKeptInTheirOwnSection) {
    // The ini file has only a serial section; with no window section, the design height of 147
    // applies to the log.
    test::WriteFile(work_.File("dualset.ini"), "[serial]\ncom=ttyUSB3\nbaudrate=4\n");
    OpenWindow();
    ActivateWindow();
    auto* splitter = window_->findChild<QSplitter*>("LogSplitter");
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->sizes().value(1), 147);
    window_->resize(1100, 760);
    QTRY_COMPARE(window_->size(), QSize(1100, 760));
    // setSizes keeps the splitter's total and gives the log 260 pixels of it.
    const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
    splitter->setSizes({total - 260, 260});  // the operator drags the log taller
    QApplication::processEvents();
    // RichEdit1 grows by as much as the log pane: 106 + (260 − 147) = 219.
    EXPECT_EQ(Get<QWidget>("RichEdit1")->height(), 106 + 260 - 147);
    ASSERT_TRUE(window_->close());

    const IniFile saved(work_.File("dualset.ini"));
    EXPECT_EQ(saved.ReadInteger("window", "width", 0), 1100);
    EXPECT_EQ(saved.ReadInteger("window", "height", 0), 760);
    EXPECT_EQ(saved.ReadInteger("window", "log", 0), 260);
    // The serial section stays first and unchanged byte for byte; the window values are kept in a
    // section of their own.
    EXPECT_TRUE(test::ReadFile(work_.File("dualset.ini")).startsWith("[serial]\ncom=ttyUSB3\nbaudrate=4\n"))
        << test::ReadFile(work_.File("dualset.ini")).toStdString();

    // The next start comes back the same.
    OpenWindow();
    ActivateWindow();
    EXPECT_EQ(window_->size(), QSize(1100, 760));
    EXPECT_EQ(window_->findChild<QSplitter*>("LogSplitter")->sizes().value(1), 260);
}

}  // namespace
}  // namespace dc
