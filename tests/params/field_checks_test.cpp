/*
 * Checks that a value typed into an editor control, or written in the text form, is either stored
 * in the parameter record or refused with the field's name and a reason. The first test edits one
 * control in an EditorState, collects the whole record and then shows the record's bytes in a
 * fresh state to read back the canonical text. The second test wraps one key line in a minimal
 * text form and compares the first parse error with the expected message.
 */
#include <gtest/gtest.h>

#include "params/editor_model.h"
#include "params/field_checks.h"
#include "params/text_form.h"

namespace dc {
namespace {

// A value typed into a field either collects into the record and shows back in its canonical form,
// or refuses the whole record, naming the field and what it takes; it is never cut.
TEST(CheckField, EveryValueFitsItsFieldExactlyOrIsRefused) {
    // One control edit. A null shownBack means the value must be refused with exactly this reason
    // text.
    struct Case {
        const char* control;
        const char* text;
        const char* shownBack;  // nullptr: refused
        const char* reason = "";
    };
    for (const Case& c : {
             Case{"ed_port1", "65535", "65535"},
             Case{"ed_port1", "65536", nullptr, "out of range 0~65535"},
             Case{"ed_port1", "-1", nullptr, "out of range 0~65535"},
             Case{"ed_port1", "$1F90", "8080"},
             Case{"ed_port1", "+80", "80"},
             Case{"ed_packet_length", "0x400", "1024"},
             Case{"ed_packet_length", "0x401", nullptr, "out of range 1~1024"},
             Case{"edAuto_cnt_interval", "70000", nullptr, "out of range 0,10~65535"},
             Case{"edAuto_cnt_interval", "99999", nullptr, "out of range 0,10~65535"},
             Case{"edAuto_cnt_interval", "0", "0"},
             Case{"edPingIvl", "256", nullptr, "out of range 0~255"},
             Case{"ed_ip1", "010.001.002.003", "10.1.2.3"},
             Case{"ed_ip1", "255.255.255.255", "255.255.255.255"},
             Case{"ed_ip1", "10.1", nullptr, "not an IPv4 address (four numbers 0~255 joined by dots)"},
             Case{"edMasterIP", "1.2.3", nullptr, "not an IPv4 address (four numbers 0~255 joined by dots)"},
             Case{"edPingIP", "0x0A.1.2.3", nullptr,
                  "not an IPv4 address (four numbers 0~255 joined by dots)"},
             Case{"edprimaryDNS", "167772161", nullptr,
                  "not an IPv4 address (four numbers 0~255 joined by dots)"},
             Case{"ed_dtuid", "设备编号一二三四", "设备编号一二三四"},
             Case{"ed_dtuid", "设备编号一二三四五六七八九十甲", nullptr, "30 GBK bytes; the field holds 16"},
             Case{"edConf", "+++", nullptr, "3 GBK bytes; it has to be exactly 6"},
             Case{"ed_apn", "netกwork", nullptr, "not GBK text (a character has no GBK code)"},
             Case{"m_heart", "12 ab  5", "12 AB 05 "},
             Case{"m_heart", "12 ab  5 123", nullptr, "not hex bytes: '123' is not one or two hex digits"},
             Case{"m_heart", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25", nullptr,
                  "25 bytes; the packet holds 24"},
         }) {
        // Names the control and value in any failure, since every case runs inside one loop.
        SCOPED_TRACE(std::string(c.control) + " = " + c.text);
        EditorState view;
        // Turns the heartbeat checkbox on in every case, so the m_heart cases are collected with
        // the heartbeat switched on.
        view.SetChecked("ck_enable_heart", true);
        view.SetText(c.control, QString::fromUtf8(c.text));
        // Only one control differs from a fresh state, so any refusal has to come from that
        // control.
        const CollectedParameters got = CollectParameters(view);
        if (c.shownBack != nullptr) {
            ASSERT_TRUE(got.record.has_value());
            EditorState shown;
            // Decoding the collected bytes into a new state gives the canonical form. For example
            // "$1F90" is hex 0x1F90, stored as 8080 and shown as "8080", and "12 ab  5" comes back
            // as "12 AB 05 " with a trailing space.
            ShowParameters(shown, got.record->Data().data(), kParameterRecordSize);
            EXPECT_EQ(shown.Text(c.control), QString::fromUtf8(c.shownBack));
            continue;
        }
        // A single bad field refuses the whole record, so nothing partial is returned.
        EXPECT_FALSE(got.record.has_value());
        // Exactly one refusal is expected, because every other control keeps a value that passes.
        ASSERT_EQ(got.refusals.size(), 1u);
        // The refusal points back to the control's row, so the window can name the field that
        // failed.
        EXPECT_EQ(got.refusals[0].row->name, c.control);
        EXPECT_EQ(got.refusals[0].check.reason, QString::fromUtf8(c.reason));
    }
}

// The text form takes the same forms and refuses the same values as the window.
TEST(CheckField, TheTextFormHoldsValuesToTheSameCheck) {
    struct Case {
        const char* line;
        const char* error;  // empty: accepted
    };
    for (const Case& c : {
             Case{"[centres]\ncenter1_port = 0x1F90", ""},
             Case{"[centres]\ncenter1_port = 65536", "p.ini:5: center1_port: 65536 is out of range 0~65535"},
             Case{"[remote]\nauto_connect_interval = 70000",
                  "p.ini:5: auto_connect_interval: 70000 is out of range 0,10~65535"},
             Case{"[centres]\ncenter1_ip = 010.001.002.003", ""},
             Case{"[centres]\ncenter1_ip = 10.1",
                  "p.ini:5: center1_ip: '10.1' is not an IPv4 address (four numbers 0~255 joined by dots)"},
             Case{"[protocol]\nheartbeat_bytes = 12 ab  5 123",
                  "p.ini:5: heartbeat_bytes: '12 ab  5 123' is not hex bytes: '123' is not one or two hex "
                  "digits"},
             Case{"[protocol]\ndevice_id = \"设备编号一二三四五六七八九十甲\"",
                  "p.ini:5: device_id: the text is 30 GBK bytes; the field holds 16"},
         }) {
        SCOPED_TRACE(c.line);
        const QByteArray text =
            QByteArray("[format]\nname = dualcom-parameters\nversion = 1\n") + QByteArray(c.line) + "\n";
        // Parses against an empty ParameterRecord, so only the case's one key differs from that
        // record.
        const TextFormResult r = ParseTextForm(text, QStringLiteral("p.ini"), ParameterRecord());
        // An empty expected string means no errors. Otherwise only the first error's message is
        // compared.
        EXPECT_EQ(r.errors.empty() ? QString() : r.errors[0].Message(), QString::fromUtf8(c.error));
    }
}

}  // namespace
}  // namespace dc
