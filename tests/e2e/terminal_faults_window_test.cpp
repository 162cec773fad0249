// The table of terminal faults run through the window, in English: each case ends as it ends for
// dualcom and the station's provisioning, shown in the window's own lines. A download's red line
// is the result's reason word for word.
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "params/shipped_captions.h"
#include "tests/support/modal_answers.h"
#include "tests/support/terminal_fault_cases.h"
#include "tests/support/window_fixture.h"

namespace dc::test {
namespace {

QString Shipped(const char* key) {
    return ShippedMessageText(QLatin1String(key), CaptionLanguage::English);
}

// The lines the window shows for a case's result, after the line its click logs first.
std::vector<Line> WindowLines(const TerminalFaultCase& c) {
    switch (c.work) {
        case FaultWork::Read:
            return {{Shipped("app_par_read_completed"), kGreen, 10}};
        case FaultWork::WriteVerify:
            break;
        case FaultWork::Upgrade:
            return {{QLatin1String(c.reason), kRed, 10}};
    }
    if (c.failedStep == TerminalStep::Verify) {
        // The terminal took the set; its read-back is no set of 706 bytes.
        const QString length = QString::fromLatin1(c.reason).section(u' ', 4, 4);
        return {{Shipped("app_par_save_completed"), kGreen, 10},
                {Shipped("verify_reading"), kBlack, 9},
                {Shipped("verify_read_back_length").arg(length), kRed, 10}};
    }
    if (c.status == TerminalStatus::Refused) {
        return {{Shipped("app_par_save_failed_with_checksum_error"), kRed, 10}};
    }
    // The port went away: said first, then the write's missing answer.
    return {{Shipped("serial_lost"), kRed, 10},
            {Shipped("serial_closed"), kBlack, 9},
            {Shipped("app_par_save_failed_with_timeout"), kRed, 10}};
}

class TerminalFaultsWindowTest : public WindowFixture,
                                 public ::testing::WithParamInterface<TerminalFaultCase> {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        CopyShippedCaptions(true);
        OpenWindow();
        ProgramFolderIsWorkingFolder();
    }
};

TEST_P(TerminalFaultsWindowTest, Window) {
    const TerminalFaultCase& c = GetParam();
    StartSimulator(c.simOptions);
    Connect();
    if (c.work == FaultWork::Upgrade) {
        const QString path = work_.File("fw.bin");
        WriteFile(path, FaultCaseFirmware());
        ModalAnswers choose(
            {[path](QWidget* w) { ChooseInFileDialog(qobject_cast<QFileDialog*>(w), path); }});
        Click("SpeedButton3");
        ASSERT_EQ(Text("edSelectfile"), path);
        window_->SetDownloadWatchdogMs(1000);  // 15 s in use: the end is the same
    }
    Get<QCheckBox>("ckVerifyWrite")->setChecked(c.work == FaultWork::WriteVerify);
    NewLines();
    // Every box a case brings (the question before overwriting an unread terminal, a download's
    // end) is answered.
    ModalAnswers answers(ModalAnswers::kEveryWindow, [](QWidget* w) {
        if (auto* overwrite = w->findChild<QPushButton*>("btOverwrite")) {
            overwrite->click();
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            dialog->accept();
        }
    });
    switch (c.work) {
        case FaultWork::Read:
            Click("SpeedButton14");
            break;
        case FaultWork::WriteVerify:
            Click("SpeedButton15");
            break;
        case FaultWork::Upgrade:
            Click("Button2");
            break;
    }
    std::vector<Line> lines = NewLines();
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());  // the line the click logs first
    EXPECT_EQ(lines, WindowLines(c)) << sim_->SimLog().toStdString();
    if (c.work == FaultWork::Upgrade) {
        // The bar stays where the red line says.
        EXPECT_TRUE(QLatin1String(c.reason).contains(
            QStringLiteral(" at %1 %").arg(Get<QProgressBar>("ProgressBar1")->value())));
    }
    ExpectIdle(c.status != TerminalStatus::PortLost);
}

INSTANTIATE_TEST_SUITE_P(Faults, TerminalFaultsWindowTest, ::testing::ValuesIn(TerminalFaultCases()),
                         [](const ::testing::TestParamInfo<TerminalFaultCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dc::test
