#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

#include "params/parameter_record.h"
#include "params/phrase.h"

namespace dc {

// The readable text form of a parameter set: UTF-8, INI style.
//
//   [format]                      first section: the form's name and version
//   name = dualcom-parameters
//   version = 1
//   [centres]                     one section per page of the window, in menu order
//   center1_ip = 10.1.2.3         one key per record field, the record's field names, record order
//   center1_type = 1 ; UDP        lists: the item's number, its name as a comment
//
// Values: IPv4 addresses dotted; numbers decimal; flags 0 or 1; texts in double quotes, UTF-8
// (the record holds them in GBK), with \" \\ and \xHH for a byte that is not shown as a
// character (a control byte, a byte that is not GBK, a zero byte followed by more bytes); the
// heartbeat packets as hex pairs ("12 AB 05"). A value the window would refuse or change (out of
// its range, not an item of its list, a flag of 7, a heartbeat length above 24, a switch command
// that is not 6 bytes, a TCP centre under the GLXP protocol) is written with the prefix "raw:",
// which takes the value exactly as it stands; so every 706-byte record reads back to the same
// bytes. On input: comments (';' or '#', also after a value) and blank lines anywhere, keys in
// any order, a list item by number or by name in either caption language, texts with or without
// quotes (a ';' or '#' after a blank ends an unquoted text).

inline constexpr const char* kTextFormName = "dualcom-parameters";
inline constexpr int kTextFormVersion = 1;

// A printed text form holds kHiddenSecret in place of a secret that is not empty, written without
// quotes: a text value is always written in quotes, so the mask never stands for a real value, and
// reading a text form refuses it (nothing hidden is ever taken for the secret).

// Whether a text form carries the secrets themselves (a parameter file) or hides them (printed
// for an operator to read).
enum class SecretValues { Shown, Hidden };

// The whole set as text.
QByteArray FormatTextForm(const ParameterRecord& record, SecretValues secrets = SecretValues::Shown);

// One refused line: "file:line: key: reason" (without a key: "file:line: reason").
struct TextFormError {
    QString file;
    int line = 0;
    QString key;
    QString reason;  // in English
    Phrase why;      // the reason, to be said in the window's language
    QString Message() const;
    // The same as a phrase ("file:line: key: why"), said in the window's language.
    Phrase Said() const;
};

struct TextFormResult {
    ParameterRecord record;  // the base with the named fields applied; the base on errors
    // The same before the GLXP rule: the values exactly as the text gives them. It differs from
    // record only in the fields the rule changed, which a caller names.
    ParameterRecord asWritten;
    std::vector<RecordField> named;  // the fields the text names, in the order it names them
    std::vector<TextFormError> errors;
    bool Ok() const { return errors.empty(); }
    // The text names only some of the record's fields (a profile applied on top of a base).
    bool Partial() const { return named.size() < static_cast<size_t>(kRecordFieldCount); }
};

// Reads a text form and applies the fields it names to `base`. With any error nothing is applied
// (record is base) and every refused line is listed. The checks are the window's: the range of
// each number, the items of each list, addresses, a text's room in GBK bytes, the switch
// command's 6 bytes; and the GLXP protocol (net_protocol 1) sets both centres to UDP and both
// packet lengths to at most 992, for the fields the text names (all four when it names the
// protocol), unless given with "raw:". Naming heartbeat_bytes without heartbeat_len sets the
// length to the number of bytes given (likewise for the answer packet). A secret given as the
// unquoted mask (kHiddenSecret) is refused, and no refusal quotes a secret's characters.
TextFormResult ParseTextForm(QByteArrayView text, const QString& fileName, const ParameterRecord& base);

// One field's value as the text form writes it ("10.1.2.3", "\"cmnet\"", "raw:7"), and the
// comment that follows it (a list item's name; empty for others).
QString FormatFieldValue(const ParameterRecord& record, RecordField field);
QString FieldValueComment(const ParameterRecord& record, RecordField field);

// The section (page) of a field in the text form.
QString TextFormSection(RecordField field);

// The record field a text form key names, or nullopt.
std::optional<RecordField> RecordFieldNamed(const QString& key);

}  // namespace dc
