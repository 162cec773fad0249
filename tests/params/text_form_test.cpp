/*
 * Checks the text form of a parameter record in both directions: FormatTextForm prints sections of
 * `key = value` lines, and ParseTextForm reads such text onto a base record. The printing tests
 * look up whole lines, and the round-trip test asserts that every record, including random and
 * deliberately broken ones, reads back to identical bytes. The parsing tests cover partial
 * profiles, the GLXP protocol rule, refusals and masked secrets. In every refusal case the base
 * record comes back unchanged and nothing counts as named. A last test checks that DiffRecords
 * describes changed fields the way the text form shows them.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "params/editor_model.h"
#include "params/factory_values.h"
#include "params/record_diff.h"
#include "params/text_form.h"
#include "tests/params/crafted_record.h"

namespace dc {
namespace {

using test::CraftedRecord;
using test::Hex;

// Splits the printed text into lines, so `contains` and `indexOf` match a whole line, including
// any trailing `; label` comment.
QStringList Lines(const ParameterRecord& r) {
    return QString::fromUtf8(FormatTextForm(r)).split(QLatin1Char('\n'));
}

// Overwrites bytes of the serialized record in place and parses it again. This builds records that
// setters cannot produce. `replace` with the same length keeps the record size unchanged.
ParameterRecord WithBytes(ParameterRecord r, int offset, const QByteArray& bytes) {
    QByteArray all = r.ToByteArray();
    all.replace(offset, bytes.size(), bytes);
    return ParameterRecord::FromBytes(all);
}

TEST(TextForm, WritesTheFormatSectionFirstAndOneLinePerFieldAsAnOperatorReadsIt) {
    const QStringList lines = Lines(FactoryRecord({"dc1.example.org", "mgr.example.org"}));
    // Comment lines may come before `[format]`, but its name and version must be the next two
    // lines.
    const qsizetype format = lines.indexOf("[format]");
    ASSERT_GE(format, 0);
    EXPECT_EQ(lines.mid(format, 3), QStringList({"[format]", "name = dualcom-parameters", "version = 1"}));
    for (qsizetype i = 0; i < format; ++i) {
        EXPECT_TRUE(lines[i].startsWith(';')) << lines[i].toStdString();
    }
    // Lists print the number followed by `; label`, texts are quoted, numbers are bare, and an
    // empty heartbeat prints nothing after `= `.
    for (const char* line : {
             "access_point = \"cmnet\"",
             "dns_primary = 0.0.0.0",
             "net_mode = 0 ; AUTO",
             "uart1_baudrate = 57600",
             "uart1_parity = 0 ; None",
             "uart1_packet_len = 1024",
             "center1_hostname = \"dc1.example.org\"",
             "center1_port = 51001",
             "center1_type = 1 ; UDP",
             "center2_type = 0 ; TCP",
             "heartbeat_enable = 0",
             "heartbeat_len = 0",
             "heartbeat_bytes = ",
             "report_mode = 2 ; Debug information",
             "switch_command = \"++++++\"",
             "auto_connect_interval = 1440",
             "manager_online_mode = 0 ; Always online",
         }) {
        EXPECT_TRUE(lines.contains(line)) << line;
    }
    // Sections follow the pages; keys follow the record within a section.
    QStringList sections;
    // Collects the section headers in the order they are printed.
    for (const QString& l : lines) {
        if (l.startsWith('[')) {
            sections << l;
        }
    }
    EXPECT_EQ(sections, QStringList({"[format]", "[dial]", "[serial]", "[centres]", "[protocol]", "[io]",
                                     "[work_mode]", "[remote]"}));
    // Within `[serial]`, port 1's keys come before port 2's, following the record's layout.
    EXPECT_LT(lines.indexOf("uart1_baudrate = 57600"), lines.indexOf("uart2_baudrate = 57600"));
    EXPECT_LT(lines.indexOf("report_mode = 2 ; 调试信息"), lines.indexOf("switch_command = \"++++++\""));
}

TEST(TextForm, ShowsTextsHeartbeatsAndValuesTheWindowWouldRefuse) {
    ParameterRecord r = CraftedRecord();
    struct Case {
        ParameterRecord record;
        const char* line;
    };
    // Under protocol 1, centre 2 on TCP and a 1000-byte packet length break the GLXP rule, so the
    // printer marks both as raw.
    ParameterRecord glxp = r;
    glxp.set_net_protocol(1);  // centre 2 stays TCP, port 2 keeps 1000 bytes
    for (const Case& c : {
             Case{r, "ppp_user = \"用户\""},
             Case{r, "alarm_text = \"报警：门被打开了\""},
             Case{r, "heartbeat_bytes = 12 AB 05"},
             Case{r, "uart_to_center = 3 ; All data centres"},
             // A zero byte with bytes after it, a quote, a backslash, a control byte, a lone GBK lead
             // byte: the window would show the text only up to the zero byte, or a byte that does not read
             // back as itself, so these are raw.
             Case{WithBytes({}, 25, QByteArray("a\"b\\c\x01\0x", 8)),
                  "access_point = raw:\"a\\\"b\\\\c\\x01\\x00x\""},
             Case{WithBytes({}, 89, QByteArray("\xD3\xC3\xFF", 3)), "ppp_user = \"用\\xFF\""},
             Case{WithBytes({}, 89, QByteArray("\x81", 1)), "ppp_user = raw:\"\\x81\""},
             Case{WithBytes(r, 458, QByteArray("\x1E", 1)), "heartbeat_len = raw:30"},
             Case{WithBytes(r, 457, QByteArray("\x07", 1)), "heartbeat_enable = raw:7"},
             Case{WithBytes(r, 364, QByteArray("\x05", 1)), "center1_type = raw:5"},
             Case{WithBytes(r, 7, QByteArray("\xD0\x07", 2)), "uart1_packet_len = raw:2000"},
             Case{WithBytes(r, 0, QByteArray("\x80\x38\x01\x00", 4)), "uart1_baudrate = raw:80000"},
             Case{WithBytes(r, 549, QByteArray("++\0\0\0\0", 6)), "switch_command = raw:\"++\""},
             Case{glxp, "center2_type = raw:0 ; TCP"},
             Case{glxp, "uart2_packet_len = raw:1000"},
             Case{glxp, "center1_type = 1 ; UDP"},
             // Bytes of a heartbeat beyond its length are kept.
             Case{WithBytes(r, 458, QByteArray("\x01\x12\xAB", 3)), "heartbeat_bytes = 12 AB 05"},
         }) {
        // On failure, the whole printed text is shown next to the missing line.
        EXPECT_TRUE(Lines(c.record).contains(c.line)) << c.line << "\n"
                                                      << Lines(c.record).join('\n').toStdString();
    }
}

TEST(TextForm, EveryRecordReadsBackToTheSameBytes) {
    const ParameterRecord crafted = CraftedRecord();
    EditorState defaults;
    // The fixed cases cover an all-zero record, all bytes 0xFF, a text with bytes after a zero, an
    // over-long heartbeat length, and GBK-invalid bytes mixed with CR LF inside a text.
    std::vector<ParameterRecord> records = {
        ParameterRecord(),
        crafted,
        FactoryRecord(BuiltInFactoryHostNames()),
        *CollectParameters(defaults).record,
        ParameterRecord::FromBytes(QByteArray(kParameterRecordSize, '\xFF')),
        WithBytes(crafted, 25, QByteArray("apn\0garbage", 11)),
        WithBytes(crafted, 458, QByteArray("\xFF", 1)),
        WithBytes(crafted, 483, QByteArray("\x07\x63", 2)),
        WithBytes(crafted, 639, QByteArray("\x81\x20\xFE\xFF\x80\xA1\xA1\x7F\x0D\x0A", 10)),
        WithBytes(crafted, 454, QByteArray("\x01", 1)),  // GLXP with a TCP centre and 1000-byte packets
    };
    // A fixed seed makes the 300 random records the same on every run, so any failure can be
    // reproduced.
    QRandomGenerator random(706);
    for (int i = 0; i < 300; ++i) {
        QByteArray bytes(kParameterRecordSize, '\0');
        for (char& b : bytes) {
            // Every third record takes bytes over the full 0~255 range. The others use only bytes
            // 0~3, giving small field values.
            b = static_cast<char>(random.bounded(i % 3 == 0 ? 256 : 4));
        }
        records.push_back(ParameterRecord::FromBytes(bytes));
    }
    for (const ParameterRecord& r : records) {
        const QByteArray text = FormatTextForm(r);
        // Any base: a whole text names every field.
        const TextFormResult back = ParseTextForm(text, "set.ini", crafted);
        ASSERT_TRUE(back.Ok()) << back.errors.front().Message().toStdString() << "\n" << text.toStdString();
        EXPECT_FALSE(back.Partial());
        // Comparing hex strings makes a failure show exactly which bytes differ.
        ASSERT_EQ(back.record.ToByteArray().toHex(' '), r.ToByteArray().toHex(' ')) << text.toStdString();
    }
}

const char* const kHeader = "[format]\nname = dualcom-parameters\nversion = 1\n";

TextFormResult Parse(const QByteArray& body, const ParameterRecord& base = CraftedRecord()) {
    return ParseTextForm(QByteArray(kHeader) + body, "p.ini", base);
}

TEST(TextForm, APartialProfileChangesOnlyTheFieldsItNames) {
    const ParameterRecord base = CraftedRecord();
    // Exercises comments after `;` and `#`, a blank CR LF line, leading spaces, a section opened
    // twice, an English list name, a Chinese label, and an unquoted text.
    const TextFormResult p = Parse(
        "; servers for every site\n"
        "\r\n"
        "[centres]\n"
        "  center2_ip = 10.1.2.3   # data centre 2\n"
        "center1_type = TCP\n"
        "[serial]\n"
        "uart2_parity = Even ; by its English name\n"
        "uart1_parity = 奇\n"
        "[centres]\n"
        "center2_hostname = new host ; an unquoted text\n"
        "[protocol]\n"
        "heartbeat_bytes = 01 02 00 00\n");
    ASSERT_TRUE(p.Ok()) << p.errors.front().Message().toStdString();
    EXPECT_TRUE(p.Partial());
    // Fields named are listed in the order the file names them, not in record order.
    EXPECT_EQ(p.named,
              (std::vector<RecordField>{RecordField::center2_ip, RecordField::center1_type,
                                        RecordField::uart2_parity, RecordField::uart1_parity,
                                        RecordField::center2_hostname, RecordField::heartbeat_bytes}));
    ParameterRecord expected = base;
    expected.set_center2_ip(0x0A010203);
    expected.set_center1_type(0);
    expected.set_uart2_parity(2);
    expected.set_uart1_parity(1);
    expected.set_center2_hostname("new host");
    expected.set_heartbeat_packet(Hex("01 02 00 00"));  // the length follows the bytes named
    EXPECT_EQ(p.record.ToByteArray().toHex(' '), expected.ToByteArray().toHex(' '));
}

TEST(TextForm, TheGlxpProtocolForcesUdpAndShortPacketsAsOnCollection) {
    const ParameterRecord base = CraftedRecord();  // centre 2 on TCP, port 2 with 1000-byte packets
    // Naming the protocol applies the rule to all four fields.
    TextFormResult p = Parse("[protocol]\nnet_protocol = GLXP协议\n");
    ASSERT_TRUE(p.Ok());
    EXPECT_EQ(p.record.center2_type(), 1);
    EXPECT_EQ(p.record.uart2_packet_len(), 992);
    EXPECT_EQ(p.record.uart1_packet_len(), 512);
    // Under GLXP already, a named field follows the rule, an unnamed or raw one keeps its value.
    ParameterRecord glxp = base;
    glxp.set_net_protocol(1);
    // Under GLXP, a named `center2_type = 0` is still forced to 1, while `raw:` keeps 1000 despite
    // the rule.
    p = Parse("[centres]\ncenter2_type = 0\n[serial]\nuart2_packet_len = raw:1000\n", glxp);
    ASSERT_TRUE(p.Ok());
    EXPECT_EQ(p.record.center2_type(), 1);
    EXPECT_EQ(p.record.uart2_packet_len(), 1000);
    // A profile that leaves the centre type unnamed keeps the base's TCP even under GLXP.
    p = Parse("[dial]\nsim_pin = \"0000\"\n", glxp);
    EXPECT_EQ(p.record.center2_type(), 0);
}

TEST(TextForm, RefusesBadInputWithFileLineKeyAndReasonAndAppliesNothing) {
    struct Case {
        const char* body;  // after the three lines of [format]
        const char* message;
    };
    for (const Case& c : {
             Case{"[centres]\ncentre1_ip = 1.2.3.4\n", "p.ini:5: centre1_ip: unknown key"},
             Case{"[serial]\nuart1_packet_len = 0\n", "p.ini:5: uart1_packet_len: 0 is out of range 1~1024"},
             Case{"[serial]\nuart1_packet_gap = 1001\n",
                  "p.ini:5: uart1_packet_gap: 1001 is out of range 100~1000"},
             Case{"[remote]\nauto_connect_interval = 9\n",
                  "p.ini:5: auto_connect_interval: 9 is out of range 0,10~65535"},
             Case{"[centres]\ncenter1_port = 65536\n",
                  "p.ini:5: center1_port: 65536 is out of range 0~65535"},
             Case{"[centres]\ncenter1_port = raw:70000\n",
                  "p.ini:5: center1_port: 70000 does not fit in 2 bytes"},
             Case{"[centres]\ncenter1_port = -1\n", "p.ini:5: center1_port: -1 is out of range 0~65535"},
             Case{"[centres]\ncenter1_port = 8o\n", "p.ini:5: center1_port: '8o' is not a number"},
             Case{"[centres]\ncenter1_ip = 300.1.2.3\n",
                  "p.ini:5: center1_ip: '300.1.2.3' is not an IPv4 address (four numbers 0~255 joined by "
                  "dots)"},
             Case{"[centres]\ncenter1_ip = 1.2.3.4.5\n",
                  "p.ini:5: center1_ip: '1.2.3.4.5' is not an IPv4 address (four numbers 0~255 joined by "
                  "dots)"},
             Case{"[centres]\ncenter1_ip =\n",
                  "p.ini:5: center1_ip: '' is not an IPv4 address (four numbers 0~255 joined by dots)"},
             Case{"[centres]\ncenter1_type = 2\n",
                  "p.ini:5: center1_type: 2 is not an item of the list (0~1)"},
             Case{"[centres]\ncenter1_type = SCTP\n",
                  "p.ini:5: center1_type: 'SCTP' is neither a number nor an item of the list (TCP, UDP)"},
             Case{"[serial]\nuart1_baudrate = 14400\n",
                  "p.ini:5: uart1_baudrate: 14400 is not in the baud-rate list"},
             Case{"[protocol]\nheartbeat_enable = 2\n", "p.ini:5: heartbeat_enable: 2 is not 0 or 1"},
             Case{"[protocol]\nheartbeat_len = 25\n", "p.ini:5: heartbeat_len: 25 is out of range 0~24"},
             Case{"[protocol]\nheartbeat_bytes = 1 2 123\n",
                  "p.ini:5: heartbeat_bytes: '1 2 123' is not hex bytes: '123' is not one or two hex digits"},
             Case{"[protocol]\ndevice_id = \"0123456789abcdefg\"\n",
                  "p.ini:5: device_id: the text is 17 GBK bytes; the field holds 16"},
             Case{"[protocol]\ndevice_id = \"设备编号设备编号X\"\n",
                  "p.ini:5: device_id: the text is 17 GBK bytes; the field holds 16"},
             Case{"[dial]\nppp_user = \"12\\q\"\n",
                  "p.ini:5: ppp_user: unknown escape '\\q' (use \\\" \\\\ or \\xHH)"},
             Case{"[dial]\nsim_pin = \"12\n", "p.ini:5: sim_pin: the text has no closing quote"},
             Case{"[dial]\nppp_user = \"😀\"\n", "p.ini:5: ppp_user: the character '😀' has no GBK code"},
             Case{"[work_mode]\nswitch_command = \"+++\"\n",
                  "p.ini:5: switch_command: the text is 3 GBK bytes; it has to be exactly 6"},
             Case{"[dial]\nsim_pin = 1\nsim_pin = 2\n", "p.ini:6: sim_pin: named twice (first on line 5)"},
             Case{"[dial]\ncenter1_port = 1\n", "p.ini:5: center1_port: belongs in section [centres]"},
             Case{"[modem]\n", "p.ini:4: unknown section [modem]"},
             Case{"[dial]\njust words\n", "p.ini:5: a line is key = value, [section], a comment or blank"},
         }) {
        SCOPED_TRACE(c.body);
        const TextFormResult p = Parse(c.body);
        // Exactly one error, an unchanged record and an empty `named` list show that a refused
        // file applies nothing at all.
        ASSERT_EQ(p.errors.size(), 1u);
        EXPECT_EQ(p.errors.front().Message(), c.message);
        EXPECT_EQ(p.record, CraftedRecord());
        EXPECT_TRUE(p.named.empty());
    }
    // Every refused line is listed; the good ones are not applied either.
    const TextFormResult p = Parse("[dial]\nsim_pin = \"0000\"\nping_period = 256\nnet_mode = 9\n");
    ASSERT_EQ(p.errors.size(), 2u);
    EXPECT_EQ(p.errors[0].Message(), "p.ini:6: ping_period: 256 is out of range 0~255");
    EXPECT_EQ(p.errors[1].Message(), "p.ini:7: net_mode: 9 is not an item of the list (0~6)");
    EXPECT_EQ(p.record, CraftedRecord());
}

// Printed for an operator, the PPP password and the SIM PIN are hidden behind a mask that is never
// read back as a value; an empty one stays empty, so "not set" still shows.
TEST(TextForm, HidesTheSecretsOnRequestAndRefusesTheMaskOnInput) {
    ParameterRecord r = CraftedRecord();
    r.set_ppp_password(QStringLiteral("s3cr3t-pw"));
    r.set_sim_pin(QStringLiteral("4711"));
    const QByteArray hidden = FormatTextForm(r, SecretValues::Hidden);
    const QStringList shownLines = QString::fromUtf8(FormatTextForm(r)).split(u'\n');
    const QStringList hiddenLines = QString::fromUtf8(hidden).split(u'\n');
    EXPECT_TRUE(shownLines.contains("ppp_password = \"s3cr3t-pw\""));
    EXPECT_TRUE(shownLines.contains("sim_pin = \"4711\""));
    EXPECT_FALSE(hidden.contains("s3cr3t-pw"));
    EXPECT_FALSE(hidden.contains("4711"));
    // Hiding changes no line count, so the two forms can be compared line by line.
    ASSERT_EQ(hiddenLines.size(), shownLines.size());
    QStringList changed;
    for (qsizetype i = 0; i < hiddenLines.size(); ++i) {
        if (hiddenLines[i] != shownLines[i]) {
            changed << hiddenLines[i];
        }
    }
    EXPECT_EQ(changed, QStringList({"ppp_password = ****** ; hidden, --show-secrets prints it",
                                    "sim_pin = ****** ; hidden, --show-secrets prints it"}));
    ParameterRecord unset = r;
    unset.set_ppp_password(QString());
    unset.set_sim_pin(QString());
    // An empty secret prints the same either way, so a field that is not set stays visible.
    EXPECT_EQ(FormatTextForm(unset, SecretValues::Hidden), FormatTextForm(unset));

    // The hidden form read back: both masks refused, nothing applied.
    const TextFormResult back = ParseTextForm(hidden, "shown.ini", unset);
    QStringList messages;
    for (const TextFormError& e : back.errors) {
        // `section` keeps `file:line: key` and drops the reason text that follows.
        messages << e.Message().section(u':', 0, 2);
    }
    EXPECT_EQ(
        messages,
        QStringList({QStringLiteral("shown.ini:%1: ppp_password").arg(hiddenLines.indexOf(changed[0]) + 1),
                     QStringLiteral("shown.ini:%1: sim_pin").arg(hiddenLines.indexOf(changed[1]) + 1)}));
    EXPECT_EQ(back.record, unset);

    const QString pppRefusal = QStringLiteral(
        "p.ini:5: ppp_password: ****** stands for a PPP password that was not printed, not for its value; "
        "take a file saved with -o FILE or printed with --show-secrets, or give the value in quotes");
    // An empty message means the value is accepted and stored as the text `******` in `field`.
    struct Case {
        const char* body;
        QString message;                                // empty: taken as a value ...
        RecordField field = RecordField::ppp_password;  // ... of this field
    };
    for (const Case& c : {
             Case{"[dial]\nppp_password = ******\n", pppRefusal},
             Case{"[dial]\nppp_password = raw:****** ; hidden\n", pppRefusal},
             Case{"[dial]\nsim_pin = ******\n",
                  QString(pppRefusal).replace("ppp_password", "sim_pin").replace("PPP password", "SIM PIN")},
             // Secrets in refusals: no character of them is quoted.
             Case{"[dial]\nsim_pin = \"1\\q\"\n",
                  "p.ini:5: sim_pin: an unknown escape (use \\\" \\\\ or \\xHH)"},
             Case{"[dial]\nppp_password = \"pw😀\"\n", "p.ini:5: ppp_password: a character has no GBK code"},
             // Quoted, eight stars are a password like any other; other texts are never masks.
             Case{"[dial]\nppp_password = \"******\"\n", {}},
             Case{"[dial]\nppp_user = ******\n", {}, RecordField::ppp_user},
         }) {
        SCOPED_TRACE(c.body);
        const TextFormResult p = Parse(c.body);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(p.Ok());
            EXPECT_EQ(p.record.Text(c.field), "******");
            continue;
        }
        ASSERT_EQ(p.errors.size(), 1u);
        EXPECT_EQ(p.errors.front().Message(), c.message);
        EXPECT_EQ(p.record, CraftedRecord());
    }
}

TEST(TextForm, TheFormatSectionIsRequired) {
    struct Case {
        const char* text;
        const char* message;
    };
    for (const Case& c : {
             // A key before `[format]` is refused even when a `[format]` section follows it.
             Case{"sim_pin = 1\n[format]\n", "x.ini:1: sim_pin: comes before the [format] section"},
             Case{"[dial]\nsim_pin = 1\n",
                  "x.ini:1: format: no [format] section (name = dualcom-parameters, version = 1)"},
             Case{"", "x.ini:1: format: no [format] section (name = dualcom-parameters, version = 1)"},
             Case{"[format]\nname = dualcom-parameters\nversion = 2\n",
                  "x.ini:1: version: version '2' is not supported (this program reads version 1)"},
             Case{"\xFF\xFE", "x.ini:1: the file is not UTF-8 text"},
         }) {
        SCOPED_TRACE(c.text);
        const TextFormResult p = ParseTextForm(QByteArray(c.text), "x.ini", CraftedRecord());
        QStringList messages;
        for (const TextFormError& e : p.errors) {
            messages << e.Message();
        }
        // One input can raise several errors, so the test only requires that the expected one is
        // among them.
        EXPECT_TRUE(messages.contains(c.message)) << messages.join('\n').toStdString();
        EXPECT_EQ(p.record, CraftedRecord());
    }
}

TEST(RecordDiff, ListsTheFieldsThatDifferAsTheTextFormShowsThem) {
    const ParameterRecord a = CraftedRecord();
    // Identical records give no differences.
    EXPECT_TRUE(DiffRecords(a, a).empty());
    ParameterRecord b = a;
    b.set_center1_ip(0x0A010203);
    b.set_center1_type(0);
    b.set_alarm_text("door");
    const std::vector<FieldDifference> d = DiffRecords(a, b);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].field, RecordField::center1_ip);
    EXPECT_EQ(d[0].key, "center1_ip");
    EXPECT_EQ(d[0].page, "centres");
    // Addresses print as dotted quads. Lists print as `1 (UDP)`, and texts print quoted.
    EXPECT_EQ(d[0].before, "10.0.0.1");
    EXPECT_EQ(d[0].after, "10.1.2.3");
    EXPECT_EQ(d[1].before, "1 (UDP)");
    EXPECT_EQ(d[1].after, "0 (TCP)");
    EXPECT_EQ(d[2].key, "alarm_text");
    EXPECT_EQ(d[2].page, "io");
    EXPECT_EQ(d[2].after, "\"door\"");
    EXPECT_FALSE(d[2].secret);
    b = a;
    b.set_ppp_password("other");
    // A changed PPP password is flagged as secret, so callers can avoid printing its value.
    EXPECT_TRUE(DiffRecords(a, b).front().secret);
}

}  // namespace
}  // namespace dc
