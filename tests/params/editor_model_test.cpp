/*
 * Tests the editor model through an EditorState window. ShowParameters puts record bytes into the
 * controls, and CollectParameters reads the controls back into a record or a list of refusals. The
 * tests also cover the show and factory step tables, factory values, key filters and leave checks.
 * Show and Collect wrap the two directions so that a test can round-trip a ParameterRecord and
 * fail with the first refused field's name.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <vector>

#include "params/editor_model.h"
#include "params/factory_values.h"
#include "params/field_checks.h"
#include "tests/params/crafted_record.h"
#include "tests/support/test_util.h"

namespace dc {
namespace {

using test::CraftedRecord;
using test::Hex;

// Passes the record's bytes with a length that defaults to the whole record; a smaller n stands
// for a reply that ended early.
void Show(EditorView& view, const ParameterRecord& r, int n = kParameterRecordSize) {
    ShowParameters(view, r.Data().data(), n);
}

// Expects collecting to succeed and reports the first refused row's name if it does not. It
// returns a default record so the test can go on.
ParameterRecord Collect(const EditorView& view) {
    const CollectedParameters c = CollectParameters(view);
    EXPECT_TRUE(c.record.has_value()) << qPrintable(c.refusals.empty() ? QString() : c.refusals[0].row->name);
    return c.record.value_or(ParameterRecord());
}

// Checks that each converted editor field maps a distinct record field, and that both step tables
// name each field at most once. The show steps must reach every mapped field; the factory steps
// must reach just those with a factory value.
TEST(EditorSteps, EveryParameterFieldIsShownOnceAndResetOnceInTheRightPlaces) {
    QSet<QString> mapped;
    QSet<RecordField> fields;
    for (const EditorField& f : EditorFields()) {
        if (f.conversion != Conversion::None) {
            mapped.insert(f.name);
            EXPECT_FALSE(fields.contains(f.field)) << qPrintable(f.name);
            fields.insert(f.field);
        }
    }
    // Every record field is mapped; the heartbeat lengths travel with their memos.
    for (const FieldLayout& l : kRecordLayout) {
        // The two heartbeat length fields have no control of their own: their values come from the
        // byte counts of the heartbeat memos.
        const bool length = l.id == RecordField::heartbeat_len || l.id == RecordField::heartbeat_ack_len;
        EXPECT_EQ(fields.contains(l.id), !length) << l.name;
    }
    // The factory pass sets resetOnly, so a field is expected there only if it has a factory
    // value.
    for (const auto& [steps, resetOnly] : {std::pair{ShowSteps(), false}, std::pair{FactorySteps(), true}}) {
        QStringList seen;
        for (const EditorStep& s : steps) {
            const QString name = QLatin1String(s.control);
            // A rule step reads the position of a list, so the step that sets that list must
            // already have been seen.
            if (s.isRule) {
                EXPECT_TRUE(seen.contains(name)) << "rule before its list " << s.control;
                continue;
            }
            const EditorField* row = FindEditorField(name);
            ASSERT_NE(row, nullptr) << s.control;
            EXPECT_FALSE(seen.contains(name)) << s.control;
            seen.append(name);
        }
        for (const QString& name : mapped) {
            const bool expected = !resetOnly || FindEditorField(name)->factory.kind != FactoryValue::None;
            EXPECT_EQ(seen.contains(name), expected) << qPrintable(name);
        }
    }
    // Only the device ID keeps its text on a factory reset.
    EXPECT_EQ(FindEditorField("ed_dtuid")->factory.kind, FactoryValue::None);
}

// Shows the crafted record, spot-checks how several controls render it, then collects and requires
// identical bytes.
TEST(EditorModel, CraftedRecordShowsAndCollectsBackByteIdentical) {
    EditorState view;
    const ParameterRecord r = CraftedRecord();
    Show(view, r);
    EXPECT_EQ(view.SelectedText("cb_baudrate"), "9600");
    EXPECT_EQ(view.SelectedText("cb_report"), "AT");
    EXPECT_EQ(view.Text("edprimaryDNS"), "8.8.8.8");
    EXPECT_EQ(view.Text("edSecondaryDNS"), "8.8.4.4");
    // Heartbeat bytes are shown as upper-case hex with a space after every byte, including the
    // last.
    EXPECT_EQ(view.Text("m_heart"), "12 AB 05 ");
    EXPECT_EQ(view.Text("edConf"), "#*#*#*");
    EXPECT_TRUE(view.Checked("ck_enable_recv_sms"));
    const ParameterRecord back = Collect(view);
    // Comparing hex text makes a failure print the bytes that differ.
    EXPECT_EQ(back.ToByteArray().toHex(' '), r.ToByteArray().toHex(' '));
}

// Uses the design window texts, where the report list lacks its fourth item, so report mode 3 has
// nowhere to go.
TEST(EditorModel, ValuesOutsideTheListsLeaveNoSelectionOrKeepTheLastOne) {
    EditorState view(WindowTexts::Design);
    ParameterRecord r = CraftedRecord();
    r.set_uart1_parity(3);  // position list: no selection, collected as 255
    r.set_report_mode(3);   // no "AT" item without the caption texts ([lang] lang = 1)
    r.set_net_mode(7);      // bounds-tested lists keep their selection
    r.set_uart_to_center(4);
    r.set_center_to_uart(200);
    // Preset positions show that the three bounds-tested lists keep whatever was selected when the
    // record's value is too large.
    view.SetPosition("cbNetworkMode", 5);
    view.SetPosition("cbCenterSelect", 1);
    view.SetPosition("cbUartSelect", 2);
    Show(view, r);
    EXPECT_EQ(view.Position("cb_paritybit"), -1);
    EXPECT_EQ(view.Position("cb_report"), -1);
    EXPECT_EQ(view.Position("cbNetworkMode"), 5);
    EXPECT_EQ(view.Position("cbCenterSelect"), 1);
    EXPECT_EQ(view.Position("cbUartSelect"), 2);
    const ParameterRecord back = Collect(view);
    // An empty position list collects as 255, as report mode does below.
    EXPECT_EQ(back.uart1_parity(), 255);
    EXPECT_EQ(back.report_mode(), 255);
    // The kept position 5 is collected, not the record's 7.
    EXPECT_EQ(back.net_mode(), 5);

    // A line value that no item lists: the list has no number, so collecting fails on it.
    for (RecordField f :
         {RecordField::uart1_baudrate, RecordField::uart2_databits, RecordField::uart1_stopbits}) {
        ParameterRecord bad = CraftedRecord();
        // 12345 matches no item in these line-value lists, so nothing is selected. The collected
        // text is empty and refused as not a number, with exactly one refusal.
        bad.SetNumber(f, 12345);
        EditorState v;
        Show(v, bad);
        const CollectedParameters c = CollectParameters(v);
        EXPECT_FALSE(c.record.has_value()) << LayoutOf(f).name;
        ASSERT_EQ(c.refusals.size(), 1u);
        EXPECT_EQ(c.refusals[0].text, QString());
        EXPECT_EQ(c.refusals[0].check.refusal, Refusal::NotANumber);
    }
}

// Compares the shipped window, which has the captions applied, with the design window. It then
// sends a record as the shipped window would.
TEST(EditorModel, TheWindowAsItShipsOffersTheReportListsFourthItem) {
    // Captions applied: four report items, the first selected; the design list has three, its
    // third selected.
    const EditorState shipped;
    const EditorState design(WindowTexts::Design);
    EXPECT_EQ(shipped.ItemCount("cb_report"), 4);
    EXPECT_EQ(shipped.SelectedText("cb_report"), "无");
    EXPECT_EQ(design.ItemCount("cb_report"), 3);
    EXPECT_EQ(design.SelectedText("cb_report"), "调试信息");
    EXPECT_EQ(shipped.ItemCount("cb_workmode"), 3);

    ParameterRecord r = CraftedRecord();
    r.set_report_mode(3);
    r.set_uart2_parity(5);
    QStringList refused;
    // Runs the record through the shipped window: report mode 3 survives because that list has
    // four items, while parity 5 has no item.
    const std::optional<ParameterRecord> sent = AsTheWindowSends(r, &refused);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->report_mode(), 3);
    EXPECT_EQ(sent->uart2_parity(), 255);  // a parity the list lacks is sent as none
}

// The default window collects cleanly, so only the two edited texts are refused, in the order
// shown and with their exact texts.
TEST(EditorModel, CollectingNamesEveryTextThatIsNotANumber) {
    EditorState view;
    view.SetText("ed_delay2", "");
    view.SetText("ed_heart", "12a");
    CollectedParameters c = CollectParameters(view);
    EXPECT_FALSE(c.record.has_value());
    ASSERT_EQ(c.refusals.size(), 2u);
    EXPECT_EQ(c.refusals[0].row->name, "ed_delay2");
    EXPECT_EQ(c.refusals[0].text, "");
    EXPECT_EQ(c.refusals[1].row->name, "ed_heart");
    EXPECT_EQ(c.refusals[1].text, "12a");
    EXPECT_EQ(c.refusals[1].check.refusal, Refusal::NotANumber);
}

TEST(EditorModel, AnAddressThatIsNotFourNumbersStopsCollectingAndNamesItsField) {
    struct Case {
        const char* field;
        const char* text;
    };
    // Out-of-range parts, empty text, five parts, an empty part and a letter are each refused as
    // not an address.
    for (const Case& c : {Case{"ed_ip1", "300.1.2.3"}, Case{"edMasterIP", ""}, Case{"edPingIP", "1.2.3.4.5"},
                          Case{"ed_ip2", "10..0.1"}, Case{"edSecondaryDNS", "1.2.3.x"}}) {
        SCOPED_TRACE(c.field);
        EditorState view;
        view.SetText(c.field, c.text);
        const CollectedParameters got = CollectParameters(view);
        EXPECT_FALSE(got.record.has_value());
        ASSERT_EQ(got.refusals.size(), 1u);
        EXPECT_EQ(got.refusals[0].check.refusal, Refusal::NotAnAddress);
        EXPECT_EQ(got.refusals[0].text, c.text);
        EXPECT_EQ(got.refusals[0].row->name, c.field);
    }
    // The all-ones address is an address.
    EditorState view;
    view.SetText("ed_ip1", "255.255.255.255");
    EXPECT_EQ(Collect(view).center1_ip(), 0xFFFFFFFFu);
    // A number before an address in record order is named first.
    view.SetText("ed_delay", "x");
    view.SetText("edprimaryDNS", "1.2.3.256");
    const CollectedParameters both = CollectParameters(view);
    ASSERT_EQ(both.refusals.size(), 2u);
    EXPECT_EQ(both.refusals[0].check.refusal, Refusal::NotANumber);
    EXPECT_EQ(both.refusals[1].check.refusal, Refusal::NotAnAddress);
}

// Sends the same record at several lengths and checks which trailing fields the editor takes from
// each.
TEST(EditorModel, RecordLengthDecidesWhichFieldsAreTaken) {
    const ParameterRecord r = CraftedRecord();
    // Offsets 632..702 need exactly 706 bytes; 703, 704 and 705 each need to have arrived.
    for (const int n : {706, 710, 705, 704, 703}) {
        EditorState view;
        // The bytes travel in a buffer of exactly n bytes, so reading beyond it would be caught.
        std::vector<std::uint8_t> bytes(static_cast<size_t>(n), 0);
        // A 710-byte buffer gets the whole record followed by zeros; shorter buffers get a prefix.
        std::copy_n(r.Data().begin(), std::min(n, kParameterRecordSize), bytes.begin());
        ShowParameters(view, bytes.data(), n);
        // The manager online mode, alarm text and DI output fields are taken only from a reply of
        // exactly 706 bytes; 710 drops them too.
        const bool remote = n == 706;
        EXPECT_EQ(view.Position("cbPconlinemode") == 1, remote) << n;
        EXPECT_EQ(view.Text("mAlarmsms") == r.alarm_text(), remote) << n;
        EXPECT_EQ(view.Position("cbOutputmode1") == 4, remote) << n;
        // Unlike the block above, these three are taken from any length that reaches them,
        // including 710.
        EXPECT_EQ(view.Position("cbNetworkMode") == 6, n >= 704) << n;
        EXPECT_EQ(view.Position("cbCenterSelect") == 3, n >= 705) << n;
        EXPECT_EQ(view.Position("cbUartSelect") == 2, n >= 706) << n;
        // The manager hostname lies before that trailing block, so every length shows it.
        EXPECT_EQ(view.Text("edMasterHostName"), "mgr.example.org") << n;
    }
}

// For each short length, checks that every field not wholly inside the bytes keeps the untouched
// window's value.
TEST(EditorModel, ShortRecordsShowOnlyTheFieldsThatWhollyArrived) {
    const ParameterRecord r = CraftedRecord();
    for (int n : {0, 1, 4, 26, 400, 458, 470, 631}) {
        EditorState view;
        const EditorState design;
        std::vector<std::uint8_t> bytes(r.Data().begin(), r.Data().begin() + n);
        // A zero length is passed with a null pointer, which ShowParameters must accept.
        ShowParameters(view, n > 0 ? bytes.data() : nullptr, n);
        for (const EditorField& f : EditorFields()) {
            if (f.conversion == Conversion::None) {
                continue;
            }
            const FieldLayout& l = LayoutOf(f.field);
            // A field counts as arrived only if it ends within n and starts before 632. Fields
            // from 632 on are not taken from short replies at all.
            const bool arrived = l.offset + l.width <= n && l.offset < 632;
            const bool same = view.Text(f.name) == design.Text(f.name) &&
                              view.Position(f.name) == design.Position(f.name) &&
                              view.Checked(f.name) == design.Checked(f.name);
            if (!arrived) {
                EXPECT_TRUE(same) << n << " " << qPrintable(f.name);
            }
        }
        // Baud rate occupies the first four bytes.
        if (n >= 4) {
            EXPECT_EQ(view.SelectedText("cb_baudrate"), "9600");
        }
        // The APN array starts at offset 25 and has arrived by 89 bytes; before that the window's
        // own "cmnet" stays.
        EXPECT_EQ(view.Text("ed_apn"), n >= 89 ? "internet.apn" : "cmnet") << n;
    }
}

TEST(EditorModel, SmsModeTicksForwardingButTheRecordDecides) {
    // Mode 2 with forwarding 0 ends unticked because the record's forwarding byte decides. Any
    // non-zero forwarding, such as 7, ticks the box, and collecting writes it back as 1.
    for (const auto& [mode, forward, ticked] :
         {std::tuple{2, 0, false}, std::tuple{2, 1, true}, std::tuple{0, 7, true}, std::tuple{0, 0, false}}) {
        EditorState view;
        ParameterRecord r = CraftedRecord();
        r.set_operating_mode(static_cast<std::uint8_t>(mode));
        r.set_sms_forward(static_cast<std::uint8_t>(forward));
        Show(view, r);
        EXPECT_EQ(view.Checked("ck_enable_recv_sms"), ticked) << mode << " " << forward;
        EXPECT_EQ(Collect(view).sms_forward(), ticked ? 1 : 0);
    }
}

// The mode's rule runs as the mode is shown; forwarding lies later in the record, so a reply that
// carries it decides, and one that ends before it leaves the tick the SMS mode gave.
TEST(EditorModel, AReplyEndingBeforeForwardingKeepsTheTickOfTheSmsMode) {
    // Using the forwarding offset as the length makes the reply end just before that byte.
    const int forwarding = LayoutOf(RecordField::sms_forward).offset;
    for (const auto& [n, ticked] : {std::pair{kParameterRecordSize, false}, std::pair{forwarding, true}}) {
        EditorState view;
        ParameterRecord r = CraftedRecord();
        r.set_operating_mode(2);
        r.set_sms_forward(0);
        Show(view, r, n);
        EXPECT_EQ(view.Position("cb_workmode"), 2) << n;
        EXPECT_EQ(view.Checked("ck_enable_recv_sms"), ticked) << n;
    }
}

// Protocol position 1 forces UDP for both centres and caps UART1 packets at 992 bytes in the
// collected record. The controls keep showing what was typed.
TEST(EditorModel, GlxpCollectsUdpAndAtMost992BytesWhileTheFieldsStay) {
    EditorState view;
    view.SetPosition("cbPtcl_select", 1);
    view.SetText("ed_packet_length", "1024");
    view.SetText("ed_packet_length2", "500");
    const ParameterRecord r = Collect(view);
    EXPECT_EQ(r.net_protocol(), 1);
    EXPECT_EQ(r.center1_type(), 1);
    EXPECT_EQ(r.center2_type(), 1);
    EXPECT_EQ(r.uart1_packet_len(), 992);
    EXPECT_EQ(r.uart2_packet_len(), 500);
    EXPECT_EQ(view.Position("cb_connecttype1"), 0);
    EXPECT_EQ(view.Text("ed_packet_length"), "1024");
    // Another protocol takes the fields as they are.
    view.SetPosition("cbPtcl_select", 2);
    // With protocol position 2 the typed 1024 and the TCP selection are collected unchanged.
    EXPECT_EQ(Collect(view).uart1_packet_len(), 1024);
    EXPECT_EQ(Collect(view).center1_type(), 0);
}

TEST(EditorModel, HeartbeatTexts) {
    EditorState view;
    // A cleared box collects nothing of its text.
    view.SetText("m_heart", "aa bb cc");
    view.SetText("m_heart_ack", "01 02");
    ParameterRecord r = Collect(view);
    // Without the tick, the enable flag, the length and all 24 packet bytes collect as zero
    // whatever the memo holds.
    EXPECT_EQ(r.heartbeat_enable(), 0);
    EXPECT_EQ(r.heartbeat_len(), 0);
    EXPECT_EQ(r.RawBytes(RecordField::heartbeat_bytes), QByteArray(24, '\0'));
    EXPECT_EQ(r.heartbeat_ack_len(), 0);

    view.SetChecked("ck_enable_heart", true);
    view.SetChecked("ck_enable_heart_ack", true);
    struct Case {
        const char* text;
        const char* bytes;
    };
    // Single digits are padded to two, any non-hex character separates bytes, and empty text gives
    // an empty packet.
    for (const Case& c : {Case{"aa bb cc", "AA BB CC"}, Case{"12 ab", "12 AB"}, Case{"1 2", "01 02"},
                          Case{"A B1 C", "0A B1 0C"}, Case{"12-34,56", "12 34 56"}, Case{"", ""}}) {
        view.SetText("m_heart", QString::fromUtf8(c.text));
        r = Collect(view);
        EXPECT_EQ(r.heartbeat_enable(), 1);
        EXPECT_EQ(r.heartbeat_packet(), Hex(c.bytes)) << c.text;
    }
    // Shown back in upper case with a space after each byte.
    view.SetText("m_heart", "aa bb cc");
    EditorState shown;
    Show(shown, Collect(view));
    EXPECT_EQ(shown.Text("m_heart"), "AA BB CC ");
    EXPECT_TRUE(shown.Checked("ck_enable_heart"));

    // 24 bytes fill the packet.
    view.SetText("m_heart_ack", QString("0A ").repeated(24));
    r = Collect(view);
    EXPECT_EQ(r.heartbeat_ack_len(), 24);
    EXPECT_EQ(r.heartbeat_ack_packet(), QByteArray(24, '\x0A'));
    EXPECT_EQ(r.operating_mode(), 0);  // the next field is untouched

    // A record whose length byte says 30 shows its 24 bytes.
    ParameterRecord big = CraftedRecord();
    big.set_heartbeat_packet(QByteArray(24, '\x5A'));
    // The length byte claims 30, but only the 24 array bytes are shown, and collecting recomputes
    // the length as 24.
    big.set_heartbeat_len(30);
    EditorState v;
    Show(v, big);
    EXPECT_EQ(v.Text("m_heart"), QString("5A ").repeated(24));
    EXPECT_EQ(Collect(v).heartbeat_len(), 24);
}

TEST(EditorModel, TextsFillTheirArraysExactly) {
    EditorState view;
    view.SetText("ed_dtuid", "ABCDEFGHIJKLMNO");           // 15 bytes and a terminator
    view.SetText("edConf", "++++++");                      // fills all 6 bytes
    view.SetText("edPincode", "12345");                    // fills all 5 bytes
    // Each character takes two GBK bytes, so 16 of them exactly fill the 32-byte number array.
    view.SetText("ed_phone", QString("号").repeated(16));  // 32 GBK bytes into 32
    view.SetText("ed_apn", "APN");
    ParameterRecord r = Collect(view);
    // The device ID sits at offset 438: 15 characters and one terminator byte.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(r.Data().data()) + 438, 16),
              QByteArray("ABCDEFGHIJKLMNO\0", 16));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(r.Data().data()) + 549, 6), QByteArray("++++++"));
    EXPECT_EQ(r.sim_pin(), "12345");
    EXPECT_EQ(r.sms_number(), QString("号").repeated(16));
    // A short APN is padded with zero bytes after its text.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(r.Data().data()) + 25, 5), QByteArray("APN\0\0", 5));
    EXPECT_EQ(r.sms_forward(), 0);
}

// A pre-ticked box shows that an insert flag of 2 clears it rather than leaving it as it was.
TEST(EditorModel, InsertFlagOtherThanOneShowsClearAndCollectsZero) {
    EditorState view;
    view.SetChecked("cb_insert_enable", true);
    ParameterRecord r = CraftedRecord();
    r.set_insert_id(2);
    Show(view, r);
    EXPECT_FALSE(view.Checked("cb_insert_enable"));
    EXPECT_EQ(Collect(view).insert_id(), 0);
}

// Operating mode 2 ticks SMS forwarding on show; the factory values must clear that tick while
// keeping the typed device ID.
TEST(EditorModel, FactoryValuesGiveTheFactoryRecordAndKeepTheDeviceId) {
    const FactoryHostNames names{QStringLiteral("c1.factory.example"), QStringLiteral("mgr.factory.example")};
    EditorState view;
    ParameterRecord r = CraftedRecord();
    r.set_operating_mode(2);
    Show(view, r);
    ApplyFactoryValues(view, names);
    EXPECT_EQ(view.Text("ed_dtuid"), "ID-0123456789AB");
    EXPECT_FALSE(view.Checked("ck_enable_heart"));
    EXPECT_FALSE(view.Checked("ck_enable_recv_sms"));
    EXPECT_EQ(view.Text("ed_hostname1"), "c1.factory.example");
    // The expected record is the factory record with only the device ID replaced.
    ParameterRecord expected = FactoryRecord(names);
    expected.set_device_id(QStringLiteral("ID-0123456789AB"));
    EXPECT_EQ(Collect(view).ToByteArray().toHex(' '), expected.ToByteArray().toHex(' '));
}

TEST(FieldChecks, KeyFilters) {
    struct Case {
        KeyFilter filter;
        const char* passes;
        const char* refused;
    };
    // Backspace passes every filter, and the CJK character checked below is refused by every
    // filter. Only Address takes a dot, only Phone takes a plus, and only HexBytes takes a space
    // and the letters A to F.
    for (const Case& c :
         {Case{KeyFilter::Digits, "0123456789\b", "a.+- \r\x1b"},
          Case{KeyFilter::Address, "09.\b", "a+,- \r"}, Case{KeyFilter::Phone, "09+\b", "-.a \r"},
          Case{KeyFilter::HexBytes, "09AFaf \b", "gGzZ.:-\r\n"}}) {
        for (const char* p = c.passes; *p; ++p) {
            EXPECT_TRUE(KeyFilterPasses(c.filter, QLatin1Char(*p))) << int(c.filter) << " " << int(*p);
        }
        for (const char* p = c.refused; *p; ++p) {
            EXPECT_FALSE(KeyFilterPasses(c.filter, QLatin1Char(*p))) << int(c.filter) << " " << int(*p);
        }
        EXPECT_FALSE(KeyFilterPasses(c.filter, QChar(u'中')));
    }
}

TEST(FieldChecks, LeaveChecksAtTheirLimits) {
    using V = LeaveVerdict;
    struct Case {
        const char* control;
        const char* text;
        V verdict;
    };
    // Auto-connect takes 0 or 10 to 65535. A number beyond the int range is not a number, while
    // 65536 is merely refused. The switch command needs six bytes: four plus signs and a two-byte
    // character make six. Leading zeros in an address pass, but the all-ones address does not.
    for (const Case& c : {
             Case{"ed_port1", "65535", V::Pass},
             Case{"ed_port1", "65536", V::Refused},
             Case{"ed_port1", "-5", V::Refused},
             Case{"ed_port1", "", V::NotANumber},
             Case{"ed_packet_length", "0", V::Refused},
             Case{"ed_packet_length", "1", V::Pass},
             Case{"ed_packet_length", "1024", V::Pass},
             Case{"ed_packet_length", "1025", V::Refused},
             Case{"ed_delay", "99", V::Refused},
             Case{"ed_delay", "100", V::Pass},
             Case{"ed_delay", "1000", V::Pass},
             Case{"ed_delay", "1001", V::Refused},
             Case{"ed_delay", "-100", V::Refused},
             Case{"ed_delay", "", V::NotANumber},
             Case{"ed_idletime", "4", V::Refused},
             Case{"ed_idletime", "5", V::Pass},
             Case{"ed_idletime", "65535", V::Pass},
             Case{"ed_idletime", "65536", V::Refused},
             Case{"edAuto_cnt_interval", "0", V::Pass},
             Case{"edAuto_cnt_interval", "1", V::Refused},
             Case{"edAuto_cnt_interval", "9", V::Refused},
             Case{"edAuto_cnt_interval", "10", V::Pass},
             Case{"edAuto_cnt_interval", "65535", V::Pass},
             Case{"edAuto_cnt_interval", "99999", V::Refused},
             Case{"ed_insert_pos", "24", V::Pass},
             Case{"ed_insert_pos", "25", V::Refused},
             Case{"edPingIvl", "255", V::Pass},
             Case{"edPingIvl", "256", V::Refused},
             Case{"ePcreconnectinterval", "65535", V::Pass},
             Case{"ePcreconnectinterval", "65536", V::Refused},
             Case{"ePcreconnectinterval", "2147483648", V::NotANumber},
             Case{"edConf", "+++++", V::Refused},
             Case{"edConf", "++++++", V::Pass},
             Case{"edConf", "+++切", V::Refused},
             Case{"edConf", "++++切", V::Pass},
             Case{"ed_ip1", "10.1", V::Refused},
             Case{"ed_ip1", "010.001.002.003", V::Pass},
             Case{"ed_ip1", "255.255.255.255", V::Refused},
             Case{"ed_ip1", "", V::Refused},
             Case{"edprimaryDNS", "1.2.3.400", V::Refused},
         }) {
        EXPECT_EQ(CheckLeave(*FindEditorField(c.control), QString::fromUtf8(c.text)), c.verdict)
            << c.control << " " << c.text;
    }
}

TEST(FieldChecks, SecondaryDnsNeedsAPrimary) {
    struct Case {
        const char* primary;
        const char* secondary;
        LeaveVerdict verdict;
    };
    // A non-zero secondary is refused while the primary is zero, even when the primary is written
    // with extra zeros. A primary that is not an address does not block the secondary. An empty
    // secondary is refused.
    for (const Case& c :
         {Case{"0.0.0.0", "8.8.8.8", LeaveVerdict::Refused}, Case{"0.0.0.0", "0.0.0.0", LeaveVerdict::Pass},
          Case{"000.0.0.000", "8.8.8.8", LeaveVerdict::Refused},
          Case{"8.8.8.8", "0.0.0.0", LeaveVerdict::Pass},
          Case{"0", "8.8.4.4", LeaveVerdict::Pass},  // not an address: its own check refuses it
          Case{"8.8.8.8", "", LeaveVerdict::Refused}}) {
        // The third argument carries the primary DNS text that the secondary is checked against.
        EXPECT_EQ(CheckLeave(*FindEditorField("edSecondaryDNS"), c.secondary, c.primary), c.verdict)
            << c.primary << " / " << c.secondary;
    }
}

}  // namespace
}  // namespace dc
