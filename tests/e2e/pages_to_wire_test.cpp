// What Set, Export and Compare take from the pages: the field with the focus is checked first,
// as when it is left, and Set asks before it overwrites a set the window has not seen.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "link/frame.h"
#include "tests/e2e/terminal_fixture.h"
#include "tests/params/crafted_record.h"
#include "tests/support/modal_answers.h"
#include "ui/changed_fields.h"

namespace dc::test {
namespace {

class PagesToWireTest : public TerminalTest {
  protected:
    // Types a text into a field as the operator does: its page in front, the field clicked into
    // and emptied, then the keys.
    QLineEdit* Type(const char* name, const QString& text) {
        auto* field = Get<QLineEdit>(name);
        window_->ShowPageOf(field);
        field->setFocus(Qt::MouseFocusReason);
        field->clear();
        QTest::keyClicks(field, text);
        EXPECT_EQ(field->text(), text) << "the key filter dropped a character";
        return field;
    }
    QStringList FilesInWorkDir() const { return QDir(work_.Path()).entryList(QDir::Files); }
};

// A value typed into a field and, with the focus still in it, a button of the action bar pressed
// with the mouse.
struct FromFieldCase {
    const char* name;
    const char* button;
    const char* field;
    const char* typed;
    const char* box;  // its objectName
    const char* said;
    std::vector<Line> lines;
};
void PrintTo(const FromFieldCase& c, std::ostream* os) {
    *os << c.name;
}

class FromFieldTest : public PagesToWireTest, public ::testing::WithParamInterface<FromFieldCase> {};

TEST_P(FromFieldTest, ARefusedValueStopsTheActionBeforeAnythingLeaves) {
    const FromFieldCase& c = GetParam();
    StartWithRecord();
    ActivateWindow();
    QLineEdit* field = Type(c.field, QString::fromUtf8(c.typed));
    const QStringList files = FilesInWorkDir();
    QString name;
    QString said;
    ModalAnswers answers({[&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        name = box->objectName();
        said = box->text();
        box->button(QMessageBox::Ok)->click();
    }});
    QTest::mouseClick(Button(c.button), Qt::LeftButton);
    SimSession::Settle();
    // One box; no file dialog, no table, no question.
    EXPECT_TRUE(answers.AllAnswered());
    EXPECT_EQ(answers.Unexpected(), 0);
    EXPECT_EQ(name, c.box);
    EXPECT_EQ(said, QString::fromUtf8(c.said));
    EXPECT_EQ(sim_->Sent().toHex(' '), "");
    EXPECT_EQ(FilesInWorkDir(), files);
    EXPECT_EQ(NewLines(), c.lines);
    // The operator goes on in the field.
    EXPECT_EQ(window_->focusWidget(), field);
    EXPECT_TRUE(field->property("refused").toBool());
    ExpectIdle(true);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FromFieldTest,
    ::testing::Values(
        FromFieldCase{"SetPortBeyondItsRange",
                      "SpeedButton15",
                      "ed_port1",
                      "65536",
                      "FieldRefused",
                      "“65536”不被接受。参数：端口 (数据中心1设置)，页面：数据中心。允许范围：0~65535。",
                      {{"par_error: 端口 (数据中心1设置)，允许范围：0~65535", kRed, 9}}},
        FromFieldCase{
            "ExportAddressWithAPartBeyond255",
            "SpeedButton13",
            "ed_ip2",
            "10.1.2.256",
            "FieldRefused",
            "“10.1.2.256”不被接受。参数：IP (数据中心2设置)，页面：数据中心。允许范围：IPv4地址（不可为"
            "255.255.255.255）。",
            {{"par_error: IP (数据中心2设置)，允许范围：IPv4地址（不可为255.255.255.255）", kRed, 9}}},
        FromFieldCase{"CompareEmptyNumber",
                      "btCompare",
                      "ed_port2",
                      "",
                      "ConversionError",
                      "“”不是有效的整数值。\n端口 (数据中心2设置)，允许范围：0~65535",
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The question before a set the window has not read is overwritten, and what it says.
constexpr const char* kQuestion =
    "自连接以来尚未读取 %1 "
    "上终端的参数，也未向它设置过参数。设置将用页面上的值覆盖终端中的全部参数；页面上"
    "现在是%2。如需先查看差异，请使用“对比”。仍要覆盖吗？";
constexpr const char* kStartUpValues = "窗口启动时的初始值（不是出厂值）";

// Set on a terminal whose set was not read since Connect asks first; the default answer writes
// nothing.
struct AnswerCase {
    const char* name;
    const char* button;  // the answer; empty: Enter, the default button
    bool written;
};
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class OverwriteAnswerTest : public PagesToWireTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(OverwriteAnswerTest, SetAsksBeforeOverwritingASetItHasNotRead) {
    StartWithRecord({"--save", work_.File("saved.bin")});
    ActivateWindow();
    Type("ed_port2", "4001");  // Set pressed straight from the field: it passes its check
    const std::optional<ParameterRecord> pages = window_->CollectParameters();
    ASSERT_TRUE(pages.has_value());
    QString said;
    ModalAnswers answers({[&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->objectName(), "OverwriteUnread");
        said = box->text();
        if (*GetParam().button != '\0') {
            box->findChild<QPushButton*>(GetParam().button)->click();
        } else {
            QTest::keyClick(box, Qt::Key_Return);
        }
    }});
    QTest::mouseClick(Button("SpeedButton15"), Qt::LeftButton);
    SimSession::Settle();
    EXPECT_TRUE(answers.AllAnswered());
    EXPECT_EQ(answers.Unexpected(), 0);
    // The port the operator typed counts from the start-up values.
    EXPECT_EQ(said, QString::fromUtf8(kQuestion).arg(
                        sim_->ToolPort(),
                        QString::fromUtf8(kStartUpValues) + "，另有 1 个修改过的参数（来自页面上的编辑）"));
    if (GetParam().written) {
        EXPECT_EQ(sim_->Sent().toHex(' '), BuildFrame(CMD_WRITE_PARAMS, pages->ToByteArray()).toHex(' '));
        EXPECT_EQ(ReadFile(work_.File("saved.bin")), pages->ToByteArray());
        const std::vector<Line> lines = {{"app_par_saving:", kBlack, 9},
                                         {"app_par_save_completed:", kGreen, 10}};
        EXPECT_EQ(NewLines(), lines);
    } else {
        EXPECT_EQ(sim_->Sent().toHex(' '), "");
        EXPECT_FALSE(QFile::exists(work_.File("saved.bin")));
        EXPECT_TRUE(NewLines().empty());
    }
    ExpectIdle(true);
}

INSTANTIATE_TEST_SUITE_P(Answers, OverwriteAnswerTest,
                         ::testing::Values(AnswerCase{"Overwrite", "btOverwrite", true},
                                           AnswerCase{"Cancel", "btOverwriteCancel", false},
                                           AnswerCase{"EnterIsCancel", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether the window knows the terminal's set since Connect (a read, an accepted Set) decides
// whether Set asks; an import or the factory values do not tell it. The question says what the
// pages show: the set the changes count from, and the changes with where they came from.
class SinceConnectTest;
struct SinceConnectCase {
    const char* name;
    std::function<void(SinceConnectTest&)> before;  // once the simulator runs
    const char* pagesShow;  // the question's second part (%1: the changed fields); empty: no question
};
void PrintTo(const SinceConnectCase& c, std::ostream* os) {
    *os << c.name;
}

class SinceConnectTest : public PagesToWireTest, public ::testing::WithParamInterface<SinceConnectCase> {
  public:
    void ConnectAgain() { Connect(); }
    void Press(const char* button) { Click(button); }
    void Factory() { FactoryValues(); }
    // Set, answering the question with Overwrite.
    void Overwrite() {
        ModalAnswers answers({[](QWidget* w) { w->findChild<QPushButton*>("btOverwrite")->click(); }});
        Click("SpeedButton15");
        EXPECT_TRUE(answers.AllAnswered());
    }
};

TEST_P(SinceConnectTest, SetAsksOnlyWhenTheTerminalsSetIsUnknown) {
    WriteFile(work_.File("terminal.bin"), CraftedRecord().ToByteArray());
    StartSimulator({"--params", work_.File("terminal.bin")});
    GetParam().before(*this);
    NewLines();
    sim_->ClearSent();
    const qsizetype changed = window_->Changes()->Changed().size();
    QStringList questions;
    ModalAnswers answers({[&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        questions << box->text();
        box->findChild<QPushButton*>("btOverwrite")->click();
    }});
    Click("SpeedButton15");
    SimSession::Settle();
    QString pagesShow = QString::fromUtf8(GetParam().pagesShow);
    if (pagesShow.contains("%1")) {
        pagesShow = pagesShow.arg(changed);
    }
    EXPECT_EQ(questions, pagesShow.isEmpty()
                             ? QStringList()
                             : QStringList{QString::fromUtf8(kQuestion).arg(sim_->ToolPort(), pagesShow)});
    EXPECT_EQ(answers.Unexpected(), 0);
    EXPECT_TRUE(sim_->Sent().startsWith(Hex("AA 04 C8 02")));
    EXPECT_EQ(NewLines().back(), (Line{"app_par_save_completed:", kGreen, 10}));
}

constexpr const char* kEarlierSet = "连接此终端之前显示的参数";
constexpr const char* kFactoryOnStartUp =
    "窗口启动时的初始值（不是出厂值），另有 %1 个修改过的参数（来自出厂默认值）";

INSTANTIATE_TEST_SUITE_P(Cases, SinceConnectTest,
                         ::testing::Values(SinceConnectCase{"Read",
                                                            [](SinceConnectTest& t) {
                                                                t.ConnectAgain();
                                                                t.Press("SpeedButton14");
                                                            },
                                                            ""},
                                           SinceConnectCase{"FactoryValues",
                                                            [](SinceConnectTest& t) {
                                                                t.ConnectAgain();
                                                                t.Factory();
                                                            },
                                                            kFactoryOnStartUp},
                                           // The terminal holds what an accepted Set wrote.
                                           SinceConnectCase{"AnAcceptedSet",
                                                            [](SinceConnectTest& t) {
                                                                t.ConnectAgain();
                                                                t.Overwrite();
                                                            },
                                                            ""},
                                           // A set read before this connection may be another terminal's.
                                           SinceConnectCase{"ReadBeforeConnectingAgain",
                                                            [](SinceConnectTest& t) {
                                                                t.ConnectAgain();
                                                                t.Press("SpeedButton14");
                                                                t.Press("SpeedButton11");
                                                                t.ConnectAgain();
                                                            },
                                                            kEarlierSet},
                                           SinceConnectCase{"FactoryValuesBeforeConnect",
                                                            [](SinceConnectTest& t) {
                                                                t.Factory();
                                                                t.ConnectAgain();
                                                            },
                                                            kFactoryOnStartUp}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dc::test
