/*
 * Tests the ParameterRecord's fixed 706-byte layout and its accessors. Numbers are stored
 * little-endian at their offsets, and IPv4 values likewise, with the last octet first. Texts are
 * stored as GBK in fixed arrays and cut at a character boundary. Heartbeat packets are capped at
 * 24 bytes, and a short received payload covers only whole fields. The named accessors and the
 * table-driven Number, Text, get and RawBytes calls all read and write the same bytes that
 * ToByteArray returns, so each test checks values through slices of that array.
 */
#include "params/parameter_record.h"

#include <gtest/gtest.h>

#include "params/ipv4.h"
#include "tests/support/test_util.h"

namespace dc {
namespace {

using test::Hex;

// Returns the raw bytes of one field, taken from the serialized record.
QByteArray Slice(const ParameterRecord& r, int offset, int width) {
    return r.ToByteArray().mid(offset, width);
}

// Builds an owner map from byte to field index. Any byte claimed twice is an overlap, and any byte
// left at -1 is a gap.
TEST(RecordLayout, CoversAll706BytesWithoutGapsOrOverlaps) {
    std::vector<int> owner(kParameterRecordSize, -1);
    for (int i = 0; i < kRecordFieldCount; ++i) {
        const FieldLayout& f = kRecordLayout[i];
        // The layout table is indexed by field id, so entry i must describe the field whose id is
        // i.
        EXPECT_EQ(static_cast<int>(f.id), i) << f.name;
        // Stops at once if a field runs past byte 706, before the loop below writes out of bounds.
        ASSERT_LE(f.offset + f.width, kParameterRecordSize) << f.name;
        for (int b = f.offset; b < f.offset + f.width; ++b) {
            EXPECT_EQ(owner[b], -1) << f.name << " overlaps at " << b;
            owner[b] = i;
        }
    }
    for (int b = 0; b < kParameterRecordSize; ++b) {
        EXPECT_NE(owner[b], -1) << "gap at " << b;
    }
    EXPECT_STREQ(LayoutOf(RecordField::center_to_uart).name, "center_to_uart");
    EXPECT_EQ(LayoutOf(RecordField::alarm_text).offset, 639);
}

TEST(ParameterRecord, NumbersAreLittleEndianAtTheirOffsets) {
    ParameterRecord r;
    r.set_uart1_baudrate(57600);
    r.set_uart1_databits(8);
    r.set_uart1_stopbits(1);
    r.set_uart1_parity(0);
    r.set_uart2_packet_len(0x1234);
    r.set_manager_reconnect_interval(65535);
    // The 4-byte baud rate 57600 is 0x0000E100, so it is stored as 00 E1 00 00. Then come one byte
    // each for data bits, stop bits and parity.
    EXPECT_EQ(Slice(r, 0, 7), Hex("00 E1 00 00 08 01 00"));
    EXPECT_EQ(Slice(r, 19, 2), Hex("34 12"));
    EXPECT_EQ(Slice(r, 633, 2), Hex("FF FF"));
    EXPECT_EQ(r.uart1_baudrate(), 57600u);
    EXPECT_EQ(r.uart2_packet_len(), 0x1234);
    // A value wider than its field keeps the low bits that fit.
    r.SetNumber(RecordField::center1_port, 0x12345);
    EXPECT_EQ(r.center1_port(), 0x2345);
    EXPECT_EQ(Slice(r, 362, 2), Hex("45 23"));
    // Nothing else was touched.
    EXPECT_EQ(r.ToByteArray().count('\0'), kParameterRecordSize - 9);
}

TEST(ParameterRecord, Ipv4FieldsStoreLastOctetFirst) {
    struct Case {
        const char* text;
        const char* bytes;
        const char* readBack;
    };
    for (const Case& c :
         {Case{"192.168.1.2", "02 01 A8 C0", "192.168.1.2"}, Case{"0.0.0.0", "00 00 00 00", "0.0.0.0"},
          Case{"255.255.255.255", "FF FF FF FF", "255.255.255.255"}}) {
        ParameterRecord r;
        r.set_center1_ip(ParseIpv4(QString::fromLatin1(c.text)).value());
        EXPECT_EQ(Slice(r, 294, 4), Hex(c.bytes)) << c.text;
        EXPECT_EQ(Ipv4TextFromField(r.center1_ip()), QString::fromLatin1(c.readBack)) << c.text;
    }
}

// A text exactly as wide as its array fills it with no terminator and does not spill into the next
// field.
TEST(ParameterRecord, TextsFillTheirArraysAndStopAtTheEnd) {
    ParameterRecord r;
    r.set_switch_command(QStringLiteral("++++++"));
    EXPECT_EQ(Slice(r, 549, 6), QByteArray("++++++"));
    // The switch command array ends at byte 555, where auto_connect_interval begins, and that
    // field still reads zero.
    EXPECT_EQ(r.auto_connect_interval(), 0);  // the next field keeps its zero
    EXPECT_EQ(r.switch_command(), QStringLiteral("++++++"));

    const QString alarm(64, u'A');
    r.set_alarm_text(alarm);
    EXPECT_EQ(Slice(r, 639, 64), QByteArray(64, 'A'));
    // net_mode sits right after the alarm text's last byte, and setting it leaves all 64 'A'
    // characters in place.
    r.set_net_mode(3);  // right after the alarm text
    EXPECT_EQ(r.alarm_text(), alarm);

    // Fifteen characters in the 16-byte device ID array leave one zero byte.
    r.set_device_id(QStringLiteral("ABCDEFGHIJKLMNO"));  // 15 characters keep a terminator
    EXPECT_EQ(Slice(r, 438, 16), QByteArray("ABCDEFGHIJKLMNO") + '\0');

    // A shorter text clears what a longer one left behind.
    r.set_switch_command(QStringLiteral("ab"));
    // The whole array is rewritten, so the four bytes left over from "++++++" become zero.
    EXPECT_EQ(Slice(r, 549, 6), Hex("61 62 00 00 00 00"));
}

TEST(ParameterRecord, GbkTextIsCutAtACharacterBoundary) {
    ParameterRecord r;
    // "a" then three Chinese characters: 1 + 2 + 2 + 2 bytes; the 5-byte PIN array holds "a" and two.
    r.set_sim_pin(QStringLiteral("a中文字"));
    EXPECT_EQ(Slice(r, 627, 5), QByteArray("a") + Hex("D6 D0 CE C4"));
    EXPECT_EQ(r.sim_pin(), QStringLiteral("a中文"));
    EXPECT_EQ(r.manager_online_mode(), 0);  // never past the array

    // 中文字 takes 6 bytes and fills the array, so "12" is dropped.
    r.set_switch_command(QStringLiteral("中文字12"));  // 6 bytes fit exactly
    EXPECT_EQ(r.switch_command(), QStringLiteral("中文字"));
    // 1 + 6 = 7 bytes do not fit, so 字 is dropped and the sixth byte is zero.
    r.set_switch_command(QStringLiteral("1中文字"));  // 7 bytes: the last character goes
    EXPECT_EQ(Slice(r, 549, 6), QByteArray("1") + Hex("D6 D0 CE C4 00"));
}

TEST(ParameterRecord, HeartbeatPacketsKeepAtMost24Bytes) {
    ParameterRecord r;
    r.set_heartbeat_packet(Hex("AA BB CC"));
    EXPECT_EQ(r.heartbeat_len(), 3);
    EXPECT_EQ(r.heartbeat_packet(), Hex("AA BB CC"));
    // heartbeat_bytes returns the whole 24-byte array. heartbeat_packet returns only the first
    // heartbeat_len bytes of it.
    EXPECT_EQ(r.heartbeat_bytes(), Hex("AA BB CC") + QByteArray(21, '\0'));

    // Thirty bytes are cut to 24, and the length field records 24.
    r.set_heartbeat_ack_packet(QByteArray(30, '\x11'));
    EXPECT_EQ(r.heartbeat_ack_len(), 24);
    EXPECT_EQ(r.heartbeat_ack_packet(), QByteArray(24, '\x11'));
    EXPECT_EQ(r.operating_mode(), 0);  // the byte after the array

    // A record from elsewhere may claim more than the array holds: only the array is shown.
    r.set_heartbeat_len(200);
    // A length of 200 is clamped to the 24-byte array when the packet is read.
    EXPECT_EQ(r.heartbeat_packet(), Hex("AA BB CC") + QByteArray(21, '\0'));
}

TEST(ParameterRecord, ShortPayloadCoversOnlyWholeFields) {
    // Provides 710 bytes of 0x07, more than a record holds, so the 710 case tests that the copy is
    // capped at 706.
    QByteArray payload(710, '\x07');
    struct Case {
        std::size_t n;
        bool uart1Baud, simPin, onlineMode, centerToUart;
    };
    // sim_pin occupies bytes 627 to 631, so 631 received bytes leave it one short and 632 cover
    // it. Only a full 706 covers the last fields.
    for (const Case& c : {Case{0, false, false, false, false}, Case{631, true, false, false, false},
                          Case{632, true, true, false, false}, Case{706, true, true, true, true},
                          Case{710, true, true, true, true}}) {
        const ParameterRecord r(reinterpret_cast<const std::uint8_t*>(payload.constData()), c.n);
        EXPECT_EQ(r.ReceivedLength(), c.n);
        EXPECT_EQ(r.Covers(RecordField::uart1_baudrate), c.uart1Baud) << c.n;
        EXPECT_EQ(r.Covers(RecordField::sim_pin), c.simPin) << c.n;
        EXPECT_EQ(r.Covers(RecordField::manager_online_mode), c.onlineMode) << c.n;
        EXPECT_EQ(r.Covers(RecordField::center_to_uart), c.centerToUart) << c.n;
        // Bytes beyond n are never taken from the source.
        const QByteArray bytes = r.ToByteArray();
        // Bytes up to the received length are copied, up to 706, and the rest of the record stays
        // zero.
        const auto copied = static_cast<qsizetype>(std::min<std::size_t>(c.n, kParameterRecordSize));
        EXPECT_EQ(bytes.left(copied), QByteArray(copied, '\x07'));
        EXPECT_EQ(bytes.mid(copied), QByteArray(kParameterRecordSize - copied, '\0'));
    }
    // A default-built record counts as fully received.
    EXPECT_EQ(ParameterRecord().ReceivedLength(), 706u);
    EXPECT_EQ(ParameterRecord(nullptr, 706).ToByteArray(), QByteArray(706, '\0'));
}

TEST(ParameterRecord, TableDrivenAccessMatchesNamedAccessors) {
    QByteArray bytes(kParameterRecordSize, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        // Fills bytes with 0x20 + i % 90, which gives values 0x20 to 0x79, so text fields hold
        // printable ASCII.
        bytes[i] = static_cast<char>(0x20 + i % 90);
    }
    const ParameterRecord r = ParameterRecord::FromBytes(bytes);
    EXPECT_EQ(r.ToByteArray(), bytes);
    EXPECT_EQ(r.Number(RecordField::manager_port), r.manager_port());
    EXPECT_EQ(r.Text(RecordField::ppp_user), r.ppp_user());
    EXPECT_EQ(r.get<FieldType::Ipv4>(RecordField::dns_secondary), r.dns_secondary());
    // The heartbeat ack array is the 24 bytes starting at offset 485.
    EXPECT_EQ(r.RawBytes(RecordField::heartbeat_ack_bytes), bytes.mid(485, 24));
    // Accessors of one kind ignore fields of another.
    EXPECT_EQ(r.Text(RecordField::center1_port), QString());
    ParameterRecord copy = r;
    copy.SetText(RecordField::center1_port, QStringLiteral("x"));
    copy.SetNumber(RecordField::ppp_user, 5);
    // Setting text on a number field, or a number on a text field, changes nothing, so the copy
    // still equals the original.
    EXPECT_EQ(copy, r);
}

}  // namespace
}  // namespace dc
