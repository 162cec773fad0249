// Connecting, disconnecting and closing the window, against the simulator.
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cstdio>

#include "link/frame.h"
#include "link/port_list.h"
#include "tests/e2e/terminal_fixture.h"
#include "tests/support/line_8n1.h"
#include "tests/support/modal_answers.h"
#include "ui/connection_dialog.h"
#include "ui/field_widgets.h"

namespace dc::test {
namespace {

using ConnectTest = TerminalTest;

// Runs `answer` on the connection dialog once it is shown modally.
ModalAnswers::Step OnDialog(std::function<void(QDialog*)> answer) {
    return [answer](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        answer(dialog);
    };
}

TEST_F(ConnectTest, ConnectsWithTheDefaultsChosenInTheDialog) {
    sim_ = std::make_unique<SimSession>();
    ASSERT_TRUE(sim_->Started()) << sim_->Error().toStdString();
    ShowWindow();
    ExpectIdle(false);

    // The operator types the port into the dialog and confirms it.
    EXPECT_EQ(AnsweringModals([&] { Click("SpeedButton30"); }, {OnDialog([&](QDialog* dialog) {
                                  QLineEdit* port = dialog->findChild<QComboBox*>("cb_com")->lineEdit();
                                  port->selectAll();
                                  QTest::keyClicks(port, sim_->ToolPort());
                                  QTest::mouseClick(dialog->findChild<QPushButton*>("BitBtn1"),
                                                    Qt::LeftButton);
                              })}),
              1);
    const QString summary = sim_->ToolPort() + ",115200-8-1, 无-++++++";
    EXPECT_EQ(Get<QLabel>("StatusBar1Panel1")->text(), summary);

    Click("SpeedButton10");
    EXPECT_EQ(sim_->Sent(), QByteArray("++++++"));
    const std::vector<Line> expected = {
        {"open_serial:" + summary, kBlack, 9},
        {"serial_opened:", kGreen, 10},
        {"conneting:", kBlack, 9},
        {"connected:", kGreen, 10},
    };
    EXPECT_EQ(NewLines(), expected);
    EXPECT_TRUE(window_->Connected());
    EXPECT_EQ(Text("ed_ver"), "V1.0.0");
    ExpectIdle(true);
}

// Cancel keeps the dialog's changes: Connect then opens the port typed, and the open line, its
// failure reason and the settings panel all name that port, not the one confirmed before.
TEST_F(ConnectTest, TheLogAndThePanelNameThePortOpenedAfterACancelledDialog) {
    test::WriteFile(ProgramFile("caption.ini"),
                    test::ReadFile(ProgramFile("caption.ini")) + "open_serial_no_device=no_device:\n");
    auto* panel = Get<QLabel>("StatusBar1Panel1");
    const struct {
        const char* name;
        bool simPort;     // type the simulator's port, else one that does not exist
        Line secondLine;  // after the open line
    } cases[] = {
        {"the simulator's port", true, {"serial_opened:", kGreen, 10}},
        {"a port that does not exist", false, {"open_serial_error: no_device:", kRed, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartSimulator();
        const QString confirmed = c.simPort ? work_.File("no-such-port") : sim_->ToolPort();
        const QString typed = c.simPort ? sim_->ToolPort() : work_.File("no-such-port");
        window_->SetPortForThisRun(confirmed);
        panel->setText(window_->ConnectionDialog()->ConnectionSummary());
        EXPECT_EQ(AnsweringModals([&] { Click("SpeedButton30"); }, {OnDialog([&](QDialog* dialog) {
                                      QLineEdit* port = dialog->findChild<QComboBox*>("cb_com")->lineEdit();
                                      port->selectAll();
                                      QTest::keyClicks(port, typed);
                                      QTest::mouseClick(dialog->findChild<QPushButton*>("BitBtn2"),
                                                        Qt::LeftButton);
                                  })}),
                  1);
        NewLines();

        Click("SpeedButton10");
        const QString summary = typed + ",115200-8-1, 无-++++++";
        const std::vector<Line> lines = NewLines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], (Line{"open_serial:" + summary, kBlack, 9}));
        EXPECT_EQ(lines[1], c.secondLine);
        EXPECT_EQ(panel->text(), summary);
        EXPECT_EQ(window_->Connected(), c.simPort);
        if (c.simPort) {
            EXPECT_EQ(sim_->Sent(), QByteArray("++++++"));
            Click("SpeedButton11");
        }
        NewLines();
    }
}

// What the terminal answers and how the version shows.
struct TerminalAnswerCase {
    const char* name;
    QStringList simOptions;
    QString version;
};

void PrintTo(const TerminalAnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectAnswerTest : public TerminalTest, public ::testing::WithParamInterface<TerminalAnswerCase> {};

TEST_P(ConnectAnswerTest, ShowsTheVersionOfTheAnswer) {
    StartSimulator(GetParam().simOptions);
    Click("SpeedButton10");
    EXPECT_TRUE(window_->Connected()) << sim_->SimLog().toStdString();
    EXPECT_EQ(Text("ed_ver"), GetParam().version);
    EXPECT_EQ(sim_->Sent(), QByteArray("++++++"));
    ExpectIdle(true);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectAnswerTest,
    ::testing::Values(
        TerminalAnswerCase{"ZeroEndsTheVersion", {"--firmware-version-hex", "56332E3031004142"}, "V3.01"},
        TerminalAnswerCase{
            "EightBytesWithoutZero", {"--firmware-version-hex", "56332E30312E3032"}, "V3.01.02"},
        // Only the 8 version bytes count; more payload is not read.
        TerminalAnswerCase{"LongerPayload", {"--firmware-version-hex", "56342E3030303030313233"}, "V4.00000"},
        // A payload shorter than 8 bytes shows the bytes that came.
        TerminalAnswerCase{"ShortPayload", {"--firmware-version-hex", "5635"}, "V5"},
        TerminalAnswerCase{"EmptyPayload", {"--firmware-version-hex", ""}, ""},
        // A frame of another command before the answer is dropped.
        TerminalAnswerCase{"ForeignFrameFirst", {"--foreign-frame"}, "V1.0.0"},
        TerminalAnswerCase{"NoiseAndPieces", {"--noise", "40", "--split", "3"}, "V1.0.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectTest, AShortSwitchCommandIsFollowedByZeroBytes) {
    StartSimulator({"--switch", "+++"});
    window_->ConnectionDialog()->findChild<QLineEdit*>("edSwitchChr")->setText("+++");
    Click("SpeedButton10");
    EXPECT_EQ(sim_->Sent(), Hex("2B 2B 2B 00 00 00"));
    EXPECT_TRUE(window_->Connected());
}

TEST_F(ConnectTest, NoAnswerClosesThePortAndKeepsTheButtons) {
    StartSimulator({"--drop", "1"});
    bool busyDuringWait = false;
    QTimer::singleShot(300, [&] { busyDuringWait = BusyCursorShown(); });
    Click("SpeedButton10");
    EXPECT_TRUE(busyDuringWait);
    EXPECT_EQ(sim_->Sent(), QByteArray("++++++"));
    const std::vector<Line> lines = NewLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], (Line{"conneting:", kBlack, 9}));
    EXPECT_EQ(lines[3], (Line{"connect_failed:", kRed, 10}));
    EXPECT_FALSE(window_->Connected());
    EXPECT_EQ(Text("ed_ver"), "");
    ExpectIdle(false);
}

TEST_F(ConnectTest, PortsThatCannotBeUsedReportWhy) {
    StartSimulator();
    test::WriteFile(ProgramFile("caption.ini"),
                    test::ReadFile(ProgramFile("caption.ini")) +
                        "open_serial_no_device=no_device:\nopen_serial_permission=permission:%1\n"
                        "open_serial_no_permission=no_permission\nopen_serial_denied_to_root=denied_to_root\n"
                        "open_serial_stale_lock=stale_lock:%1\nopen_serial_in_use=in_use:%1\n");
    QTemporaryDir scratch;
    QString noPermissionWhy;
    const QString noPermission = test::UnopenableFile(scratch, &noPermissionWhy);
    // The file is the user's own, in the user's own group: no group to join; root is refused by no
    // mode at all.
    const QString refusal = ::geteuid() == 0 ? "denied_to_root" : "no_permission";
    // A lock file that cannot be replaced (a folder in its place) keeps the simulator's port shut.
    const QString lock = PortLockFile(sim_->ToolPort());
    // Another program holds the simulator's port.
    SerialLink other;

    struct Case {
        QString port;
        int baudIndex;
        Line expected;
    } cases[] = {
        {work_.File("no-such-port"), 0, {"open_serial_error: no_device:", kRed, 9}},
        {noPermission, 0, {"open_serial_error: " + refusal, kRed, 9}},
        {"locked", 0, {"open_serial_error: stale_lock:" + lock, kRed, 9}},
        // The holder is named when its lock file tells (here this very process).
        {"held", 0, {"open_serial_error: in_use: (" + QCoreApplication::applicationName() + ")", kRed, 9}},
        // A list without a selection (an index from the settings file outside the list).
        {"", -1, {"open_serial_error_code:87", kRed, 9}},
    };
    auto* baud = window_->ConnectionDialog()->findChild<QComboBox*>("cbbaudrate");
    for (const Case& c : cases) {
        if (c.expected.text.contains(refusal) && noPermission.isEmpty()) {
            std::printf("skipped the permission case: %s\n", qPrintable(noPermissionWhy));
            continue;
        }
        const bool holdIt = c.port == "held";
        if (holdIt) {
            ASSERT_EQ(other.Open(sim_->ToolPort(), Line8N1()).status, SerialLink::OpenStatus::Opened);
        }
        const bool lockIt = c.port == "locked";
        if (lockIt && (lock.isEmpty() || !QDir().mkdir(lock))) {
            std::printf("skipped the lock case: no lock folder for %s\n", qPrintable(sim_->ToolPort()));
            continue;
        }
        const auto unlock = qScopeGuard([&] {
            if (lockIt) {
                QDir().rmdir(lock);
            }
        });
        window_->SetPortForThisRun(c.port.isEmpty() || holdIt || lockIt ? sim_->ToolPort() : c.port);
        baud->setCurrentIndex(c.baudIndex);
        Click("SpeedButton10");
        other.Close();
        const std::vector<Line> lines = NewLines();
        ASSERT_EQ(lines.size(), 2u) << c.port.toStdString();
        EXPECT_TRUE(lines[0].text.startsWith("open_serial:"));
        EXPECT_EQ(lines[1], c.expected);
        ExpectIdle(false);
    }
    EXPECT_TRUE(sim_->Sent().isEmpty());
}

TEST_F(ConnectTest, StatusBarShowsTheConnection) {
    StartSimulator();
    auto* state = window_->findChild<QLabel*>("StatusBar1Connection");
    ASSERT_NE(state, nullptr);
    const QString summary = window_->findChild<QLabel*>("StatusBar1Panel1")->text();
    EXPECT_EQ(state->text(), QString::fromUtf8("未连接"));
    Connect();
    EXPECT_EQ(state->text(),
              QString::fromUtf8("已连接 ") + sim_->ToolPort() + QString::fromUtf8("，固件 V1.0.0"));
    Click("SpeedButton11");
    EXPECT_EQ(state->text(), QString::fromUtf8("未连接"));
    // The texts come from the caption file when it has them; the settings panel keeps its text.
    test::WriteFile(ProgramFile("caption.ini"),
                    "[built_in]\nstatus_connected=Connected to %1\n"
                    "status_firmware=\", firmware %1\"\n");
    Connect();
    EXPECT_EQ(state->text(), "Connected to " + sim_->ToolPort() + ", firmware V1.0.0");
    EXPECT_EQ(window_->findChild<QLabel*>("StatusBar1Panel1")->text(), summary);
}

// At the window's design size the connection panel shows the whole firmware version; a text too
// long for the room the bar has is cut, and the panel's tooltip gives all of it.
TEST_F(ConnectTest, StatusBarGivesTheWholeFirmwareVersion) {
    StartSimulator();
    auto* state = window_->findChild<ElidedLabel*>("StatusBar1Connection");
    ASSERT_NE(state, nullptr);
    const int width = window_->width();
    auto toolTip = [state]() {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), state->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(state, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    Connect();
    QCoreApplication::processEvents();
    ASSERT_TRUE(state->text().endsWith(QString::fromUtf8("固件 V1.0.0"))) << state->text().toStdString();
    EXPECT_FALSE(state->Elided()) << state->text().toStdString() << " in " << state->width() << " px";
    EXPECT_EQ(toolTip(), QString());

    Click("SpeedButton11");
    test::WriteFile(ProgramFile("caption.ini"),
                    "[built_in]\nstatus_connected=Connected to the terminal on the serial port %1 at last\n"
                    "status_firmware=\", its firmware being version %1\"\n");
    Connect();
    QCoreApplication::processEvents();
    EXPECT_EQ(window_->width(), width);
    EXPECT_TRUE(state->Elided()) << state->width() << " px";
    EXPECT_EQ(toolTip(), "Connected to the terminal on the serial port " + sim_->ToolPort() +
                             " at last, its firmware being version V1.0.0");
    QToolTip::hideText();
}

TEST_F(ConnectTest, DisconnectWritesTheDisconnectFrameAndClosesThePort) {
    StartSimulator();
    Connect();
    Click("SpeedButton11");
    sim_->WaitForSent(6);
    SimSession::Settle();  // nothing more follows
    EXPECT_EQ(sim_->Sent(), Hex("AA 02 06 00 B2 BB"));
    EXPECT_EQ(NewLines(), (std::vector<Line>{{"serial_closed:", kBlack, 9}}));
    EXPECT_FALSE(window_->Connected());
    EXPECT_EQ(Text("ed_ver"), "V1.0.0");  // kept until the next connect
    ExpectIdle(false);

    // The terminal left configuration mode: a new connect switches it again.
    Click("SpeedButton10");
    EXPECT_TRUE(window_->Connected());
    EXPECT_EQ(sim_->Sent(), Hex("AA 02 06 00 B2 BB") + "++++++");
}

TEST_F(ConnectTest, DisconnectAfterAnUnaskedBurstStillReachesTheTerminal) {
    // 5,000 bytes of debug output after the connect answer: more than the port's input queue.
    StartSimulator({"--burst", "5000"});
    Connect();
    SimSession::Settle(300);
    Click("SpeedButton11");
    ASSERT_TRUE(sim_->WaitForSent(6));
    SimSession::Settle();
    EXPECT_EQ(sim_->Sent(), Hex("AA 02 06 00 B2 BB"));
    EXPECT_EQ(NewLines(), (std::vector<Line>{{"serial_closed:", kBlack, 9}}));
    ExpectIdle(false);
}

// The terminal leaves configuration mode when the window closes, as after a disconnect.
TEST_F(ConnectTest, ClosingWhileConnectedSendsTheDisconnectFrameAndSavesTheSettings) {
    StartSimulator();
    Connect();
    window_->ConnectionDialog()->findChild<QComboBox*>("cbbaudrate")->setCurrentIndex(4);
    window_->close();
    ASSERT_TRUE(sim_->WaitForSent(6));
    SimSession::Settle();
    EXPECT_EQ(sim_->Sent(), Hex("AA 02 06 00 B2 BB"));
    EXPECT_FALSE(window_->PortOpen());
    // The port named for this run is not stored; the other choices are.
    QSettings saved(work_.File("dualset.ini"), QSettings::IniFormat);
    EXPECT_EQ(saved.value("serial/com").toString(), TForm3::DefaultPortName());
    EXPECT_EQ(saved.value("serial/baudrate").toString(), "4");
    EXPECT_EQ(saved.value("serial/conf").toString(), "++++++");
}

TEST_F(ConnectTest, APortTypedByTheOperatorIsStored) {
    StartSimulator();
    window_->ConnectionDialog()->findChild<QComboBox*>("cb_com")->setEditText("/dev/ttyUSB7");
    window_->close();
    QSettings saved(work_.File("dualset.ini"), QSettings::IniFormat);
    EXPECT_EQ(saved.value("serial/com").toString(), "/dev/ttyUSB7");
}

TEST_F(ConnectTest, LosingThePortWhileConnectedEndsTheConnectionInRed) {
    StartSimulator();
    Connect();
    sim_->KillSimulator();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->Connected(); }, 5000));
    // Not to be taken for a disconnect: the loss is said first, in red.
    EXPECT_EQ(NewLines(), (std::vector<Line>{{"serial_lost:", kRed, 10}, {"serial_closed:", kBlack, 9}}));
    ExpectIdle(false);
}

}  // namespace
}  // namespace dc::test
