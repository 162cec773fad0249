// The simulator program, driven over its pseudo-terminal exactly as the tool drives a terminal.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "firmware/download_frames.h"
#include "firmware/firmware_file.h"
#include "link/frame.h"
#include "link/rx_buffer.h"
#include "params/factory_values.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/test_util.h"

namespace dc {
namespace {

using test::Hex;

// Length in bytes of a parameter record. The 705-byte file and the 705-byte write below are one
// byte short and must be refused. The read reply header C8 02 is the little-endian frame length
// 712: this record plus six bytes of framing.
constexpr int kRecordSize = 706;
// Firmware tests that answer every request keep a slow machine from seeing a re-request.
const QStringList kNoTimeOut{"--chunk-timeout", "60000"};

// Byte i is the low eight bits of i * 7 + seed, so seed 3 starts 03 0A 11. Two seeds give records
// that differ in every byte, which tells a stored record from the one it replaced.
QByteArray SampleRecord(int seed) {
    QByteArray record(kRecordSize, '\0');
    for (int i = 0; i < record.size(); ++i) {
        record[i] = static_cast<char>(i * 7 + seed);
    }
    return record;
}

// The record the simulator starts with: the factory record, host names from beside the program.
QByteArray FactoryBytes() {
    // path() of the simulator binary's file info is the folder it sits in, so the expected factory
    // record is built from the same host-name file the simulator loads.
    return FactoryRecord(LoadFactoryHostNames(QFileInfo(QStringLiteral(DC_SIM_PATH)).path())).ToByteArray();
}

// Requests without a payload, such as Frame(CMD_READ_INFO), use the empty default and come out as
// the six-byte frames some tests write literally, e.g. AA 03 06 00 B3 BB.
QByteArray Frame(std::uint8_t command, const QByteArray& payload = {}) {
    return BuildFrame(command, payload);
}

// The tool's answer to a chunk request, with every field given explicitly so tests can spoil one.
QByteArray ChunkAnswer(std::uint32_t offset, std::uint16_t size, const QByteArray& data) {
    // The payload is a four-byte little-endian offset, then a two-byte little-endian size, then
    // the data. The size is not taken from data.size(), so a test can announce 256 bytes and send
    // 250. For offset 1024 and size 452 the header bytes are 00 04 00 00 C4 01.
    QByteArray payload(6, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(payload.data());
    WriteU32LE(p, offset);
    WriteU16LE(p + 4, size);
    return Frame(CMD_FW_DATA, payload + data);
}

// The same checksum that the firmware start frame announces, so a test can announce the right sum
// or one that is off by one.
std::uint16_t Sum16(const QByteArray& bytes) {
    return ImageChecksum(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size());
}

// Byte i is (i * 31) ^ (i >> 8) cut to eight bits. Because 31 * 256 is a multiple of 256, without
// the i >> 8 term every 256-byte block would be the same, and a chunk stored 256 bytes off would
// go unseen.
QByteArray Image(int length) {
    QByteArray image(length, '\0');
    for (int i = 0; i < length; ++i) {
        image[i] = static_cast<char>((i * 31) ^ (i >> 8));
    }
    return image;
}

// Start replaces sim_ and peer_, so each loop iteration below runs its case against a fresh
// simulator and a fresh line. dir_ lives as long as the test and holds its parameter and output
// files.
class SimProgram : public ::testing::Test {
  protected:
    // Starts the simulator and opens its line; false (with a failure) when either fails.
    bool Start(const QStringList& options) {
        sim_ = std::make_unique<test::SimProcess>(options);
        // An empty device means the simulator never printed its line, so there is nothing to open.
        // Whatever stderr already holds is read, with an empty text and a zero wait, and attached
        // to the failure.
        if (sim_->Device().isEmpty()) {
            ADD_FAILURE() << "no device line; stderr: " << sim_->WaitForStderr({}, 0).toStdString();
            return false;
        }
        peer_ = std::make_unique<test::PtyPeer>(sim_->Device());
        // EXPECT rather than ASSERT, because ASSERT cannot return a value; callers wrap Start in
        // ASSERT_TRUE to stop the test.
        EXPECT_TRUE(peer_->IsOpen()) << sim_->Device().toStdString();
        return peer_->IsOpen();
    }

    // Sends bytes and checks that exactly `expected` comes back next.
    // Sends bytes and checks that `expected` comes next (a prefix of the reply is enough to
    // tell which reply it is).
    void ExpectReply(const QByteArray& request, const QByteArray& expected) {
        peer_->Send(request);
        // Reading exactly expected.size() bytes leaves the rest of a longer reply held in the peer
        // for the next Read. That is why the header AA 07 37 00 can stand for the whole 55-byte
        // info reply. Comparing as spaced hex makes a mismatch readable byte by byte.
        EXPECT_EQ(peer_->Read(expected.size()).toHex(' '), expected.toHex(' '));
    }

    // Six plus signs are the switch command. The default reply carries an eight-byte version
    // field: six text bytes and two zeros.
    void Connect(const QByteArray& version = Hex("56 31 2E 30 2E 30 00 00")) {
        ExpectReply("++++++", Frame(CMD_CONNECT, version));
    }

    QTemporaryDir dir_;
    std::unique_ptr<test::SimProcess> sim_;
    std::unique_ptr<test::PtyPeer> peer_;
};

TEST_F(SimProgram, SwitchCommandIsAnsweredWithTheVersion) {
    struct Case {
        QStringList options;
        QByteArray sent;
        QByteArray version;
    };
    // The first case puts two stray bytes before the switch text, to show that bytes before it are
    // skipped.
    const Case cases[] = {
        {{}, "xy++++++", Hex("56 31 2E 30 2E 30 00 00")},
        {{"--firmware-version", "V2.10.7"}, "++++++", QByteArray("V2.10.7\0", 8)},
        {{"--firmware-version-hex", "56332E3031004142"}, "++++++", Hex("56 33 2E 30 31 00 41 42")},
        // A short switch text goes out with its zero byte; the full text of a longer one does not match.
        {{"--switch", "+++"},
         QByteArray("++++++") + QByteArray("+++\0\0\0", 6),
         Hex("56 31 2E 30 2E 30 00 00")},
        {{"--switch", "config!!"}, "config", Hex("56 31 2E 30 2E 30 00 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        ASSERT_TRUE(Start(c.options));
        ExpectReply(c.sent, Frame(CMD_CONNECT, c.version));
        // Nothing else was sent: the next bytes answer the next request.
        ExpectReply(Frame(CMD_READ_INFO), Hex("AA 07 37 00"));
    }
}

TEST_F(SimProgram, OutsideConfigurationModeRequestsAreIgnored) {
    ASSERT_TRUE(Start({}));
    // Sent before any switch command. Had it been answered, its reply would come first and
    // Connect's expected bytes would not match.
    peer_->Send(Frame(CMD_READ_PARAMS));
    Connect();
    // Disconnect leaves configuration mode: the read request is ignored again until the next switch.
    peer_->Send(Frame(CMD_DISCONNECT) + Frame(CMD_READ_PARAMS));
    Connect();
    // A switch command between frames connects again without a disconnect (a restarted tool).
    peer_->Send(Frame(CMD_READ_INFO).left(3));
    peer_->Send(Frame(CMD_READ_INFO).mid(3));
    // All 55 bytes of the info reply are consumed, so the next Connect sees the connect frame
    // first.
    EXPECT_EQ(peer_->Read(55).left(4), Hex("AA 07 37 00"));
    Connect();
}

TEST_F(SimProgram, ReadsTheRecordItHolds) {
    const QString file = dir_.filePath("params.bin");
    const QByteArray record = SampleRecord(3);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(record);
    f.close();
    struct Case {
        QStringList options;
        QByteArray payload;
    };
    // Without --params the factory record is served. --params-length pads the file with zeros
    // (710: four zero bytes added) or cuts it (100: the first 100 bytes).
    const Case cases[] = {
        {{}, FactoryBytes()},
        {{"--params", file}, record},
        {{"--params", file, "--params-length", "710"}, record + QByteArray(4, '\0')},
        {{"--params", file, "--params-length", "100"}, record.left(100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        ASSERT_TRUE(Start(c.options));
        Connect();
        // The request is written out literally; B3 is the low byte of AA + 03 + 06.
        ExpectReply(Hex("AA 03 06 00 B3 BB"), Frame(CMD_READ_PARAMS, c.payload));
    }
}

TEST_F(SimProgram, RefusesAParameterFileOfTheWrongSize) {
    const QString file = dir_.filePath("short.bin");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte short of kRecordSize. The simulator must exit with status 2 before printing a
    // device line, and must name the file on stderr.
    f.write(QByteArray(705, '\0'));
    f.close();
    test::SimProcess sim({"--params", file});
    EXPECT_TRUE(sim.Device().isEmpty());
    EXPECT_EQ(sim.WaitForExit(), 2);
    EXPECT_TRUE(sim.WaitForStderr("short.bin").contains("short.bin"));
}

TEST_F(SimProgram, WriteStoresTheRecordAndAnswersWithItsStatus) {
    struct Case {
        QStringList options;
        QByteArray reply;
        bool stored;
    };
    // By default the write is answered 01 and stored. --refuse-write answers 00, keeps the
    // original record and writes no save file. --empty-write-reply answers with no payload yet
    // still stores the record.
    const Case cases[] = {
        {{}, Hex("01"), true},
        {{"--refuse-write"}, Hex("00"), false},
        {{"--empty-write-reply"}, {}, true},
    };
    const QByteArray original = SampleRecord(1);
    const QByteArray written = SampleRecord(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        const QString params = dir_.filePath("in.bin");
        const QString saved = dir_.filePath("saved.bin");
        // Removed first, so a save file found afterwards can only come from this case's simulator.
        QFile::remove(saved);
        QFile f(params);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(original);
        f.close();
        // The options are copied into a new list because the case is const. --save names the file
        // that receives the stored record.
        ASSERT_TRUE(Start(QStringList(c.options) << "--params" << params << "--save" << saved));
        Connect();
        ExpectReply(Frame(CMD_WRITE_PARAMS, written), Frame(CMD_WRITE_PARAMS, c.reply));
        // Reading back shows which record the simulator now holds: the written one when stored,
        // otherwise the original from the file.
        ExpectReply(Frame(CMD_READ_PARAMS), Frame(CMD_READ_PARAMS, c.stored ? written : original));
        QFile out(saved);
        EXPECT_EQ(out.open(QIODevice::ReadOnly), c.stored);
        if (c.stored) {
            EXPECT_EQ(out.readAll(), written);
        }
    }
}

TEST_F(SimProgram, WriteOfAnotherLengthIsRefused) {
    ASSERT_TRUE(Start({}));
    Connect();
    // 705 bytes, one short of a record, is refused with 00. The following read reply header still
    // gives length 712, so the held record keeps its 706 bytes.
    ExpectReply(Frame(CMD_WRITE_PARAMS, QByteArray(705, 'x')), Frame(CMD_WRITE_PARAMS, Hex("00")));
    ExpectReply(Frame(CMD_READ_PARAMS).left(6), Hex("AA 03 C8 02"));
}

TEST_F(SimProgram, ProductInformation) {
    ASSERT_TRUE(Start({"--product-type", "DTU", "--model", "M30-DUAL-COM", "--serial-type", "485",
                       "--sales-channel", "CN", "--customer", "C-42", "--sn", "SN0123456789ABCDEF"}));
    Connect();
    // Every field zero-filled to its width; a text as wide as its field has no terminator, a wider one is
    // cut.
    const QByteArray info = QByteArray("DTU\0", 4) + "M30-DUAL-COM" + QByteArray("485\0", 4) +
                            QByteArray("CN\0", 3) + QByteArray("C-42\0\0\0\0\0\0", 10) + "SN0123456789ABCD";
    // Field widths 4 + 12 + 4 + 3 + 10 + 16 add up to 49. The 12-character model fills its field
    // with no zero, and the 18-character serial number is cut to its first 16.
    ASSERT_EQ(info.size(), 49);
    // B7 is the low byte of AA + 07 + 06.
    ExpectReply(Hex("AA 07 06 00 B7 BB"), Frame(CMD_READ_INFO, info));
}

TEST_F(SimProgram, DroppedCommandsAreNeverAnswered) {
    // One command is given in decimal and one in hex. The headers AA 07 and AA 01 seen elsewhere
    // show these are the info and connect commands.
    ASSERT_TRUE(Start({"--drop", "7", "--drop", "0x01"}));
    // No connect answer, yet the terminal is in configuration mode.
    peer_->Send("++++++");
    peer_->Send(Frame(CMD_READ_INFO));
    // The read reply is the first thing that comes back, so neither dropped command produced a
    // byte. The read is still answered, because the unanswered switch took effect.
    ExpectReply(Frame(CMD_READ_PARAMS), Hex("AA 03 C8 02"));
}

TEST_F(SimProgram, ForeignFrameAndSplitRepliesKeepTheirBytes) {
    // Pieces with pauses between them arrive as the same bytes, behind the foreign frame.
    ASSERT_TRUE(Start({"--foreign-frame", "--split", "5", "--split-delay", "2"}));
    // AA 05 06 00 B5 BB is the foreign frame, an empty frame of another command, and it arrives
    // ahead of the connect reply.
    ExpectReply("++++++", Hex("AA 05 06 00 B5 BB") + Frame(CMD_CONNECT, Hex("56 31 2E 30 2E 30 00 00")));
}

TEST_F(SimProgram, NoiseComesBeforeEveryFrame) {
    ASSERT_TRUE(Start({"--noise", "9"}));
    peer_->Send("++++++");
    const QByteArray connect = Frame(CMD_CONNECT, Hex("56 31 2E 30 2E 30 00 00"));
    // Nine noise bytes precede each frame. mid(9) drops them, and the read of 9 + 55 bytes takes
    // the info reply's noise and frame whole.
    EXPECT_EQ(peer_->Read(9 + connect.size()).mid(9), connect);
    peer_->Send(Frame(CMD_READ_INFO));
    EXPECT_EQ(peer_->Read(9 + 55).mid(9, 4), Hex("AA 07 37 00"));
}

TEST_F(SimProgram, RepliesAmidFaultsStillExtract) {
    ASSERT_TRUE(Start({"--noise", "30", "--foreign-frame", "--split", "7", "--split-delay", "1"}));
    // The receive buffer pulls bytes through the peer as its byte source, and must pick out the
    // frame of the expected command among 30 noise bytes, the foreign frame and the split pieces.
    RxBuffer rx;
    rx.SetSource(peer_.get());
    struct Step {
        QByteArray request;
        std::uint8_t command;
        QByteArray payload;
    };
    // The info payload is the simulator's default product information: 33 bytes given in hex plus
    // a 16-character serial number, 49 bytes as in ProductInformation.
    const Step steps[] = {
        {"++++++", CMD_CONNECT, Hex("56 31 2E 30 2E 30 00 00")},
        {Frame(CMD_READ_PARAMS), CMD_READ_PARAMS, FactoryBytes()},
        {Frame(CMD_READ_INFO), CMD_READ_INFO,
         Hex("4D 33 30 00 4D 33 30 2D 44 43 00 00 00 00 00 00 32 33 32 00"
             "30 31 00 30 30 30 30 30 30 30 30 30 31") +
             "M30DC00000000001"},
    };
    for (const Step& step : steps) {
        // Cleared before each request, so bytes left over from the previous reply, such as its
        // noise, cannot be taken for this one.
        rx.ResetRxBuffer();
        peer_->Send(step.request);
        const FrameView reply = rx.WaitForFrame(step.command, 10);
        ASSERT_TRUE(reply.Valid()) << int(step.command);
        EXPECT_EQ(reply.PayloadBytes().toHex(' '), step.payload.toHex(' '));
    }
}

TEST_F(SimProgram, ServesASerialDevice) {
    QString device;
    // The master side is opened first and its slave path is handed to the simulator with --device,
    // so the simulator serves an existing line rather than one it reports itself.
    peer_ = test::PtyPeer::OpenMaster(&device);
    ASSERT_TRUE(peer_->IsOpen());
    sim_ = std::make_unique<test::SimProcess>(QStringList{"--device", device, "--baud", "115200"});
    // The device line printed must be the very path passed in.
    ASSERT_EQ(sim_->Device(), device);
    Connect();
    ExpectReply(Frame(CMD_READ_INFO), Hex("AA 07 37 00"));
}

TEST_F(SimProgram, LineRateThrottleStillDeliversEveryByte) {
    ASSERT_TRUE(Start({"--baud", "38400"}));
    Connect();
    // The whole 712-byte read reply must arrive at the 38400 rate within Read's default
    // five-second wait.
    ExpectReply(Frame(CMD_READ_PARAMS), Frame(CMD_READ_PARAMS, FactoryBytes()));
}

TEST_F(SimProgram, LogShowsFramesButMasksPasswordAndPin) {
    ASSERT_TRUE(Start({"--log"}));
    Connect();
    QByteArray record(kRecordSize, '\0');
    // The password at offset 153 and the PIN at offset 627 must be masked in the log. The user
    // name at offset 89 checks that plain fields stay readable.
    record.replace(153, 6, "secret");
    record.replace(627, 4, "1234");
    record.replace(89, 4, "user");
    ExpectReply(Frame(CMD_WRITE_PARAMS, record), Frame(CMD_WRITE_PARAMS, Hex("01")));
    ExpectReply(Frame(CMD_READ_PARAMS), Frame(CMD_READ_PARAMS, record));
    // Waits for the read reply's header, the last frame the simulator sends, so by then the log
    // holds every frame.
    const QString log = sim_->WaitForStderr("tx: AA 03 C8 02");
    EXPECT_TRUE(log.contains("tx: AA 01 0E 00 56 31 2E 30 2E 30 00 00 FC BB"));
    EXPECT_TRUE(log.contains("75 73 65 72")) << "the user name is not secret";
    for (const char* secret : {"73 65 63 72 65 74", "31 32 33 34"}) {
        EXPECT_FALSE(log.contains(secret)) << secret;
    }
    EXPECT_EQ(log.count("**"), 2 * (64 + 5));  // password and PIN, in the write and in the read reply
}

TEST_F(SimProgram, FirmwareDownloadAssemblesTheImage) {
    struct Case {
        QStringList options;
        std::uint16_t lastAsked;
    };
    // With the default chunk, the last request asks for what remains: 2500 - 2048 = 452 bytes.
    // With --chunk-beyond-end it asks for a full 1024, while the answer still carries 452.
    const Case cases[] = {{{}, 452}, {{"--chunk-beyond-end"}, 1024}};
    const QByteArray image = Image(2500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        const QString out = dir_.filePath("image.bin");
        QFile::remove(out);
        ASSERT_TRUE(Start(QStringList(c.options) << "--firmware-out" << out << kNoTimeOut));
        Connect();
        peer_->Send(BuildFirmwareStart("app_v12", "V1.2", image.size(), Sum16(image)));
        // Three requests of 12 bytes each, at offsets 0, 1024 and 2048.
        for (std::uint32_t offset : {0u, 1024u, 2048u}) {
            const auto size =
                static_cast<std::uint16_t>(std::min<std::uint32_t>(1024, image.size() - offset));
            const std::uint16_t asked = offset == 2048 ? c.lastAsked : size;
            EXPECT_EQ(peer_->Read(12).toHex(' '), BuildFirmwareDataRequest(offset, asked).toHex(' '));
            peer_->Send(ChunkAnswer(offset, size, image.mid(offset, size)));
        }
        // An empty done frame is six bytes long.
        EXPECT_EQ(peer_->Read(6), Frame(CMD_FW_DONE));
        EXPECT_TRUE(sim_->WaitForStderr("sum ok").contains("firmware: received 2500 bytes, sum ok"));
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), image);
    }
}

TEST_F(SimProgram, FirmwareDownloadEndsOnAWrongAnswer) {
    const QByteArray image = Image(300);
    struct Case {
        const char* what;
        std::uint16_t announcedSum;
        QByteArray answer;
        QStringList options;
        const char* report;
    };
    // With --chunk 256 and a 300-byte image, the requests are (0, 256) and then (256, 300 - 256 =
    // 44). The first three cases spoil the first answer. The last two send no spoiled answer and
    // play the whole download, which ends on a sum mismatch or, with --end-with-end, on an end
    // frame despite a good sum.
    const Case cases[] = {
        {"wrong offset", Sum16(image), ChunkAnswer(4, 256, image.mid(4, 256)), {}, "offset 4"},
        {"wrong size", Sum16(image), ChunkAnswer(0, 255, image.left(255)), {}, "255 bytes"},
        {"length does not fit size", Sum16(image), ChunkAnswer(0, 256, image.left(250)), {}, "Length"},
        {"announced sum differs", static_cast<std::uint16_t>(Sum16(image) + 1), {}, {}, "sum mismatch"},
        {"forced end", Sum16(image), {}, {"--end-with-end"}, "sum ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Start(QStringList(c.options) << "--chunk"
                                                 << "256" << kNoTimeOut));
        Connect();
        peer_->Send(BuildFirmwareStart("fw", "V1", image.size(), c.announcedSum));
        EXPECT_EQ(peer_->Read(12), BuildFirmwareDataRequest(0, 256));
        if (!c.answer.isEmpty()) {
            peer_->Send(c.answer);
        } else {
            peer_->Send(ChunkAnswer(0, 256, image.left(256)));
            EXPECT_EQ(peer_->Read(12), BuildFirmwareDataRequest(256, 44));
            peer_->Send(ChunkAnswer(256, 44, image.mid(256)));
        }
        // Every case ends with the end frame rather than the done frame.
        EXPECT_EQ(peer_->Read(6).toHex(' '), Frame(CMD_FW_END).toHex(' '));
        EXPECT_TRUE(sim_->WaitForStderr(c.report).contains(c.report));
    }
}

TEST_F(SimProgram, FirmwareChunkIsAskedAgainAfterATimeOut) {
    ASSERT_TRUE(Start({"--chunk-timeout", "50", "--chunk-retries", "2"}));
    Connect();
    // A 10-byte image whose announced sum does not matter, since no chunk is ever accepted.
    peer_->Send(BuildFirmwareStart("fw", "V1", 10, 0));
    // A chunk answer with a bad checksum is not a frame at all: it only shows as a missing answer.
    QByteArray spoiled = ChunkAnswer(0, 10, QByteArray(10, '\0'));
    // Raising the byte before the last, the checksum ahead of the closing BB, spoils only the
    // checksum.
    spoiled[spoiled.size() - 2] = static_cast<char>(spoiled[spoiled.size() - 2] + 1);
    EXPECT_EQ(peer_->Read(12), BuildFirmwareDataRequest(0, 10));
    peer_->Send(spoiled);
    // With two retries the chunk is asked three times in all, and then the download ends.
    const QByteArray rest =
        BuildFirmwareDataRequest(0, 10) + BuildFirmwareDataRequest(0, 10) + Frame(CMD_FW_END);
    EXPECT_EQ(peer_->Read(rest.size()), rest);
    EXPECT_TRUE(sim_->WaitForStderr("no answer").contains("no answer at offset 0"));
}

TEST_F(SimProgram, ScriptedRequestsAreAnsweredClamped) {
    // Each pair is offset:size. The first asks for 512 bytes at 900 of a 1000-byte image, where
    // only 100 remain.
    ASSERT_TRUE(Start(QStringList{"--fw-request", "900:512,0:4"} << kNoTimeOut));
    Connect();
    const QByteArray image = Image(1000);
    peer_->Send(BuildFirmwareStart("fw", "V1", image.size(), Sum16(image)));
    EXPECT_EQ(peer_->Read(12), BuildFirmwareDataRequest(900, 512));
    // Answered with the 100 bytes that exist, which counts as due because the request is clamped
    // to the image's end.
    peer_->Send(ChunkAnswer(900, 100, image.mid(900)));
    EXPECT_EQ(peer_->Read(12), BuildFirmwareDataRequest(0, 4));
    // Five bytes where four were asked are logged as a mismatch, leaving one of the two answers
    // due.
    peer_->Send(ChunkAnswer(0, 5, image.left(5)));
    EXPECT_EQ(peer_->Read(6), Frame(CMD_FW_DONE));
    const QString log = sim_->WaitForStderr("played");
    EXPECT_TRUE(log.contains("5 bytes at offset 0 where 4 were due"));
    EXPECT_TRUE(log.contains("played 2 requests, 1 answered as due"));
}

TEST_F(SimProgram, ExitsOnSignalsAndOnStdinEof) {
    test::SimProcess bySignal({});
    ASSERT_FALSE(bySignal.Device().isEmpty());
    // A termination signal and the end of standard input must each end the simulator with status
    // 0.
    bySignal.Terminate();
    EXPECT_EQ(bySignal.WaitForExit(), 0);

    test::SimProcess byEof({});
    ASSERT_FALSE(byEof.Device().isEmpty());
    byEof.CloseStdin();
    EXPECT_EQ(byEof.WaitForExit(), 0);
}

TEST_F(SimProgram, RejectsBadOptions) {
    // Each list must be refused with status 2 and no device line: 300 does not fit a command byte,
    // 12 has no size after a colon, 5G is not hex, a chunk of zero bytes, and an argument that is
    // no option.
    for (const QStringList& options :
         {QStringList{"--drop", "300"}, QStringList{"--fw-request", "12"},
          QStringList{"--firmware-version-hex", "5G"}, QStringList{"--chunk", "0"}, QStringList{"stray"}}) {
        SCOPED_TRACE(options.join(u' ').toStdString());
        test::SimProcess sim(options);
        EXPECT_TRUE(sim.Device().isEmpty());
        EXPECT_EQ(sim.WaitForExit(), 2);
    }
}

// --help and --version answer on standard output and serve nothing.
TEST_F(SimProgram, AnswersHelpAndVersion) {
    const struct {
        const char* option;
        QByteArray starts;
    } cases[] = {
        {"--version", QByteArray("dualcom-sim " DC_PROJECT_VERSION "\n")},
        {"-v", QByteArray("dualcom-sim " DC_PROJECT_VERSION "\n")},
        {"--help", QByteArray("Usage: ")},
    };
    for (const auto& c : cases) {
        test::ChildProcess sim;
        // Launched as a plain child process rather than through SimProcess, because these options
        // print and exit without a device line.
        ASSERT_TRUE(sim.Start(DC_SIM_PATH, {c.option})) << sim.Error().toStdString();
        ASSERT_TRUE(sim.WaitForExitBlocking(20000)) << c.option;
        EXPECT_EQ(sim.ExitCode(), 0) << c.option;
        const QByteArray out = sim.Stdout();
        // The version cases end in a newline and must match exactly. The help case need only start
        // with its prefix and mention --firmware-version.
        if (c.starts.endsWith('\n')) {
            EXPECT_EQ(out, c.starts) << c.option;
        } else {
            EXPECT_TRUE(out.startsWith(c.starts) && out.contains("--firmware-version")) << out.toStdString();
        }
        EXPECT_TRUE(sim.Stderr().isEmpty()) << c.option;
    }
}

}  // namespace
}  // namespace dc
