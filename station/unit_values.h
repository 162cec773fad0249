#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <limits>
#include <optional>

#include "params/parameter_record.h"

namespace dc::station {

// The values one unit gets on top of the profile: its device ID and any field a row of the IDs
// table names. Keys are the text form's field names ("device_id", "center1_port"); values are
// written as in the text form. Every value passes the same checks as a value of a parameter file.
using UnitValues = QList<QPair<QString, QString>>;

// The profile with the unit's values applied. Empty with *error (naming the field) when a value
// does not fit its field or the key names no field; nothing is ever cut to fit. A value cannot
// carry the text form's "raw:" escape, a line break or a comment, so it never bypasses a check.
std::optional<ParameterRecord> ApplyUnitValues(const ParameterRecord& profile, const UnitValues& values,
                                               QString* error);

// The values as a JSON object for the journal; the PPP password and the SIM PIN are masked.
QJsonObject UnitValuesJson(const UnitValues& values);

// An ID pattern such as "DTU{n:06}": text with one number placeholder, {n} (as many digits as
// the number has) or {n:0W} / {n:W} (at least W digits, zero-padded).
class IdPattern {
  public:
    // Empty with *error when the text has no placeholder, several, or a malformed one.
    static std::optional<IdPattern> Parse(const QString& text, QString* error);

    // No last number: the pattern goes on as long as its IDs fit.
    static constexpr qint64 kNoLast = std::numeric_limits<qint64>::max();

    const QString& Text() const { return text_; }
    int Width() const { return width_; }  // 0: {n}
    QString Format(qint64 number) const;

  private:
    QString text_;
    QString before_;
    QString after_;
    int width_ = 0;
};

// The last number the pattern can give from `first` on: within its width ({n:03} ends at 999) and
// with an ID that fits the device ID field of `profile` (length, GBK bytes). Every ID from the
// first to the last passes the field's check (an ID only grows with its number); first - 1 when the
// width is used up before `first`. nullopt with *error (naming the field) when the first ID does
// not fit the field.
std::optional<qint64> LastPatternNumber(const IdPattern& pattern, qint64 first,
                                        const ParameterRecord& profile, QString* error);

// The IDs table: a CSV file with a header line naming the columns, one of which is serial_number;
// every other column is a field of the text form (device_id, center1_port, ...). Each row gives
// the values of the unit with that serial number. Lines may end in CRLF; a field may be quoted
// ("a, b" with "" for a quote); blank lines are skipped.
struct IdsTable {
    QStringList columns;  // the field columns in file order (serial_number left out)
    QHash<QString, UnitValues> bySerial;
    QStringList errors;  // "file:line: reason"; the table is refused when any
    bool Ok() const { return errors.isEmpty(); }
};

// Reads the table; every row's values are checked against `profile` (a value that does not fit
// its field is an error of its line), serial numbers and device IDs must not repeat.
IdsTable ParseIdsTable(QByteArrayView content, const QString& fileName, const ParameterRecord& profile);

// The table of a file; a file that cannot be read is one error.
IdsTable ReadIdsTable(const QString& path, const ParameterRecord& profile);

}  // namespace dc::station
