/*
 * Tests the connection dialog on its own and inside the main window. It covers loading the serial
 * keys of dualset.ini from the current working folder, with a fallback for each bad value, and
 * Settings() mirroring the controls as indexes and texts. It also covers saving, which rewrites
 * six keys and keeps everything else, the six-character limit on typing, and Ok and Cancel in a
 * modal run. Centring over the window, the design size, the tab order and the polled port list are
 * checked as well. Each test works in its own ScopedWorkDir and calls LoadConnectionSettings
 * before reading the controls.
 */
#include "ui/connection_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "config/ini_file.h"
#include "tests/support/modal_answers.h"
#include "tests/support/test_util.h"
#include "tests/support/window_fixture.h"
#include "ui/main_window.h"

namespace dc {
namespace {

// A missing child records a non-fatal failure carrying the name and returns nullptr.
template <typename T>
T* Find(QWidget* root, const char* name) {
    T* w = root->findChild<T*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Without dualset.ini the controls show their defaults. The summary reads port, baud rate, data
// bits and stop bits joined by dashes, then parity and the switch characters, as in
// ttyS0,115200-8-1, 无-++++++; the port part depends on the platform.
TEST(ConnectionDialog, DefaultsWithoutSettingsFile) {
    test::ScopedWorkDir dir;
    TForm3 dialog(nullptr);
    dialog.LoadConnectionSettings();
    EXPECT_EQ(Find<QComboBox>(&dialog, "cb_com")->currentText(), TForm3::DefaultPortName());
    EXPECT_EQ(Find<QComboBox>(&dialog, "cbbaudrate")->currentText(), "115200");
    EXPECT_EQ(Find<QComboBox>(&dialog, "cbDatabit")->currentText(), "8");
    EXPECT_EQ(Find<QComboBox>(&dialog, "cgStopbit")->currentText(), "1");
    EXPECT_EQ(Find<QComboBox>(&dialog, "cbParitybit")->currentIndex(), 0);
    EXPECT_EQ(Find<QLineEdit>(&dialog, "edSwitchChr")->text(), "++++++");
#ifdef Q_OS_WIN
    EXPECT_EQ(dialog.ConnectionSummary(), QString::fromUtf8("COM1,115200-8-1, 无-++++++"));
#else
    EXPECT_EQ(dialog.ConnectionSummary(), QString::fromUtf8("ttyS0,115200-8-1, 无-++++++"));
#endif
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("设置连接串口参数"));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::Tool));
}

TEST(ConnectionDialog, LoadsEachKeyWithItsRules) {
    struct Case {
        const char* file;
        const char* summary;
        int baudIndex;
    };
    // baudrate=4 picks 9600, while an index past the list, 12, leaves no selection, index -1 and
    // an empty text; databit=-1 likewise empties its part. A non-number reads as index 0, which is
    // 115200. stopbit=0 shows 2 and databit=0 shows 7. paritybit=2 shows 偶 and paritybit=3 shows
    // no text. com in another section is ignored, and baudrate=9 shows 300.
    const Case cases[] = {
        {"[serial]\ncom=COM17\nbaudrate=4\n", "COM17,9600-8-1, 无-++++++", 4},
        {"[serial]\ncom=x\nbaudrate=12\ndatabit=-1\n", "x,--1, 无-++++++", -1},
        {"[serial]\ncom=x\nbaudrate=abc\nstopbit=0\nparitybit=2\n", "x,115200-8-2, 偶-++++++", 0},
        {"[serial]\ncom=/dev/pts/3\ndatabit=0\nconf=AT+CONF=1\n", "/dev/pts/3,115200-7-1, 无-AT+CONF=1", 0},
        {"[other]\ncom=no\n[serial]\ncom=y\nbaudrate=9\nparitybit=3\n", "y,300-8-1, -++++++", 9},
    };
    for (const Case& c : cases) {
        test::ScopedWorkDir dir;
        test::WriteFile(dir.File("dualset.ini"), c.file);
        TForm3 dialog(nullptr);
        dialog.LoadConnectionSettings();
        EXPECT_EQ(dialog.ConnectionSummary(), QString::fromUtf8(c.summary)) << c.file;
        EXPECT_EQ(dialog.Settings().baudrate, c.baudIndex) << c.file;
    }
}

// Settings() reports each list's index next to the text it shows. An out-of-range baud rate reads
// as -1 with an empty text, and index 0 of the data and stop bit lists means 7 and 2.
TEST(ConnectionDialog, SettingsMirrorTheControls) {
    test::ScopedWorkDir dir;
    test::WriteFile(dir.File("dualset.ini"),
                    "[serial]\ncom=ttyUSB1\nbaudrate=12\ndatabit=0\nstopbit=0\nparitybit=1\nconf=+++\n");
    TForm3 dialog(nullptr);
    dialog.LoadConnectionSettings();
    const ConnectionSettings s = dialog.Settings();
    EXPECT_EQ(s.com, "ttyUSB1");
    EXPECT_EQ(s.baudrate, -1);
    EXPECT_EQ(s.baudrateText, "");
    EXPECT_EQ(s.databit, 0);
    EXPECT_EQ(s.databitText, "7");
    EXPECT_EQ(s.stopbit, 0);
    EXPECT_EQ(s.stopbitText, "2");
    EXPECT_EQ(s.paritybit, 1);
    EXPECT_EQ(s.paritybitText, QString::fromUtf8("奇"));
    EXPECT_EQ(s.conf, "+++");
}

// Comments, other sections and unknown keys stay where they were. com is rewritten in place, and
// the five absent keys are appended after the last line of [serial]. A baud rate with no selection
// is written as -1 and comes back as an empty baud part of the summary.
TEST(ConnectionDialog, SaveWritesSixKeysAndKeepsTheRest) {
    test::ScopedWorkDir dir;
    test::WriteFile(dir.File("dualset.ini"), "; mine\n[window]\nx=1\n[serial]\ncom=COM2\nextra=keep\n");
    TForm3 dialog(nullptr);
    dialog.LoadConnectionSettings();
    Find<QComboBox>(&dialog, "cb_com")->setEditText("ttyUSB0");
    Find<QComboBox>(&dialog, "cbbaudrate")->setCurrentIndex(-1);
    Find<QComboBox>(&dialog, "cbParitybit")->setCurrentIndex(2);
    Find<QLineEdit>(&dialog, "edSwitchChr")->setText("+++");
    QString error;
    ASSERT_TRUE(dialog.SaveConnectionSettings(&error)) << error.toStdString();
    EXPECT_EQ(test::ReadFile(dir.File("dualset.ini")),
              "; mine\n[window]\nx=1\n[serial]\ncom=ttyUSB0\nextra=keep\n"
              "baudrate=-1\ndatabit=1\nstopbit=1\nparitybit=2\nconf=+++\n");

    TForm3 next(nullptr);  // the next start
    next.LoadConnectionSettings();
    EXPECT_EQ(next.ConnectionSummary(), QString::fromUtf8("ttyUSB0,-8-1, 偶-+++"));
}

// The file is found from the working folder that is current at load and save time, not at
// construction. The dialog built in the first folder reads and writes only the second one, and the
// first file stays byte for byte the same.
TEST(ConnectionDialog, EachWorkingDirectoryHasItsOwnFile) {
    test::ScopedWorkDir first;
    test::WriteFile(first.File("dualset.ini"), "[serial]\ncom=first\n");
    TForm3 dialog(nullptr);
    {
        test::ScopedWorkDir second;
        test::WriteFile(second.File("dualset.ini"), "[serial]\ncom=second\n");
        dialog.LoadConnectionSettings();
        EXPECT_EQ(dialog.Settings().com, "second");
        Find<QComboBox>(&dialog, "cb_com")->setEditText("changed");
        ASSERT_TRUE(dialog.SaveConnectionSettings());
        EXPECT_TRUE(test::ReadFile(second.File("dualset.ini")).contains("com=changed"));
    }
    EXPECT_EQ(test::ReadFile(first.File("dualset.ini")), "[serial]\ncom=first\n");
}

// Writing fails because a folder holds the file's name; the error text must name the file.
TEST(ConnectionDialog, SaveFailureIsReported) {
    test::ScopedWorkDir dir;
    ASSERT_TRUE(QDir(dir.Path()).mkdir("dualset.ini"));  // a folder where the file should be
    TForm3 dialog(nullptr);
    dialog.LoadConnectionSettings();
    QString error;
    EXPECT_FALSE(dialog.SaveConnectionSettings(&error));
    EXPECT_TRUE(error.contains("dualset.ini")) << error.toStdString();
}

// The file's eight characters load whole, but typing is accepted only while the field holds fewer
// than six. 9 and x are refused at eight and seven characters; after two backspaces only the a of
// abc fits, and typing into an empty field stops at abcdef.
TEST(ConnectionDialog, TypingStopsAtSixButProgramTextStaysWhole) {
    test::ScopedWorkDir dir;
    test::WriteFile(dir.File("dualset.ini"), "[serial]\nconf=12345678\n");
    TForm3 dialog(nullptr);
    dialog.LoadConnectionSettings();
    auto* edit = Find<QLineEdit>(&dialog, "edSwitchChr");
    EXPECT_EQ(edit->text(), "12345678");
    edit->setCursorPosition(8);
    QTest::keyClicks(edit, "9");
    EXPECT_EQ(edit->text(), "12345678");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(edit->text(), "1234567");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "abc");
    EXPECT_EQ(edit->text(), "12345a");

    edit->clear();
    QTest::keyClicks(edit, "abcdefgh");
    EXPECT_EQ(edit->text(), "abcdef");
}

// Runs the dialog modally and lets `answer` act on it once it is up.
int RunDialog(TForm3& dialog, const std::function<void()>& answer) {
    // The single answer runs once the dialog is up modally, checks that the modal is this dialog,
    // then acts; AllAnswered confirms it ran before exec returned.
    test::ModalAnswers answers({[&](QWidget* w) {
        EXPECT_EQ(w, &dialog);
        EXPECT_TRUE(dialog.isVisible());
        answer();
    }});
    const int result = dialog.exec();
    EXPECT_TRUE(answers.AllAnswered());
    return result;
}

// Ok accepts with the edited baud rate, while Cancel rejects but leaves the edit in the controls,
// so Settings() reads 38400. Escape rejects, and Return in the baud list accepts the dialog.
TEST(ConnectionDialog, OkAcceptsAndCancelKeepsEdits) {
    test::ScopedWorkDir dir;
    TForm3 dialog(nullptr);
    dialog.LoadConnectionSettings();
    auto* baud = Find<QComboBox>(&dialog, "cbbaudrate");

    EXPECT_EQ(RunDialog(dialog,
                        [&] {
                            baud->setCurrentIndex(4);
                            QTest::mouseClick(Find<QPushButton>(&dialog, "BitBtn1"), Qt::LeftButton);
                        }),
              QDialog::Accepted);
    EXPECT_EQ(dialog.Settings().baudrateText, "9600");

    EXPECT_EQ(RunDialog(dialog,
                        [&] {
                            baud->setCurrentIndex(2);
                            QTest::mouseClick(Find<QPushButton>(&dialog, "BitBtn2"), Qt::LeftButton);
                        }),
              QDialog::Rejected);
    EXPECT_EQ(dialog.Settings().baudrateText, "38400");  // not restored

    EXPECT_EQ(RunDialog(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }), QDialog::Rejected);
    EXPECT_EQ(RunDialog(dialog, [&] { QTest::keyClick(baud, Qt::Key_Return); }), QDialog::Accepted);
}

// The dialog as the window opens it.
class ConnectionDialogInWindow : public test::WindowFixture {
  protected:
    ConnectionDialogInWindow() : WindowFixture(Fonts::QtOwn) {}
};

TEST_F(ConnectionDialogInWindow, WindowSummaryFollowsOkButNotCancel) {
    OpenWindow()->show();
    // Put the window's centre near, but not on, the centre of the (small) test screen, so that the
    // dialog needs no shifting to stay on the screen and centring on the screen would show.
    window_->move(window_->screen()->availableGeometry().center() + QPoint(60, 30) -
                  window_->frameGeometry().center() + window_->pos());
    TForm3& dialog = *window_->ConnectionDialog();
    auto* panel = Get<QLabel>("StatusBar1Panel1");
    const QString port = TForm3::DefaultPortName();
    EXPECT_EQ(panel->text(), port + QString::fromUtf8(",115200-8-1, 无-++++++"));

    auto* baud = Find<QComboBox>(&dialog, "cbbaudrate");
    QPoint offset;
    // AnsweringModals returns how many modals it answered. The offset is measured while the dialog
    // is up and must be within two pixels of the window's centre.
    EXPECT_EQ(test::AnsweringModals(
                  [&] { window_->SpeedButton30Click(); }, {[&](QWidget* w) {
                      EXPECT_EQ(w, &dialog);
                      offset = dialog.frameGeometry().center() - window_->frameGeometry().center();
                      baud->setCurrentIndex(4);
                      QTest::mouseClick(Find<QPushButton>(&dialog, "BitBtn1"), Qt::LeftButton);
                  }}),
              1);
    EXPECT_EQ(panel->text(), port + QString::fromUtf8(",9600-8-1, 无-++++++"));
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();  // centred over the window

    // Escape leaves the panel at 9600, but the list keeps index 2, which the close then saves.
    EXPECT_EQ(test::AnsweringModals([&] { window_->SpeedButton30Click(); }, {[&](QWidget* w) {
                                        EXPECT_EQ(w, &dialog);
                                        baud->setCurrentIndex(2);
                                        QTest::keyClick(&dialog, Qt::Key_Escape);
                                    }}),
              1);
    EXPECT_EQ(panel->text(), port + QString::fromUtf8(",9600-8-1, 无-++++++"));
    EXPECT_EQ(dialog.Settings().baudrateText, "38400");  // what the next connect uses

    window_->close();  // saves what the controls hold
    EXPECT_EQ(IniFile(work_.File("dualset.ini")).ReadInteger("serial", "baudrate", -9), 2);
}

// Shown with no settings file, the dialog keeps its design size of 353 by 278.
TEST(ConnectionDialog, ShowsAtItsDesignSize) {
    test::ScopedWorkDir dir;
    TForm3 dialog(nullptr);
    dialog.LoadConnectionSettings();
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(353, 278));
    dialog.hide();
}

// Nine stops that start at the focused baud list must end on it again, so the eight controls form
// one closed cycle; reject ends exec once the cycle is recorded.
TEST(ConnectionDialog, TabOrder) {
    test::ScopedWorkDir dir;
    TForm3 dialog(nullptr);
    const char* expected[] = {"cbbaudrate",  "edSwitchChr", "cb_com",    "BitBtn1",   "BitBtn2",
                              "cbParitybit", "cgStopbit",   "cbDatabit", "cbbaudrate"};
    std::vector<QString> seen;
    RunDialog(dialog, [&] {
        QApplication::setActiveWindow(&dialog);
        for (size_t i = 0; i < std::size(expected); ++i) {
            QWidget* focus = QApplication::focusWidget();
            // The typing part of the port list belongs to the list.
            while (focus && focus->objectName().isEmpty()) {
                focus = focus->parentWidget();
            }
            seen.push_back(focus ? focus->objectName() : QString());
            // The key goes to the actual focus widget, which may be the port list's nameless line
            // edit rather than the named parent recorded above.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        dialog.reject();
    });
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], expected[i]) << i;
    }
}

// The port list follows the ports the system lists while the dialog is shown, without disturbing
// the name in the field; each port shows what the system tells about it.
TEST(ConnectionDialog, PortListFollowsPortsThatComeAndGo) {
    // SetPortLister installs a function that counts its calls and returns present by value, so
    // each change to present shows at the next listing.
    test::ScopedWorkDir dir;
    std::vector<PortDescription> present = {
        {"ttyS0", "/dev/ttyS0", {}, {}, {}, {}, false},
    };
    int listings = 0;
    TForm3 dialog(nullptr);
    dialog.SetPortLister([&] {
        ++listings;
        return present;
    });
    dialog.LoadConnectionSettings();
    auto* com = Find<QComboBox>(&dialog, "cb_com");
    EXPECT_EQ(listings, 0);  // nothing is listed before the dialog is shown
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_EQ(com->count(), 1);
    EXPECT_EQ(com->itemText(0), "ttyS0");
    com->setEditText("/dev/pts/7");  // typed by the operator

    // A USB adapter is plugged in; the list shows it within a few polls.
    present.push_back(
        {"ttyUSB0", "/dev/ttyUSB0", "USB-Serial Controller", "Prolific", "A12", "067b:2303", true});
    // Waits at most five poll periods for the new port to appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return com->count() == 2; }, 5 * TForm3::kPortPollMs));
    EXPECT_EQ(com->itemText(1), "ttyUSB0");
    // Column 1 of the model holds the details. The expected text takes the third, fourth and sixth
    // fields, then the fifth prefixed with SN, then a text for the true flag; the tooltip puts the
    // system path on the line before them.
    const QString details = com->model()->index(1, 1).data().toString();
    EXPECT_EQ(details, QString::fromUtf8("USB-Serial Controller, Prolific, 067b:2303, SN A12, 使用中"));
    EXPECT_EQ(com->itemData(1, Qt::ToolTipRole).toString(), "/dev/ttyUSB0\n" + details);
    // Refilling the list leaves the typed name in the field.
    EXPECT_EQ(com->currentText(), "/dev/pts/7");

    // It is pulled out again.
    present.erase(present.begin() + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return com->count() == 1; }, 5 * TForm3::kPortPollMs));
    EXPECT_EQ(com->currentText(), "/dev/pts/7");

    // Opening the list lists the ports at once, without waiting for the next poll.
    present.push_back({"ttyACM0", "/dev/ttyACM0", "Modem", {}, {}, "1bc7:1201", false});
    // showPopup lists the ports at once, so the count is checked without waiting.
    com->showPopup();
    EXPECT_EQ(com->count(), 2);
    EXPECT_EQ(com->itemText(1), "ttyACM0");
    com->hidePopup();

    // Hidden, the dialog stops looking.
    dialog.hide();
    // Waiting a full poll period plus 300 ms with no new listing shows that the polling stopped
    // when the dialog was hidden.
    const int before = listings;
    QTest::qWait(TForm3::kPortPollMs + 300);
    EXPECT_EQ(listings, before);
}

}  // namespace
}  // namespace dc
