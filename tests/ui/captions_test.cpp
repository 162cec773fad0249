/*
 * Checks how caption texts reach the main window and its connection dialog. With no caption.ini,
 * every registry row's target shows its default. A file replaces only the keys it holds, and a
 * lang value can leave the design texts in place. The shipped Chinese and English files are
 * checked against the registry rows, against each other and against the message keys the sources
 * use. Windows builds a real TForm1 and reads texts, list items and selections by object name from
 * either window; tests write caption.ini or dualset.ini into the working folder before building
 * Windows, because the captions are applied when the window is shown.
 */
#include "ui/captions.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <vector>

#include "config/ansi_text.h"
#include "config/ini_file.h"
#include "params/field_registry.h"
#include "tests/support/test_util.h"
#include "tests/support/window_fixture.h"
#include "ui/connection_dialog.h"
#include "ui/main_window.h"
#include "ui/message_text.h"
#include "ui/parameter_editor.h"

namespace dc {
namespace {

// The real main window and the connection dialog it owns. Shown, it runs its start-up sequence
// (captions, then the connection summary); unshown it keeps its design texts.
class Windows {
  public:
    // The dialog pointer is taken from the main window whether or not it was shown, so tests can
    // read the dialog's design texts as well as its captioned ones.
    explicit Windows(bool show = true) {
        if (show) {
            main.show();
        }
        dialog = main.ConnectionDialog();
    }

    // The cast gives both branches of the conditional the same type; the dialog is searched only
    // when inDialog is true.
    QWidget* Window(bool inDialog) { return inDialog ? static_cast<QWidget*>(dialog) : &main; }
    // Tries a label, then a button, and only then the window title, which covers a name that finds
    // a window itself. Any other widget, or a name that finds nothing, records a non-fatal failure
    // carrying the name and returns an empty string so the test goes on.
    QString Text(const QString& name, bool inDialog = false) {
        QWidget* w = FindInWindow(Window(inDialog), name);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            return label->text();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            return button->text();
        }
        if (w != nullptr && w->isWindow()) {
            return w->windowTitle();
        }
        ADD_FAILURE() << name.toStdString();
        return {};
    }
    // A name that is missing or is not a combo box records a failure and yields nullptr.
    QComboBox* List(const QString& name, bool inDialog = false) {
        auto* list = qobject_cast<QComboBox*>(FindInWindow(Window(inDialog), name));
        EXPECT_NE(list, nullptr) << name.toStdString();
        return list;
    }
    // The null check in the loop condition turns a missing list into an empty item list instead of
    // a crash.
    QStringList Items(const QString& name, bool inDialog = false) {
        QStringList items;
        QComboBox* list = List(name, inDialog);
        for (int i = 0; list != nullptr && i < list->count(); ++i) {
            items << list->itemText(i);
        }
        return items;
    }
    // What a row's target shows: its caption, or the list's items and selection.
    QString Shown(const CaptionRow& row) {
        // Item rows compare the whole list and its selection in one string, so items A and B with
        // the first selected read as A|B@0; any other kind reads the target's caption.
        if (row.kind == CaptionKind::Item) {
            return Items(row.target, IsDialogRow(row)).join(u'|') + u'@' +
                   QString::number(List(row.target, IsDialogRow(row))->currentIndex());
        }
        return Text(row.target, IsDialogRow(row));
    }

    // The real main window; dialog points into it and is not deleted here.
    TForm1 main;
    TForm3* dialog = nullptr;
};

// The tests run in the shared window fixture's working folder; the windows are their own.
class Captions : public test::WindowFixture {
  protected:
    Captions() : WindowFixture(Fonts::QtOwn) {}
};

// Turns the UTF-8 bytes of a literal into a QString for the expected non-ASCII texts.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// No caption.ini is written, so every target must show the registry's default text rather than its
// design text, and every filled list must select its first item.
TEST_F(Captions, WithoutFileEveryTargetShowsItsDefault) {
    Windows w;

    EXPECT_EQ(w.Items("cb_report"), QStringList({U("无"), U("状态报告"), U("调试信息"), "AT"}));
    EXPECT_EQ(w.List("cb_report")->currentIndex(), 0);
    EXPECT_EQ(w.Items("cb_workmode")[2], U("短信模式"));
    EXPECT_EQ(w.Items("cbOutputmode2").size(), 5);
    EXPECT_EQ(w.Text("Button2"), U("开始升级"));
    EXPECT_EQ(w.Text("StatusBar1Panel2"), U("数据终端制造商"));
    EXPECT_EQ(w.Text("StatusBar1Panel3"), "www.example.com");
    EXPECT_EQ(w.Text("SpeedButton27"), U("数据中心"));
    EXPECT_EQ(w.Text("ck_enable_heart_ack"), U("启用自定义心跳应答包"));
    // Label12 of each window gets its own text.
    EXPECT_EQ(w.Text("Label12"), U("自定义心跳应答包"));
    EXPECT_EQ(w.Text("Label12", true), U("波特率"));
    EXPECT_EQ(w.dialog->windowTitle(), U("设置连接串口参数"));
    EXPECT_EQ(w.Text("BitBtn1", true), U("确定"));
    // An empty result means every registry row names a control that exists in one of the two
    // windows; the second call only builds the failure message.
    EXPECT_TRUE(MissingCaptionTargets(&w.main, w.dialog).isEmpty())
        << MissingCaptionTargets(&w.main, w.dialog).join("\n").toStdString();

    // Text rows compare the caption and Item rows compare only the item at row.item, so each row
    // checks exactly the slot it owns.
    for (const CaptionRow& row : CaptionRows()) {
        if (row.kind == CaptionKind::Text) {
            EXPECT_EQ(w.Text(row.target, IsDialogRow(row)), row.defaultText) << row.key.toStdString();
        } else if (row.kind == CaptionKind::Item) {
            EXPECT_EQ(w.Items(row.target, IsDialogRow(row)).value(row.item), row.defaultText)
                << row.key.toStdString();
            EXPECT_EQ(w.List(row.target, IsDialogRow(row))->currentIndex(), 0) << row.target.toStdString();
        }
    }
}

// The caption keys of the registry's rows reach the window: a group's heading, a field's label,
// note, list items and check box, also on the pages' read-only details; a refusal then names the
// field by the caption it shows.
TEST_F(Captions, TheFieldRowsKeysReachTheirControls) {
    // The file is written before Windows is built, since showing the window applies the captions.
    // Keys are per port, so s1_packet_len changes port 1's label while port 2's label keeps its
    // default.
    test::WriteFile(
        work_.File("caption.ini"),
        "[serial]\ns2_group_com_setup=Port two\ns1_packet_len=Max length\n"
        "s1_packet_len_range=1..1024 bytes\n"
        "[ptcl]\ngroup_custom_heart=Heartbeat\nselect_ptcl2=G2\ncustom_heart_packet_en=Own heartbeat\n"
        "[work_mode]\nidle_interval_unit=seconds\n"
        "[update]\nchecksum=Sum\n[info]\nsale_channel=Channel\n");
    Windows w;
    EXPECT_EQ(w.Text("head_s2_group_com_setup"), "Port two");
    EXPECT_EQ(w.Text("head_s1_group_com_setup"), U("串口1设置"));
    EXPECT_EQ(w.Text("Label105"), "Max length");
    EXPECT_EQ(w.Text("Label51"), U("最大包长"));  // port 2's label has a key of its own
    EXPECT_EQ(w.Text("Label108"), "1..1024 bytes");
    EXPECT_EQ(w.Text("Label137"), "Heartbeat");
    // select_ptcl2 replaces only the second item; the first and third keep their defaults.
    EXPECT_EQ(w.Items("cbPtcl_select"), QStringList({U("透明传输"), "G2", "HD-DDP"}));
    EXPECT_EQ(w.Text("ck_enable_heart"), "Own heartbeat");
    EXPECT_EQ(w.Text("Label32"), "seconds");
    EXPECT_EQ(w.Text("Label38"), U("秒"));  // the default, not the design's "5~65535秒"
    EXPECT_EQ(w.Text("Label52"), "Sum");
    EXPECT_EQ(w.Text("lbl_edSaleChannel"), "Channel");
    // FieldCaption joins the field's label with its group heading in parentheses, each taken from
    // the captions. Port 1 gets the overridden label with the default heading, and port 2 the
    // default label with the overridden heading.
    EXPECT_EQ(w.main.Editor()->FieldCaption(*FindEditorField("ed_packet_length")),
              U("Max length (串口1设置)"));
    EXPECT_EQ(w.main.Editor()->FieldCaption(*FindEditorField("ed_packet_length2")), U("最大包长 (Port two)"));
}

// Captions are applied to an unshown window by hand while a spy watches the list. Refilling the
// items must keep the selection without emitting currentIndexChanged, so no handler tied to that
// signal runs.
TEST_F(Captions, RefillingAListRunsNoChangeRule) {
    Windows w(false);
    QSignalSpy changes(w.List("cb_workmode"), &QComboBox::currentIndexChanged);
    ApplyCaptions(&w.main, w.dialog);
    EXPECT_EQ(w.Items("cb_workmode")[2], U("短信模式"));
    EXPECT_EQ(changes.count(), 0);
}

// Each case writes a lang value and says whether the captions apply. The values 0, 256 and 0x100,
// text that is no number, and an empty value all apply them. The values 1, -1 and 0X101 leave
// every control with its design text.
TEST_F(Captions, LanguageSwitch) {
    struct Case {
        const char* value;
        bool applied;
    };
    const Case cases[] = {{"1", false},  {"256", true}, {"0x100", true}, {"0X101", false},
                          {"-1", false}, {"abc", true}, {"", true},      {"0", true}};
    for (const Case& c : cases) {
        // Each case gets its own working folder, so one case's caption.ini never reaches the next.
        test::ScopedWorkDir dir;
        test::WriteFile(dir.File("caption.ini"),
                        QByteArray("[lang]\nlang=") + c.value + "\n[menu]\ndial=Dial\n");
        Windows w;
        EXPECT_EQ(w.Text("SpeedButton4"), c.applied ? "Dial" : U("拨号网络")) << c.value;
        EXPECT_EQ(w.Text("Button2"), c.applied ? U("开始升级") : U("开始")) << c.value;
        EXPECT_EQ(w.Text("StatusBar1Panel3") == "www.example.com", c.applied) << c.value;
        // Applied, the report list holds the four default items with the first selected; otherwise
        // it keeps the design's three items with the third selected.
        EXPECT_EQ(w.List("cb_report")->count(), c.applied ? 4 : 3) << c.value;
        EXPECT_EQ(w.List("cb_report")->currentIndex(), c.applied ? 0 : 2) << c.value;
        EXPECT_EQ(w.Text("BitBtn1", true), c.applied ? U("确定") : U("确认")) << c.value;
        // When the captions are not applied, every row's target must read exactly as in an unshown
        // window, which still holds the design texts.
        if (!c.applied) {
            Windows design(false);
            for (const CaptionRow& row : CaptionRows()) {
                EXPECT_EQ(w.Shown(row), design.Shown(row)) << row.key.toStdString();
            }
        }
    }
}

// The same partial file is written once in the encoding ToAnsi produces and once as UTF-8, and
// both must read alike. A key present with an empty value shows an empty text, while a missing key
// shows the registry default.
TEST_F(Captions, PartialFileInGbkOrUtf8) {
    const QString text =
        U("[menu]\ndial=拨号\n"
          "[status]\ncompany=\n"
          "[work_mode]\nrun_mode3=\ndebug4=AT指令\n"
          "[ioctrl]\nDI_alarm_mode2=Fall\n"
          "[remote]\nreconnect_interval=Remote retry\n"
          "[connect_setup]\ntitle_cn=串口\nok_cn=好\n");
    for (const bool gbk : {true, false}) {
        test::ScopedWorkDir dir;
        test::WriteFile(dir.File("caption.ini"), gbk ? ToAnsi(text) : text.toUtf8());
        Windows w;
        EXPECT_EQ(w.Text("SpeedButton4"), U("拨号")) << gbk;
        EXPECT_EQ(w.Text("SpeedButton28"), U("串口设置")) << gbk;  // default, not design
        EXPECT_EQ(w.Text("StatusBar1Panel2"), "") << gbk;          // present but empty
        // The file leaves run_mode3 empty, and the third item, index 2, reads empty; debug4 sets
        // index 3 of the report list.
        EXPECT_EQ(w.Items("cb_workmode"), QStringList({U("在线模式"), U("唤醒模式"), ""})) << gbk;
        EXPECT_EQ(w.Items("cb_report").value(3), U("AT指令")) << gbk;
        EXPECT_EQ(w.Items("cbDIalarmmode1").value(1), "Fall") << gbk;  // one key set, two lists
        EXPECT_EQ(w.Items("cbDIalarmmode2").value(1), "Fall") << gbk;
        EXPECT_EQ(w.Text("Label44"), "Remote retry") << gbk;  // same key, other section
        EXPECT_EQ(w.Text("Label30"), U("重连接间隔")) << gbk;
        EXPECT_EQ(w.dialog->windowTitle(), U("串口")) << gbk;
        EXPECT_EQ(w.Text("BitBtn1", true), U("好")) << gbk;
    }
}

// Parity is stored as an index, so paritybit=1 selects the second item whatever caption it shows,
// and the status summary uses that caption.
TEST_F(Captions, DialogParityKeepsItsSelection) {
    test::WriteFile(work_.File("dualset.ini"), "[serial]\ncom=ttyUSB0\nparitybit=1\n");
    test::WriteFile(work_.File("caption.ini"), "[connect_setup]\nparitybit1_cn=None\nparitybit2_cn=Odd\n");
    {
        Windows w;
        EXPECT_EQ(w.Items("cbParitybit", true), QStringList({"None", "Odd", U("偶")}));
        EXPECT_EQ(w.List("cbParitybit", true)->currentIndex(), 1);
        EXPECT_EQ(w.Text("StatusBar1Panel1"), "ttyUSB0,115200-8-1, Odd-++++++");
        w.List("cbParitybit", true)->setCurrentIndex(2);
        w.main.close();  // saves the settings
    }
    // The close saved index 2, not a text. On the next start that index shows the default third
    // item, since the file relabels only the first two.
    EXPECT_EQ(IniFile(work_.File("dualset.ini")).ReadInteger("serial", "paritybit", -9), 2);
    Windows next;  // the next start
    EXPECT_EQ(next.List("cbParitybit", true)->currentIndex(), 2);
    EXPECT_EQ(next.Text("StatusBar1Panel1"), "ttyUSB0,115200-8-1, 偶-++++++");
}

TEST_F(Captions, CaptionsFromWorkingFolderMessagesFromProgramFolder) {
    test::WriteFile(work_.File("caption.ini"),
                    "[menu]\ndial=working folder\n[built_in]\nconnected=working folder\n");
    // The window is not shown yet, so the program folder can be redirected before the start-up
    // sequence reads any captions. The menu text must still come from the working folder, and the
    // message from the program folder.
    Windows w(false);
    // The window points the program folder beside the test program; use a folder of our own instead.
    WriteProgramCaptions("[menu]\ndial=beside the program\n[built_in]\nconnected=program folder\n");
    w.main.show();
    EXPECT_EQ(w.Text("SpeedButton4"), "working folder");
    EXPECT_EQ(MessageText("connected"), "program folder");
}

// The window's messages: those of the conversation with the terminal and these.
std::vector<const char*> MessageKeys() {
    // Starts from a copy of the terminal message keys and appends the six that the window uses
    // itself.
    std::vector<const char*> keys = test::kTerminalMessageKeys;
    keys.insert(keys.end(), {"default_par", "exported", "imported", "select_bin", "start_download",
                             "download_completed"});
    return keys;
}

QString Shipped(const char* name) {
    // DC_SOURCE_DIR is a string literal joined to the path at compile time, so the shipped files
    // are read from the source tree.
    return QStringLiteral(DC_SOURCE_DIR "/resources/") + QLatin1String(name);
}

// The Chinese file must be UTF-8 and have lang 0. It must hold each registry row's default word
// for word and give every message key a non-empty text.
TEST_F(Captions, ShippedChineseFileHoldsTheDefaultsAndEveryMessage) {
    const IniFile zh(Shipped("caption.ini"));
    ASSERT_TRUE(zh.Exists());
    EXPECT_EQ(zh.TextEncoding(), IniFile::Encoding::Utf8);
    EXPECT_EQ(zh.ReadInteger("lang", "lang", -1), 0);
    for (const CaptionRow& row : CaptionRows()) {
        // The sentinel default tells a missing key apart from a row whose default text happens to
        // be empty.
        EXPECT_EQ(zh.ReadString(row.section, row.key, "<missing>"), row.defaultText) << row.key.toStdString();
    }
    for (const char* key : MessageKeys()) {
        EXPECT_FALSE(zh.ReadString("built_in", key, "").isEmpty()) << key;
    }
}

// The sections of a caption file, in the order it gives them.
QStringList SectionsOf(const QString& path) {
    // Reads the raw file rather than going through IniFile, so the order and any repeats of
    // headings show. The multiline anchor matches a bracketed name only at the start of a line,
    // and a file that fails to open records a failure and reads as empty.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QStringList sections;
    static const QRegularExpression heading(QStringLiteral("^\\[([^\\]]+)\\]"),
                                            QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& m : heading.globalMatch(QString::fromUtf8(file.readAll()))) {
        sections.append(m.captured(1));
    }
    return sections;
}

// The English file must list the same sections in the same order as the Chinese one, and the same
// keys for each section, each with a text that is not blank.
TEST_F(Captions, ShippedEnglishFileTranslatesEveryKey) {
    const IniFile zh(Shipped("caption.ini"));
    const IniFile en(Shipped("caption.en.ini"));
    ASSERT_TRUE(en.Exists());
    const QStringList sections = SectionsOf(Shipped("caption.ini"));
    EXPECT_TRUE(sections.contains("built_in"));
    EXPECT_EQ(SectionsOf(Shipped("caption.en.ini")), sections);
    for (const QString& section : sections) {
        // A section without keys stops the test here, since the key comparison below would pass
        // vacuously for it.
        ASSERT_FALSE(zh.Keys(section).isEmpty()) << section.toStdString();
        EXPECT_EQ(en.Keys(section), zh.Keys(section)) << section.toStdString();
        for (const QString& key : en.Keys(section)) {
            const QString text = en.ReadString(section, key, "");
            EXPECT_FALSE(text.trimmed().isEmpty()) << key.toStdString();
            for (QChar c : text) {
                EXPECT_LT(c.unicode(), 0x2E80) << key.toStdString();  // no Chinese left
            }
        }
    }
    // The expected text ends in a space, so the reader must keep trailing blanks of a value.
    EXPECT_EQ(en.ReadString("built_in", "open_serial", ""), "Opening serial port: ");
}

// Every message key the program's sources name (a message, a text with a count, a shipped text)
// is in [built_in] of both shipped files, so no text falls back to anything but the catalogue.
TEST_F(Captions, EveryMessageKeyTheCodeNamesIsInBothShippedFiles) {
    const IniFile zh(Shipped("caption.ini"));
    const IniFile en(Shipped("caption.en.ini"));
    // Matches a call to one of the four message functions whose first argument is a literal key,
    // bare or inside QStringLiteral, followed by a comma or closing parenthesis.
    // MessageText("connected") yields connected, while a key built at run time is not seen. Keys
    // are lower-case letters, digits and underscores and cannot end in an underscore.
    static const QRegularExpression use(QStringLiteral(
        "\\b(?:MessageText|MessageTextOr|MessageCount|ShippedMessageText)\\(\\s*(?:QStringLiteral\\(\\s*)?"
        "\"([a-z0-9_]*[a-z0-9])\"\\s*\\)?\\s*[,)]"));
    QSet<QString> keys;
    // Each folder is walked with its subfolders for .cpp and .h files.
    for (const char* folder : {"app", "cli", "params", "station", "terminal", "ui"}) {
        QDirIterator it(QStringLiteral(DC_SOURCE_DIR "/") + QLatin1String(folder), {"*.cpp", "*.h"},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            for (const QRegularExpressionMatch& m : use.globalMatch(QString::fromUtf8(file.readAll()))) {
                keys.insert(m.captured(1));
            }
        }
    }
    // Without this check, an empty scan would leave the loop below nothing to fail on.
    EXPECT_TRUE(keys.contains("close_unwritten"));  // the sources were found
    const QStringList zhKeys = zh.Keys("built_in");
    const QStringList enKeys = en.Keys("built_in");
    for (const QString& key : keys) {
        EXPECT_TRUE(zhKeys.contains(key)) << key.toStdString();
        EXPECT_TRUE(enKeys.contains(key)) << key.toStdString();
    }
}

// With the shipped English captions in place, the shown dialog must give each listed label, each
// button and the parity list at least the width its size hint asks for, so no English text is cut
// off.
TEST_F(Captions, EnglishDialogTextsAreNotClipped) {
    CopyShippedCaptions(true);
    Windows w;
    EXPECT_EQ(w.dialog->windowTitle(), "Connection settings");
    EXPECT_EQ(w.Text("Image1Subtitle"), "Dual-port cellular data terminal: configuration tool");
    EXPECT_EQ(w.Text("SpeedButton16"), "Factory defaults");
    EXPECT_EQ(w.Text("btCancelDownload"), "Cancel");
    w.dialog->show();
    for (const char* name :
         {"Label1", "Label12", "Label2", "Label14", "Label13", "Label16", "BitBtn1", "BitBtn2"}) {
        QWidget* c = FindInWindow(w.dialog, name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_GE(c->width(), c->sizeHint().width()) << name;
    }
    EXPECT_GE(w.List("cbParitybit", true)->width(), w.List("cbParitybit", true)->sizeHint().width());
    w.dialog->hide();
}

}  // namespace
}  // namespace dc
