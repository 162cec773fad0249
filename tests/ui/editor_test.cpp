#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>

#include "params/factory_values.h"
#include "params/field_registry.h"
#include "params/parameter_file.h"
#include "tests/params/crafted_record.h"
#include "tests/support/modal_answers.h"
#include "tests/support/test_util.h"
#include "tests/support/window_fixture.h"
#include "ui/changed_fields.h"
#include "ui/main_window.h"
#include "ui/message_text.h"
#include "ui/parameter_editor.h"
#include "ui/parameter_files.h"

namespace dc {
namespace {

using test::AnsweringModals;
using test::CraftedRecord;
using test::ReadFile;
using test::WriteFile;
using Step = test::ModalAnswers::Step;

// What a modal box said before the test answered it.
struct BoxSeen {
    int count = 0;
    QString name;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

class EditorWindowTest : public test::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        OpenWindow();
        // Message texts and factory host names from a program folder of our own.
        ProgramFolderIsWorkingFolder();
        CopyShippedCaptions(true);
        WriteFile(work_.File("defaults.ini"),
                  "[factory]\ncenter1_hostname=c1.factory.test\nmanager_hostname=mgr.factory.test\n");
        ActivateWindow();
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
        window_->ShowParameters(r.Data().data(), n);
    }
    // Whether a control would be shown on its page (pages behind the front one are not visible).
    bool Shown(const QString& name) { return Get(name)->isVisibleTo(window_.get()); }

    // Runs an action while answering every message box it opens with OK; returns what the last
    // box said and how many there were.
    BoxSeen AnsweringBoxes(const std::function<void()>& action) {
        BoxSeen seen;
        test::ModalAnswers answers(test::ModalAnswers::kEveryWindow, Box(&seen));
        action();
        return seen;
    }

    // Types a full path into OpenDialog1 and accepts it, as the operator does.
    static Step Choose(const QString& path, QString* offered = nullptr) {
        return [path, offered](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->objectName(), "OpenDialog1");
            if (offered != nullptr) {
                *offered = dialog->selectedFiles().value(0);
            }
            test::ChooseInFileDialog(dialog, path);
        };
    }
    static Step Cancel(QString* offered = nullptr) {
        return [offered](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            if (offered != nullptr) {
                *offered = dialog->selectedFiles().value(0);
            }
            dialog->reject();
        };
    }
    static Step Box(BoxSeen* seen) {
        return [seen](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            ++seen->count;
            seen->name = box->objectName();
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        };
    }
    // Qt's own question before an export replaces a file: Yes.
    static Step Replace() {
        return [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->text().contains("already exists")) << box->text().toStdString();
            box->button(QMessageBox::Yes)->click();
        };
    }
    void Export(const QString& path) {
        std::vector<Step> steps{Choose(path)};
        if (QFile::exists(path)) {
            steps.push_back(Replace());
        }
        const int expected = static_cast<int>(steps.size());
        EXPECT_EQ(AnsweringModals([&] { window_->SpeedButton1Click(); }, steps), expected);
    }
    // Factory values, answering the question first: Y and N click Yes and No, other keys are
    // pressed (Return, Escape).
    void FactoryValues(Qt::Key answer = Qt::Key_Y) {
        EXPECT_EQ(AnsweringModals(
                      [&] { window_->Button3Click(); }, {[answer](QWidget* w) {
                          auto* box = qobject_cast<QMessageBox*>(w);
                          ASSERT_NE(box, nullptr);
                          EXPECT_EQ(box->objectName(), "FactoryConfirm");
                          EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
                          if (answer == Qt::Key_Y || answer == Qt::Key_N) {
                              box->button(answer == Qt::Key_Y ? QMessageBox::Yes : QMessageBox::No)->click();
                          } else {
                              QTest::keyClick(box, answer);
                          }
                      }}),
                  1);
    }
    void Import(const QString& path) {
        EXPECT_EQ(AnsweringModals([&] { window_->SpeedButton2Click(); }, {Choose(path)}), 1);
    }
    QByteArray Collected() {
        const std::optional<ParameterRecord> r = window_->CollectParameters();
        EXPECT_TRUE(r.has_value());
        return r ? r->ToByteArray() : QByteArray();
    }

    // Brings the page of a control to the front with its menu button.
    void ShowPageOf(const QString& control) {
        static const QHash<QString, QString> buttons = {
            {"sbDial", "SpeedButton4"},  {"pSerial", "SpeedButton28"}, {"pConnection", "SpeedButton27"},
            {"sbptcl", "SpeedButton5"},  {"pIoctrl", "SpeedButton9"},  {"sbworkmode", "SpeedButton20"},
            {"pRemote", "SpeedButton6"}, {"pUpdate", "SpeedButton8"},
        };
        QTest::mouseClick(Get<QToolButton>(buttons.value(FindEditorField(control)->page)), Qt::LeftButton);
        QApplication::processEvents();
    }
    // Puts the focus into a field of the page in front, as a click does.
    void FocusInto(QWidget* w) {
        w->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(w->hasFocus());
    }
    // Lets queued work (leave checks) run.
    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }
    // Picks a list item with the keyboard, as the operator does.
    void Pick(const QString& list, int index) {
        auto* c = Get<QComboBox>(list);
        FocusInto(c);
        while (c->currentIndex() < index) {
            QTest::keyClick(c, Qt::Key_Down);
        }
        while (c->currentIndex() > index) {
            QTest::keyClick(c, Qt::Key_Up);
        }
        Settle();
    }

    int LogLines() { return window_->Log()->LineCount(); }
    QString LastLogLine() { return window_->Log()->LineText(LogLines() - 1); }
    QColor LastLogColour() { return window_->Log()->LineColour(LogLines() - 1); }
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

    const std::optional<ParameterRecord> back = window_->CollectParameters();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ToByteArray().toHex(' '), r.ToByteArray().toHex(' '));
}

TEST_F(EditorWindowTest, AnUnlistedBaudRateFailsCollectionWithTheConversionBox) {
    ParameterRecord r = CraftedRecord();
    r.set_uart2_baudrate(14400);
    Show(r);
    EXPECT_EQ(Get<QComboBox>("cb_baudrate2")->currentIndex(), -1);
    std::optional<ParameterRecord> collected;
    const BoxSeen box = AnsweringBoxes([&] { collected = window_->CollectParameters(); });
    EXPECT_FALSE(collected.has_value());
    EXPECT_EQ(box.count, 1);
    // The box names the field after its own text; the field is marked until it changes.
    EXPECT_EQ(box.text, "'' is not a valid integer value.\nBaud rate (Serial port 2)");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.title, QGuiApplication::applicationDisplayName());
    EXPECT_TRUE(Get("cb_baudrate2")->property("refused").toBool());

    // An empty numeric field names its (empty) text the same way; a letter names the text.
    Get<QComboBox>("cb_baudrate2")->setCurrentIndex(0);
    EXPECT_FALSE(Get("cb_baudrate2")->property("refused").toBool());
    Get<QLineEdit>("ed_port2")->setText("80x");
    const BoxSeen second = AnsweringBoxes([&] { collected = window_->CollectParameters(); });
    EXPECT_FALSE(collected.has_value());
    EXPECT_EQ(second.text, "'80x' is not a valid integer value.\nPort (Data centre 2); allowed: 0~65535");
    // Each field with a check says what it takes when the mouse rests on it.
    EXPECT_EQ(Get("ed_port2")->toolTip(), "Allowed: 0~65535");
    EXPECT_EQ(Get("edAuto_cnt_interval")->toolTip(), "Allowed: 0,10~65535");
    EXPECT_EQ(Get("edMasterIP")->toolTip(), "Allowed: an IPv4 address (not 255.255.255.255)");
    EXPECT_EQ(Get("cb_baudrate")->toolTip(), "");
}

// The device ID's typing stops at 15 characters while the record holds 16 bytes; its tooltip
// tells both. A 16-character ID read from a terminal or a file is shown whole, and replacing its
// last character keeps all 16.
TEST_F(EditorWindowTest, ALongerTextSetByTheProgramKeepsItsRoomWhileEdited) {
    auto* id = Get<QLineEdit>("ed_dtuid");
    EXPECT_EQ(id->toolTip(),
              "Typing stops at 15 characters; the terminal keeps up to 16 GBK bytes (a Chinese character "
              "takes 2). A longer text read from a terminal or a file is shown and kept whole, and keeps its "
              "length while you edit it.");
    ShowPageOf("ed_dtuid");
    FocusInto(id);
    QTest::keyClicks(id, "ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(id->text(), "ABCDEFGHIJKLMNO");

    ParameterRecord r = test::CraftedRecord();
    r.set_device_id("ABCDEFGHIJKLMNOP");
    Show(r);
    EXPECT_EQ(id->text(), "ABCDEFGHIJKLMNOP");
    FocusInto(id);
    QTest::keyClick(id, Qt::Key_End);
    QTest::keyClick(id, Qt::Key_Backspace);
    QTest::keyClicks(id, "23");
    EXPECT_EQ(id->text(), "ABCDEFGHIJKLMNO2");
    const std::optional<ParameterRecord> collected = window_->CollectParameters();
    ASSERT_TRUE(collected.has_value());
    EXPECT_EQ(collected->device_id(), "ABCDEFGHIJKLMNO2");
}

TEST_F(EditorWindowTest, KeyFiltersDropTypedCharactersButNotPastedOnes) {
    Get<QCheckBox>("ck_enable_heart")->setChecked(true);  // so its memo takes keys
    struct Case {
        const char* field;
        const char* typed;
        const char* result;
    };
    for (const Case& c : {
             Case{"ed_port1", "4a.0+1", "401"}, Case{"ed_ip1", "10.0x.0.1", "10.0.0.1"},
             Case{"ed_phone", "+86-13 8", "+86138"}, Case{"edPincode", "1a+2", "1+2"},
             Case{"m_heart", "gFf 1z", "Ff 1"}, Case{"ed_delay", "2\t", "2"},
             Case{"edConf", "ab.+-!", "ab.+-!"},  // no filter
         }) {
        SCOPED_TRACE(c.field);
        ShowPageOf(c.field);
        QWidget* w = Get(c.field);
        FocusInto(w);
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            e->clear();
        } else {
            qobject_cast<QPlainTextEdit*>(w)->clear();
        }
        QTest::keyClicks(w, c.typed);
        EXPECT_EQ(Text(c.field), c.result);
    }
    // Enter makes no line in the heartbeat text; backspace deletes.
    auto* heart = Get<QPlainTextEdit>("m_heart");
    FocusInto(heart);
    QTest::keyClick(heart, Qt::Key_Return);
    QTest::keyClick(heart, Qt::Key_Backspace);
    EXPECT_EQ(heart->toPlainText(), "Ff ");

    // Pasting is not typing.
    ShowPageOf("ed_port1");
    auto* port = Get<QLineEdit>("ed_port1");
    FocusInto(port);
    port->clear();
    QGuiApplication::clipboard()->setText("a.b");
    QTest::keyClick(port, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(port->text(), "a.b");
    // Characters an input method composes are typed characters.
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("5中6"));
    QApplication::sendEvent(port, &composed);
    EXPECT_EQ(port->text(), "a.b56");
}

TEST_F(EditorWindowTest, LeaveChecksRefuseValuesOutsideTheirBounds) {
    Get<QComboBox>("cbPconlinemode")->setCurrentIndex(1);  // shows the start interval
    window_->cbPconlinemodeChange();
    Get<QComboBox>("cb_workmode")->setCurrentIndex(1);  // shows the idle interval
    window_->cb_workmodeChange();
    Get<QCheckBox>("ck_enable_heart")->setChecked(true);
    Get<QCheckBox>("cb_insert_enable")->setChecked(true);
    // A refused value's line names the field and what it takes after the message's own text.
    struct Case {
        const char* field;
        const char* text;
        bool refused;
        const char* said = nullptr;
    };
    for (const Case& c : {
             Case{"ed_port1", "65535", false},
             Case{"ed_port1", "65536", true, "Port (Data centre 1); allowed: 0~65535"},
             Case{"edMasterPort", "65536", true, "Port (Remote management centre); allowed: 0~65535"},
             Case{"ed_heart", "65536", true, "Heartbeat interval (Heartbeat); allowed: 0~65535"},
             Case{"ed_packet_length", "0", true, "Max packet length (Serial port 1); allowed: 1~1024"},
             Case{"ed_packet_length", "1", false},
             Case{"ed_packet_length2", "1024", false},
             Case{"ed_packet_length2", "1025", true, "Max packet length (Serial port 2); allowed: 1~1024"},
             Case{"ed_delay", "99", true, "Packet interval (Serial port 1); allowed: 100~1000"},
             Case{"ed_delay", "100", false},
             Case{"ed_delay2", "1000", false},
             Case{"ed_delay2", "1001", true, "Packet interval (Serial port 2); allowed: 100~1000"},
             Case{"ed_idletime", "4", true, "Idle interval (Work mode); allowed: 5~65535"},
             Case{"ed_idletime", "5", false},
             Case{"ed_idletime", "65535", false},
             Case{"ed_idletime", "65536", true, "Idle interval (Work mode); allowed: 5~65535"},
             Case{"edAuto_cnt_interval", "0", false},
             Case{"edAuto_cnt_interval", "1", true,
                  "Start interval (Remote management centre); allowed: 0,10~65535"},
             Case{"edAuto_cnt_interval", "9", true,
                  "Start interval (Remote management centre); allowed: 0,10~65535"},
             Case{"edAuto_cnt_interval", "10", false},
             Case{"edAuto_cnt_interval", "99999", true,
                  "Start interval (Remote management centre); allowed: 0,10~65535"},
             Case{"ed_insert_pos", "24", false},
             Case{"ed_insert_pos", "25", true, "ID position (Custom heartbeat packet); allowed: 0~24"},
             Case{"edPingIvl", "255", false},
             Case{"edPingIvl", "256", true, "Interval (Ping); allowed: 0~255"},
             Case{"edConf", "+++++", true, "Switch command (Other settings); allowed: exactly 6 bytes"},
             Case{"edConf", "++++++", false},
             Case{"ed_ip1", "255.255.255.255", true,
                  "IP (Data centre 1); allowed: an IPv4 address (not 255.255.255.255)"},
             Case{"ed_ip2", "", true, "IP (Data centre 2); allowed: an IPv4 address (not 255.255.255.255)"},
             Case{"edMasterIP", "10.1", true,
                  "IP (Remote management centre); allowed: an IPv4 address (not 255.255.255.255)"},
             Case{"edPingIP", "010.001.002.003", false},
             Case{"edprimaryDNS", "300.1.1.1", true,
                  "Primary DNS (DNS); allowed: an IPv4 address (not 255.255.255.255)"},
         }) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.text);
        ShowPageOf(c.field);
        auto* field = Get<QLineEdit>(c.field);
        FocusInto(field);
        field->setText(c.text);
        const int lines = LogLines();
        QTest::keyClick(field, Qt::Key_Tab);
        Settle();
        if (c.refused) {
            ASSERT_EQ(LogLines(), lines + 1);
            EXPECT_EQ(LastLogLine(), QString("Invalid value, please check the entry. ") + c.said);
            EXPECT_EQ(LastLogColour(), QColor(255, 0, 0));
            EXPECT_EQ(window_->Log()->LinePointSize(LogLines() - 1), 9);
            EXPECT_TRUE(field->hasFocus());
            EXPECT_EQ(field->selectedText(), c.text);
        } else {
            EXPECT_EQ(LogLines(), lines);
            EXPECT_FALSE(field->hasFocus());
        }
        EXPECT_EQ(field->text(), c.text);  // the check changes no text
        // Leave the field valid for the next case.
        field->setText(FindEditorField(c.field)->factory.kind == FactoryValue::Text
                           ? FindEditorField(c.field)->factory.text
                           : QString("0.0.0.0"));
    }
}

// A refused value is logged once: leaving the field again and again with it adds no line; a new
// text, or the same one typed again after a change, is logged anew.
TEST_F(EditorWindowTest, ARefusedValueIsLoggedOnce) {
    ShowPageOf("ed_port1");
    auto* port = Get<QLineEdit>("ed_port1");
    FocusInto(port);
    const int lines = LogLines();
    struct Step {
        const char* typed;  // nullptr: leave the text as it is
        int logged;         // refusal lines so far
    };
    for (const Step& s : {Step{"70000", 1}, Step{nullptr, 1}, Step{nullptr, 1}, Step{"70001", 2},
                          Step{"70000", 3}, Step{nullptr, 3}}) {
        SCOPED_TRACE(s.typed != nullptr ? s.typed : "(unchanged)");
        if (s.typed != nullptr) {
            port->clear();
            QTest::keyClicks(port, s.typed);
        }
        QTest::keyClick(port, Qt::Key_Tab);
        Settle();
        EXPECT_TRUE(port->hasFocus());
        EXPECT_EQ(LogLines() - lines, s.logged);
        EXPECT_TRUE(LastLogLine().startsWith("Invalid value, please check the entry. "));
    }
    port->setText("7000");
    QTest::keyClick(port, Qt::Key_Tab);
    Settle();
    EXPECT_FALSE(port->hasFocus());
    EXPECT_EQ(LogLines() - lines, 3);
}

TEST_F(EditorWindowTest, SecondaryDnsNeedsAPrimaryAndAMenuPageRunsTheCheck) {
    ShowPageOf("edSecondaryDNS");
    auto* secondary = Get<QLineEdit>("edSecondaryDNS");
    FocusInto(secondary);
    secondary->setText("8.8.4.4");                                         // while the primary is 0.0.0.0
    QTest::mouseClick(Get<QToolButton>("SpeedButton28"), Qt::LeftButton);  // another page
    Settle();
    EXPECT_EQ(LogLines(), 1);
    EXPECT_TRUE(secondary->hasFocus());
    Get<QLineEdit>("edprimaryDNS")->setText("8.8.8.8");
    QTest::keyClick(secondary, Qt::Key_Tab);
    Settle();
    EXPECT_EQ(LogLines(), 1);
    EXPECT_FALSE(secondary->hasFocus());
}

TEST_F(EditorWindowTest, AnEmptyNumberShowsTheConversionBoxInsteadOfALogLine) {
    ShowPageOf("ed_delay");
    auto* delay = Get<QLineEdit>("ed_delay");
    FocusInto(delay);
    delay->clear();
    BoxSeen seen;
    AnsweringModals(
        [&] {
            QTest::keyClick(delay, Qt::Key_Tab);
            Settle();
        },
        {Box(&seen)});
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.text,
              "'' is not a valid integer value.\nPacket interval (Serial port 1); allowed: 100~1000");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(LogLines(), 0);
    Settle();
    EXPECT_FALSE(delay->hasFocus());
}

TEST_F(EditorWindowTest, TwoRefusedFieldsDoNotPassTheFocusBackAndForth) {
    ShowPageOf("ed_port1");
    auto* port1 = Get<QLineEdit>("ed_port1");
    auto* port2 = Get<QLineEdit>("ed_port2");
    port1->setText("70000");
    port2->setText("80000");
    FocusInto(port1);
    QTest::mouseClick(port2, Qt::LeftButton);  // the operator moves on to the other bad field
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
    }
    EXPECT_EQ(LogLines(), 1);
    EXPECT_TRUE(port1->hasFocus());
    EXPECT_EQ(port1->selectedText(), "70000");
    // The operator's next move out of the field checks again; the same value adds no line.
    QTest::mouseClick(port2, Qt::LeftButton);
    Settle();
    EXPECT_EQ(LogLines(), 1);
    EXPECT_TRUE(port1->hasFocus());
}

// The text of every edit and memo of the pages, by name.
QHash<QString, QString> AllTexts(TForm1& window) {
    QHash<QString, QString> texts;
    for (const EditorField& f : EditorFields()) {
        if (auto* e = window.ControlAs<QLineEdit>(f.name)) {
            texts.insert(f.name, e->text());
        } else if (auto* m = window.ControlAs<QPlainTextEdit>(f.name)) {
            texts.insert(f.name, m->toPlainText());
        }
    }
    return texts;
}

TEST_F(EditorWindowTest, ARefusedFieldComesBackIntoViewSoTypingNeverGoesBehindAPage) {
    struct Case {
        const char* field;
        const char* typed;
        const char* button;  // the page the operator goes on to
        const char* ownButton;
    };
    for (const Case& c : {
             Case{"ed_ip1", "300.1.2.3", "SpeedButton28", "SpeedButton27"},
             Case{"ed_ip1", "1.2.3.4.5", "SpeedButton7", "SpeedButton27"},  // the product page
             Case{"ed_delay", "99", "SpeedButton4", "SpeedButton28"},
             Case{"edConf", "+++", "SpeedButton8", "SpeedButton20"},
         }) {
        SCOPED_TRACE(std::string(c.field) + " then " + c.button);
        ShowPageOf(c.field);
        auto* field = Get<QLineEdit>(c.field);
        FocusInto(field);
        field->clear();
        QTest::keyClicks(field, c.typed);
        const int lines = LogLines();
        QTest::mouseClick(Get<QToolButton>(c.button), Qt::LeftButton);
        Settle();
        ASSERT_EQ(LogLines(), lines + 1);
        EXPECT_TRUE(LastLogLine().startsWith("Invalid value, please check the entry. "));
        // The field's page is in front again, its menu button down, and the text selected.
        EXPECT_EQ(window_->CurrentPage()->objectName(), FindEditorField(c.field)->page);
        EXPECT_TRUE(Get<QToolButton>(c.ownButton)->isChecked());
        EXPECT_FALSE(Get<QToolButton>(c.button)->isChecked());
        EXPECT_TRUE(field->hasFocus());
        EXPECT_EQ(field->selectedText(), c.typed);
        // What the operator types next goes into the field in view, and only there.
        QHash<QString, QString> before = AllTexts(*window_);
        QTest::keyClicks(QApplication::focusWidget(), "12");
        before[c.field] = "12";
        EXPECT_EQ(AllTexts(*window_), before);
        field->setText(FindEditorField(c.field)->factory.text);
    }
}

TEST_F(EditorWindowTest, OnTheProductPageNoFieldTakesTheKeystrokes) {
    ShowPageOf("ed_apn");
    auto* apn = Get<QLineEdit>("ed_apn");
    FocusInto(apn);
    QTest::mouseClick(Get<QToolButton>("SpeedButton7"), Qt::LeftButton);
    Settle();
    EXPECT_EQ(window_->CurrentPage()->objectName(), "pVersion");
    EXPECT_FALSE(apn->hasFocus());
    const auto* focus = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    EXPECT_TRUE(focus == nullptr || focus->isReadOnly());
    const QHash<QString, QString> before = AllTexts(*window_);
    QTest::keyClicks(QApplication::focusWidget(), "12");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(AllTexts(*window_), before);
    EXPECT_EQ(LogLines(), 0);  // a valid field leaves without a word
}

// Whether a control is drawn bold (the mark of a changed field).
bool Bold(TForm1& window, const char* name) {
    return window.Control(name)->font().bold();
}

// Changes count from the terminal's set (here the form at start, as no terminal was read): an
// import and the factory values change fields as edits do, and each change keeps where it came
// from.
TEST_F(EditorWindowTest, FieldsThatDifferFromTheTerminalsSetAreMarkedAndCountedWhateverChangedThem) {
    auto* panel = Get<QLabel>("StatusBar1Changed");
    EXPECT_TRUE(window_->Changes()->Changed().isEmpty());
    EXPECT_FALSE(panel->isVisible());

    WriteFile(work_.File("set.bin"), CraftedRecord().ToByteArray());
    Import(work_.File("set.bin"));
    const QStringList imported = window_->Changes()->Changed();
    EXPECT_TRUE(imported.contains("ed_port1"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(window_->Editor()->ChangeOrigins(), "the file set.bin");

    window_->Changes()->TakeReference();  // as a read of a terminal that holds the file's set does
    EXPECT_FALSE(panel->isVisible());
    ShowPageOf("ed_port1");
    Get<QLineEdit>("ed_port1")->setText("8080");
    Get<QComboBox>("cb_baudrate")->setCurrentIndex(0);
    ShowPageOf("ck_enable_heart");
    Get<QCheckBox>("ck_enable_heart")->click();  // also enables and disables other fields
    ShowPageOf("mAlarmsms");
    Get<QPlainTextEdit>("mAlarmsms")->setPlainText("door");
    EXPECT_EQ(window_->Changes()->Changed(),
              QStringList({"cb_baudrate", "ed_port1", "ck_enable_heart", "mAlarmsms"}));
    EXPECT_EQ(window_->Editor()->ChangeOrigins(), "edits on the pages");
    // The caption shows the mark; a check box and the alarm text, which have none, carry it.
    for (const char* marked : {"lbl_ed_port1", "lbl_cb_baudrate", "ck_enable_heart", "mAlarmsms"}) {
        EXPECT_TRUE(Bold(*window_, marked)) << marked;
    }
    for (const char* plain :
         {"ed_port1", "lbl_ed_port2", "lbl_cb_baudrate2", "ck_enable_heart_ack", "Label11"}) {
        EXPECT_FALSE(Bold(*window_, plain)) << plain;
    }
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->text(), "Changed fields: 4");

    // A value put back is no longer a change.
    Get<QLineEdit>("ed_port1")->setText(QString::number(CraftedRecord().center1_port()));
    EXPECT_FALSE(Bold(*window_, "lbl_ed_port1"));
    EXPECT_EQ(panel->text(), "Changed fields: 3");

    // The factory values change what they replace, beside the edits they leave.
    FactoryValues();
    EXPECT_TRUE(window_->Changes()->Changed().contains("ed_port1"));
    EXPECT_TRUE(Bold(*window_, "lbl_ed_port1"));
    EXPECT_EQ(window_->Editor()->ChangeOrigins(), "edits on the pages, the factory values");
    // Importing the terminal's own set again leaves nothing changed.
    Import(work_.File("set.bin"));
    EXPECT_TRUE(window_->Changes()->Changed().isEmpty());
    EXPECT_FALSE(Bold(*window_, "lbl_ed_port1"));
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(EditorWindowTest, ARefusedFieldStaysMarkedUntilItsValueIsValid) {
    auto refused = [](QWidget* w) {
        return w->property("refused").toBool() && w->palette().color(QPalette::Base) == QColor(255, 210, 210);
    };
    ShowPageOf("ed_port1");
    auto* port = Get<QLineEdit>("ed_port1");
    const QColor normal = port->palette().color(QPalette::Base);
    FocusInto(port);
    port->setText("70000");
    QTest::keyClick(port, Qt::Key_Tab);
    Settle();
    EXPECT_TRUE(refused(port));
    QTest::keyClick(port, Qt::Key_End);
    QTest::keyClick(port, Qt::Key_Backspace);  // 7000 passes
    EXPECT_FALSE(port->property("refused").toBool());
    EXPECT_EQ(port->palette().color(QPalette::Base), normal);

    // The secondary DNS server passes once there is a primary one.
    ShowPageOf("edSecondaryDNS");
    auto* secondary = Get<QLineEdit>("edSecondaryDNS");
    FocusInto(secondary);
    secondary->setText("8.8.4.4");
    QTest::keyClick(secondary, Qt::Key_Tab);
    Settle();
    EXPECT_TRUE(refused(secondary));
    Get<QLineEdit>("edprimaryDNS")->setText("8.8.8.8");
    EXPECT_FALSE(refused(secondary));

    // A number field left empty is marked along with its box.
    ShowPageOf("ed_delay");
    auto* delay = Get<QLineEdit>("ed_delay");
    FocusInto(delay);
    delay->clear();
    BoxSeen seen;
    AnsweringModals(
        [&] {
            QTest::keyClick(delay, Qt::Key_Tab);
            Settle();
        },
        {Box(&seen)});
    EXPECT_EQ(seen.count, 1);
    EXPECT_TRUE(refused(delay));
    delay->setText("300");
    EXPECT_FALSE(refused(delay));
}

TEST_F(EditorWindowTest, ListRulesRunWhenTheOperatorPicksAnItem) {
    ShowPageOf("cb_workmode");
    // A selection set by the program runs nothing.
    Get<QComboBox>("cb_workmode")->setCurrentIndex(2);
    EXPECT_FALSE(Get<QCheckBox>("ck_enable_recv_sms")->isChecked());
    EXPECT_TRUE(Shown("ed_reconnecttime"));

    Pick("cb_workmode", 1);
    EXPECT_TRUE(Shown("ed_idletime"));
    EXPECT_TRUE(Shown("Label32"));
    EXPECT_TRUE(Shown("ckbDropWakedata"));
    EXPECT_FALSE(Shown("ed_reconnecttime"));
    EXPECT_FALSE(Shown("Label30"));
    Pick("cb_workmode", 2);
    EXPECT_TRUE(Get<QCheckBox>("ck_enable_recv_sms")->isChecked());
    EXPECT_FALSE(Shown("ed_idletime"));
    EXPECT_FALSE(Shown("ed_reconnecttime"));
    // The SMS port list runs the work-mode rule: in SMS mode forwarding stays ticked ...
    Pick("cbSms_2_ux", 1);
    EXPECT_TRUE(Get<QCheckBox>("ck_enable_recv_sms")->isChecked());
    // ... and in online mode it is cleared.
    Pick("cb_workmode", 0);
    Get<QCheckBox>("ck_enable_recv_sms")->setChecked(true);
    Pick("cbSms_2_ux", 0);
    EXPECT_FALSE(Get<QCheckBox>("ck_enable_recv_sms")->isChecked());
    EXPECT_TRUE(Shown("ed_reconnecttime"));

    ShowPageOf("cbPtcl_select");
    Pick("cbPtcl_select", 1);
    EXPECT_FALSE(Shown("Panel29"));
    EXPECT_FALSE(Shown("Label137"));
    Pick("cbPtcl_select", 2);
    EXPECT_FALSE(Shown("Panel29"));
    Pick("cbPtcl_select", 0);
    EXPECT_TRUE(Shown("Panel29"));
    EXPECT_TRUE(Shown("Label137"));

    ShowPageOf("cbdtuserialptcl2");
    Pick("cbdtuserialptcl2", 1);
    for (const char* n : {"Label51", "ed_packet_length2", "Label58", "Label56", "ed_delay2", "Label57"}) {
        EXPECT_FALSE(Shown(n)) << n;
    }
    EXPECT_TRUE(Shown("ed_packet_length"));

    ShowPageOf("cbPconlinemode");
    Pick("cbPconlinemode", 1);
    EXPECT_TRUE(Shown("edAuto_cnt_interval"));
    EXPECT_TRUE(Shown("Label23"));
    EXPECT_FALSE(Shown("ePcreconnectinterval"));
}

TEST_F(EditorWindowTest, HeartbeatBoxesEnableTheirControlsEachByItsOwnTick) {
    ShowPageOf("ck_enable_heart");
    auto* heart = Get<QCheckBox>("ck_enable_heart");
    auto* ack = Get<QCheckBox>("ck_enable_heart_ack");
    auto* insert = Get<QCheckBox>("cb_insert_enable");
    EXPECT_FALSE(ack->isEnabled());
    EXPECT_FALSE(Get("m_heart")->isEnabled());
    QTest::mouseClick(heart, Qt::LeftButton, {}, QPoint(5, heart->height() / 2));
    ASSERT_TRUE(heart->isChecked());
    for (const char* n : {"m_heart", "Label11", "ck_enable_heart_ack", "cb_insert_enable"}) {
        EXPECT_TRUE(Get(n)->isEnabled()) << n;
    }
    EXPECT_FALSE(Get("m_heart_ack")->isEnabled());
    EXPECT_FALSE(Get("ed_insert_pos")->isEnabled());
    QTest::mouseClick(ack, Qt::LeftButton, {}, QPoint(5, ack->height() / 2));
    QTest::mouseClick(insert, Qt::LeftButton, {}, QPoint(5, insert->height() / 2));
    for (const char* n : {"m_heart_ack", "Label12", "ed_insert_pos", "Label96", "Label97"}) {
        EXPECT_TRUE(Get(n)->isEnabled()) << n;
    }
    // Clearing the heartbeat disables its text and the two boxes, but what they control follows
    // their own ticks.
    QTest::mouseClick(heart, Qt::LeftButton, {}, QPoint(5, heart->height() / 2));
    EXPECT_FALSE(Get("m_heart")->isEnabled());
    EXPECT_FALSE(ack->isEnabled());
    EXPECT_FALSE(insert->isEnabled());
    EXPECT_TRUE(ack->isChecked());
    EXPECT_TRUE(Get("m_heart_ack")->isEnabled());
    EXPECT_TRUE(Get("Label12")->isEnabled());
    EXPECT_TRUE(Get("ed_insert_pos")->isEnabled());
}

TEST_F(EditorWindowTest, ExportThenImportRestoresEveryField) {
    const ParameterRecord r = test::CraftedRecord();
    Show(r);
    const QString path = work_.File("set.par");
    Export(path);
    EXPECT_EQ(ReadFile(path), r.ToByteArray());                  // a new file of exactly 706 bytes
    EXPECT_EQ(LastLogLine(), "Parameters exported to " + path);  // the file as chosen
    EXPECT_EQ(LastLogColour(), QColor(0, 0, 0));

    FactoryValues();
    EXPECT_NE(Collected(), r.ToByteArray());
    Import(path);
    EXPECT_EQ(LastLogLine(), "Parameters imported from " + path);
    EXPECT_EQ(Collected(), r.ToByteArray());
    EXPECT_EQ(Get<QComboBox>("cbPconlinemode")->currentIndex(), 1);  // a file is a whole record
    EXPECT_EQ(Get<QComboBox>("cbOutputmode2")->currentIndex(), 3);
    EXPECT_TRUE(Shown("edAuto_cnt_interval"));
    EXPECT_EQ(
        QByteArray(reinterpret_cast<const char*>(window_->Files().LastImport().data()), kParameterRecordSize),
        r.ToByteArray());
}

// A file longer than a record is likely no parameter file (a firmware image, say): the window
// names its size and asks before it takes the first 706 bytes; the default answer takes nothing.
TEST_F(EditorWindowTest, ALongerFileIsTakenOnlyWhenTheOperatorSaysSo) {
    const ParameterRecord r = test::CraftedRecord();
    Show(r);
    const QString longer = work_.File("long.par");
    WriteFile(longer, QByteArray(1000, '\x77'));
    Export(longer);
    EXPECT_EQ(ReadFile(longer), r.ToByteArray());

    struct Case {
        const char* name;
        QByteArray content;
        const char* answer;  // empty: Enter
        QString log;         // empty: nothing taken
    };
    for (const Case& c : {
             Case{"firmware image, Enter", QByteArray(102400, '\x5A'), "", ""},
             Case{"firmware image, cancelled", QByteArray(102400, '\x5A'), "btImportCancel", ""},
             Case{"record with a tail, taken", r.ToByteArray() + QByteArray(50, '\x01'),
                  "btImportFirstRecord",
                  "Parameters imported from " + longer + ": the first 706 of the file's 756 bytes."},
         }) {
        SCOPED_TRACE(c.name);
        FactoryValues();
        const QByteArray before = Collected();
        const int lines = LogLines();
        WriteFile(longer, c.content);
        QString said;
        const Step answer = [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->objectName(), "ImportSize");
            EXPECT_EQ(box->defaultButton()->objectName(), "btImportCancel");
            said = box->text();
            if (*c.answer != '\0') {
                box->findChild<QPushButton*>(c.answer)->click();
            } else {
                QTest::keyClick(box, Qt::Key_Return);
            }
        };
        EXPECT_EQ(AnsweringModals([&] { window_->SpeedButton2Click(); }, {Choose(longer), answer}), 2);
        EXPECT_EQ(said,
                  QStringLiteral("The file %1 holds %2 bytes, but a parameter file has exactly 706 bytes; it "
                                 "may not be a parameter file. Take only its first 706 bytes as the "
                                 "parameters?")
                      .arg(QDir::toNativeSeparators(longer))
                      .arg(c.content.size()));
        if (c.log.isEmpty()) {
            EXPECT_EQ(Collected(), before);
            EXPECT_EQ(LogLines(), lines);
        } else {
            EXPECT_EQ(Collected(), r.ToByteArray());
            EXPECT_EQ(LastLogLine(), c.log);
        }
    }
}

TEST_F(EditorWindowTest, ShortOrUnreadableFilesAreRefusedAndTheEditorStays) {
    const ParameterRecord r = test::CraftedRecord();
    Show(r);
    const QString shortFile = work_.File("short.par");
    WriteFile(shortFile, QByteArray(705, '\x01'));
    struct Case {
        QString path;
        const char* logStart;
    };
    for (const Case& c : {Case{shortFile, "Import failed: the parameter file is shorter than 706 bytes."},
                          Case{"/proc/self/mem", "Import failed: the parameter file cannot be read."}}) {
        SCOPED_TRACE(c.path.toStdString());
        const int lines = LogLines();
        BoxSeen seen;
        EXPECT_EQ(AnsweringModals([&] { window_->SpeedButton2Click(); }, {Choose(c.path), Box(&seen)}), 2);
        EXPECT_EQ(Collected(), r.ToByteArray());
        ASSERT_EQ(LogLines(), lines + 1);
        EXPECT_TRUE(LastLogLine().startsWith(c.logStart)) << LastLogLine().toStdString();
        EXPECT_EQ(LastLogColour(), QColor(255, 0, 0));
        EXPECT_TRUE(seen.text.startsWith(c.logStart));
    }
    // A name that does not exist does nothing.
    const int lines = LogLines();
    Import(work_.File("missing.par"));
    EXPECT_EQ(LogLines(), lines);
    EXPECT_EQ(Collected(), r.ToByteArray());
}

TEST_F(EditorWindowTest, ExportWritesNothingWhenCollectionFailsAndReportsAFileItCannotWrite) {
    Get<QLineEdit>("ed_delay2")->clear();
    const QString path = work_.File("never.par");
    BoxSeen seen;
    EXPECT_EQ(AnsweringModals([&] { window_->SpeedButton1Click(); }, {Choose(path), Box(&seen)}), 2);
    EXPECT_EQ(seen.text,
              "'' is not a valid integer value.\nPacket interval (Serial port 2); allowed: 100~1000");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(LogLines(), 0);

    Get<QLineEdit>("ed_delay2")->setText("300");
    BoxSeen failed;
    EXPECT_EQ(AnsweringModals([&] { window_->SpeedButton1Click(); },
                              {Choose("/proc/version"), Replace(), Box(&failed)}),
              3);
    EXPECT_TRUE(LastLogLine().startsWith("Export failed: the parameter file cannot be written."));
    EXPECT_EQ(LastLogColour(), QColor(255, 0, 0));
    EXPECT_EQ(failed.icon, QMessageBox::Warning);
}

// A disk that cannot hold the file (here files may not grow past 512 bytes; a set has 706): the
// box and a red line name the file and the system's reason, and the old file stays as it was.
TEST_F(EditorWindowTest, ExportOnAFullDiskKeepsTheOldFileAndSaysSo) {
    if (const QString folder = test::FileSizeLimitedFolder(); !folder.isEmpty()) {
        for (const QString name : {"old.par", "old.ini"}) {
            SCOPED_TRACE(name.toStdString());
            const QString path = folder + "/" + name;
            BoxSeen failed;
            EXPECT_EQ(AnsweringModals([&] { window_->SpeedButton1Click(); },
                                      {Choose(path), Replace(), Box(&failed)}),
                      3);
            EXPECT_EQ(failed.name, "FileError");
            EXPECT_EQ(failed.icon, QMessageBox::Warning);
            EXPECT_TRUE(failed.text.contains("Cannot write " + path + ": File too large"))
                << failed.text.toStdString();
            EXPECT_TRUE(LastLogLine().startsWith("Export failed")) << LastLogLine().toStdString();
            EXPECT_TRUE(LastLogLine().contains("File too large"));
            EXPECT_EQ(LastLogColour(), QColor(255, 0, 0));
            EXPECT_EQ(ReadFile(path), "old");
        }
        return;
    }
    WriteFile(work_.File("old.par"), "old");
    WriteFile(work_.File("old.ini"), "old");
    test::RunInFileSizeLimitedChild(work_.Path(), 512);
    EXPECT_EQ(ReadFile(work_.File("old.par")), "old");
    EXPECT_EQ(ReadFile(work_.File("old.ini")), "old");
}

TEST_F(EditorWindowTest, ExportWritesNothingWhenAValueDoesNotFitItsField) {
    struct Case {
        const char* field;
        const char* text;
        const char* message;
    };
    for (const Case& c : {
             Case{"ed_ip1", "300.1.2.3",
                  "'300.1.2.3' is not accepted. Field: IP (Data centre 1), page: Data centres. Allowed: an "
                  "IPv4 "
                  "address (not 255.255.255.255)."},
             Case{
                 "edprimaryDNS", "",
                 "'' is not accepted. Field: Primary DNS (DNS), page: Dial-up. Allowed: an IPv4 address (not "
                 "255.255.255.255)."},
             Case{"edMasterIP", "10.1",
                  "'10.1' is not accepted. Field: IP (Remote management centre), page: Management. Allowed: "
                  "an "
                  "IPv4 address (not 255.255.255.255)."},
             Case{"ed_port1", "65536",
                  "'65536' is not accepted. Field: Port (Data centre 1), page: Data centres. Allowed: "
                  "0~65535."},
             Case{"ed_dtuid", "设备编号一二三四五六七八九十甲",
                  "'设备编号一二三四五六七八九十甲' is not accepted. Field: Device ID (Device ID), page: "
                  "Protocol. "
                  "Allowed: at most 16 GBK bytes."},
             Case{"ed_pw", "密码密码密码密码密码密码密码密码密码密码密码密码密码密码密码密码密码",
                  "'******' is not accepted. Field: Password (Dial-up parameters), page: Dial-up. Allowed: "
                  "at most 64 GBK "
                  "bytes."},
         }) {
        SCOPED_TRACE(c.field);
        const QString before = Text(c.field);
        Get<QLineEdit>(c.field)->setText(c.text);
        const QString path = work_.File("never.par");
        BoxSeen seen;
        EXPECT_EQ(AnsweringModals([&] { window_->SpeedButton1Click(); }, {Choose(path), Box(&seen)}), 2);
        EXPECT_EQ(seen.text, c.message);
        EXPECT_EQ(seen.name, "FieldRefused");
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(LogLines(), 0);
        Get<QLineEdit>(c.field)->setText(before);
    }
    // The all-ones address exports as it stands.
    Get<QLineEdit>("ed_ip2")->setText("255.255.255.255");
    const QString path = work_.File("ones.par");
    Export(path);
    EXPECT_EQ(ParameterRecord::FromBytes(ReadFile(path)).center2_ip(), 0xFFFFFFFFu);
}

TEST_F(EditorWindowTest, ExportToTextAndImportBackGivesTheSameRecord) {
    const QString path = work_.File("set.ini");
    struct Case {
        const char* name;
        std::function<void()> fill;
    };
    for (const Case& c : {
             Case{"window defaults", [] {}},
             Case{"factory values", [&] { FactoryValues(); }},
             Case{"crafted record", [&] { Show(test::CraftedRecord()); }},
         }) {
        SCOPED_TRACE(c.name);
        c.fill();
        const QByteArray before = Collected();
        Export(path);
        EXPECT_EQ(LastLogLine(), "Parameters exported to " + path);
        const QByteArray text = ReadFile(path);
        EXPECT_TRUE(text.startsWith("; dualcom-conf parameter set.")) << text.left(40).toStdString();
        EXPECT_TRUE(text.contains("\n[format]\nname = dualcom-parameters\nversion = 1\n"));

        // Every field elsewhere first.
        Show(test::CraftedRecord());
        if (Collected() == before) {
            FactoryValues();
        }
        ASSERT_NE(Collected(), before);
        Import(path);
        EXPECT_EQ(LastLogLine(), "Parameters imported from " + path);
        EXPECT_EQ(Collected().toHex(' '), before.toHex(' '));
    }
    // A binary name next to it still writes the 706 bytes.
    const QString binary = work_.File("set.par");
    Export(binary);
    EXPECT_EQ(ReadFile(binary), Collected());
}

TEST_F(EditorWindowTest, APartialProfileChangesOnlyItsFieldsAndRunsTheirRules) {
    ParameterRecord r = test::CraftedRecord();  // wake-up mode: the reconnect interval is hidden
    Show(r);
    window_->Changes()->TakeReference();             // as a read does
    Get<QLineEdit>("ed_apn")->setText("typed.apn");  // an edit of the operator's, not in the profile
    const QString path = work_.File("profile.INI");
    WriteFile(path,
              "[format]\nname = dualcom-parameters\nversion = 1\n"
              "[centres]\ncenter2_ip = 10.9.8.7\ncenter2_port = 1 ; unchanged\n"
              "[work_mode]\noperating_mode = Always online\n");
    Import(path);
    EXPECT_EQ(LastLogLine(), "Profile imported from " + path + ": 2 fields changed.");
    EXPECT_EQ(LastLogColour(), QColor(0, 0, 0));
    r.set_center2_ip(0x0A090807);
    r.set_operating_mode(0);
    r.set_sms_forward(0);  // the work-mode rule runs as on any import
    r.set_access_point("typed.apn");
    EXPECT_EQ(Collected().toHex(' '), r.ToByteArray().toHex(' '));
    EXPECT_TRUE(Shown("ed_reconnecttime"));
    EXPECT_FALSE(Shown("ed_idletime"));
    EXPECT_EQ(Text("m_heart"), "12 AB 05 ");  // untouched memo text keeps its spelling
    // The fields the profile changed, the one its work-mode rule cleared too, are marked beside
    // the operator's own edit; the port it names with its value as it stands is not.
    EXPECT_EQ(window_->Changes()->Changed(),
              QStringList({"ed_apn", "ed_ip2", "cb_workmode", "ck_enable_recv_sms"}));
    EXPECT_TRUE(Bold(*window_, "lbl_ed_ip2"));
    EXPECT_FALSE(Bold(*window_, "lbl_ed_port2"));
}

// A partial profile keeps the fields it does not name, so a value there that does not collect
// refuses it, said in the box and one red log line; a field the profile gives is replaced and
// does not refuse it, whatever it holds now.
TEST_F(EditorWindowTest, APartialProfileIsRefusedOnlyForTheFieldsItKeeps) {
    const ParameterRecord r = test::CraftedRecord();
    Show(r);
    Get<QLineEdit>("ed_dtuid")->setText(QString(12, QChar(0x8BBE)));  // 24 GBK bytes; the record holds 16
    const QString keeps = work_.File("keeps.ini");
    WriteFile(keeps, "[format]\nname = dualcom-parameters\nversion = 1\n[centres]\ncenter2_port = 4001\n");
    const QString gives = work_.File("gives.ini");
    WriteFile(gives, "[format]\nname = dualcom-parameters\nversion = 1\n[protocol]\ndevice_id = UNIT-7\n");
    const QHash<QString, QString> before = AllTexts(*window_);
    const int lines = LogLines();

    BoxSeen seen;
    EXPECT_EQ(AnsweringModals([&] { window_->SpeedButton2Click(); }, {Choose(keeps), Box(&seen)}), 2);
    const QString said =
        "Import refused: the profile " + QDir::toNativeSeparators(keeps) +
        " keeps the fields it does not give, and Device ID (Device ID) (page: Protocol) holds '" +
        QString(12, QChar(0x8BBE)) +
        "', which is not accepted (allowed: at most 16 GBK bytes). Correct that field first, or give "
        "it in the profile.";
    EXPECT_EQ(seen.name, "FileError");
    EXPECT_EQ(seen.text, said);
    EXPECT_EQ(LogLines(), lines + 1);
    EXPECT_EQ(LastLogLine(), said);
    EXPECT_EQ(LastLogColour(), QColor(255, 0, 0));
    EXPECT_EQ(AllTexts(*window_), before);

    Import(gives);
    EXPECT_EQ(Text("ed_dtuid"), "UNIT-7");
    EXPECT_EQ(LastLogLine(), "Profile imported from " + gives + ": 1 field changed.");
}

TEST_F(EditorWindowTest, ARefusedTextChangesNothingAndNamesItsLines) {
    const ParameterRecord r = test::CraftedRecord();
    Show(r);
    const QString path = work_.File("bad.ini");
    WriteFile(path,
              "[format]\nname = dualcom-parameters\nversion = 1\n"
              "[centres]\ncenter1_ip = 300.1.2.3\n[serial]\nuart1_packet_len = 2000\n");
    BoxSeen seen;
    EXPECT_EQ(AnsweringModals([&] { window_->SpeedButton2Click(); }, {Choose(path), Box(&seen)}), 2);
    EXPECT_EQ(Collected(), r.ToByteArray());
    // Each line names the field by the caption the window shows it with.
    EXPECT_EQ(LastLogLine(),
              "Import refused: the parameter text has errors: " + path +
                  ":5: IP (Data centre 1): '300.1.2.3' is not an IPv4 address (four numbers 0~255 joined by "
                  "dots) (+1)");
    EXPECT_EQ(LastLogColour(), QColor(255, 0, 0));
    EXPECT_EQ(seen.text,
              "Import refused: the parameter text has errors:\n" + path +
                  ":5: IP (Data centre 1): '300.1.2.3' is not an IPv4 address (four numbers 0~255 joined by "
                  "dots)\n" +
                  path + ":7: Max packet length (Serial port 1): 2000 is out of range 1~1024");
}

TEST_F(EditorWindowTest, TheFileDialogReopensOnTheLastName) {
    const QString first = work_.File("first.par");
    QString offered;
    EXPECT_EQ(AnsweringModals([&] { window_->SpeedButton1Click(); }, {Choose(first, &offered)}), 1);
    auto* dialog = window_->findChild<QFileDialog*>("OpenDialog1");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog, window_->Files().Chooser());
    // No filter first (any name is a binary record), then the readable text form.
    EXPECT_EQ(dialog->nameFilters(), QStringList({"All files (*)", "Readable text form (*.ini)"}));
    EXPECT_EQ(dialog->defaultSuffix(), "");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(AnsweringModals([&] { window_->SpeedButton2Click(); }, {Cancel(&offered)}), 1);
    EXPECT_EQ(offered, first);
    EXPECT_EQ(LogLines(), 1);  // the export only; the cancelled import did nothing
}

TEST_F(EditorWindowTest, FactoryValuesRunTheRulesOfTheFieldsTheyChange) {
    ShowPageOf("cb_workmode");
    Pick("cb_workmode", 1);
    Get<QCheckBox>("ck_enable_heart")->setChecked(true);
    Get<QCheckBox>("ck_enable_heart_ack")->setChecked(true);
    Get<QCheckBox>("cb_insert_enable")->setChecked(true);
    Get<QLineEdit>("ed_dtuid")->setText("DEV-7");
    // The question comes first; No, Escape and Return (No is the default) change nothing.
    const QByteArray before = Collected();
    const int lines = LogLines();
    for (const Qt::Key answer : {Qt::Key_N, Qt::Key_Escape, Qt::Key_Return}) {
        FactoryValues(answer);
        EXPECT_EQ(Collected(), before) << answer;
        EXPECT_EQ(LogLines(), lines) << answer;
    }
    EXPECT_TRUE(Get<QCheckBox>("ck_enable_heart")->isChecked());
    EXPECT_EQ(AnsweringModals([&] { QTest::mouseClick(Get<QToolButton>("SpeedButton16"), Qt::LeftButton); },
                              {[](QWidget* w) {
                                  auto* box = qobject_cast<QMessageBox*>(w);
                                  ASSERT_NE(box, nullptr);
                                  box->button(QMessageBox::Yes)->click();
                              }}),
              1);

    EXPECT_EQ(LastLogLine(), "Factory values restored.");
    EXPECT_EQ(LastLogColour(), QColor(0, 0, 0));
    EXPECT_TRUE(Shown("ed_reconnecttime"));
    EXPECT_FALSE(Shown("ed_idletime"));
    EXPECT_FALSE(Shown("ckbDropWakedata"));
    for (const char* box : {"ck_enable_heart", "ck_enable_heart_ack", "cb_insert_enable"}) {
        EXPECT_FALSE(Get<QCheckBox>(box)->isChecked()) << box;
    }
    for (const char* n :
         {"m_heart", "m_heart_ack", "ck_enable_heart_ack", "cb_insert_enable", "ed_insert_pos"}) {
        EXPECT_FALSE(Get(n)->isEnabled()) << n;
    }
    EXPECT_EQ(Text("ed_hostname1"), "c1.factory.test");
    EXPECT_EQ(Text("edMasterHostName"), "mgr.factory.test");
    EXPECT_EQ(Text("ed_port1"), "51001");
    EXPECT_EQ(Get<QComboBox>("cb_connecttype1")->currentText(), "UDP");
    EXPECT_EQ(Get<QComboBox>("cb_report")->currentIndex(), 2);
    EXPECT_EQ(Text("ed_dtuid"), "DEV-7");
    ParameterRecord expected = FactoryRecord(LoadFactoryHostNames(work_.Path()));
    expected.set_device_id(QStringLiteral("DEV-7"));
    EXPECT_EQ(Collected(), expected.ToByteArray());
}

TEST_F(EditorWindowTest, ShortRecordsKeepWhatDidNotArrive) {
    const ParameterRecord r = test::CraftedRecord();
    const QByteArray before = Collected();
    // A payload of 400 bytes in a buffer of exactly that size.
    std::vector<std::uint8_t> bytes(r.Data().begin(), r.Data().begin() + 400);
    window_->ShowParameters(bytes.data(), 400);
    EXPECT_EQ(Get<QComboBox>("cb_baudrate")->currentText(), "9600");
    EXPECT_EQ(Text("ed_hostname1"), "c1.example.org");  // offsets 298..361
    EXPECT_EQ(Text("ed_hostname2"), "");                // 369..432: did not arrive
    EXPECT_EQ(Text("ed_port2"), "40009");
    EXPECT_EQ(Get<QComboBox>("cb_workmode")->currentIndex(), 0);
    const QByteArray after = Collected();
    EXPECT_EQ(after.mid(400), before.mid(400));
    // A 710-byte reply keeps the remote and IO fields but takes the network lists.
    std::vector<std::uint8_t> longer(710, 0);
    std::copy(r.Data().begin(), r.Data().end(), longer.begin());
    window_->ShowParameters(longer.data(), 710);
    EXPECT_EQ(Get<QComboBox>("cbPconlinemode")->currentIndex(), 0);
    EXPECT_EQ(Text("mAlarmsms"), "");
    EXPECT_EQ(Get<QComboBox>("cbNetworkMode")->currentIndex(), 6);
    EXPECT_EQ(Get<QComboBox>("cbUartSelect")->currentIndex(), 2);
}

}  // namespace
}  // namespace dc

namespace dc {
namespace {

// The export's filter decides the form: through the text filter a name without .ini gets it.
// Replacing a file asks first (Qt's own question), and the window's caption.ini and dualset.ini
// are only replaced after a warning that names them.
TEST_F(EditorWindowTest, ExportFilterDecidesTheFormAndReplacingAsks) {
    const QByteArray record = Collected();
    WriteFile(work_.File("kept.ini"), "old");
    WriteFile(work_.File("dualset.ini"), "[serial]\n");
    struct Case {
        const char* name;
        const char* filter;
        const char* typed;                                 // in the working folder
        const char* target;                                // the file the export goes to
        std::vector<QMessageBox::StandardButton> answers;  // to the boxes that follow; Cancel: the dialog
        bool replaced;
        bool text;
        bool warned;  // the own-file warning names the target
    };
    const Case cases[] = {
        {"text filter adds .ini", "Readable text form (*.ini)", "set", "set.ini", {}, true, true, false},
        {"all files keeps the name", "All files (*)", "set", "set", {}, true, false, false},
        {"replace declined, then cancelled",
         "Readable text form (*.ini)",
         "kept",
         "kept.ini",
         {QMessageBox::No, QMessageBox::Cancel},
         false,
         true,
         false},
        {"own captions kept",
         "All files (*)",
         "caption.ini",
         "caption.ini",
         {QMessageBox::Yes, QMessageBox::No},
         false,
         true,
         true},
        {"own settings replaced on Yes",
         "Readable text form (*.ini)",
         "dualset",
         "dualset.ini",
         {QMessageBox::Yes, QMessageBox::Yes},
         true,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString typed = work_.File(c.typed);
        const QString target = work_.File(c.target);
        const QByteArray before = ReadFile(target);
        std::vector<Step> steps{[&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            dialog->selectNameFilter(c.filter);
            EXPECT_EQ(dialog->selectedNameFilter(), c.filter);
            test::ChooseInFileDialog(dialog, typed);
        }};
        QStringList shown;
        for (const QMessageBox::StandardButton answer : c.answers) {
            steps.push_back([&shown, answer](QWidget* w) {
                if (auto* dialog = qobject_cast<QFileDialog*>(w)) {  // back in the dialog after No
                    EXPECT_EQ(answer, QMessageBox::Cancel);
                    dialog->reject();
                    return;
                }
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_NE(box, nullptr);
                shown << box->objectName() + ": " + box->text();
                box->button(answer)->click();
            });
        }
        EXPECT_EQ(AnsweringModals([&] { window_->SpeedButton1Click(); }, steps), int(steps.size()));
        if (c.warned) {
            ASSERT_EQ(shown.size(), 2);
            EXPECT_TRUE(shown[1].startsWith("ExportOwnFile: ") && shown[1].contains(target))
                << shown[1].toStdString();
        }
        const QByteArray after = ReadFile(target);
        if (c.replaced) {
            EXPECT_EQ(after.startsWith("; dualcom-conf parameter set."), c.text);
            if (!c.text) {
                EXPECT_EQ(after, record);
            }
        } else {
            EXPECT_EQ(after, before);
        }
    }
    EXPECT_FALSE(QFile::exists(work_.File("dualset")));
}

}  // namespace
}  // namespace dc
