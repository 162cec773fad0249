// One operation at a time: what the window allows while an operation waits for the terminal.
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include "link/frame.h"
#include "tests/e2e/terminal_fixture.h"
#include "ui/operation_guard.h"

namespace dc::test {
namespace {

using OperationGuardTest = TerminalTest;

TEST_F(OperationGuardTest, OtherOperationsWaitWhileTheWindowStaysUsable) {
    Start({"--drop", "1"});
    // A control disabled for reasons of its own stays so afterwards.
    Button("Button2")->setEnabled(false);

    QStringList enabledDuringWait;
    bool busyDuringWait = false;
    QString pageDuringWait;
    QTimer::singleShot(200, [&] {
        for (const QString& name : OperationGuard::GuardedControls()) {
            if (window->Control(name)->isEnabled()) {
                enabledDuringWait << name;
            }
        }
        busyDuringWait = BusyCursorShown();
        // Pages still switch.
        Click("SpeedButton7");
        pageDuringWait = window->CurrentPage()->objectName();
        // A second connect and a read are refused; the one open port stays.
        window->Button4Click();
        window->Button1Enter();
        window->Button2Enter();
        EXPECT_TRUE(window->Terminal().IsOpen());
        // Now the terminal answers.
        sim->SendToTool(BuildFrame(CMD_CONNECT, "V9"));
    });
    Click("SpeedButton10");

    EXPECT_EQ(enabledDuringWait, QStringList());
    EXPECT_TRUE(busyDuringWait);
    EXPECT_EQ(pageDuringWait, "pVersion");
    SimSession::Settle();
    EXPECT_EQ(sim->Sent(), QByteArray("++++++"));
    EXPECT_TRUE(window->Connected);
    EXPECT_EQ(Text("ed_ver"), "V9");
    ExpectIdle(true);
    EXPECT_FALSE(Button("Button2")->isEnabled());
    EXPECT_TRUE(Button("SpeedButton3")->isEnabled());
}

TEST_F(OperationGuardTest, ClosingTheWindowEndsTheWait) {
    Start({"--drop", "1"});
    QTimer::singleShot(100, [&] { window->close(); });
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
    EXPECT_EQ(sim->Sent(), QByteArray("++++++"));
    EXPECT_FALSE(window->Terminal().IsOpen());
    EXPECT_FALSE(window->Connected);
    EXPECT_FALSE(BusyCursorShown());
    EXPECT_TRUE(QFile::exists(work.file("dualset.ini")));
}

}  // namespace
}  // namespace dc::test
