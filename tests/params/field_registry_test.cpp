/*
 * Checks the static table of editor rows: each control's numeric range as it prints and tests
 * values, and the page of a record field. It also checks the byte capacity of text rows, the rules
 * that show or enable one control from another, and the fixed baud-rate list.
 */
#include <gtest/gtest.h>

#include "params/field_registry.h"

namespace dc {
namespace {

TEST(FieldRegistry, RangesAsTheLeaveChecksHoldThem) {
    struct Case {
        const char* control;
        const char* range;  // empty: no numeric range
    };
    // An empty range string marks rows with no numeric range, such as IP, text and APN controls,
    // whose range pointer is null.
    for (const Case& c :
         {Case{"ed_port1", "0~65535"}, Case{"ed_packet_length2", "1~1024"}, Case{"ed_delay", "100~1000"},
          Case{"ed_idletime", "5~65535"}, Case{"edAuto_cnt_interval", "0,10~65535"},
          Case{"ed_insert_pos", "0~24"}, Case{"edPingIvl", "0~255"}, Case{"ed_heart", "0~65535"},
          Case{"ed_ip1", ""}, Case{"edConf", ""}, Case{"ed_apn", ""}}) {
        SCOPED_TRACE(c.control);
        const EditorField* row = FindEditorField(c.control);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->range ? row->range->Text() : QString(), c.range);
    }
    // The range "0,10~65535" allows 0 on its own and then 10 upward, so 9 falls in the gap between
    // them.
    const NumberRange start = *FindEditorField("edAuto_cnt_interval")->range;
    EXPECT_TRUE(start.Contains(0));
    EXPECT_FALSE(start.Contains(9));
    EXPECT_TRUE(start.Contains(10));
}

// What the caption keys of the rows make the window show is tested with the window (captions).
TEST(FieldRegistry, PagesAndCapacities) {
    // Label105 is a control name with no editor row, so the lookup returns null.
    EXPECT_EQ(FindEditorField("Label105"), nullptr);

    EXPECT_EQ(PageOf(RecordField::center1_port)->name, "pConnection");
    EXPECT_EQ(PageOf(RecordField::heartbeat_ack_len)->name, "sbptcl");
    EXPECT_EQ(PageOf(RecordField::alarm_text)->name, "pIoctrl");
    // Capacity counts GBK bytes. The ed_dtuid row holds 16, the limit behind the "30 GBK bytes;
    // the field holds 16" refusal.
    EXPECT_EQ(FindEditorField("ed_dtuid")->Capacity(), 16);
    EXPECT_EQ(FindEditorField("edPincode")->Capacity(), 5);
}

TEST(FieldRegistry, DependentRules) {
    // The row is shown depending on the list control cb_workmode at position 1.
    EXPECT_EQ(FindEditorField("ed_idletime")->shownWhen.list, "cb_workmode");
    EXPECT_EQ(FindEditorField("ed_idletime")->shownWhen.position, 1);
    EXPECT_EQ(FindEditorField("ed_delay2")->shownWhen.list, "cbdtuserialptcl2");
    EXPECT_EQ(FindEditorField("m_heart_ack")->enabledBy, "ck_enable_heart_ack");
    // Enabling forms a chain: m_heart_ack depends on ck_enable_heart_ack, which in turn depends on
    // ck_enable_heart.
    EXPECT_EQ(FindEditorField("ck_enable_heart_ack")->enabledBy, "ck_enable_heart");
    EXPECT_EQ(FindEditorField("cbPconlinemode")->rule, EditorRule::cbPconlinemodeChange);
    // The list runs from the highest rate to the lowest, and the order matters.
    EXPECT_EQ(BaudRateTexts(), QStringList({"115200", "57600", "38400", "19200", "9600", "4800", "2400",
                                            "1200", "600", "300"}));
}

}  // namespace
}  // namespace dc
