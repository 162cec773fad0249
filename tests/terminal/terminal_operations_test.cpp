// The whole operations with a terminal against the simulator over a pseudo-terminal: what each
// result says, and the exact bytes each operation writes.
#include <gtest/gtest.h>

#include <QThread>
#include <memory>

#include "link/frame.h"
#include "params/editor_model.h"
#include "terminal/terminal_operations.h"
#include "tests/e2e/sim_session.h"
#include "tests/params/crafted_record.h"
#include "tests/support/line_8n1.h"
#include "tests/support/test_util.h"
#include "tests/support/worker_thread.h"

namespace dc::test {
namespace {

// Handed to Open as the switch text; in the no-answer test it is exactly what each connect attempt
// writes.
const QByteArray kSwitch = "++++++";
const QByteArray kReadRequest = Hex("AA 03 06 00 B3 BB");
// Every read sends this after kReadRequest, as the expected wire in the length test shows.
const QByteArray kInfoRequest = Hex("AA 07 06 00 B7 BB");

// The session lives on a worker thread, as in the window; each operation runs there while this
// thread's event loop relays the simulator's bytes.
class TerminalOperationsTest : public ::testing::Test {
  protected:
    // Moved to the worker so the session's blocking waits never stop this thread's event loop,
    // which relays the simulator's bytes.
    void SetUp() override { session_.moveToThread(worker_.Thread()); }
    void TearDown() override {
        // moveToThread has to be called on the thread the object lives on, so the session is
        // closed and pushed back to this thread from inside the worker. It is back here when the
        // members are destroyed.
        QThread* here = QThread::currentThread();
        worker_.Run([&] {
            session_.Close();
            session_.moveToThread(here);
        });
    }

    // Starts the simulator holding the crafted set, opens the port and connects.
    void StartConnected(const QStringList& options = {}) {
        const QString file = work_.File("terminal.bin");
        WriteFile(file, CraftedRecord().ToByteArray());
        sim_ = std::make_unique<SimSession>(QStringList{"--params", file} + options);
        ASSERT_TRUE(sim_->Started()) << sim_->Error().toStdString();
        // Open runs on the worker; any status but Opened ends the test.
        ASSERT_EQ(worker_.Run([&] { return session_.Open(sim_->ToolPort(), Line8N1(), kSwitch); }).status,
                  SerialLink::OpenStatus::Opened);
        ASSERT_TRUE(worker_.Run([&] { return ConnectTerminal(session_); }).Ok())
            << sim_->SimLog().toStdString();
        // From here on the wire record holds only what the operation under test writes.
        sim_->ClearSent();
    }

    ScopedWorkDir work_;
    std::unique_ptr<SimSession> sim_;
    // Declared before session_, so the session is destroyed first while the worker thread still
    // runs.
    WorkerThread worker_;
    TerminalSession session_;
};

TEST_F(TerminalOperationsTest, AConnectNobodyAnswersNamesTheStepAndClosesThePort) {
    // The simulator waits for "######", so the session's "++++++" is never answered.
    sim_ = std::make_unique<SimSession>(QStringList{"--switch", "######"});
    ASSERT_TRUE(sim_->Started());
    ASSERT_EQ(worker_.Run([&] { return session_.Open(sim_->ToolPort(), Line8N1(), kSwitch); }).status,
              SerialLink::OpenStatus::Opened);
    // The 2 here makes two attempts, as the wire check below shows.
    const ConnectOutcome r = worker_.Run([&] { return ConnectTerminal(session_, 2); });
    EXPECT_EQ(r.failedStep, TerminalStep::SwitchCommand);
    EXPECT_EQ(r.status, TerminalStatus::NoAnswer);
    EXPECT_EQ(r.reason, "no answer to the switch command");
    EXPECT_FALSE(session_.IsOpen());
    // The connect never succeeded, so no disconnect frame follows the two switch texts.
    EXPECT_EQ(sim_->Sent(), kSwitch + kSwitch);  // tried twice, no disconnect frame
}

// The window's Read takes a reply of any length; so does every caller, the same way.
struct ReplyLengthCase {
    // Suffix of the generated test name.
    const char* name;
    // Number of parameter bytes the simulator replies with.
    int length;
    // The expected LengthNote(), empty for exactly 706 bytes.
    const char* note;
};

// Only the name is printed, which keeps failure messages short.
void PrintTo(const ReplyLengthCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyLengthTest : public TerminalOperationsTest,
                        public ::testing::WithParamInterface<ReplyLengthCase> {};

TEST_P(ReplyLengthTest, TheSetIsTakenAsTheWindowReadsIt) {
    const ReplyLengthCase& c = GetParam();
    StartConnected({"--params-length", QString::number(c.length)});
    const ReadSetOutcome r = worker_.Run([&] { return ReadTerminalSet(session_); });
    ASSERT_TRUE(r.Ok()) << r.reason.toStdString();
    ASSERT_TRUE(r.set && r.info);
    EXPECT_EQ(r.set->payload.size(), c.length);
    EXPECT_EQ(r.set->LengthNote(), c.note);
    EXPECT_EQ(r.info->serial_no.isEmpty(), false);
    EXPECT_EQ(sim_->Sent(), kReadRequest + kInfoRequest);

    const ParameterRecord read = r.set->AsRead();
    const ParameterRecord crafted = CraftedRecord();
    // Values the editor collects from a fresh state; every field not taken from the reply must
    // keep these.
    const ParameterRecord startUp = *CollectParameters(EditorState()).record;
    const QStringList notRead = r.set->FieldsNotRead();
    for (const FieldLayout& f : kRecordLayout) {
        // A field counts as carried when all its bytes lie inside the reply; with 700 bytes, a
        // field at offset 698 of width 4 ends at 702 and is not carried.
        const bool carried = f.offset + f.width <= c.length;
        // The remote-management and IO group comes only with exactly 706 bytes.
        const bool group = f.offset >= 632 && f.offset < 703;
        // With exactly 706 bytes every carried field is taken; with any other length the group
        // fields are left out even when carried. With 707 bytes, everything but offsets 632 to 702
        // is taken.
        const bool taken = carried && (c.length == kParameterRecordSize || !group);
        // FieldsNotRead must name exactly the fields not taken, no more and no fewer.
        EXPECT_EQ(notRead.contains(QLatin1String(f.name)), !taken) << f.name;
        if (taken) {
            EXPECT_EQ(read.RawBytes(f.id), crafted.RawBytes(f.id)) << f.name;
        } else {
            EXPECT_EQ(read.RawBytes(f.id), startUp.RawBytes(f.id)) << f.name;
        }
    }
}

// Each case's name field becomes the name of its test.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ReplyLengthTest,
    ::testing::Values(
        ReplyLengthCase{"whole", 706, ""},
        ReplyLengthCase{"one_byte_more", 707, "the terminal sent 707 bytes of parameters, not 706"},
        ReplyLengthCase{"six_bytes_short", 700, "the terminal sent 700 bytes of parameters, not 706"}),
    [](const ::testing::TestParamInfo<ReplyLengthCase>& info) { return std::string(info.param.name); });

// Write and verify: how each terminal's answer ends the operation, and what went on the wire.
struct WriteCase {
    const char* name;
    QStringList options;
    TerminalStep failedStep;
    // The expected verdict; NotRun when the write itself was refused.
    VerifyVerdict verify;
    const char* reason;
    // Only the two refusals have this false.
    bool readBack;  // the read request went out after the write
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteSetTest : public TerminalOperationsTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteSetTest, EndsAsTheTerminalAnswers) {
    const WriteCase& c = GetParam();
    StartConnected(c.options);
    ParameterRecord record = CraftedRecord();
    // The expected frame below is built from this same changed record, so the check is on what was
    // written.
    record.set_uart1_packet_len(256);
    std::vector<TerminalStatus> afterWrite;
    WriteSetOptions options;
    options.verify = true;
    // Called once per write in every case, refusals included, as the size check below requires.
    options.afterWrite = [&](TerminalStatus s) { afterWrite.push_back(s); };
    const WriteSetOutcome r = worker_.Run([&] { return WriteTerminalSet(session_, record, options); });
    EXPECT_EQ(r.failedStep, c.failedStep);
    EXPECT_EQ(r.verify, c.verify);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(afterWrite.size(), 1u);
    // Accepted is false only when the failure was the write step itself.
    EXPECT_EQ(r.accepted, c.failedStep != TerminalStep::ParameterWrite);
    QByteArray wire = BuildFrame(CMD_WRITE_PARAMS, record.ToByteArray());
    if (c.readBack) {
        wire += kReadRequest;
    }
    // The test waits for as many bytes as expected, then settles, so extra bytes written later
    // would also show in the comparison.
    ASSERT_TRUE(sim_->WaitForSent(wire.size()));
    SimSession::Settle();
    EXPECT_EQ(sim_->Sent().toHex(' '), wire.toHex(' '));
}

// Short names keep the case table readable.
constexpr auto kNone = TerminalStep::None;
constexpr auto kVerify = TerminalStep::Verify;
// Each case's options change how the simulator answers; the reason texts are compared exactly.
INSTANTIATE_TEST_SUITE_P(
    Answers, WriteSetTest,
    ::testing::Values(WriteCase{"verified", {}, kNone, VerifyVerdict::Same, "", true},
                      // A read-back of another length is no set: nothing is compared, no field is named.
                      WriteCase{"read_back_short",
                                {"--params-length", "700"},
                                kVerify,
                                VerifyVerdict::ReadBackFailed,
                                "verify: the read-back failed: 700 bytes, not 706",
                                true},
                      WriteCase{"read_back_long",
                                {"--params-length", "707"},
                                kVerify,
                                VerifyVerdict::ReadBackFailed,
                                "verify: the read-back failed: 707 bytes, not 706",
                                true},
                      WriteCase{"holds_other",
                                {"--store-different"},
                                kVerify,
                                VerifyVerdict::Differs,
                                "verify: 1 field differs",
                                true},
                      WriteCase{"read_back_silent",
                                {"--drop", "3"},
                                TerminalStep::VerifyRead,
                                VerifyVerdict::ReadBackFailed,
                                "no answer to the verify read",
                                true},
                      WriteCase{"refused",
                                {"--refuse-write"},
                                TerminalStep::ParameterWrite,
                                VerifyVerdict::NotRun,
                                "the terminal refused the parameter set (status 0)",
                                false},
                      WriteCase{"refused_without_status",
                                {"--empty-write-reply"},
                                TerminalStep::ParameterWrite,
                                VerifyVerdict::NotRun,
                                "the terminal refused the parameter set (no status byte)",
                                false}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// An image in the download buffer and the start-frame fields that name it.
struct TestImage {
    // The length and the 16-bit sum come from the same bytes that are loaded into the buffer.
    explicit TestImage(const QByteArray& bytes) : bytes(bytes) {
        buffer.Load(bytes);
        fields.fileName = "fw";
        fields.version = "V2.0";
        fields.imageLength = static_cast<std::uint32_t>(bytes.size());
        fields.imageSum = Sum16(bytes);
        // This points at the object's own buffer member, so the fields name the right buffer only
        // while the TestImage stays where it was made.
        fields.image = &buffer;
    }
    QByteArray bytes;
    FirmwareImage buffer;
    DownloadImage fields;
};

// How far a download got is one figure: the last progress and the end say the same.
struct DownloadCase {
    const char* name;
    QStringList options;
    TerminalStatus status;
    // The end's percent, which must also be the last progress reported when the download failed
    // after asking.
    int percent;
    const char* reason;
};

void PrintTo(const DownloadCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadFirmwareTest : public TerminalOperationsTest,
                             public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadFirmwareTest, TheEndRepeatsTheLastProgress) {
    const DownloadCase& c = GetParam();
    StartConnected(c.options);
    // The expected stall reason below still reads 15 s.
    session_.SetWatchdogMs(400);  // instead of 15 s
    const TestImage image(Pattern(8192, 5));
    // Stays -1 when no progress was reported.
    int lastPercent = -1;
    const DownloadOutcome r = worker_.Run([&] {
        return DownloadFirmware(session_, image.fields,
                                [&](const DownloadProgress& p) { lastPercent = p.percent; });
    });
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.percent, c.percent);
    EXPECT_EQ(r.reason, c.reason);
    // The check runs only for a download that failed after at least one request; a completed
    // download and one that was never asked skip it.
    if (r.download.requests > 0 && !r.Ok()) {
        EXPECT_EQ(lastPercent, r.percent);
    }
}

// In request_too_large each 2048-byte request exceeds the 1089 bytes one answer holds, so none is
// answered and the end reports 0 %.
INSTANTIATE_TEST_SUITE_P(
    Ends, DownloadFirmwareTest,
    ::testing::Values(
        DownloadCase{"completed", {}, TerminalStatus::Ok, 100, ""},
        DownloadCase{"end_frame",
                     {"--end-with-end"},
                     TerminalStatus::EndedByTerminal,
                     87,
                     "The terminal ended the firmware upgrade at 87 %, before it was complete."},
        DownloadCase{"stops_asking",
                     {"--stop-after", "3"},
                     TerminalStatus::Stalled,
                     25,
                     "Firmware upgrade interrupted at 25 %: the terminal asked for nothing for 15 s."},
        // Every request is larger than one answer holds: none is answered, and the end says why.
        DownloadCase{"request_too_large",
                     {"--chunk", "2048", "--chunk-timeout", "100"},
                     TerminalStatus::EndedByTerminal,
                     0,
                     "The terminal ended the firmware upgrade at 0 %, before it was complete. The terminal "
                     "asked for 2048 bytes at offset 0; one answer holds at most 1089 bytes, so it was not "
                     "answered."},
        DownloadCase{
            "request_outside_image",
            {"--fw-request", "4096:1024,9000:1024", "--chunk-timeout", "100", "--end-with-end"},
            TerminalStatus::EndedByTerminal,
            50,
            "The terminal ended the firmware upgrade at 50 %, before it was complete. The terminal "
            "asked for 1024 bytes at offset 9000, beyond the image's end (8192 bytes), so it was not "
            "answered."}),
    [](const ::testing::TestParamInfo<DownloadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dc::test
