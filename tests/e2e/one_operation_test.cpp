// One operation at a time: what the window allows while an operation waits for the terminal.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <ostream>

#include "link/frame.h"
#include "link/pseudo_terminal.h"
#include "tests/e2e/terminal_fixture.h"
#include "tests/support/modal_answers.h"
#include "ui/connection_dialog.h"

namespace dc::test {
namespace {

using OneOperationTest = TerminalTest;

TEST_F(OneOperationTest, OtherOperationsWaitWhileTheWindowStaysUsable) {
    StartSimulator({"--drop", "1"});
    // A control disabled for reasons of its own stays so afterwards.
    Button("Button2")->setEnabled(false);

    QStringList enabledDuringWait;
    bool busyDuringWait = false;
    QString pageDuringWait;
    // While the connect waits for its answer.
    sim_->WhenSent(6, [&] {
        for (const QString& name : TForm1::OperationControls()) {
            if (Get(name)->isEnabled()) {
                enabledDuringWait << name;
            }
        }
        busyDuringWait = BusyCursorShown();
        // Pages still switch.
        Click("SpeedButton7");
        pageDuringWait = window_->CurrentPage()->objectName();
        // A second connect and a read are refused; the one open port stays.
        window_->Button4Click();
        window_->Button1Enter();
        window_->Button2Enter();
        EXPECT_TRUE(window_->PortOpen());
        // Now the terminal answers.
        sim_->SendToTool(BuildFrame(CMD_CONNECT, "V9"));
    });
    Click("SpeedButton10");

    EXPECT_EQ(enabledDuringWait, QStringList());
    EXPECT_TRUE(busyDuringWait);
    EXPECT_EQ(pageDuringWait, "pVersion");
    SimSession::Settle();
    EXPECT_EQ(sim_->Sent(), QByteArray("++++++"));
    EXPECT_TRUE(window_->Connected());
    EXPECT_EQ(Text("ed_ver"), "V9");
    ExpectIdle(true);
    EXPECT_FALSE(Button("Button2")->isEnabled());
    EXPECT_TRUE(Button("SpeedButton3")->isEnabled());
}

TEST_F(OneOperationTest, ClosingTheWindowEndsTheWait) {
    StartSimulator({"--drop", "1"});
    sim_->WhenSent(6, [&] { window_->close(); });
    QElapsedTimer clock;
    clock.start();
    Click("SpeedButton10");
    // The 2-second wait ended with the window, long before its time.
    EXPECT_LT(clock.elapsed(), 1500);

    // No further step ran: no failure line, nothing more on the wire, the port is closed and
    // the settings are saved.
    const std::vector<Line> lines = NewLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back(), (Line{"conneting:", kBlack, 9}));
    SimSession::Settle();
    EXPECT_EQ(sim_->Sent(), QByteArray("++++++"));
    EXPECT_FALSE(window_->PortOpen());
    EXPECT_FALSE(window_->Connected());
    EXPECT_FALSE(BusyCursorShown());
    EXPECT_TRUE(QFile::exists(work_.File("dualset.ini")));
}

// Closing while an operation with the connected terminal waits: the wait ends at once, the
// terminal gets the disconnect frame after the request, and nothing more is logged.
struct CloseCase {
    const char* name;
    const char* button;
    QStringList simOptions;
    QByteArray request;  // what the operation sent before the window closed; empty: the write
};

void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class CloseDuringOperationTest : public TerminalTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringOperationTest, TheTerminalGetsTheDisconnectFrame) {
    const CloseCase& c = GetParam();
    StartSimulator(c.simOptions);
    Connect();
    FactoryValues();
    const QByteArray request = c.request.isEmpty()
                                   ? BuildFrame(CMD_WRITE_PARAMS, window_->CollectParameters()->ToByteArray())
                                   : c.request;
    // The factory values are changes no terminal has: Set asks before overwriting the terminal's
    // set, and closing asks before losing them; both are answered yes.
    ModalAnswers answers(ModalAnswers::kEveryWindow, [](QWidget* w) {
        if (auto* overwrite = w->findChild<QPushButton*>("btOverwrite")) {
            overwrite->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            EXPECT_EQ(box->objectName(), "CloseUnwritten");
            box->button(QMessageBox::Yes)->click();
        }
    });
    sim_->WhenSent(sim_->Sent().size() + request.size(), [&] { window_->close(); });
    QElapsedTimer clock;
    clock.start();
    Click(c.button);
    EXPECT_LT(clock.elapsed(), 2500);  // not the 3 s of a missing answer
    ASSERT_TRUE(sim_->WaitForSent(request.size() + 6));
    SimSession::Settle();
    EXPECT_EQ(sim_->Sent().toHex(' '), (request + Hex("AA 02 06 00 B2 BB")).toHex(' '));
    const std::vector<Line> lines = NewLines();
    ASSERT_EQ(lines.size(), 2u);  // the factory values' line and the operation's first line only
    EXPECT_EQ(lines.back().colour, kBlack);
    EXPECT_FALSE(window_->PortOpen());
    EXPECT_FALSE(window_->Connected());
    EXPECT_FALSE(BusyCursorShown());
    EXPECT_TRUE(QFile::exists(work_.File("dualset.ini")));
}

INSTANTIATE_TEST_SUITE_P(Operations, CloseDuringOperationTest,
                         ::testing::Values(CloseCase{"Read", "SpeedButton14", {"--drop", "3"}, kReadRequest},
                                           CloseCase{"Compare", "btCompare", {"--drop", "3"}, kReadRequest},
                                           // The write frame carries what the pages hold.
                                           CloseCase{"Set", "SpeedButton15", {"--drop", "4"}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A line that takes nothing more: the far end reads nothing, its queue is full and the line's output
// is stopped. At 300 baud the
// parameter set and a full output queue take minutes on the line; closing the window while Set
// waits to hand its frame over ends that wait and the disconnect frame's within a bounded time.
TEST_F(OneOperationTest, ClosingTheWindowNeverWaitsOnAStuckLine) {
    PseudoTerminal line;
    ASSERT_TRUE(line.Open());
    // A second user of the tool's side fills the line later (opened before the window takes the
    // port for itself).
    const int filler = ::open(line.Path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    const auto closeFiller = qScopeGuard([filler] { ::close(filler); });
    OpenWindow();
    window_->SetPortForThisRun(line.Path());
    auto* baud = window_->ConnectionDialog()->findChild<QComboBox*>("cbbaudrate");
    baud->setCurrentIndex(baud->findText("300"));
    ShowWindow();

    // The far end answers the switch command, then stops reading.
    QByteArray heard;
    QSocketNotifier reader(line.Master(), QSocketNotifier::Read);
    QObject::connect(&reader, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(line.Master(), buffer, sizeof buffer);
        heard += QByteArray(buffer, n > 0 ? int(n) : 0);
        if (heard == "++++++") {
            const QByteArray answer = BuildFrame(CMD_CONNECT, "V1");
            ASSERT_EQ(::write(line.Master(), answer.constData(), answer.size()), answer.size());
        }
    });
    Click("SpeedButton10");
    ASSERT_TRUE(window_->Connected());
    reader.setEnabled(false);
    const QByteArray block(4096, '\x55');
    while (::write(filler, block.constData(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    // The far end's queue frees a little as it takes in what was written: the line's output stops
    // too, so that nothing more leaves at all.
    ASSERT_EQ(::tcflow(filler, TCOOFF), 0);
    FactoryValues();
    // Set asks before overwriting the terminal's set, and closing before losing the factory
    // values: both are answered yes.
    ModalAnswers answers(ModalAnswers::kEveryWindow, [](QWidget* w) {
        if (auto* overwrite = w->findChild<QPushButton*>("btOverwrite")) {
            overwrite->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            EXPECT_EQ(box->objectName(), "CloseUnwritten");
            box->button(QMessageBox::Yes)->click();
        }
    });

    // The window closes once Set waits for the line (after its question has been answered).
    qint64 closeMs = -1;
    QTimer closer;
    closer.setInterval(100);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!window_->OperationRunning()) {
            return;
        }
        closer.stop();
        QElapsedTimer clock;
        clock.start();
        window_->close();
        closeMs = clock.elapsed();
    });
    closer.start();
    Click("SpeedButton15");
    ASSERT_GE(closeMs, 0);
    EXPECT_LT(closeMs, 2000);
    // The worker closes the port once the disconnect frame's second is up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->PortOpen(); }, 5000));
    EXPECT_FALSE(window_->Connected());
    EXPECT_FALSE(BusyCursorShown());
    // Nothing of the ended write is reported.
    const std::vector<Line> lines = NewLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (Line{"app_par_saving:", kBlack, 9}));
}

}  // namespace
}  // namespace dc::test
