#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

#include "params/parameter_file.h"
#include "tests/params/crafted_record.h"
#include "tests/support/test_util.h"
#include "ui/fonts.h"
#include "ui/main_window.h"
#include "ui/message_text.h"

namespace dc {
namespace {

using test::CraftedRecord;

// What a modal box said before the test answered it.
struct BoxSeen {
    int count = 0;
    QString name;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

class EditorWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallFontSubstitutions();
        window = std::make_unique<TForm1>();
        // Message texts and factory host names from a program folder of our own.
        oldExeDir = ExeDir();
        SetExeDir(dir.path() + "/");
        ASSERT_TRUE(QFile::copy(DC_SOURCE_DIR "/resources/caption.en.ini", dir.file("caption.ini")));
        WriteFile(dir.file("defaults.ini"),
                  "[factory]\ncenter1_hostname=c1.factory.test\nmanager_hostname=mgr.factory.test\n");
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        window.reset();
        SetExeDir(oldExeDir);
    }

    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray ReadFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    template <class T = QWidget>
    T* Get(const QString& name) {
        T* w = window->ControlAs<T>(name);
        EXPECT_NE(w, nullptr) << qPrintable(name);
        return w;
    }
    QString Text(const QString& name) {
        QWidget* w = Get(name);
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            return e->text();
        }
        if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
            return m->toPlainText();
        }
        return {};
    }
    void Show(const ParameterRecord& r, int n = kParameterRecordSize) {
        window->ShowParameters(r.data().data(), n);
    }
    // Whether a control would be shown on its page (pages behind the front one are not visible).
    bool Shown(const QString& name) { return Get(name)->isVisibleTo(window.get()); }

    // Runs an action while answering every message box it opens with OK; returns what the last
    // box said and how many there were.
    BoxSeen AnsweringBoxes(const std::function<void()>& action) {
        BoxSeen seen;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++seen.count;
                seen.name = box->objectName();
                seen.title = box->windowTitle();
                seen.text = box->text();
                seen.icon = box->icon();
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer.start();
        action();
        return seen;
    }

    int LogLines() { return window->Log()->LineCount(); }
    QString LastLogLine() { return window->Log()->LineText(LogLines() - 1); }
    QColor LastLogColour() { return window->Log()->LineColour(LogLines() - 1); }

    test::ScopedWorkDir dir;
    QString oldExeDir;
    std::unique_ptr<TForm1> window;
};

TEST_F(EditorWindowTest, CraftedRecordShowsAndCollectsBackByteIdentical) {
    const ParameterRecord r = CraftedRecord();
    Show(r);
    EXPECT_EQ(Get<QComboBox>("cb_baudrate")->currentText(), "9600");
    EXPECT_EQ(Get<QComboBox>("cb_report")->currentText(), "AT");  // the captions' fourth item
    EXPECT_EQ(Text("ed_ip1"), "10.0.0.1");
    EXPECT_EQ(Text("ed_pw"), "secret");
    EXPECT_EQ(Get<QLineEdit>("ed_pw")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Text("m_heart_ack"), "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 01 02 03 04 05 06 07 ");
    EXPECT_EQ(Text("mAlarmsms"), "报警：门被打开了");
    // The rules ran: command mode hides port 1's packet fields, wake-up mode shows the idle
    // interval, HD-DDP hides the custom heartbeats, remote wake-up shows the start interval.
    EXPECT_FALSE(Shown("ed_packet_length"));
    EXPECT_FALSE(Shown("Label107"));
    EXPECT_TRUE(Shown("ed_packet_length2"));
    EXPECT_TRUE(Shown("ed_idletime"));
    EXPECT_TRUE(Shown("ckbDropWakedata"));
    EXPECT_FALSE(Shown("ed_reconnecttime"));
    EXPECT_FALSE(Shown("Panel29"));
    EXPECT_TRUE(Shown("edAuto_cnt_interval"));
    EXPECT_FALSE(Shown("ePcreconnectinterval"));
    EXPECT_TRUE(Get("m_heart")->isEnabled());
    EXPECT_TRUE(Get("m_heart_ack")->isEnabled());
    EXPECT_TRUE(Get("ed_insert_pos")->isEnabled());

    const std::optional<ParameterRecord> back = window->CollectParameters();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->toByteArray().toHex(' '), r.toByteArray().toHex(' '));
}

TEST_F(EditorWindowTest, AnUnlistedBaudRateFailsCollectionWithTheConversionBox) {
    ParameterRecord r = CraftedRecord();
    r.set_uart2_baudrate(14400);
    Show(r);
    EXPECT_EQ(Get<QComboBox>("cb_baudrate2")->currentIndex(), -1);
    std::optional<ParameterRecord> collected;
    const BoxSeen box = AnsweringBoxes([&] { collected = window->CollectParameters(); });
    EXPECT_FALSE(collected.has_value());
    EXPECT_EQ(box.count, 1);
    EXPECT_EQ(box.text, "'' is not a valid integer value.");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QGuiApplication::applicationDisplayName());

    // An empty numeric field names its (empty) text the same way; a letter names the text.
    Get<QComboBox>("cb_baudrate2")->setCurrentIndex(0);
    Get<QLineEdit>("ed_port2")->setText("80x");
    const BoxSeen second = AnsweringBoxes([&] { collected = window->CollectParameters(); });
    EXPECT_FALSE(collected.has_value());
    EXPECT_EQ(second.text, "'80x' is not a valid integer value.");
}

}  // namespace
}  // namespace dc
