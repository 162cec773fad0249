#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <cstdint>

#include "params/field_registry.h"
#include "params/phrase.h"

namespace dc {

// Whether typing `c` into a field with this filter enters it. Backspace always passes; every
// other control character and every character outside the filter's set is dropped.
bool KeyFilterPasses(KeyFilter filter, QChar c);

// Why a value does not fit its record field.
enum class Refusal {
    None,
    NotANumber,    // a number field (or a list of numbers) whose text does not convert
    OutOfRange,    // a number beyond the field's range (always within its width)
    NotInList,     // not an item of the field's list; not 0 or 1 for a check box
    NotAnAddress,  // not four decimal numbers 0~255 joined by dots
    NotHexBytes,   // a heartbeat text with a token that is not one or two hex digits
    TooLong,       // more GBK bytes (heartbeat: more bytes) than the field holds
    WrongLength,   // the switch command is not exactly its 6 bytes
    NoGbkCode,     // a character the record's GBK text cannot hold
};

// The outcome of the one check of a field's value: the value as the record field holds it, or why
// it is refused.
struct FieldCheck {
    Refusal refusal = Refusal::None;
    // What the field takes, said of the value ("out of range 0~65535", "not in the baud-rate
    // list", "30 GBK bytes; the field holds 16"); never quotes a character of the value.
    QString reason;
    Phrase why;                // the same, to be said in the window's language
    std::uint32_t number = 0;  // numbers, list numbers and positions, flags, addresses
    QByteArray bytes;          // texts (GBK) and heartbeat packets
    bool Ok() const { return refusal == Refusal::None; }
    // "<subject> is <reason>": "'65536' is out of range 0~65535".
    Phrase SaidPhrase(const QString& subject) const;
};

// The one check every value of a record field passes, wherever it comes from: the window's
// fields (typing, paste, a shown record), files, the text form and the command line. `text` is
// the value as the field's control holds it: an edit's or memo's text, the item text of a list of
// numbers, a list's position or a check box's 0 or 1 in decimal. Its facts are the registry row's:
// - numbers: the strict integer form (leading blanks, a sign, decimal or $/0x hexadecimal) within
//   the row's range; the heartbeat lengths 0~24;
// - lists of numbers: one of the list's item texts; lists: a position of the list; flags: 0 or 1;
// - addresses: four decimal numbers 0~255 joined by dots;
// - texts: GBK text of at most the field's width in bytes (the switch command: exactly 6), with no
//   zero character;
// - heartbeat packets: hex bytes (HexTextToBytes), at most 24.
// A value that does not fit is refused, never cut or reduced to the bits that fit.
FieldCheck CheckField(RecordField field, const QString& text);

// The text and GBK rules alone, for text bytes that come already encoded (escapes of the text
// form): at most the field's width, the switch command exactly 6, no zero byte inside.
FieldCheck CheckTextBytes(RecordField field, const QByteArray& bytes);

enum class LeaveVerdict {
    Pass,
    Refused,     // the value does not fit, or is not an address: log it, focus back
    NotANumber,  // a numeric field whose text does not convert: the conversion error box
};

// The leave check of a field's row with its text: the field's CheckField, the all-ones address
// its row refuses on leave, and for the secondary DNS 0.0.0.0 while the primary (the text of
// edprimaryDNS, `primaryDns`) is 0.0.0.0. Rows without a leave check pass.
LeaveVerdict CheckLeave(const EditorField& row, const QString& text, const QString& primaryDns = {});

}  // namespace dc
