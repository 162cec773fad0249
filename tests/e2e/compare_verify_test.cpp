// Compare before a write and verify after it, against the simulator.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "link/frame.h"
#include "params/parameter_record.h"
#include "tests/e2e/terminal_fixture.h"
#include "tests/params/crafted_record.h"
#include "tests/support/modal_answers.h"
#include "tests/support/test_util.h"
#include "ui/changed_fields.h"
#include "ui/compare_dialog.h"

namespace dc::test {
namespace {

// One row of the differences table: caption, page, terminal value, page value.
using Row = std::vector<QString>;

class CompareVerifyTest : public TerminalTest {
  protected:
    // The simulator holds the crafted record; the pages show it after a read.
    void StartAndRead(const QStringList& options = {}) {
        StartWithRecord(options);
        Click("SpeedButton14");
        ASSERT_EQ(NewLines().back(), (Line{"app_par_read_completed:", kGreen, 10}));
        sim_->ClearSent();
    }
    void SetText(const char* field, const QString& text) { Get<QLineEdit>(field)->setText(text); }

    // Presses Compare; the dialog that opens is read and then answered with this button.
    std::vector<Row> Compare(const char* answer, int* dialogs = nullptr) {
        std::vector<Row> rows;
        ModalAnswers answers({[&](QWidget* w) {
            EXPECT_EQ(w->objectName(), "TFormCompare");
            auto* table = w->findChild<QTableWidget*>("tvCompare");
            EXPECT_NE(table, nullptr);
            EXPECT_FALSE(BusyCursorShown());
            compareSetEnabled_ = w->findChild<QPushButton*>("btCompareSet")->isEnabled();
            for (int r = 0; table != nullptr && r < table->rowCount(); ++r) {
                Row row;
                for (int c = 0; c < table->columnCount(); ++c) {
                    row.push_back(table->item(r, c)->text());
                }
                rows.push_back(row);
            }
            w->findChild<QPushButton*>(answer)->click();
        }});
        Click("btCompare");
        if (dialogs != nullptr) {
            *dialogs = answers.AllAnswered() ? 1 : 0;
        }
        EXPECT_EQ(answers.Unexpected(), 0);
        return rows;
    }
    bool compareSetEnabled_ = false;  // in the last table shown
};

TEST_F(CompareVerifyTest, CompareListsTheFieldsThatDifferAndChangesNothing) {
    StartAndRead();
    EXPECT_TRUE(Button("btCompare")->isEnabled());
    SetText("ed_apn", "other.apn");
    SetText("ed_port2", "4001");
    SetText("ed_pw", "changed");
    const std::vector<Row> rows = Compare("btCompareCancel");
    EXPECT_TRUE(compareSetEnabled_);
    const std::vector<Row> expected = {
        {"接入点 (拨号参数)", "拨号网络", "\"internet.apn\"", "\"other.apn\""},  // texts quoted
        {"密码 (拨号参数)", "拨号网络", "******", "******"},                     // never shown
        {"端口 (数据中心2设置)", "数据中心", "1", "4001"},
    };
    EXPECT_EQ(rows, expected);
    // Only the read went out; the pages and their marks stay as they were.
    EXPECT_EQ(sim_->Sent(), kReadRequest);
    const std::vector<Line> lines = {{"app_par_reading:", kBlack, 9}, {"compare_done:3", kBlack, 9}};
    EXPECT_EQ(NewLines(), lines);
    EXPECT_EQ(Text("ed_apn"), "other.apn");
    EXPECT_EQ(window_->Changes()->Changed(), QStringList({"ed_apn", "ed_pw", "ed_port2"}));
    ExpectIdle(true);
}

// The rows follow the pages (in menu order, each from the top) under the captions the pages show,
// not the record's order; a heartbeat whose length alone differs is its memo's row; an empty
// password shows as empty, a PIN that is set masked.
TEST_F(CompareVerifyTest, CompareRowsFollowThePagesUnderTheirCaptions) {
    StartAndRead();
    auto* baud = Get<QComboBox>("cb_baudrate");  // the record's first field
    baud->setCurrentIndex(baud->findText("115200"));
    Get<QPlainTextEdit>("m_heart")->setPlainText("12 AB 05 00");  // 4 bytes, not 3
    SetText("edPincode", "");
    SetText("ed_pw", "");
    SetText("ed_apn", "other.apn");
    const std::vector<Row> expected = {
        {"接入点 (拨号参数)", "拨号网络", "\"internet.apn\"", "\"other.apn\""},
        {"密码 (拨号参数)", "拨号网络", "******", "\"\""},
        {"SIM PIN (PIN设置)", "拨号网络", "******", "\"\""},
        {"波特率 (串口1设置)", "串口设置", "9600", "115200"},
        {"自定义心跳包 (自定义心跳包设置)", "通讯协议", "12 AB 05", "12 AB 05 00"},
    };
    EXPECT_EQ(Compare("btCompareCancel"), expected);
}

TEST_F(CompareVerifyTest, SetFromTheCompareTableWritesThePages) {
    StartAndRead({"--save", work_.File("saved.bin")});
    SetText("ed_apn", "other.apn");
    EXPECT_EQ(Compare("btCompareSet").size(), 1u);
    ParameterRecord expected = CraftedRecord();
    expected.set_access_point("other.apn");
    EXPECT_EQ(sim_->Sent().toHex(' '),
              (kReadRequest + BuildFrame(CMD_WRITE_PARAMS, expected.ToByteArray())).toHex(' '));
    EXPECT_EQ(NewLines().back(), (Line{"app_par_save_completed:", kGreen, 10}));
    QFile saved(work_.File("saved.bin"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), expected.ToByteArray());
    ExpectIdle(true);
}

TEST_F(CompareVerifyTest, NoAnswerShowsNoTable) {
    StartSimulator({"--drop", "3"});
    Connect();
    int dialogs = -1;
    EXPECT_TRUE(Compare("btCompareCancel", &dialogs).empty());
    EXPECT_EQ(dialogs, 0);
    const std::vector<Line> lines = {{"app_par_reading:", kBlack, 9}, {"app_par_read_failed:", kRed, 10}};
    EXPECT_EQ(NewLines(), lines);
    ExpectIdle(true);
}

TEST_F(CompareVerifyTest, AnUnchangedFormComparesEqual) {
    StartAndRead();
    int dialogs = 0;
    compareSetEnabled_ = true;
    EXPECT_TRUE(Compare("btCompareCancel", &dialogs).empty());
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(compareSetEnabled_);  // nothing to write
    EXPECT_EQ(NewLines().back(), (Line{"compare_done:0", kBlack, 9}));
}

// The verify option off leaves Set's bytes as they were; on, Set reads the set back after the
// terminal accepted it and says whether it is the one written.
struct VerifyCase {
    const char* name;
    bool verify;
    QStringList simOptions;
    std::vector<Line> after;  // the lines after "app_par_save_completed"
};
void PrintTo(const VerifyCase& c, std::ostream* os) {
    *os << c.name;
}

class VerifyTest : public CompareVerifyTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyTest, SetReadsBackOnlyWhenAskedAndSaysWhatDiffers) {
    StartAndRead(GetParam().simOptions);
    Get<QCheckBox>("ckVerifyWrite")->setChecked(GetParam().verify);
    NewLines();
    Click("SpeedButton15");
    const QByteArray write = BuildFrame(CMD_WRITE_PARAMS, CraftedRecord().ToByteArray());
    EXPECT_EQ(sim_->Sent().toHex(' '), (GetParam().verify ? write + kReadRequest : write).toHex(' '));
    std::vector<Line> expected = {{"app_par_saving:", kBlack, 9}, {"app_par_save_completed:", kGreen, 10}};
    expected.insert(expected.end(), GetParam().after.begin(), GetParam().after.end());
    EXPECT_EQ(NewLines(), expected);
    ExpectIdle(true);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyTest,
    ::testing::Values(
        VerifyCase{"Off", false, {"--store-different"}, {}},
        VerifyCase{"Match", true, {}, {{"verify_reading:", kBlack, 9}, {"verify_ok:", kGreen, 10}}},
        VerifyCase{"StoredDifferent",
                   true,
                   {"--store-different"},
                   {{"verify_reading:", kBlack, 9},
                    // the page's value, then the terminal's
                    {"verify_failed:端口 (数据中心1设置)（页面：65535，终端：65534）", kRed, 10}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A read-back that differs names each field with the page's value and the terminal's; the PPP
// password and the SIM PIN are named, their values never shown.
TEST_F(CompareVerifyTest, VerifyNamesBothValuesOfEachDifferenceAndHidesSecrets) {
    StartWithRecord({"--drop", "3"});  // the simulator answers no read: the test does
    window_->ShowParameters(CraftedRecord().Data().data(), kParameterRecordSize);
    Get<QCheckBox>("ckVerifyWrite")->setChecked(true);
    ParameterRecord back = CraftedRecord();
    back.set_access_point("x.apn");
    back.set_ppp_password("secret2");
    back.set_sim_pin("4321");
    sim_->ReplyOnce(kReadRequest, BuildFrame(CMD_READ_PARAMS, back.ToByteArray()));
    NewLines();
    ModalAnswers overwrite({[](QWidget* w) { w->findChild<QPushButton*>("btOverwrite")->click(); }});
    Click("SpeedButton15");
    EXPECT_EQ(
        NewLines().back(),
        (Line{
            "verify_failed:接入点 (拨号参数)（页面：\"internet.apn\"，终端：\"x.apn\"）; "
            "密码 (拨号参数)（页面：******，终端：******）; SIM PIN (PIN设置)（页面：******，终端：******）",
            kRed, 10}));
    ExpectIdle(true);
}

// A heartbeat that differs is named once, under its memo, with the packets as the memo shows them:
// whether its bytes and its length differ or its length alone.
struct HeartbeatCase {
    const char* name;
    void (*change)(ParameterRecord& back);
    const char* terminal;  // the terminal's packet as the memo shows it
};
void PrintTo(const HeartbeatCase& c, std::ostream* os) {
    *os << c.name;
}

class VerifyHeartbeatTest : public CompareVerifyTest, public ::testing::WithParamInterface<HeartbeatCase> {};

TEST_P(VerifyHeartbeatTest, NamesTheHeartbeatOnceWithBothPackets) {
    StartWithRecord({"--drop", "3"});  // the simulator answers no read: the test does
    window_->ShowParameters(CraftedRecord().Data().data(), kParameterRecordSize);
    Get<QCheckBox>("ckVerifyWrite")->setChecked(true);
    ParameterRecord back = CraftedRecord();
    GetParam().change(back);
    sim_->ReplyOnce(kReadRequest, BuildFrame(CMD_READ_PARAMS, back.ToByteArray()));
    NewLines();
    ModalAnswers overwrite({[](QWidget* w) { w->findChild<QPushButton*>("btOverwrite")->click(); }});
    Click("SpeedButton15");
    EXPECT_EQ(
        NewLines().back(),
        (Line{QStringLiteral("verify_failed:自定义心跳包 (自定义心跳包设置)（页面：12 AB 05，终端：%1）")
                  .arg(QLatin1String(GetParam().terminal)),
              kRed, 10}));
    ExpectIdle(true);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyHeartbeatTest,
                         ::testing::Values(HeartbeatCase{"BytesAndLength",
                                                         [](ParameterRecord& back) {
                                                             back.set_heartbeat_packet(Hex("12 AB 05 07"));
                                                         },
                                                         "12 AB 05 07"},
                                           HeartbeatCase{"LengthAlone",
                                                         [](ParameterRecord& back) {
                                                             back.SetNumber(RecordField::heartbeat_len, 4);
                                                         },
                                                         "12 AB 05 00"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A read-back of another length than 706 bytes is no set to compare, shorter or longer: the
// verify fails with its length and names no field, whether or not its first bytes are the set
// written (the terminal keeps what it took, and sends it longer or shorter).
class ReadBackLengthTest : public CompareVerifyTest, public ::testing::WithParamInterface<int> {};

TEST_P(ReadBackLengthTest, ComparesNothingAndSaysTheLength) {
    StartAndRead({"--params-length", QString::number(GetParam())});
    Get<QCheckBox>("ckVerifyWrite")->setChecked(true);
    NewLines();
    Click("SpeedButton15");
    EXPECT_EQ(NewLines(),
              (std::vector<Line>{
                  {"app_par_saving:", kBlack, 9},
                  {"app_par_save_completed:", kGreen, 10},
                  {"verify_reading:", kBlack, 9},
                  {QStringLiteral("校验失败：读回参数失败：%1字节，不是706字节，未作对比。").arg(GetParam()),
                   kRed, 10}}));
    ExpectIdle(true);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReadBackLengthTest, ::testing::Values(704, 707));

}  // namespace
}  // namespace dc::test
