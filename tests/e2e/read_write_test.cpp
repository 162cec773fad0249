// Reading and writing the parameters and reading the product information, against the simulator.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>

#include "link/frame.h"
#include "params/parameter_record.h"
#include "tests/e2e/terminal_fixture.h"
#include "tests/params/crafted_record.h"
#include "tests/support/modal_answers.h"
#include "ui/changed_fields.h"

namespace dc::test {
namespace {

// The product-information request. Each read is expected to send it right after kReadRequest, so a
// full read leaves exactly kReadRequest + kInfoRequest in sim_->Sent(); it is also the request
// that ReplyOnce answers in place of the simulator.
const QByteArray kInfoRequest = Hex("AA 07 06 00 B7 BB");

// Fixture that adds Shown, so controls of different kinds can be gathered into one QStringList and
// compared before and after a read.
class ReadWriteTest : public TerminalTest {
  protected:
    // What a control shows: its text, or for a list its selected position.
    QString Shown(const char* name) const {
        QWidget* w = Get(name);
        // A list is compared by its selected position. For example, the third entry gives "2".
        // Comparing by position stays independent of the item texts.
        if (auto* list = qobject_cast<QComboBox*>(w)) {
            return QString::number(list->currentIndex());
        }
        if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
            return memo->toPlainText();
        }
        // Any other control falls back to the fixture's Text.
        return Text(name);
    }
};

TEST_F(ReadWriteTest, ReadShowsEveryFieldAndTheProductInformation) {
    // "--customer" with an empty value shows that an empty customer number comes through as an
    // empty field, as checked at the end.
    StartWithRecord({"--product-type", "M31", "--model", "M31-DC-X", "--serial-type", "485",
                     "--sales-channel", "07", "--customer", "", "--sn", "SN45678901234567"});
    Click("SpeedButton14");

    // One click sends both requests, and the parameter request goes first.
    EXPECT_EQ(sim_->Sent(), kReadRequest + kInfoRequest);
    const std::vector<Line> expected = {{"app_par_reading:", kBlack, 9},
                                        {"app_par_read_completed:", kGreen, 10}};
    EXPECT_EQ(NewLines(), expected);
    // Every field shows the terminal's record: collecting the fields gives it back unchanged.
    const std::optional<ParameterRecord> shown = window_->CollectParameters();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->ToByteArray().toHex(' '), CraftedRecord().ToByteArray().toHex(' '));
    EXPECT_EQ(Text("ed_apn"), "internet.apn");

    EXPECT_EQ(Text("edProductType"), "M31");
    EXPECT_EQ(Text("edProductModel"), "M31-DC-X");
    EXPECT_EQ(Text("edSerialType"), "485");
    // The serial number takes all 16 characters, so it arrives with no terminating zero and must
    // still show whole.
    EXPECT_EQ(Text("edsn"), "SN45678901234567");  // fills its 16 bytes
    EXPECT_EQ(Text("edSaleChannel"), "07");       // hidden, filled all the same
    EXPECT_FALSE(Get("edSaleChannel")->isVisible());
    EXPECT_EQ(Text("edCustomerNo"), "");
    EXPECT_EQ(Text("ed_ver"), "V1.0.0");
    ExpectIdle(true);
}

// With a reply of 710 bytes, the listed remote and IO controls must keep what they showed before
// the read, while the other fields still fill.
TEST_F(ReadWriteTest, ALongerParameterReplyKeepsTheRemoteAndIoFields) {
    StartWithRecord({"--params-length", "710"});
    const char* kept[] = {"cbPconlinemode", "ePcreconnectinterval", "cbDIalarmmode1", "cbOutputmode1",
                          "cbDIalarmmode2", "cbOutputmode2",        "mAlarmsms"};
    QStringList before;
    for (const char* name : kept) {
        before << Shown(name);
    }
    // This precondition makes the check meaningful. If the read had overwritten the alarm text
    // with the crafted record's value, the after list would differ from the before list.
    ASSERT_NE(Shown("mAlarmsms"), CraftedRecord().alarm_text());

    Click("SpeedButton14");
    EXPECT_EQ(NewLines().back(), (Line{"app_par_read_completed:", kGreen, 10}));
    EXPECT_EQ(Text("ed_apn"), "internet.apn");
    EXPECT_EQ(Text("edMasterHostName"), "mgr.example.org");
    QStringList after;
    for (const char* name : kept) {
        after << Shown(name);
    }
    EXPECT_EQ(after, before);
}

// With these simulator options the product-information request gets no answer, as the expected log
// shows.
TEST_F(ReadWriteTest, WithoutProductInformationTheParametersStayShown) {
    StartWithRecord({"--drop", "7"});
    // The serial number starts as "earlier", so the test can see that a failed information step
    // leaves it untouched.
    Get<QLineEdit>("edsn")->setText("earlier");
    Click("SpeedButton14");
    EXPECT_EQ(sim_->Sent(), kReadRequest + kInfoRequest);
    // The log says which step failed: the parameters came, the product information did not.
    const std::vector<Line> expected = {{"app_par_reading:", kBlack, 9},
                                        {"app_par_read_completed:", kGreen, 10},
                                        {"app_info_read_failed:", kRed, 10}};
    EXPECT_EQ(NewLines(), expected);
    EXPECT_EQ(Text("ed_apn"), "internet.apn");
    EXPECT_EQ(Text("edsn"), "earlier");
    ExpectIdle(true);
}

TEST_F(ReadWriteTest, AShortProductReplyFillsTheFieldsItCovers) {
    StartWithRecord({"--drop", "7"});
    Get<QLineEdit>("edsn")->setText("earlier");
    // 20 bytes: product type, model and serial type; nothing of the rest.
    sim_->ReplyOnce(kInfoRequest, BuildFrame(CMD_READ_INFO, QByteArray("M32\0M32-DC\0\0\0\0\0\0RS\0\0", 20)));
    Click("SpeedButton14");
    EXPECT_EQ(NewLines().back(), (Line{"app_par_read_completed:", kGreen, 10}));
    EXPECT_EQ(Text("edProductType"), "M32");
    EXPECT_EQ(Text("edProductModel"), "M32-DC");
    EXPECT_EQ(Text("edSerialType"), "RS");
    for (const char* empty : {"edSaleChannel", "edCustomerNo", "edsn"}) {
        EXPECT_EQ(Text(empty), "") << empty;
    }
}

TEST_F(ReadWriteTest, NoParameterReplyLeavesTheFields) {
    StartWithRecord({"--drop", "3"});
    const QString apn = Text("ed_apn");
    bool busyDuringWait = false;
    // The timer fires while Click is still waiting for the reply, so it samples the cursor during
    // the wait and not after it.
    QTimer::singleShot(300, [&] { busyDuringWait = BusyCursorShown(); });
    Click("SpeedButton14");
    EXPECT_TRUE(busyDuringWait);
    // The product information is not asked for.
    EXPECT_EQ(sim_->Sent(), kReadRequest);
    const std::vector<Line> expected = {{"app_par_reading:", kBlack, 9}, {"app_par_read_failed:", kRed, 10}};
    EXPECT_EQ(NewLines(), expected);
    EXPECT_EQ(Text("ed_apn"), apn);
    ExpectIdle(true);
}

TEST_F(ReadWriteTest, APortThatVanishesDuringTheReadEndsTheConnection) {
    StartWithRecord({"--drop", "3"});
    // The simulator dies mid-wait. The log then reports the lost port and its closing before the
    // read failure, and the window ends disconnected, which is why ExpectIdle gets false.
    QTimer::singleShot(200, [&] { sim_->KillSimulator(); });
    Click("SpeedButton14");
    const std::vector<Line> expected = {{"app_par_reading:", kBlack, 9},
                                        {"serial_lost:", kRed, 10},
                                        {"serial_closed:", kBlack, 9},
                                        {"app_par_read_failed:", kRed, 10}};
    EXPECT_EQ(NewLines(), expected);
    EXPECT_FALSE(window_->Connected());
    ExpectIdle(false);
}

// How the terminal answers a write, and the line that reports it.
struct SetCase {
    const char* name;
    QStringList simOptions;
    Line outcome;
};
void PrintTo(const SetCase& c, std::ostream* os) {
    *os << c.name;
}

class SetTest : public ReadWriteTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetTest, WritesTheRecordOfTheFieldsAndReportsTheAnswer) {
    // Reading first means the window knows the terminal's set since Connect, so Set writes without
    // asking the overwrite question. ClearSent and NewLines then drop the read's traffic and
    // lines.
    StartWithRecord(GetParam().simOptions);
    Click("SpeedButton14");
    sim_->ClearSent();
    NewLines();

    Click("SpeedButton15");
    // The frame carries the record the fields show, byte for byte.
    const QByteArray frame = BuildFrame(CMD_WRITE_PARAMS, CraftedRecord().ToByteArray());
    // The size and the header bytes pin the frame format before its contents are compared as a
    // whole.
    ASSERT_EQ(frame.size(), 712);
    ASSERT_TRUE(frame.startsWith(Hex("AA 04 C8 02")));
    EXPECT_EQ(sim_->Sent().toHex(' '), frame.toHex(' '));
    const std::vector<Line> expected = {{"app_par_saving:", kBlack, 9}, GetParam().outcome};
    EXPECT_EQ(NewLines(), expected);
    ExpectIdle(true);
}

// A refusal and a reply without its status byte both produce the checksum-error line. Only a
// missing reply produces the timeout line.
INSTANTIATE_TEST_SUITE_P(
    Answers, SetTest,
    ::testing::Values(
        SetCase{"Accepted", {}, {"app_par_save_completed:", kGreen, 10}},
        SetCase{"Refused", {"--refuse-write"}, {"app_par_save_failed_with_checksum_error:", kRed, 10}},
        // A reply without its status byte accepts nothing.
        SetCase{
            "EmptyReply", {"--empty-write-reply"}, {"app_par_save_failed_with_checksum_error:", kRed, 10}},
        SetCase{"NoReply", {"--drop", "4"}, {"app_par_save_failed_with_timeout:", kRed, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadWriteTest, AcceptedRecordReachesTheTerminal) {
    // "--save" makes the simulator store the record it accepts in saved.bin. Parsing that file
    // shows that the edited APN reached the terminal.
    StartWithRecord({"--save", work_.File("saved.bin")});
    Click("SpeedButton14");
    Get<QLineEdit>("ed_apn")->setText("other.apn");
    Click("SpeedButton15");
    EXPECT_EQ(NewLines().back(), (Line{"app_par_save_completed:", kGreen, 10}));
    QFile saved(work_.File("saved.bin"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(ParameterRecord::FromBytes(saved.readAll()).access_point(), "other.apn");
}

TEST_F(ReadWriteTest, AFieldThatDoesNotConvertStopsSetBeforeSending) {
    StartWithRecord();
    // An empty port does not convert to a number, so Set must stop at the message box.
    Get<QLineEdit>("ed_port1")->setText("");
    QString box;
    // This starts as true, so the false check below passes only if the handler ran while the box
    // was up.
    bool busyDuringBox = true;
    // AnsweringModals returns how many boxes it answered. Exactly one means no further dialog
    // followed the error.
    EXPECT_EQ(AnsweringModals([&] { Click("SpeedButton15"); }, {[&](QWidget* w) {
                                  auto* message = qobject_cast<QMessageBox*>(w);
                                  ASSERT_NE(message, nullptr);
                                  box = message->text();
                                  busyDuringBox = BusyCursorShown();
                                  message->accept();
                              }}),
              1);
    // The box speaks the window's language (Chinese here), as its other texts do.
    EXPECT_EQ(box, "“”不是有效的整数值。\n端口 (数据中心1设置)，允许范围：0~65535");
    EXPECT_FALSE(busyDuringBox);
    SimSession::Settle();
    EXPECT_TRUE(sim_->Sent().isEmpty());
    EXPECT_TRUE(NewLines().empty());
    ExpectIdle(true);
}

// Changes count from the set the read showed; a write the terminal takes is the new reference, a
// refused one is not.
class ChangedAfterSetTest : public ReadWriteTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(ChangedAfterSetTest, ChangesCountFromTheReadAndFromAnAcceptedWrite) {
    StartWithRecord(GetParam().simOptions);
    // The APN is edited before the read, so an empty change list afterwards shows that the read
    // reset the reference.
    Get<QLineEdit>("ed_apn")->setText("before.read");
    Click("SpeedButton14");
    EXPECT_TRUE(window_->Changes()->Changed().isEmpty());
    EXPECT_FALSE(Get("StatusBar1Changed")->isVisible());

    Get<QLineEdit>("ed_apn")->setText("other.apn");
    Get<QComboBox>("cb_connecttype2")->setCurrentIndex(1);
    EXPECT_EQ(window_->Changes()->Changed(), QStringList({"ed_apn", "cb_connecttype2"}));
    EXPECT_EQ(Get<QLabel>("StatusBar1Changed")->text(), "changed_fields:2");
    NewLines();
    Click("SpeedButton15");
    EXPECT_EQ(NewLines().back(), GetParam().outcome);
    // Whether the write was accepted is taken from the outcome colour, since only the accepted
    // case is green. An accepted write clears both changes, the status label and the bold label. A
    // refused write keeps the count at 2.
    const bool accepted = GetParam().outcome.colour == kGreen;
    EXPECT_EQ(window_->Changes()->Changed().size(), accepted ? 0 : 2);
    EXPECT_EQ(Get("StatusBar1Changed")->isVisible(), !accepted);
    EXPECT_EQ(Get("lbl_ed_apn")->font().bold(), !accepted);
}

INSTANTIATE_TEST_SUITE_P(Answers, ChangedAfterSetTest,
                         ::testing::Values(SetCase{"Accepted", {}, {"app_par_save_completed:", kGreen, 10}},
                                           SetCase{"Refused",
                                                   {"--refuse-write"},
                                                   {"app_par_save_failed_with_checksum_error:", kRed, 10}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadWriteTest, AnAddressThatDoesNotParseStopsSetBeforeSending) {
    StartWithRecord();
    // The three texts are a part above 255, an empty text and five parts. Each must produce the
    // same box, with the typed text in the quotes, so the empty case shows "“”".
    for (const char* text : {"300.1.2.3", "", "1.2.3.4.5"}) {
        // The trace names the failing text in every failure inside the loop.
        SCOPED_TRACE(text);
        const QString before = Text("ed_ip2");
        Get<QLineEdit>("ed_ip2")->setText(text);
        QString box;
        EXPECT_EQ(AnsweringModals([&] { Click("SpeedButton15"); }, {[&](QWidget* w) {
                                      auto* message = qobject_cast<QMessageBox*>(w);
                                      ASSERT_NE(message, nullptr);
                                      box = message->text();
                                      message->accept();
                                  }}),
                  1);
        EXPECT_EQ(box,
                  QStringLiteral(
                      "“%1”不被接受。参数：IP (数据中心2设置)，页面：数据中心。允许范围：IPv4地址（不可为"
                      "255.255.255.255）。")
                      .arg(QString::fromUtf8(text)));
        SimSession::Settle();
        EXPECT_TRUE(sim_->Sent().isEmpty());
        EXPECT_TRUE(NewLines().empty());
        ExpectIdle(true);
        // Restoring the earlier address ensures that the next iteration's Set fails only on its
        // own text.
        Get<QLineEdit>("ed_ip2")->setText(before);
    }
}

}  // namespace
}  // namespace dc::test
