// The terminal session against the simulator over a pseudo-terminal: results, and the exact bytes
// the session writes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

#include "firmware/download_frames.h"
#include "link/frame.h"
#include "terminal/terminal_session.h"
#include "tests/e2e/sim_session.h"
#include "tests/params/crafted_record.h"
#include "tests/support/line_8n1.h"
#include "tests/support/test_util.h"
#include "tests/support/worker_thread.h"

namespace dc::test {
namespace {

const QByteArray kSwitch = "++++++";
const QByteArray kReadRequest = Hex("AA 03 06 00 B3 BB");
const QByteArray kInfoRequest = Hex("AA 07 06 00 B7 BB");
const QByteArray kDisconnect = Hex("AA 02 06 00 B2 BB");

// An image in the download buffer and the start-frame fields that name it.
struct TestImage {
    explicit TestImage(const QByteArray& bytes) : bytes(bytes) {
        buffer.Load(bytes);
        fields.fileName = "fw";
        fields.version = "V2.0";
        fields.imageLength = static_cast<std::uint32_t>(bytes.size());
        fields.imageSum = Sum16(bytes);
        fields.image = &buffer;
    }
    QByteArray bytes;
    FirmwareImage buffer;
    DownloadImage fields;
};

// The session lives on a worker thread, as in the window; each call runs there while this thread's
// event loop relays the simulator's bytes.
#define IN_SESSION_THREAD(call) worker_.Run([&] { return call; })

class TerminalSessionTest : public ::testing::Test {
  protected:
    void SetUp() override { session_.moveToThread(worker_.Thread()); }
    void TearDown() override {
        QThread* here = QThread::currentThread();
        worker_.Run([&] {
            session_.Close();
            session_.moveToThread(here);
        });
    }

    // Starts the simulator with these options and opens the session's port on it.
    void Start(const QStringList& options = {}, qint32 baud = 115200) {
        sim_ = std::make_unique<SimSession>(options);
        ASSERT_TRUE(sim_->Started()) << sim_->Error().toStdString();
        LineSettings line = Line8N1();
        line.baudRate = baud;
        ASSERT_EQ(
            IN_SESSION_THREAD(session_.Open(sim_->ToolPort(), line, QString::fromLatin1(kSwitch))).status,
            SerialLink::OpenStatus::Opened);
    }
    void StartConnected(const QStringList& options = {}) {
        Start(options);
        ASSERT_EQ(IN_SESSION_THREAD(session_.Connect()).status, TerminalStatus::Ok)
            << sim_->SimLog().toStdString();
        sim_->ClearSent();
    }
    QString Log() { return sim_->SimLog(); }

    ScopedWorkDir work_;
    std::unique_ptr<SimSession> sim_;
    WorkerThread worker_;
    TerminalSession session_;
};

TEST_F(TerminalSessionTest, ConnectReadInfoWriteAndDisconnectOnTheWire) {
    const QString file = work_.File("terminal.bin");
    WriteFile(file, CraftedRecord().ToByteArray());
    Start({"--params", file, "--firmware-version-hex", "56332E3031004142", "--sn", "SN45678901234567"});

    const ConnectResult connected = IN_SESSION_THREAD(session_.Connect());
    EXPECT_EQ(connected.status, TerminalStatus::Ok);
    EXPECT_EQ(connected.version, "V3.01");
    EXPECT_EQ(connected.versionBytes, "V3.01");

    const ReadResult read = IN_SESSION_THREAD(session_.ReadParameters());
    EXPECT_EQ(read.status, TerminalStatus::Ok);
    EXPECT_EQ(read.payload.toHex(' '), CraftedRecord().ToByteArray().toHex(' '));
    const ProductInfoResult info = IN_SESSION_THREAD(session_.ReadProductInfo());
    EXPECT_EQ(info.status, TerminalStatus::Ok);
    EXPECT_EQ(info.info.serial_no, "SN45678901234567");
    EXPECT_EQ(info.info.model_name, "M30-DC");

    ParameterRecord changed = CraftedRecord();
    changed.set_uart1_packet_len(256);
    EXPECT_EQ(IN_SESSION_THREAD(session_.WriteParameters(changed)), TerminalStatus::Ok);
    EXPECT_EQ(IN_SESSION_THREAD(session_.ReadParameters()).payload, changed.ToByteArray());

    EXPECT_EQ(IN_SESSION_THREAD(session_.Disconnect()), TerminalStatus::Ok);
    EXPECT_FALSE(session_.IsOpen());
    ASSERT_TRUE(sim_->WaitForSent(6 + 6 + 6 + 712 + 6 + 6));
    SimSession::Settle();
    EXPECT_EQ(sim_->Sent().toHex(' '),
              (kSwitch + kReadRequest + kInfoRequest + BuildFrame(CMD_WRITE_PARAMS, changed.ToByteArray()) +
               kReadRequest + kDisconnect)
                  .toHex(' '));
    EXPECT_EQ(IN_SESSION_THREAD(session_.Disconnect()), TerminalStatus::NotOpen);
    EXPECT_EQ(IN_SESSION_THREAD(session_.ReadParameters()).status, TerminalStatus::NotOpen);
}

// How a terminal that misbehaves shows in each operation's status.
struct FaultCase {
    const char* name;
    QStringList options;
    TerminalStatus connect;
    TerminalStatus read;
    TerminalStatus info;
    TerminalStatus write;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminalFaultTest : public TerminalSessionTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(TerminalFaultTest, EachOperationSaysHowItEnded) {
    const FaultCase& c = GetParam();
    Start(c.options);
    EXPECT_EQ(IN_SESSION_THREAD(session_.Connect()).status, c.connect);
    const ReadResult read = IN_SESSION_THREAD(session_.ReadParameters());
    EXPECT_EQ(read.status, c.read);
    EXPECT_EQ(read.payload.isEmpty(), c.read != TerminalStatus::Ok);
    EXPECT_EQ(IN_SESSION_THREAD(session_.ReadProductInfo()).status, c.info);
    EXPECT_EQ(IN_SESSION_THREAD(session_.WriteParameters(CraftedRecord())), c.write);
    EXPECT_TRUE(session_.IsOpen());
}

constexpr auto kOk = TerminalStatus::Ok;
constexpr auto kNoAnswer = TerminalStatus::NoAnswer;
INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalFaultTest,
    ::testing::Values(
        FaultCase{"refuses_writes", {"--refuse-write"}, kOk, kOk, kOk, TerminalStatus::Refused},
        FaultCase{"status_missing", {"--empty-write-reply"}, kOk, kOk, kOk, TerminalStatus::Refused},
        FaultCase{"silent_on_reads", {"--drop", "3", "--drop", "7"}, kOk, kNoAnswer, kNoAnswer, kOk},
        FaultCase{"wrong_switch", {"--switch", "######"}, kNoAnswer, kNoAnswer, kNoAnswer, kNoAnswer},
        // A short parameter reply comes as it is.
        FaultCase{"short_record", {"--params-length", "100", "--drop", "4"}, kOk, kOk, kOk, kNoAnswer}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Input nobody asked for fills the port's 4,096-byte input queue; every frame written after it
// must still reach the wire, the disconnect frame included although the port closes at once.
class UnaskedBurstTest : public TerminalSessionTest, public ::testing::WithParamInterface<int> {};

TEST_P(UnaskedBurstTest, RequestsAndTheDisconnectFrameStillLeave) {
    const int burst = GetParam();
    Start();
    ASSERT_EQ(IN_SESSION_THREAD(session_.Connect()).status, kOk);
    sim_->ClearSent();

    sim_->SendToTool(QByteArray(burst, 'x'));
    SimSession::Settle(300);  // the port takes what its queue holds; the rest waits in the system
    // The request leaves; the reply is found behind the unasked bytes.
    EXPECT_EQ(IN_SESSION_THREAD(session_.ReadParameters()).status, kOk);
    sim_->SendToTool(QByteArray(burst, 'y'));
    SimSession::Settle(300);
    EXPECT_EQ(IN_SESSION_THREAD(session_.Disconnect()), kOk);
    ASSERT_TRUE(sim_->WaitForSent(kReadRequest.size() + kDisconnect.size()));
    EXPECT_EQ(sim_->Sent().toHex(' '), (kReadRequest + kDisconnect).toHex(' '));
    EXPECT_FALSE(session_.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Sizes, UnaskedBurstTest, ::testing::Values(3000, 5000, 8000));

TEST_F(TerminalSessionTest, AFloodFromTheTerminalDoesNotKeepTheDisconnectFrameBack) {
    // The simulator itself sends 20,000 bytes of debug text right after its connect answer.
    Start({"--burst", "20000"});
    ASSERT_EQ(IN_SESSION_THREAD(session_.Connect()).status, kOk);
    sim_->ClearSent();
    SimSession::Settle(300);
    EXPECT_EQ(IN_SESSION_THREAD(session_.Disconnect()), kOk);
    ASSERT_TRUE(sim_->WaitForSent(kDisconnect.size()));
    SimSession::Settle();
    EXPECT_EQ(sim_->Sent(), kDisconnect);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Log().contains("rx: AA 02 06 00 B2 BB"); }, 5000))
        << Log().toStdString();
}

TEST_F(TerminalSessionTest, DownloadServesTheImageAndReportsProgressInBytes) {
    const QString out = work_.File("received.bin");
    StartConnected({"--firmware-out", out, "--chunk", "1000"});
    const TestImage image(Pattern(4500, 3));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reports;  // offset, bytes asked
    const DownloadResult result =
        IN_SESSION_THREAD(session_.Download(image.fields, [&](const DownloadProgress& p) {
            EXPECT_EQ(p.total, 4500u);
            reports.emplace_back(p.offset, p.bytesAsked);
        }));
    EXPECT_EQ(result.status, kOk);
    EXPECT_EQ(result.requests, 5);
    EXPECT_EQ(result.lastOffset, 4000u);
    EXPECT_EQ(reports, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                           {0, 1000}, {1000, 2000}, {2000, 3000}, {3000, 4000}, {4000, 4500}}));
    EXPECT_EQ(ReadFile(out), image.bytes);
    EXPECT_TRUE(session_.IsOpen());
}

// How a download ends when it does not end with CMD_FW_DONE.
struct DownloadEndCase {
    const char* name;
    QStringList options;
    TerminalStatus status;
    int requests;
};

void PrintTo(const DownloadEndCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadEndTest : public TerminalSessionTest, public ::testing::WithParamInterface<DownloadEndCase> {};

TEST_P(DownloadEndTest, EndsWithTheRightStatus) {
    const DownloadEndCase& c = GetParam();
    StartConnected(c.options);
    session_.SetWatchdogMs(400);  // instead of 15 s
    const TestImage image(Pattern(5000, 9));
    const DownloadResult result = IN_SESSION_THREAD(session_.Download(image.fields));
    EXPECT_EQ(result.status, c.status) << TerminalStatusText(result.status).toStdString();
    EXPECT_EQ(result.requests, c.requests);
    EXPECT_TRUE(session_.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DownloadEndTest,
    ::testing::Values(DownloadEndCase{"end_frame", {"--end-with-end"}, TerminalStatus::EndedByTerminal, 5},
                      DownloadEndCase{
                          "gives_up_half_way", {"--end-after", "2"}, TerminalStatus::EndedByTerminal, 2},
                      // The terminal stops asking half-way, or its end frame is lost.
                      DownloadEndCase{"stops_asking", {"--stop-after", "2"}, TerminalStatus::Stalled, 2},
                      DownloadEndCase{"end_frame_lost", {"--stop-after", "5"}, TerminalStatus::Stalled, 5}),
    [](const ::testing::TestParamInfo<DownloadEndCase>& info) { return std::string(info.param.name); });

TEST_F(TerminalSessionTest, TheWatchdogWaitsForTheAnswerToCrossASlowLine) {
    // At 9,600 baud a 1,000-byte answer needs over a second on the line; the terminal's next
    // request comes only after it. A watchdog of 300 ms alone would stop this download.
    Start({"--baud", "9600", "--chunk", "1000"}, 9600);
    ASSERT_EQ(IN_SESSION_THREAD(session_.Connect()).status, kOk);
    session_.SetWatchdogMs(300);
    const TestImage image(Pattern(2000, 4));
    EXPECT_EQ(IN_SESSION_THREAD(session_.Download(image.fields)).status, kOk) << Log().toStdString();
}

TEST_F(TerminalSessionTest, LosingThePortEndsAWaitAndADownload) {
    StartConnected({"--drop", "3"});
    int lost = 0;
    QObject::connect(&session_, &TerminalSession::portLost, [&] { ++lost; });
    QTimer::singleShot(200, [&] { sim_->KillSimulator(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(IN_SESSION_THREAD(session_.ReadParameters()).status, TerminalStatus::PortLost);
    EXPECT_LT(clock.elapsed(), 2500);  // not the 3 s of a missing answer
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(session_.IsOpen());
    const TestImage image(Pattern(100, 1));
    EXPECT_EQ(IN_SESSION_THREAD(session_.Download(image.fields)).status, TerminalStatus::NotOpen);
}

TEST_F(TerminalSessionTest, CancelFromAnotherThreadEndsTheWaitAndLaterWaits) {
    StartConnected({"--drop", "3", "--stop-after", "1"});
    // This thread cancels while the session waits on its own thread for a reply that never comes.
    QTimer::singleShot(200, [&] { session_.Cancel(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(IN_SESSION_THREAD(session_.ReadParameters()).status, TerminalStatus::Cancelled);
    EXPECT_LT(clock.elapsed(), 2500);

    // Until cleared, every wait returns at once; writes still go out.
    EXPECT_EQ(IN_SESSION_THREAD(session_.ReadProductInfo()).status, TerminalStatus::Cancelled);
    const TestImage image(Pattern(3000, 2));
    EXPECT_EQ(IN_SESSION_THREAD(session_.Download(image.fields)).status, TerminalStatus::Cancelled);
    IN_SESSION_THREAD(session_.ClearCancel());
    EXPECT_EQ(IN_SESSION_THREAD(session_.ReadProductInfo()).status, kOk);
    EXPECT_EQ(IN_SESSION_THREAD(session_.Disconnect()), kOk);
}

TEST_F(TerminalSessionTest, CancelDuringADownloadStopsAnsweringAtOnce) {
    StartConnected({"--chunk", "1000"});
    const TestImage image(Pattern(8000, 8));
    const DownloadResult result =
        IN_SESSION_THREAD(session_.Download(image.fields, [&](const DownloadProgress& p) {
            if (p.bytesAsked >= 2000) {
                session_.Cancel();
            }
        }));
    EXPECT_EQ(result.status, TerminalStatus::Cancelled);
    EXPECT_EQ(result.requests, 2);
    EXPECT_EQ(result.lastOffset, 1000u);
    SimSession::Settle(300);  // the terminal asks for the third piece; nothing answers it
    EXPECT_EQ(sim_->Sent().size(), 34 + 2 * (1000 + 12));
}

TEST_F(TerminalSessionTest, ADownloadStartedRightAfterACancelServesOnlyItsOwnRequests) {
    const QString out = work_.File("received.bin");
    StartConnected({"--chunk", "1000", "--firmware-out", out});
    const TestImage image(Pattern(8000, 8));
    const DownloadResult cancelled =
        IN_SESSION_THREAD(session_.Download(image.fields, [&](const DownloadProgress& p) {
            if (p.bytesAsked >= 2000) {
                session_.Cancel();
            }
        }));
    ASSERT_EQ(cancelled.status, TerminalStatus::Cancelled);
    IN_SESSION_THREAD(session_.ClearCancel());
    SimSession::Settle(300);  // the cancelled download's request for offset 2,000 waits unread
    sim_->ClearSent();

    const DownloadResult again = IN_SESSION_THREAD(session_.Download(image.fields));
    EXPECT_EQ(again.status, kOk) << Log().toStdString();
    EXPECT_EQ(again.requests, 8);
    EXPECT_EQ(ReadFile(out), image.bytes);
    // The announcement, then exactly one answer per piece of the new download, from offset 0 on.
    QByteArray answers;
    for (int offset = 0; offset < 8000; offset += 1000) {
        answers += *BuildFirmwareChunk(image.buffer, 8000, offset, 1000);
    }
    EXPECT_EQ(sim_->Sent().mid(34).toHex(' '), answers.toHex(' '));
}

// Every baud rate of the list carries whole exchanges: each wait allows for the line time of the
// request and the answer. The simulator paces its line at the rate.
struct SlowLineCase {
    const char* baud;
    QStringList options;
    int recordBytes;  // in the read reply
    bool write;       // also write a whole parameter set
};

void PrintTo(const SlowLineCase& c, std::ostream* os) {
    *os << c.baud << " baud";
}

class SlowLineTest : public TerminalSessionTest, public ::testing::WithParamInterface<SlowLineCase> {};

TEST_P(SlowLineTest, ReadsAndWritesWholeSets) {
    const SlowLineCase& c = GetParam();
    Start(QStringList{"--baud", c.baud} + c.options, QString(c.baud).toInt());
    ASSERT_EQ(IN_SESSION_THREAD(session_.Connect()).status, kOk) << Log().toStdString();
    const ReadResult read = IN_SESSION_THREAD(session_.ReadParameters());
    EXPECT_EQ(read.status, kOk);
    EXPECT_EQ(read.payload.size(), c.recordBytes);
    if (c.write) {
        ParameterRecord changed = CraftedRecord();
        changed.set_uart1_packet_len(512);
        EXPECT_EQ(IN_SESSION_THREAD(session_.WriteParameters(changed)), kOk);
        EXPECT_EQ(sim_->Sent().right(712), BuildFrame(CMD_WRITE_PARAMS, changed.ToByteArray()));
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SlowLineTest,
                         ::testing::Values(
                             // 712 bytes each way take 5.9 s at 1,200 baud.
                             SlowLineCase{"1200", {}, 706, true},
                             // At 300 baud a whole set takes 24 s each way; a 100-byte reply (3.5 s) shows
                             // the wait outlasting the terminal's 3 s.
                             SlowLineCase{"300", {"--params-length", "100"}, 100, false}),
                         [](const ::testing::TestParamInfo<SlowLineCase>& info) {
                             return std::string(info.param.baud);
                         });

// One session per thread, each on its own simulated terminal, at the same time.
TEST(TerminalSessionThreads, TwoSessionsInTwoThreadsRunSideBySide) {
    ScopedWorkDir work;
    struct Port {
        std::unique_ptr<SimSession> sim;
        QString out;
        QString version;
        TerminalStatus read = TerminalStatus::NoAnswer;
        TerminalStatus download = TerminalStatus::NoAnswer;
        qint64 startMs = 0;
        qint64 endMs = 0;
    };
    Port ports[2];
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 2; ++i) {
        ports[i].out = work.File(QString("received%1.bin").arg(i));
        // Paced at 115,200 baud, each download takes about a second on its line.
        ports[i].sim = std::make_unique<SimSession>(QStringList{
            "--baud", "115200", "--firmware-version", QString("V%1").arg(i), "--firmware-out", ports[i].out});
        ASSERT_TRUE(ports[i].sim->Started());
    }
    const TestImage images[2] = {TestImage(Pattern(12000, 5)), TestImage(Pattern(11000, 6))};

    std::vector<std::unique_ptr<QThread>> workers;
    int finished = 0;
    QObject counter;
    for (int i = 0; i < 2; ++i) {
        Port& port = ports[i];
        const QString device = port.sim->ToolPort();
        const DownloadImage* image = &images[i].fields;
        workers.push_back(
            std::unique_ptr<QThread>(QThread::create([&port, device, image, &clock, &counter, &finished] {
                [&] {
                    port.startMs = clock.elapsed();
                    TerminalSession session;  // created in, and living in, this thread
                    if (session.Open(device, Line8N1(), QString::fromLatin1(kSwitch)).status !=
                        SerialLink::OpenStatus::Opened) {
                        return;
                    }
                    port.version = session.Connect().version;
                    port.read = session.ReadParameters().status;
                    port.download = session.Download(*image).status;
                    session.Disconnect();
                    port.endMs = clock.elapsed();
                }();
                // Counted in the test's thread, after everything this worker wrote.
                QMetaObject::invokeMethod(&counter, [&finished] { ++finished; });
            })));
        workers.back()->start();
    }
    // The taps relay in this thread's event loop while the workers talk.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, 30000));
    for (auto& w : workers) {
        w->wait();
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ports[i].version, QString("V%1").arg(i));
        EXPECT_EQ(ports[i].read, kOk);
        EXPECT_EQ(ports[i].download, kOk);
        EXPECT_EQ(ReadFile(ports[i].out), images[i].bytes);
    }
    // Both ran at the same time: each started before the other ended.
    EXPECT_LT(ports[0].startMs, ports[1].endMs);
    EXPECT_LT(ports[1].startMs, ports[0].endMs);
}

}  // namespace
}  // namespace dc::test
