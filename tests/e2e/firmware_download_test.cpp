// Firmware upgrade end to end: the real window serves the simulator's chunk requests over a
// pseudo-terminal; the tap shows every byte the tool wrote.
#include <QAbstractItemView>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <functional>
#include <ostream>

#include "config/ansi_text.h"
#include "tests/e2e/terminal_fixture.h"
#include "tests/support/modal_answers.h"
#include "tests/support/test_util.h"

namespace dc::test {
namespace {

const QString kDoneText = QString::fromUtf8("固件升级完成，重启后自动生效.");

ModalAnswers::Step Choose(const QString& path) {
    return [path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        test::ChooseInFileDialog(dialog, path);
    };
}

ModalAnswers::Step Box(QString* text) {
    return [text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        *text = box->text();
        box->accept();
    };
}

QByteArray Le(std::uint32_t value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i) {
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

// A frame around its payload: head, command, length, payload, 8-bit sum, tail.
QByteArray Frame(std::uint8_t command, const QByteArray& payload) {
    QByteArray f = QByteArray(1, '\xAA') + char(command) + Le(std::uint32_t(payload.size() + 6), 2) + payload;
    std::uint8_t sum = 0;
    for (char c : f) {
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    }
    return f + char(sum) + '\xBB';
}

QByteArray Padded(const QByteArray& bytes, int size) {
    return bytes + QByteArray(size - bytes.size(), '\0');
}

class FirmwareDownloadTest : public TerminalTest {
  protected:
    void SetUp() override {
        TerminalTest::SetUp();
        QFile captions(ProgramFile("caption.ini"));
        ASSERT_TRUE(captions.open(QIODevice::Append));
        captions.write(
            "start_download=start_download:\n"
            "download_completed=download_completed:\n"
            "download_ended_by_terminal=download_ended_by_terminal:%1\n"
            "download_cancelled=download_cancelled:%1\n"
            "download_port_lost=download_port_lost:%1\n"
            "download_stalled=download_stalled:%1\n"
            "select_bin=select_bin:\n"
            "firmware_not_connected=firmware_not_connected:\n");
    }

    // Writes a firmware file (version header, then the image) and chooses it on the page.
    QString Select(const QString& name, const QByteArray& header, const QByteArray& image) {
        const QString path = work_.File(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Padded(header, 8) + image);
        f.close();
        ModalAnswers answers({Choose(path)});
        Click("SpeedButton3");
        EXPECT_TRUE(answers.AllAnswered());
        EXPECT_EQ(Text("edSelectfile"), path);
        return path;
    }

    // Clicks Start; the handler returns when the download has ended. A completion box is
    // answered and its text returned; any other modal window fails the test.
    QString Download() {
        QString box;
        ModalAnswers answers({[&box](QWidget* w) {
            // The normal cursor is back before any box that ends the download.
            EXPECT_FALSE(BusyCursorShown());
            Box (&box)(w);
        }});
        Click("Button2");
        EXPECT_EQ(answers.Unexpected(), 0);
        return box;
    }

    int Progress() const { return Get<QProgressBar>("ProgressBar1")->value(); }

    // The two lines of a download that ran: the start with the file's path, and its end.
    static std::vector<Line> DownloadLines(const QString& path) {
        return {{"start_download:" + path, kBlack, 9}, {"download_completed:", kGreen, 10}};
    }

    QByteArray ReadFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(FirmwareDownloadTest, AnnouncesTheImageAndServesEachChosenFileWhole) {
    const QString out = work_.File("received.bin");
    StartSimulator({"--firmware-out", out});

    // Without a connection nothing starts and nothing goes on the wire.
    Select("early.bin", "V0", Pattern(50, 0));
    Click("Button2");
    EXPECT_EQ(NewLines(), (std::vector<Line>{{"firmware_not_connected:", kRed, 10}}));
    EXPECT_FALSE(window_->Downloading());
    Connect();

    const QByteArray gbk = ToAnsi(QString::fromUtf8("固件升级程序版本"));  // 16 bytes
    const struct {
        const char* file;
        QByteArray header;
        int imageLength;
        QByteArray nameField;     // the 13 bytes at offset 4
        QByteArray versionField;  // the 9 bytes at offset 17
    } cases[] = {
        // Five characters leave bytes 9-16 zero; eight version characters leave byte 25 zero.
        {"abcde.bin", "V1.2.345", 3000, Padded("abcde", 13), Padded("V1.2.345", 9)},
        // A name too long for its field is cut to 13 bytes at a character boundary: one ASCII
        // character and six GBK characters fill it exactly ...
        {"a固件升级程序版本.bin", "V2", 1500, "a" + gbk.left(12), Padded("V2", 9)},
        // ... and where half a character would be left, it ends one byte early.
        {"固件升级程序版本.bin", ToAnsi(QString::fromUtf8("版本3")), 100, Padded(gbk.left(12), 13),
         Padded(ToAnsi(QString::fromUtf8("版本3")), 9)},
    };
    // Longest first: each later, shorter selection is served only as far as it reaches.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray image = Pattern(c.imageLength, c.imageLength);
        const QString path = Select(QString::fromUtf8(c.file), c.header, image);
        sim_->ClearSent();
        EXPECT_EQ(Download(), kDoneText);

        const QByteArray start =
            Frame(0xE1, c.nameField + c.versionField + Le(c.imageLength, 4) + Le(Sum16(image), 2));
        ASSERT_EQ(start.size(), 34);
        EXPECT_EQ(sim_->Sent().left(34).toHex(' '), start.toHex(' '));
        EXPECT_EQ(ReadFile(out), image);
        EXPECT_EQ(Progress(), 100);
        EXPECT_EQ(NewLines(), DownloadLines(path));
        EXPECT_FALSE(window_->Downloading());
    }
    EXPECT_EQ(sim_->SimLog().count("sum ok"), 3) << sim_->SimLog().toStdString();
    ExpectIdle(true);
    EXPECT_TRUE(Button("Button2")->isEnabled());
    EXPECT_TRUE(Button("SpeedButton3")->isEnabled());
}

TEST_F(FirmwareDownloadTest, AFullImageUpgradeIgnoresForeignFrames) {
    const QString out = work_.File("received.bin");
    // A frame of command 5 comes before every frame the terminal sends.
    StartSimulator({"--firmware-out", out, "--foreign-frame"});
    Connect();
    const QByteArray image = Pattern(102400, 77);
    const QString path = Select("full.bin", "V9.9.9", image);
    EXPECT_EQ(Download(), kDoneText);

    EXPECT_EQ(ReadFile(out), image);
    EXPECT_TRUE(sim_->SimLog().contains("received 102400 bytes, sum ok")) << sim_->SimLog().toStdString();
    // 100 answers of 1,024 bytes after the announcement.
    EXPECT_EQ(sim_->Sent().size(), 34 + 100 * (1024 + 12));
    EXPECT_EQ(Progress(), 100);
    EXPECT_EQ(NewLines(), DownloadLines(path));
    ExpectIdle(true);
}

// Scripted chunk requests, answered or not; the tool's answers are checked byte for byte.
struct ScriptCase {
    const char* name;
    int imageLength;
    const char* requests;                                          // --fw-request
    bool endWithEnd;                                               // CMD_FW_END instead of CMD_FW_DONE
    std::vector<std::pair<std::uint32_t, std::uint32_t>> answers;  // offset, size of each answer
    int progress;                                                  // where the bar ends
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class FirmwareScriptTest : public FirmwareDownloadTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(FirmwareScriptTest, AnswersExactlyTheImageBytesAsked) {
    const ScriptCase& c = GetParam();
    QStringList options = {"--fw-request", c.requests, "--chunk-timeout", "200"};
    if (c.endWithEnd) {
        options << "--end-with-end";
    }
    StartSimulator(options);
    Connect();
    const QByteArray image = Pattern(c.imageLength, 5);
    const QString path = Select("script.bin", "S1", image);
    sim_->ClearSent();
    const QString box = Download();

    QByteArray expected;
    for (const auto& [offset, size] : c.answers) {
        expected += Frame(0xE2, Le(offset, 4) + Le(size, 2) + image.mid(offset, size));
    }
    EXPECT_EQ(sim_->Sent().mid(34).toHex(' '), expected.toHex(' '));
    EXPECT_EQ(box, c.endWithEnd ? QString() : kDoneText);
    EXPECT_EQ(Progress(), c.progress);
    // Only the terminal's "complete" is green; its giving up names the percent reached.
    EXPECT_EQ(NewLines(),
              c.endWithEnd
                  ? (std::vector<Line>{{"start_download:" + path, kBlack, 9},
                                       {QString("download_ended_by_terminal:%1").arg(c.progress), kRed, 10}})
                  : DownloadLines(path));
    EXPECT_TRUE(sim_->SimLog().contains(QString("%1 answered as due").arg(c.answers.size())))
        << sim_->SimLog().toStdString();
    ExpectIdle(true);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FirmwareScriptTest,
    ::testing::Values(
        // 512 asked at 900 of 1,000: Size 100, Length 112; the terminal's end leaves the bar at 90.
        ScriptCase{"clamped", 1000, "900:512", true, {{900, 100}}, 90},
        // 256 at 512 of 1,024: answered in full, the bar at 50.
        ScriptCase{"inside", 1024, "512:256", true, {{512, 256}}, 50},
        // Beyond the end and over 1,089 bytes: no answer; at the very end: an empty answer.
        ScriptCase{"out_of_range", 2000, "0:10,2001:10,0:1500,2000:5", false, {{0, 10}, {2000, 0}}, 100}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

TEST_F(FirmwareDownloadTest, ClosingTheWindowEndsARunningDownload) {
    // At 115,200 baud the full upgrade takes seconds; the window closes a little way in.
    StartSimulator({"--baud", "115200"});
    Connect();
    const QString path = Select("slow.bin", "V1", Pattern(102400, 1));

    QStringList enabledDuringDownload;
    bool busyDuringDownload = false;
    int dialogsDuringDownload = 0;
    int progressAtClose = 0;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (Progress() < 3) {
            return;
        }
        watch.stop();
        for (const QString& name : TForm1::OperationControls()) {
            if (Get(name)->isEnabled()) {
                enabledDuringDownload << name;
            }
        }
        busyDuringDownload = BusyCursorShown();
        // A new file choice is refused while the image is being served.
        ModalAnswers none({});
        window_->SpeedButton3Click();
        dialogsDuringDownload = none.Unexpected();
        progressAtClose = Progress();
        window_->close();
    });
    watch.start();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Download(), QString());

    EXPECT_LT(clock.elapsed(), 5000);  // a full upgrade at this rate takes over 9 s
    EXPECT_GT(progressAtClose, 0);
    EXPECT_LT(progressAtClose, 100);
    EXPECT_EQ(enabledDuringDownload, QStringList());
    EXPECT_TRUE(busyDuringDownload);
    EXPECT_EQ(dialogsDuringDownload, 0);
    EXPECT_EQ(Text("edSelectfile"), path);
    const std::vector<Line> lines = NewLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], (Line{QString("download_cancelled:%1").arg(Progress()), kRed, 10}));
    EXPECT_FALSE(window_->Downloading());
    EXPECT_FALSE(window_->PortOpen());
    EXPECT_FALSE(BusyCursorShown());
    EXPECT_FALSE(sim_->SimLog().contains("received")) << sim_->SimLog().toStdString();
}

TEST_F(FirmwareDownloadTest, CancelStopsTheDownloadAndTheNextOperationWorks) {
    StartSimulator({"--baud", "115200"});
    Connect();
    auto* cancel = Get<QPushButton>("btCancelDownload");
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isEnabled());
    // The terminal's version and the file's stand side by side before the start.
    const QString path = Select("slow.bin", "V2.0", Pattern(102400, 3));
    EXPECT_EQ(Get<QLabel>("lbFirmwareVersions")->text(),
              QString::fromUtf8("终端当前版本：V1.0.0    文件版本：V2.0"));
    int progressAtCancel = 0;
    QString barText;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (Progress() >= 3) {
            watch.stop();
            progressAtCancel = Progress();
            barText = Get<QProgressBar>("ProgressBar1")->text();
            EXPECT_TRUE(cancel->isEnabled());
            // Escape presses Cancel from wherever the focus is.
            QApplication::setActiveWindow(window_.get());
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus != nullptr ? focus : window_.get(), Qt::Key_Escape);
        }
    });
    watch.start();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Download(), QString());  // no box: the operator chose to stop
    EXPECT_LT(clock.elapsed(), 5000);
    // The bar gives percent and bytes, and stays where the download stopped.
    EXPECT_TRUE(QRegularExpression("^\\d+%  \\(\\d+ / 102400\\)$").match(barText).hasMatch())
        << barText.toStdString();
    EXPECT_GE(Progress(), progressAtCancel);
    EXPECT_LT(Progress(), 100);
    EXPECT_EQ(NewLines(), (std::vector<Line>{{"start_download:" + path, kBlack, 9},
                                             {QString("download_cancelled:%1").arg(Progress()), kRed, 10}}));
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(window_->Downloading());
    ExpectIdle(true);
    // Answers the terminal still sends are dropped by the next exchange, which works.
    SimSession::Settle(2500);
    Click("SpeedButton14");
    EXPECT_EQ(NewLines().back(), (Line{"app_par_read_completed:", kGreen, 10}));
    // A new file starts from an empty bar.
    Select("next.bin", "V3", Pattern(1000, 4));
    EXPECT_EQ(Progress(), 0);
}

TEST_F(FirmwareDownloadTest, LosingThePortInterruptsARunningDownload) {
    StartSimulator({"--baud", "115200"});
    Connect();
    const QString path = Select("slow.bin", "V1", Pattern(102400, 2));
    int progressAtLoss = 0;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (Progress() >= 3) {
            watch.stop();
            progressAtLoss = Progress();
            sim_->KillSimulator();  // the cable is pulled
        }
    });
    watch.start();
    QElapsedTimer clock;
    clock.start();
    // The warning box says why, in the words of the red line.
    const QString box = Download();

    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(box, QString("download_port_lost:%1").arg(Progress()));
    EXPECT_EQ(NewLines(), (std::vector<Line>{{"start_download:" + path, kBlack, 9},
                                             {"serial_lost:", kRed, 10},
                                             {"serial_closed:", kBlack, 9},
                                             {box, kRed, 10}}));
    // The bar stays where the download stopped.
    EXPECT_GE(Progress(), progressAtLoss);
    EXPECT_LT(Progress(), 100);
    EXPECT_FALSE(window_->Downloading());
    EXPECT_FALSE(window_->Connected());
    ExpectIdle(false);
    EXPECT_TRUE(Button("Button2")->isEnabled());
}

TEST_F(FirmwareDownloadTest, ATerminalThatGivesUpEndsTheUpgradeRedAtThePercentReached) {
    // Four of ten pieces are served, then the terminal ends the download.
    StartSimulator({"--end-after", "4"});
    Connect();
    const QString path = Select("early.bin", "V1", Pattern(10240, 6));
    EXPECT_EQ(Download(), QString());  // no box

    EXPECT_EQ(NewLines(), (std::vector<Line>{{"start_download:" + path, kBlack, 9},
                                             {"download_ended_by_terminal:30", kRed, 10}}));
    EXPECT_EQ(Progress(), 30);  // the last piece served starts at 3,072
    ExpectIdle(true);
}

TEST_F(FirmwareDownloadTest, StartingAgainRightAfterCancelCompletesTheUpgrade) {
    const QString out = work_.File("received.bin");
    StartSimulator({"--baud", "115200", "--firmware-out", out});
    Connect();
    const QByteArray image = Pattern(20480, 7);
    const QString path = Select("again.bin", "V2", image);
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (Progress() >= 10) {
            watch.stop();
            Click("btCancelDownload");
        }
    });
    watch.start();
    EXPECT_EQ(Download(), QString());
    ASSERT_EQ(NewLines().back().colour, kRed);
    // The terminal's next request, meant for the cancelled download, waits unread: the simulator
    // has asked for one piece more than it was given.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QString log = sim_->SimLog();
        return log.count(QStringLiteral("tx: AA E2")) > log.count(QStringLiteral("rx: AA E2"));
    }));
    SimSession::Settle(100);

    EXPECT_EQ(Download(), kDoneText);
    EXPECT_EQ(NewLines(), DownloadLines(path));
    EXPECT_EQ(ReadFile(out), image);
    EXPECT_TRUE(sim_->SimLog().contains("received 20480 bytes, sum ok")) << sim_->SimLog().toStdString();
}

TEST_F(FirmwareDownloadTest, ATerminalThatStopsAskingInterruptsTheDownload) {
    // Three chunks of 1,024 bytes are asked for, then nothing more comes.
    StartSimulator({"--stop-after", "3"});
    Connect();
    window_->SetDownloadWatchdogMs(500);  // 15 s in use
    Select("stall.bin", "V1", Pattern(10240, 3));
    EXPECT_EQ(Download(), "download_stalled:20");

    const std::vector<Line> lines = NewLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], (Line{"download_stalled:20", kRed, 10}));
    EXPECT_EQ(Progress(), 20);  // the last request was for offset 2,048
    EXPECT_FALSE(window_->Downloading());
    // The window is usable again, still connected.
    ExpectIdle(true);
    EXPECT_TRUE(Button("Button2")->isEnabled());
    EXPECT_TRUE(Button("SpeedButton3")->isEnabled());
}

}  // namespace
}  // namespace dc::test
