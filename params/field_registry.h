#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "config/connection_settings.h"  // BaudRateTexts(): the serial port lists use the dialog's rates
#include "params/parameter_record.h"

namespace dc {

// The field registry: every fact about each editor field of the main window, one row per
// control, in the reading order of its page (top to bottom, left to right within a row). The
// window builds its pages from these rows; showing, collecting and resetting the parameter set,
// the factory record, the key filters, leave checks and dependent rules, the errors that name a
// field and the readable text form all read the same rows. Adding or changing a field is one row.

enum class FieldKind {
    Edit,     // single-line text field, typing limited to maxLength characters
    List,     // drop-down list of fixed items, no free text
    Check,    // check box; its caption is its own text
    Memo,     // multi-line text field, typing limited to maxLength characters
    Display,  // disabled, read-only single-line field filled by the program only
};

enum class PageKind {
    Panel,   // shows all its fields at once
    Scroll,  // scrolls vertically when its shown content is taller than the page area
};

// How a control and its record field convert into each other.
enum class Conversion {
    None,           // not a parameter field
    ListPosition,   // list selection = the field's value as a position; none collects as 255
    ListNumber,     // list selection = the item whose text is the field's decimal value
    EditDecimal,    // text = decimal value; collected only within the row's range
    EditDotted,     // text = the dotted IPv4 address
    RecordText,     // text = the record text (GBK); collected only when it fits the field
    CheckFlag,      // ticked exactly when the field is 1; collected as 1 or 0
    CheckNonZero,   // ticked when the field is not 0; collected as 1 or 0
    HeartbeatMemo,  // hex text of a heartbeat packet (length byte + 24 bytes), see `gate`
};

// When ShowParameters takes a field from the received bytes.
enum class ShowWhen {
    Received,        // the field lies wholly within the received bytes
    CompleteRecord,  // the record came with exactly 706 bytes
    ValidPosition,   // received, and the value is a position of the list; otherwise kept
};

// What the factory-defaults button puts into a control.
struct FactoryValue {
    enum Kind {
        None,             // the control is not touched
        Text,             // text of an edit or memo
        Position,         // list position
        Clear,            // check box cleared
        Center1HostName,  // the installation's host name of data centre 1
        ManagerHostName,  // the installation's host name of the remote management centre
    };
    Kind kind = None;
    QString text;
    int position = 0;
};

// Characters that typing may enter into a field (text set by the program or pasted is free).
enum class KeyFilter {
    None,
    Digits,    // 0-9
    Address,   // 0-9 and the full stop
    Phone,     // 0-9 and +
    HexBytes,  // 0-9, A-F, a-f and space
};

// The list rules that run after a list is set (by the operator, or explicitly by the editor
// operations, since a list set by the program runs no rule by itself).
enum class EditorRule {
    None,
    cb_workmodeChange,
    cbdtuserialptclChange,
    cbdtuserialptcl2Change,
    cbPtcl_selectChange,
    cbPconlinemodeChange,
};

// The check a field's value gets when the keyboard focus leaves it, named after its handler: the
// field's own check (CheckField) with the field's range, and for the secondary DNS its rule.
enum class LeaveCheck {
    None,
    ed_port1Exit,
    ed_packet_lengthExit,
    ed_delayExit,
    ed_idletimeExit,
    edAuto_cnt_intervalExit,
    ed_insert_posExit,
    edPingIvlExit,
    ePcreconnectintervalExit,
    edConfExit,          // exactly 6 GBK bytes
    ed_ip1Exit,          // an IPv4 address
    edprimaryDNSExit,    // an IPv4 address
    edSecondaryDNSExit,  // an IPv4 address, and 0.0.0.0 while the primary is 0.0.0.0
};

// The bounds of a numeric field, and how an operator reads them.
struct NumberRange {
    std::int64_t min = 0;
    std::int64_t max = 0;
    bool zeroToo = false;  // 0 is allowed below min ("0,10~65535")
    // "1~1024", "0,10~65535".
    QString Text() const;
    bool Contains(std::int64_t v) const { return (v >= min && v <= max) || (zeroToo && v == 0); }
};

// A control shown only while a list has a given position.
struct ShownWhen {
    QString list;      // empty: always shown (as far as its design visibility goes)
    int position = 0;  // shown exactly while the list has this position
};

struct EditorPage {
    QString name;  // objectName of the page (for scroll pages, of the scroll area)
    PageKind kind;
    QString section;  // section of its fields in the readable text form (empty: no fields)
};

// A group: a bold heading at the page's left margin and a borderless panel of fields under it.
struct EditorGroup {
    QString page;         // objectName of the page it lies on
    QString heading;      // objectName of the heading label
    QString headingText;  // design text of the heading
    QString panel;        // objectName of the group's panel
    ShownWhen shownWhen;  // the heading and panel follow a list
    // The heading's text in caption.ini: section and key.
    QString captionSection;
    QString captionKey;
};

struct EditorField {
    QString page;   // objectName of the page
    QString group;  // objectName of the group heading (EditorGroup::heading)
    int row = 0;    // fields of a group with the same row number share one row
    QString name;   // objectName of the control
    FieldKind kind = FieldKind::Edit;
    QStringList items;     // design items of a list
    int maxLength = 0;     // typing limit of edits, memos and display fields (0: none)
    bool masked = false;   // text shown masked (password, PIN)
    QString text;          // design text of an edit, memo or display field; caption of a check box
    int index = 0;         // design selection of a list
    bool checked = false;  // design state of a check box
    bool enabled = true;   // design enabled state; the label and note follow it (not for Display)
    bool visible = true;   // design visibility; the label and note follow it
    int width = 0;         // width of the control in pixels (0: derived from kind and maxLength)
    bool wide = false;     // a long text field drawn wider than the others
    QString label;         // objectName of the caption label (empty: no label)
    QString labelText;     // design text of the caption label
    QString note;          // objectName of the range or unit note (empty: no note)
    QString noteText;      // design text of the note
    // Caption texts in caption.ini: section, key of the label (or of a check box's own text, or of
    // the group heading of a field without a label), and the keys of a list's items in order.
    QString captionSection;
    QString captionKey;
    QStringList itemKeys;
    QString noteKey;  // the note's key, in the same section (empty: the note keeps its design text)
    // The texts caption.ini gives when it lacks a key, where they differ from the design texts:
    // a list's items, the note.
    QStringList itemCaptions;
    QString noteCaption;
    QString DefaultItemCaption(int i) const {
        return (itemCaptions.isEmpty() ? items : itemCaptions).value(i);
    }
    QString DefaultNoteCaption() const { return noteCaption.isEmpty() ? noteText : noteCaption; }

    // Parameter fields (conversion None for all other controls).
    Conversion conversion = Conversion::None;
    RecordField field{};  // the record field (heartbeat memos: the byte array after its length)
    ShowWhen showWhen = ShowWhen::Received;
    QString gate;  // heartbeat memos: the check box that decides whether the text is collected
    FactoryValue factory;
    // Input rules.
    KeyFilter keyFilter = KeyFilter::None;
    LeaveCheck leaveCheck = LeaveCheck::None;
    // Dependent rules: the list rule that runs after this list is set; the list position that
    // shows this control (with its label and note); the check box whose tick enables it (with its
    // label and note).
    EditorRule rule = EditorRule::None;
    ShownWhen shownWhen;
    QString enabledBy;

    // Value facts: what the record field takes, checked by CheckField wherever a value comes from.
    // The numbers an edit takes (always within the field's width); nullopt for other rows.
    std::optional<NumberRange> range;
    // A text that must fill its field exactly (the switch command), instead of at most.
    bool exactBytes = false;
    // Lists of numbers: the list's name in a refusal ("baud-rate": "not in the baud-rate list").
    QString listName;
    // Addresses: the leave check also refuses 255.255.255.255, as the window's check always has
    // (its hint says so); collection, files and the command line take that address.
    bool leaveRefusesAllOnes = false;

    // The largest number of GBK bytes a text field holds (its record field's width).
    int Capacity() const;
    // The number of items a list shows once the caption texts are in (a caption file may add
    // items, as the report list's "AT").
    int ItemCount() const { return static_cast<int>(std::max(items.size(), itemKeys.size())); }
};

// One step of showing a record or of the factory reset: a control's row, or a list rule. In
// ShowParameters a rule runs only when the list it follows was taken from the record.
struct EditorStep {
    const char* control;  // the row's control; for a rule, the list the rule follows
    bool isRule = false;
    EditorRule rule{};
};
// The order in which showing a record sets the fields: record order (serial ports, report mode,
// dial-up, centres, protocol and heartbeats, work mode, SMS, remote management, IO, network and
// routing lists), so the fields that need a complete record and the lists taken only when their
// value is valid come last. Each list's rule runs right after it: the work mode's ticks SMS
// forwarding in SMS mode, which the record's own value, later in the record, then replaces.
std::span<const EditorStep> ShowSteps();
// The factory reset's order: the same, over every field with a factory value (all but the
// device ID), each list's rule right after it.
std::span<const EditorStep> FactorySteps();

// The nine pages in menu order.
const std::vector<EditorPage>& EditorPages();
// Every group, page by page in reading order.
const std::vector<EditorGroup>& EditorGroups();
// Every field, page by page and group by group in reading order.
const std::vector<EditorField>& EditorFields();
// The row of a control, or nullptr when no row has that name.
const EditorField* FindEditorField(const QString& name);
// The row that maps a record field, or nullptr (heartbeat lengths are mapped by their memos).
const EditorField* FindEditorFieldFor(RecordField field);
// The PPP password and the SIM PIN (the masked fields): values that are never printed or logged.
bool IsSecretField(RecordField field);
// What is shown in place of a secret wherever values are shown.
inline constexpr const char* kHiddenSecret = "******";
// The page a record field is edited on (heartbeat lengths: their memo's page).
const EditorPage* PageOf(RecordField field);
const EditorPage* FindEditorPage(const QString& name);

}  // namespace dc
