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
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "config/ini_file.h"
#include "tests/support/modal_answers.h"
#include "tests/support/test_util.h"
#include "ui/fonts.h"
#include "ui/main_window.h"
#include "ui/message_text.h"

namespace dc {
namespace {

class LogActionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallFontSubstitutions();
        window = std::make_unique<TForm1>();
    }
    void Show() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    QAction* Action(const char* name) {
        auto* a = window->findChild<QAction*>(name);
        EXPECT_NE(a, nullptr) << name;
        return a;
    }

    test::ScopedWorkDir dir;
    std::unique_ptr<TForm1> window;
};

TEST_F(LogActionsTest, SavedLogHasATimeStampPerLineInUtf8) {
    Show();
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    window->LogMessage(QString::fromUtf8("打开串口：ttyUSB0,115200-8-1, 无-++++++"), kLogBlack, 9);
    window->LogMessage("", kLogGreen, 10);  // an empty line stays a line
    window->LogMessage("Connected.", kLogGreen, 10);
    const QString path = dir.file("session.txt");
    test::ModalAnswers answers({[&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "SaveLogDialog");
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        test::ChooseInFileDialog(dialog, path);
    }});
    // The shortcut of the window reaches the action from any control.
    QTest::keyClick(window->ControlAs<QWidget>("RichEdit1"), Qt::Key_S,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(answers.allAnswered());
    const QByteArray saved = test::ReadFile(path);
    const QString text = QString::fromUtf8(saved);
    EXPECT_EQ(text.toUtf8(), saved);  // valid UTF-8
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_EQ(lines[3], "");  // the last line ends with a line feed too
    const QRegularExpression stamped("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3})  (.*)$");
    const char* expected[] = {"打开串口：ttyUSB0,115200-8-1, 无-++++++", "", "Connected."};
    for (int i = 0; i < 3; ++i) {
        const QRegularExpressionMatch m = stamped.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(m.captured(2), QString::fromUtf8(expected[i]));
        const QDateTime at = QDateTime::fromString(m.captured(1), "yyyy-MM-dd HH:mm:ss.zzz");
        EXPECT_GE(at, before);
        EXPECT_LE(at, QDateTime::currentDateTime());
    }
    // The window shows the lines as before, and a line tells where the log went.
    EXPECT_EQ(window->Log()->LineText(0), QString::fromUtf8(expected[0]));
    EXPECT_EQ(window->Log()->LineCount(), 4);
    EXPECT_TRUE(window->Log()->LineText(3).endsWith("session.txt"));
}

TEST_F(LogActionsTest, SaveIntoAFolderThatCannotBeWrittenKeepsTheLogAndSaysSo) {
    window->LogMessage("kept", kLogBlack, 9);
    QString error;
    EXPECT_FALSE(window->Log()->SaveTo(dir.file("missing/log.txt"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(window->Log()->LineText(0), "kept");
}

// Clearing asks first, also when Ctrl+L comes while the cursor is in a field; No keeps the lines.
TEST_F(LogActionsTest, ClearEmptiesTheLogFromShortcutAndContextMenu) {
    Show();
    window->LogMessage("one", kLogBlack, 9);
    auto* field = window->ControlAs<QLineEdit>("ed_apn");
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    const QString text = field->text();
    auto answer = [](QMessageBox::StandardButton button) {
        return [button](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->objectName(), "ClearLogConfirm");
            box->button(button)->click();
        };
    };
    for (const QMessageBox::StandardButton button : {QMessageBox::No, QMessageBox::Yes}) {
        // The window is active again after the box, as it is for the operator; Ctrl+L is a window
        // shortcut.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        test::ModalAnswers answers({answer(button)});
        QTest::keyClick(field, Qt::Key_L, Qt::ControlModifier);
        EXPECT_TRUE(answers.allAnswered());
        EXPECT_EQ(window->Log()->LineCount(), button == QMessageBox::Yes ? 0 : 1);
    }
    EXPECT_EQ(field->text(), text);
    window->LogMessage("two", kLogRed, 9);
    EXPECT_EQ(window->Log()->LineCount(), 1);
    EXPECT_EQ(window->Log()->LineText(0), "two");

    // The log's context menu offers both actions after its own (copy, select all).
    QList<QAction*> offered;
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        offered = menu->actions();
        menu->close();
    });
    auto* log = window->Log();
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), log->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(log->viewport(), &e);
    ASSERT_GE(offered.size(), 2);
    EXPECT_EQ(offered[offered.size() - 2], Action("acSaveLog"));
    EXPECT_EQ(offered.last(), Action("acClearLog"));
    test::ModalAnswers answers({answer(QMessageBox::Yes)});
    Action("acClearLog")->trigger();
    EXPECT_EQ(window->Log()->LineCount(), 0);
}

TEST_F(LogActionsTest, ActionTextsFollowTheCaptionFile) {
    QTemporaryDir exe;
    const QString oldExeDir = ExeDir();
    test::WriteFile(exe.filePath("caption.ini"), "[built_in]\nlog_save=Save log...\nlog_clear=Clear log\n");
    Show();
    EXPECT_EQ(Action("acSaveLog")->text(), QString::fromUtf8("保存日志…"));  // defaults without the keys
    window.reset();
    SetExeDir(exe.path() + "/");
    window = std::make_unique<TForm1>();
    SetExeDir(exe.path() + "/");
    Show();
    EXPECT_EQ(Action("acSaveLog")->text(), "Save log...");
    EXPECT_EQ(Action("acClearLog")->text(), "Clear log");
    SetExeDir(oldExeDir);
}

TEST_F(LogActionsTest, WindowSizeAndLogHeightAreKeptInTheirOwnSection) {
    test::WriteFile(dir.file("dualset.ini"), "[serial]\ncom=ttyUSB3\nbaudrate=4\n");
    window = std::make_unique<TForm1>();
    Show();
    auto* splitter = window->findChild<QSplitter*>("LogSplitter");
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->sizes().value(1), 147);
    window->resize(1100, 760);
    QTRY_COMPARE(window->size(), QSize(1100, 760));
    const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
    splitter->setSizes({total - 260, 260});  // the operator drags the log taller
    QApplication::processEvents();
    EXPECT_EQ(window->ControlAs<QWidget>("RichEdit1")->height(), 106 + 260 - 147);
    ASSERT_TRUE(window->close());

    const IniFile saved(dir.file("dualset.ini"));
    EXPECT_EQ(saved.ReadInteger("window", "width", 0), 1100);
    EXPECT_EQ(saved.ReadInteger("window", "height", 0), 760);
    EXPECT_EQ(saved.ReadInteger("window", "log", 0), 260);
    EXPECT_TRUE(test::ReadFile(dir.file("dualset.ini")).startsWith("[serial]\ncom=ttyUSB3\nbaudrate=4\n"))
        << test::ReadFile(dir.file("dualset.ini")).toStdString();

    // The next start comes back the same.
    window = std::make_unique<TForm1>();
    Show();
    EXPECT_EQ(window->size(), QSize(1100, 760));
    EXPECT_EQ(window->findChild<QSplitter*>("LogSplitter")->sizes().value(1), 260);
}

}  // namespace
}  // namespace dc
