/*
 * Turns the values of one unit (its device ID and any other text-form field) into a parameter
 * record, and reads such values from an IDs table. Each value becomes a section line and a key
 * line of a small text-form document that ParseTextForm reads over the profile, so a value passes
 * the checks a parameter file's value would; ValueLine first refuses values that could add lines,
 * comments or raw escapes. IdPattern turns a number into a device ID, and LastPatternNumber asks
 * ApplyUnitValues how far a pattern's IDs stay valid. ParseIdsTable splits the CSV with SplitCsv,
 * checks the header and then each row through ApplyUnitValues, and collects the errors of every
 * header column and row as "file:line: reason".
 */
#include "station/unit_values.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include "params/field_registry.h"
#include "params/text_form.h"

namespace dc::station {

namespace {

const QString kSerialColumn = QStringLiteral("serial_number");
// The table is read whole; a real one holds a few thousand lines.
constexpr qint64 kMaxTableBytes = 64 << 20;

// Linear search of kRecordLayout by text-form name; any name not in the layout gives nullopt,
// which ValueLine reports as "no such field".
std::optional<RecordField> FieldNamed(const QString& key) {
    for (const FieldLayout& l : kRecordLayout) {
        if (key == QLatin1String(l.name)) {
            return l.id;
        }
    }
    return std::nullopt;
}

// Every C0 control character and DEL counts, so a line feed or carriage return can never reach the
// text form and start a line of its own.
bool HasControl(const QString& value) {
    return std::any_of(value.begin(), value.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c == QChar(0x7F); });
}

// The text form line of one value, or an empty string with *error.
QString ValueLine(const QString& key, const QString& value, QString* error) {
    const std::optional<RecordField> field = FieldNamed(key);
    // A field without a text-form section cannot be written as a line, so it is refused like an
    // unknown name.
    if (!field || TextFormSection(*field).isEmpty()) {
        *error = QStringLiteral("%1: no such field").arg(key);
        return {};
    }
    if (HasControl(value)) {
        *error = QStringLiteral("%1: a value is one line of printable characters").arg(key);
        return {};
    }
    // Trimmed first, so leading spaces cannot carry the escape past this check.
    if (value.trimmed().startsWith(QStringLiteral("raw:"), Qt::CaseInsensitive)) {
        *error = QStringLiteral("%1: raw: values are not taken here; give the value itself").arg(key);
        return {};
    }
    QString written;
    // Text values are quoted with backslash and quote escaped: a"b\c becomes "a\"b\\c".
    // Backslashes are doubled first; otherwise the backslashes added before quotes would be
    // doubled again.
    if (LayoutOf(*field).type == FieldType::Text) {
        written =
            u'"' +
            QString(value).replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")) +
            u'"';
    } else {
        // An unquoted value may not carry ;, # or a quote; whatever else it holds is judged by the
        // field's own parser.
        if (value.contains(u';') || value.contains(u'#') || value.contains(u'"')) {
            *error = QStringLiteral("%1: '%2' is not a value of this field").arg(key, value);
            return {};
        }
        written = value;
    }
    return QStringLiteral("[%1]\n%2 = %3\n").arg(TextFormSection(*field), key, written);
}

}  // namespace

std::optional<ParameterRecord> ApplyUnitValues(const ParameterRecord& profile, const UnitValues& values,
                                               QString* error) {
    // The format header comes first, then each value's lines in the order the values are given.
    QString text = QStringLiteral("[format]\nname = %1\nversion = %2\n")
                       .arg(QLatin1String(kTextFormName))
                       .arg(kTextFormVersion);
    for (const auto& [key, value] : values) {
        const QString line = ValueLine(key, value, error);
        // The first bad value ends the whole call; ValueLine has already filled *error.
        if (line.isEmpty()) {
            return std::nullopt;
        }
        text += line;
    }
    const TextFormResult parsed = ParseTextForm(text.toUtf8(), QString(), profile);
    if (!parsed.Ok()) {
        // Only the first parse error is reported, prefixed with its key when it has one.
        const TextFormError& e = parsed.errors.front();
        *error = e.key.isEmpty() ? e.reason : e.key + QStringLiteral(": ") + e.reason;
        return std::nullopt;
    }
    return parsed.record;
}

QJsonObject UnitValuesJson(const UnitValues& values) {
    QJsonObject object;
    for (const auto& [key, value] : values) {
        const std::optional<RecordField> field = FieldNamed(key);
        // A secret field with an empty value stays empty, so the journal still shows that none was
        // given; unknown keys are written as given.
        const bool secret = field && IsSecretField(*field) && !value.isEmpty();
        object.insert(key, secret ? QLatin1String(kHiddenSecret) : value);
    }
    return object;
}

std::optional<IdPattern> IdPattern::Parse(const QString& text, QString* error) {
    // Accepts {n}, {n:W} and {n:0W} with W from 1 to 99; both width forms pad with zeros, since
    // Format always pads with '0'.
    static const QRegularExpression placeholder(QStringLiteral("\\{n(?::(0?)([1-9][0-9]?))?\\}"));
    const QRegularExpressionMatch m = placeholder.match(text);
    const qsizetype opened = text.count(u'{');
    // Counting braces rejects a second placeholder or a stray brace that the match alone would let
    // through: "A{n}{n}" has two '{' and "A{n}}" two '}'.
    if (!m.hasMatch() || opened != 1 || text.count(u'}') != 1) {
        *error = QStringLiteral(
                     "'%1' is not an ID pattern: it needs one {n} or {n:0W} for the number, e.g. DTU{n:06}")
                     .arg(text);
        return std::nullopt;
    }
    IdPattern p;
    p.text_ = text;
    // For "DTU{n:06}": before_ is "DTU", after_ is empty and width_ is 6.
    p.before_ = text.left(m.capturedStart());
    p.after_ = text.mid(m.capturedEnd());
    p.width_ = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    return p;
}

QString IdPattern::Format(qint64 number) const {
    // With width 6, Format(42) gives "DTU000042"; with width 0 it gives "DTU42". A number longer
    // than the width is never cut.
    return before_ + QStringLiteral("%1").arg(number, width_, 10, QLatin1Char('0')) + after_;
}

namespace {

// Numbers of more digits than this are not given.
constexpr int kMaxDigits = 18;

// Called with at most kMaxDigits, and 10^18 still fits in a qint64.
qint64 PowerOfTen(int digits) {
    qint64 p = 1;
    for (int i = 0; i < digits; ++i) {
        p *= 10;
    }
    return p;
}

// Digits of a non-negative number: 0 to 9 give 1, 10 gives 2.
int Digits(qint64 n) {
    int d = 1;
    for (; n >= 10; n /= 10) {
        ++d;
    }
    return d;
}

}  // namespace

std::optional<qint64> LastPatternNumber(const IdPattern& pattern, qint64 first,
                                        const ParameterRecord& profile, QString* error) {
    // A number fits when its ID, applied as device_id over the profile, passes the field's check.
    const auto fits = [&](qint64 n, QString* why) {
        return ApplyUnitValues(profile, {{QStringLiteral("device_id"), pattern.Format(n)}}, why).has_value();
    };
    // Only the first ID's failure goes to the caller; later failures just end the search.
    if (!fits(first, error)) {
        return std::nullopt;
    }
    const int width = pattern.Width();
    // Width 3 gives end 999; width 0, or 18 and more, gives 10^18 - 1.
    const qint64 end = PowerOfTen(width > 0 && width < kMaxDigits ? width : kMaxDigits) - 1;
    // Stays first - 1 when first is already past end, e.g. {n:03} starting at 1000.
    qint64 last = first - 1;
    // The IDs of the numbers up to the next power of ten all have one length: the last of each
    // such run tells whether every one fits.
    for (qint64 n = std::max<qint64>(first, 0); n <= end;) {
        // Each step jumps to the last number whose ID has the current length. For DTU{n} from 5
        // the runs end at 9, 99, 999, ...; if the ID of 9999 fails, last is 999. For {n:04} the
        // first run ends at 9999, which is end.
        const qint64 runEnd = std::min(PowerOfTen(std::min(std::max(Digits(n), width), kMaxDigits)) - 1, end);
        QString ignored;
        if (!fits(runEnd, &ignored)) {
            break;
        }
        last = runEnd;
        n = runEnd + 1;
    }
    return last;
}

namespace {

// Splits CSV text into records of fields, with the line each record starts on. False with
// *error (and *errorLine) on a quote that is never closed or text after a closing quote.
bool SplitCsv(const QString& text, QList<QPair<int, QStringList>>* records, QString* error, int* errorLine) {
    QStringList fields;
    QString field;
    bool quoted = false;     // inside a quoted field
    bool wasQuoted = false;  // the current field was quoted and has been closed
    // Set by any non-space character, comma or opening quote; a record without it (a blank or
    // all-space line) is dropped.
    bool recordHasText = false;
    int line = 1;
    // The line a record starts on, which its errors name; line counts physical lines, including
    // those inside quotes.
    int recordLine = 1;
    auto endField = [&] {
        fields.append(field);
        field.clear();
        wasQuoted = false;
    };
    auto endRecord = [&] {
        endField();
        if (recordHasText) {
            records->append({recordLine, fields});
        }
        fields.clear();
        recordHasText = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // A doubled quote inside quotes is one literal quote: "a""b" gives a"b.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                    wasQuoted = true;
                }
            } else {
                // A line break inside quotes stays in the field but still advances line, so later
                // records give their true line.
                if (c == u'\n') {
                    ++line;
                }
                field += c;
            }
            continue;
        }
        // CR before LF is skipped so that CRLF ends one record, not two; a lone CR still ends a
        // record just below.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            continue;
        }
        if (c == u'\n' || c == u'\r') {
            endRecord();
            ++line;
            recordLine = line;
            continue;
        }
        // A comma alone counts as text, so ",," is kept as a record of three empty fields and then
        // fails the field-count check.
        if (c == u',') {
            endField();
            recordHasText = true;
            continue;
        }
        // After a closing quote only a comma or a line end may follow; "a" ,b fails on the space.
        if (wasQuoted) {
            *error = QStringLiteral("text after a closing quote");
            *errorLine = line;
            return false;
        }
        // A quote opens quoted text only at the start of a field, and any spaces before it are
        // dropped; in mid-field a quote is kept as is, so a"b stays a"b.
        if (c == u'"' && field.trimmed().isEmpty()) {
            field.clear();
            quoted = true;
            recordHasText = true;
            continue;
        }
        field += c;
        if (!c.isSpace()) {
            recordHasText = true;
        }
    }
    if (quoted) {
        *error = QStringLiteral("a quote is never closed");
        *errorLine = recordLine;
        return false;
    }
    // Ends the last record even without a final line break; an empty final line adds nothing
    // because it has no text.
    endRecord();
    return true;
}

}  // namespace

IdsTable ParseIdsTable(QByteArrayView content, const QString& fileName, const ParameterRecord& profile) {
    IdsTable table;
    // Header and row checks carry on after an error, so one run lists all their problems.
    auto fail = [&](int line, const QString& reason) {
        table.errors.append(QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(reason));
    };
    if (content.startsWith("\xEF\xBB\xBF")) {
        content = content.sliced(3);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(content);
    if (utf8.hasError()) {
        fail(1, QStringLiteral("not UTF-8 text"));
        return table;
    }
    QList<QPair<int, QStringList>> records;
    QString problem;
    int problemLine = 0;
    if (!SplitCsv(text, &records, &problem, &problemLine)) {
        fail(problemLine, problem);
        return table;
    }
    if (records.isEmpty()) {
        fail(1, QStringLiteral("no header line (serial_number and the field columns, e.g. "
                               "serial_number,device_id)"));
        return table;
    }
    // The header is the first record with text; when blank lines come first, its line is not 1.
    const auto& [headerLine, header] = records.front();
    qsizetype serialIndex = -1;
    QSet<QString> seenColumns;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QString name = header[i].trimmed();
        // A repeated column is reported, but it is still handled and added to columns.
        if (seenColumns.contains(name)) {
            fail(headerLine, QStringLiteral("column %1 given twice").arg(name));
        }
        seenColumns.insert(name);
        if (name == kSerialColumn) {
            serialIndex = i;
            continue;
        }
        QString error;
        // An empty value passes every check of ValueLine except the name check, so it tests the
        // column name alone.
        if (ValueLine(name, QString(), &error).isEmpty()) {
            fail(headerLine, QStringLiteral("column %1 names no field").arg(name));
        }
        table.columns.append(name);
    }
    if (serialIndex < 0) {
        fail(headerLine, QStringLiteral("no serial_number column"));
    }
    // Rows are checked only under a valid header, because the serial index and the column names
    // are needed.
    if (!table.Ok()) {
        return table;
    }
    QHash<QString, QString> serialOfId;
    for (qsizetype r = 1; r < records.size(); ++r) {
        const auto& [line, cells] = records[r];
        // Each row needs the header's field count: 3 cells under a 4-column header is an error of
        // that row.
        if (cells.size() != header.size()) {
            fail(line,
                 QStringLiteral("%1 fields where the header names %2").arg(cells.size()).arg(header.size()));
            continue;
        }
        const QString serial = cells[serialIndex].trimmed();
        if (serial.isEmpty()) {
            fail(line, QStringLiteral("no serial number"));
            continue;
        }
        // For repeated serials the first row is kept and each later row is an error.
        if (table.bySerial.contains(serial)) {
            fail(line, QStringLiteral("serial number %1 has a row already").arg(serial));
            continue;
        }
        UnitValues values;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            // Empty cells are left out, so the unit keeps the profile's value there; other cells
            // stay untrimmed and are checked as written.
            if (i != serialIndex && !cells[i].isEmpty()) {
                values.append({header[i].trimmed(), cells[i]});
            }
        }
        QString error;
        // The row's values are applied together over the profile, as the unit will get them; a
        // failing row is not stored.
        if (!ApplyUnitValues(profile, values, &error)) {
            fail(line, error);
            continue;
        }
        for (const auto& [key, value] : values) {
            if (key != QStringLiteral("device_id")) {
                continue;
            }
            // A device ID already given is an error of the later row, which names the earlier
            // serial.
            if (serialOfId.contains(value)) {
                fail(line,
                     QStringLiteral("device ID %1 is given to %2 already").arg(value, serialOfId[value]));
            }
            serialOfId.insert(value, serial);
        }
        table.bySerial.insert(serial, values);
    }
    if (table.Ok() && table.bySerial.isEmpty()) {
        // Every unit would fail for want of a row: refused before any port is opened.
        fail(headerLine, QStringLiteral("the header has no row of units under it; each unit needs a row "
                                        "(serial number and its values)"));
    }
    return table;
}

IdsTable ReadIdsTable(const QString& path, const ParameterRecord& profile) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        IdsTable table;
        table.errors.append(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return table;
    }
    // Reading one byte past the limit tells an oversized file from one exactly at the limit
    // without reading all of it.
    const QByteArray content = file.read(kMaxTableBytes + 1);
    if (file.error() != QFileDevice::NoError || content.size() > kMaxTableBytes) {
        IdsTable table;
        table.errors.append(content.size() > kMaxTableBytes
                                ? QStringLiteral("%1: larger than %2 MB").arg(path).arg(kMaxTableBytes >> 20)
                                : QStringLiteral("%1: %2").arg(path, file.errorString()));
        return table;
    }
    return ParseIdsTable(content, path, profile);
}

}  // namespace dc::station
