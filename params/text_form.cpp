/*
 * Converts a parameter record to and from an INI-like UTF-8 text form, with one section per editor
 * page and one key per record field. Facts builds per-field facts once, on first use, and writing
 * and reading share them: value kind, section, and list item names from the Chinese and English
 * caption resources. FormatTextForm writes each field through FormatFieldValue, adding raw: where
 * the window would refuse the value. ParseTextForm reads a file line by line onto a copy of a base
 * record and collects errors sorted by line. It then fills any omitted heartbeat lengths and
 * applies the GLXP rule, giving both the record as written and the record to send.
 */
#include "params/text_form.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

#include "config/ansi_text.h"
#include "config/ini_file.h"
#include "params/field_checks.h"
#include "params/field_registry.h"
#include "params/glxp_rule.h"
#include "params/hex_text.h"
#include "params/ipv4.h"

// The caption files are linked into this library as resources; this makes sure they are.
static void InitCaptionResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace; BuildFacts calls this helper before it
    // opens the caption resources.
    Q_INIT_RESOURCE(caption_texts);
}

namespace dc {

namespace {

// Marks a value kept exactly as the terminal holds it. FormatFieldValue writes it in front of the
// value, and SplitValue strips it.
constexpr const char* kRawPrefix = "raw:";

// ---------------------------------------------------------------------------------------------
// What the registry says about each record field, as the text form needs it.

enum class ValueKind {
    Number,    // decimal, within the field's width
    List,      // a list position, or an item's name
    ListText,  // a list whose item texts are the numbers (baud rates, data and stop bits)
    Flag,      // 0 or 1
    Address,   // dotted IPv4
    Text,      // GBK text
    Bytes,     // hex pairs
};

// byName maps case-folded item names, whether English, Chinese or the registry's own, to list
// positions. shown holds the names that comments print.
struct ListNames {
    QStringList shown;  // the names written as comments (the English caption file's)
    QHash<QString, int> byName;
};

// row is null for a field with no editor row. Such a field keeps the kind its layout type gives
// and has no list names.
struct FieldFacts {
    const EditorField* row = nullptr;
    ValueKind kind = ValueKind::Number;
    QString section;
    ListNames names;
};

// Every item key must be present in the file; if one is missing, the result is empty and the
// caller falls back to the registry's items. A row without item keys also yields no items.
QStringList CaptionItems(const QString& file, const EditorField& row) {
    QStringList items;
    if (row.itemKeys.isEmpty()) {
        return items;
    }
    const IniFile ini(file);
    for (const QString& key : row.itemKeys) {
        const QString text = ini.ReadString(row.captionSection, key, QString());
        if (text.isEmpty()) {
            return {};  // a file without the items names none
        }
        items.append(text);
    }
    return items;
}

// The vector is indexed by field id. An id that kRecordLayout does not list keeps the default
// facts: kind Number, no section and no row.
std::vector<FieldFacts> BuildFacts() {
    InitCaptionResources();
    std::vector<FieldFacts> facts(static_cast<size_t>(kRecordFieldCount));
    for (const FieldLayout& l : kRecordLayout) {
        FieldFacts& f = facts[static_cast<size_t>(l.id)];
        f.row = FindEditorFieldFor(l.id);
        if (const EditorPage* page = PageOf(l.id)) {
            f.section = page->section;
        }
        // The layout type sets the kind first; an editor row's conversion may then turn it into a
        // list, a list text or a flag.
        switch (l.type) {
            case FieldType::Ipv4:
                f.kind = ValueKind::Address;
                break;
            case FieldType::Text:
                f.kind = ValueKind::Text;
                break;
            case FieldType::Bytes:
                f.kind = ValueKind::Bytes;
                break;
            default:
                f.kind = ValueKind::Number;
                break;
        }
        if (f.row == nullptr) {
            continue;
        }
        switch (f.row->conversion) {
            case Conversion::ListPosition: {
                f.kind = ValueKind::List;
                const QStringList chinese = CaptionItems(QStringLiteral(":/params/caption.ini"), *f.row);
                const QStringList english = CaptionItems(QStringLiteral(":/params/caption.en.ini"), *f.row);
                // Comments name the items in English, whichever language wrote the file, so a set
                // reads the same from the window and from dualcom; names in either language read.
                f.names.shown = english.isEmpty() ? f.row->items : english;
                // The first name wins. English names claim positions before the Chinese names and
                // the registry's items do. Positions past the shown list are never added, so a
                // name never maps beyond what FieldValueComment prints. With 3 English names and 4
                // registry items, the 4th item cannot be read by name.
                for (const QStringList* list :
                     std::initializer_list<const QStringList*>{&f.names.shown, &chinese, &f.row->items}) {
                    for (int i = 0; i < list->size(); ++i) {
                        if (i < f.names.shown.size() && !f.names.byName.contains((*list)[i].toCaseFolded())) {
                            f.names.byName.insert((*list)[i].toCaseFolded(), i);
                        }
                    }
                }
                break;
            }
            // The item texts are the numbers themselves, so values are written and read as
            // decimals. shown is filled, but byName stays empty.
            case Conversion::ListNumber:
                f.kind = ValueKind::ListText;
                f.names.shown = f.row->items;
                break;
            case Conversion::CheckFlag:
            case Conversion::CheckNonZero:
                f.kind = ValueKind::Flag;
                break;
            default:
                break;
        }
    }
    return facts;
}

// Built once, on the first call, as a function-local static and then shared by every format and
// parse call. field must be an id below kRecordFieldCount.
const FieldFacts& Facts(RecordField field) {
    static const std::vector<FieldFacts> facts = BuildFacts();
    return facts[static_cast<size_t>(field)];
}

// The largest number the field's width holds, capped at 32 bits: width 1 gives 255, width 2 gives
// 65535, and width 4 or more gives 0xFFFFFFFF.
std::uint64_t LargestOf(RecordField field) {
    const int width = LayoutOf(field).width;
    return width >= 4 ? 0xFFFFFFFFull : (std::uint64_t{1} << (8 * width)) - 1;
}

// The field's bytes with trailing zero bytes dropped.
QByteArray TrimmedBytes(const ParameterRecord& r, RecordField field) {
    const FieldLayout& l = LayoutOf(field);
    int n = l.width;
    // An all-zero field yields an empty array. Zero bytes between non-zero ones are kept.
    while (n > 0 && r.Data()[static_cast<size_t>(l.offset + n - 1)] == 0) {
        --n;
    }
    return QByteArray(reinterpret_cast<const char*>(r.Data().data() + l.offset), n);
}

// Whether the window would refuse or change a value of the record: it fails the field's check, or
// the GLXP rule changes it. A text whose bytes do not read back as the same GBK text fails too.
bool WindowWouldRefuse(const ParameterRecord& r, RecordField field) {
    // Addresses and byte packets are never flagged here, so they are never written with raw:. A
    // text is checked on its bytes up to its last non-zero byte.
    switch (LayoutOf(field).type) {
        case FieldType::Text:
            return !CheckTextBytes(field, TrimmedBytes(r, field)).Ok();
        case FieldType::Bytes:
            return false;
        case FieldType::Ipv4:
            return false;
        default:
            // For number-like fields, the value is refused when it fails the field's check on its
            // decimal form, or when GlxpValue would replace it.
            return !CheckField(field, QString::number(r.Number(field))).Ok() ||
                   GlxpValue(r, field).has_value();
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

QString HexByte(std::uint8_t b) {
    // Two upper-case hex digits, zero-padded: 10 becomes "0A".
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

// A text's bytes as a quoted string: characters that read back to the same GBK bytes as they
// are, everything else escaped.
QString QuotedText(const QByteArray& bytes) {
    QString out = QStringLiteral("\"");
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const std::uint8_t c = b[i];
        // Quote and backslash are escaped so that SplitValue's scan finds the real closing quote;
        // TextBytes turns the escapes back into these bytes.
        if (c == '"' || c == '\\') {
            out += QLatin1Char('\\');
            out += QLatin1Char(static_cast<char>(c));
            ++i;
            continue;
        }
        if (c >= 0x20 && c < 0x7F) {
            out += QLatin1Char(static_cast<char>(c));
            ++i;
            continue;
        }
        // A possible GBK lead byte with a byte after it is kept as a character only if the pair
        // decodes to one printable character that encodes back to exactly those two bytes.
        // Otherwise only the lead byte is escaped, and the next byte is tried on its own.
        if (c >= 0x81 && c <= 0xFE && i + 1 < n) {
            const QByteArray pair = bytes.mid(i, 2);
            const QString ch = FromAnsi(pair);
            if (!ch.isEmpty() && !ch.contains(QChar::ReplacementCharacter) && ch.size() <= 2 &&
                ch.at(0).isPrint() && ToAnsi(ch) == pair) {
                out += ch;
                i += 2;
                continue;
            }
        }
        // Control bytes, 0x7F, 0x80, 0xFF and any unmatched byte become \xHH, which TextBytes
        // reads back as that same byte.
        out += QStringLiteral("\\x") + HexByte(c);
        ++i;
    }
    out += QLatin1Char('"');
    return out;
}

// Sets *raw for values the window would refuse; addresses and byte packets never set it.
QString FormatValue(const ParameterRecord& r, RecordField field, bool* raw) {
    const FieldFacts& f = Facts(field);
    *raw = false;
    switch (f.kind) {
        case ValueKind::Address:
            return Ipv4TextFromField(r.Number(field));
        case ValueKind::Text: {
            *raw = WindowWouldRefuse(r, field);
            return QuotedText(TrimmedBytes(r, field));
        }
        case ValueKind::Bytes: {
            // The valid bytes and any non-zero byte after them.
            const RecordField length = field == RecordField::heartbeat_bytes ? RecordField::heartbeat_len
                                                                             : RecordField::heartbeat_ack_len;
            const QByteArray all = r.RawBytes(field);
            const qsizetype valid = std::min<qsizetype>(r.Number(length), all.size());
            // Prints the larger of two counts: the length field, capped at the field's width, and
            // the bytes up to the last non-zero one. With length 2 and bytes 01 02 00 05, it
            // prints "01 02 00 05", so stray bytes past the length stay visible.
            const qsizetype n = std::max(valid, TrimmedBytes(r, field).size());
            QStringList pairs;
            for (qsizetype i = 0; i < n; ++i) {
                pairs.append(HexByte(static_cast<std::uint8_t>(all[i])));
            }
            return pairs.join(QLatin1Char(' '));
        }
        default: {
            *raw = WindowWouldRefuse(r, field);
            return QString::number(r.Number(field));
        }
    }
}

}  // namespace

// ParseTextForm reads a value with the raw: prefix back unchanged, bypassing the window's checks
// for numbers and texts.
QString FormatFieldValue(const ParameterRecord& record, RecordField field) {
    bool raw = false;
    const QString value = FormatValue(record, field, &raw);
    return raw ? QLatin1String(kRawPrefix) + value : value;
}

// Only List fields get a comment: the shown item name at the value's position. A value past the
// end of the list gets an empty comment.
QString FieldValueComment(const ParameterRecord& record, RecordField field) {
    const FieldFacts& f = Facts(field);
    if (f.kind != ValueKind::List) {
        return {};
    }
    const std::uint32_t v = record.Number(field);
    return v < static_cast<std::uint32_t>(f.names.shown.size()) ? f.names.shown[static_cast<qsizetype>(v)]
                                                                : QString();
}

QString TextFormSection(RecordField field) {
    return Facts(field).section;
}

// Walks the pages in EditorPages order and, within each page, the fields in record order. A page
// with an empty section is skipped, and so is every field whose section matches no page.
QByteArray FormatTextForm(const ParameterRecord& record, SecretValues secrets) {
    QString out;
    out += QStringLiteral(
        "; dualcom-conf parameter set. Values as the window shows them; a list item by its\n"
        "; number (its name follows as a comment); \"raw:\" keeps a value the window would\n"
        "; refuse exactly as the terminal holds it.\n");
    out += QStringLiteral("[format]\nname = %1\nversion = %2\n")
               .arg(QLatin1String(kTextFormName))
               .arg(kTextFormVersion);
    for (const EditorPage& page : EditorPages()) {
        if (page.section.isEmpty()) {
            continue;
        }
        out += QStringLiteral("\n[%1]\n").arg(page.section);
        for (const FieldLayout& l : kRecordLayout) {
            if (Facts(l.id).section != page.section) {
                continue;
            }
            // The mask replaces a secret only when the secret holds a non-zero byte; an empty
            // secret is written as its empty value.
            if (secrets == SecretValues::Hidden && IsSecretField(l.id) &&
                !TrimmedBytes(record, l.id).isEmpty()) {
                out += QStringLiteral("%1 = %2 ; hidden, --show-secrets prints it\n")
                           .arg(QLatin1String(l.name), QLatin1String(kHiddenSecret));
                continue;
            }
            out += QStringLiteral("%1 = %2").arg(QLatin1String(l.name), FormatFieldValue(record, l.id));
            const QString comment = FieldValueComment(record, l.id);
            if (!comment.isEmpty()) {
                out += QStringLiteral(" ; ") + comment;
            }
            out += QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

// Formats as file:line: reason, with the key in between when there is one.
QString TextFormError::Message() const {
    return key.isEmpty() ? QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(reason)
                         : QStringLiteral("%1:%2: %3: %4").arg(file).arg(line).arg(key, reason);
}

// Same layout as Message, but built as a Phrase from why so that it can be translated.
Phrase TextFormError::Said() const {
    return key.isEmpty() ? Say("why_at_line", "%1:%2: %3", {file, QString::number(line)}, {why})
                         : Say("why_at_line_key", "%1:%2: %3: %4", {file, QString::number(line), key}, {why});
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

struct Value {
    QString text;         // the value without its comment and "raw:", trimmed
    bool quoted = false;  // text is the content between double quotes (escapes not yet resolved)
    bool raw = false;     // given with "raw:": taken without the window's checks
};

// Splits "value ; comment" into the value; a quoted value ends at its closing quote. Empty
// optional with *error for an unterminated quote or text after the closing quote.
std::optional<Value> SplitValue(QStringView rest, Phrase* error) {
    // raw: is recognised only at the very start, before any quote, so raw:"x" is a raw quoted
    // text.
    rest = rest.trimmed();
    Value v;
    if (rest.startsWith(QLatin1String(kRawPrefix))) {
        v.raw = true;
        rest = rest.mid(qsizetype(qstrlen(kRawPrefix))).trimmed();
    }
    if (rest.startsWith(u'"')) {
        qsizetype i = 1;
        for (; i < rest.size(); ++i) {
            // A backslash skips the character after it, so \" does not close the text; TextBytes
            // resolves the escapes later.
            if (rest[i] == u'\\') {
                ++i;
            } else if (rest[i] == u'"') {
                break;
            }
        }
        if (i >= rest.size()) {
            *error = Say("why_no_closing_quote", "the text has no closing quote");
            return std::nullopt;
        }
        // Only blanks or a comment may follow the closing quote, as in "abc" ; note.
        const QStringView after = rest.mid(i + 1).trimmed();
        if (!after.isEmpty() && !after.startsWith(u';') && !after.startsWith(u'#')) {
            *error = Say("why_after_closing_quote", "text after the closing quote");
            return std::nullopt;
        }
        v.text = rest.mid(1, i - 1).toString();
        v.quoted = true;
        return v;
    }
    // Unquoted: a ';' or '#' at the start or after a blank begins a comment.
    qsizetype end = rest.size();
    for (qsizetype i = 0; i < rest.size(); ++i) {
        // A ';' or '#' inside a word stays part of the value: a;b reads as a;b, while a ;b reads
        // as a.
        if ((rest[i] == u';' || rest[i] == u'#') && (i == 0 || rest[i - 1].isSpace())) {
            end = i;
            break;
        }
    }
    v.text = rest.first(end).trimmed().toString();
    return v;
}

bool IsHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The byte of two hex digits at t[i], t[i + 1], or nullopt.
std::optional<char> HexPair(QStringView t, qsizetype i) {
    // Needs two hex digits starting at i, so a \x4 at the end or a \xG1 fails.
    if (i + 1 >= t.size() || !IsHexDigit(t[i]) || !IsHexDigit(t[i + 1])) {
        return std::nullopt;
    }
    return static_cast<char>(t.mid(i, 2).toInt(nullptr, 16));
}

// The GBK bytes of a text value, escapes resolved; empty optional with *error, which quotes no
// character of a secret.
std::optional<QByteArray> TextBytes(const Value& v, bool secret, Phrase* error) {
    // Plain characters collect in plain and are encoded to GBK in one go at each escape and at the
    // end. Escapes append their bytes directly, so \x can supply bytes that GBK text cannot.
    QByteArray bytes;
    QString plain;
    auto flush = [&]() -> bool {
        if (plain.isEmpty()) {
            return true;
        }
        const QByteArray gbk = ToAnsi(plain);
        // The encoded run must decode back to the same text and contain no zero byte. Otherwise
        // each character is tried alone to name the first one without a GBK code; a secret's
        // character is never named.
        if (FromAnsi(gbk) != plain || gbk.contains('\0')) {
            for (const char32_t c : plain.toUcs4()) {
                const QString one = QString::fromUcs4(&c, 1);
                if (FromAnsi(ToAnsi(one)) != one) {
                    *error = secret ? Say("why_secret_char_no_gbk", "a character has no GBK code")
                                    : Say("why_char_no_gbk", "the character '%1' has no GBK code", {one});
                    return false;
                }
            }
            *error = Say("why_text_no_gbk", "the text has no GBK code");
            return false;
        }
        bytes += gbk;
        plain.clear();
        return true;
    };
    const QString& t = v.text;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        // In an unquoted value, a backslash is an ordinary character.
        if (!v.quoted || c != u'\\') {
            plain += c;
            continue;
        }
        if (!flush()) {
            return std::nullopt;
        }
        if (i + 1 >= t.size()) {
            *error = Say("why_lone_backslash", "a lone '%1' at the end of the text", {QStringLiteral("\\")});
            return std::nullopt;
        }
        const QChar e = t[++i];
        if (e == u'"' || e == u'\\') {
            // An escaped quote or backslash adds that ASCII byte as it is.
            bytes += static_cast<char>(e.unicode());
        } else if (e == u'x') {
            const std::optional<char> b = HexPair(t, i + 1);
            if (!b) {
                *error = Say("why_x_two_digits", "'%1' needs two hex digits", {QStringLiteral("\\x")});
                return std::nullopt;
            }
            bytes += *b;
            // i moves to the second hex digit, and the loop's increment then steps past it.
            i += 2;
        } else {
            const QStringList escapes = {QStringLiteral("\\\""), QStringLiteral("\\\\"),
                                         QStringLiteral("\\xHH")};
            *error = secret ? Say("why_secret_unknown_escape", "an unknown escape (use %1 %2 or %3)", escapes)
                            : Say("why_unknown_escape", "unknown escape '%1' (use %2 %3 or %4)",
                                  QStringList{QStringLiteral("\\") + e} + escapes);
            return std::nullopt;
        }
    }
    if (!flush()) {
        return std::nullopt;
    }
    return bytes;
}

// Accepts plain decimal digits only, with no sign or blanks: at most 10 digits and at most
// 4294967295. "4294967296" has 10 digits but fails the range check.
std::optional<std::uint32_t> Decimal(const QString& text) {
    if (text.isEmpty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t v = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        v = v * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
    }
    if (v > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// The refusal of a value that fails its field's check: the value named, a text never quoted.
Phrase Refusal(const FieldCheck& c, const QString& given) {
    // Only a NotANumber refusal quotes the given text. The callers for addresses and byte packets
    // pass the text already quoted, and texts never come here.
    return c.SaidPhrase(c.refusal == Refusal::NotANumber ? QStringLiteral("'%1'").arg(given) : given);
}

// Applies one value to r; empty on success, else the reason. A plain value passes the field's
// check (CheckField); "raw:" takes a number or text exactly as it stands, as long as its field
// holds it.
Phrase ApplyValue(ParameterRecord& r, RecordField field, const Value& value) {
    const bool raw = value.raw;
    const FieldFacts& f = Facts(field);
    const FieldLayout& l = LayoutOf(field);
    // Quotes are for texts only, so "5" given for a number field is refused rather than read as 5.
    if (value.quoted && f.kind != ValueKind::Text) {
        return Say("why_only_texts_quoted", "only texts are quoted");
    }
    switch (f.kind) {
        case ValueKind::Address:
        case ValueKind::Bytes: {
            // Addresses and byte packets always go through the field's check, even with raw:, and
            // the check's number or bytes are what gets stored.
            const FieldCheck c = CheckField(field, value.text);
            if (!c.Ok()) {
                return Refusal(c, QStringLiteral("'%1'").arg(value.text));
            }
            if (f.kind == ValueKind::Bytes) {
                r.SetRawBytes(field, c.bytes);
            } else {
                r.SetNumber(field, c.number);
            }
            return {};
        }
        case ValueKind::Text: {
            Phrase error;
            const std::optional<QByteArray> bytes = TextBytes(value, IsSecretField(field), &error);
            if (!bytes) {
                return error;
            }
            const FieldCheck c = CheckTextBytes(field, *bytes);
            // raw: lets a text pass a failed check only while its bytes fit within the field's
            // width; a text that is too long is refused either way.
            if (!c.Ok() && (!raw || bytes->size() > l.width)) {
                return c.SaidPhrase(QStringLiteral("the text"));
            }
            r.SetRawBytes(field, *bytes);
            return {};
        }
        default:
            break;
    }
    // Numbers, list texts and flags are read as decimals. A List field also accepts an item name,
    // matched case-insensitively, when the text is not a decimal.
    std::optional<std::uint32_t> v = Decimal(value.text);
    if (!v && f.kind == ValueKind::List) {
        const auto it = f.names.byName.constFind(value.text.toCaseFolded());
        if (it != f.names.byName.constEnd()) {
            v = static_cast<std::uint32_t>(*it);
        } else if (!StrToIntStrict(value.text)) {
            return Say("why_not_number_nor_item", "'%1' is neither a number nor an item of the list (%2)",
                       {value.text, f.names.shown.join(QStringLiteral(", "))});
        }
    }
    // raw: takes any decimal that fits the width and skips the check, so a one-byte field takes
    // 255 but not 256.
    if (raw) {
        if (!v) {
            return Say("why_not_decimal", "'%1' is not a decimal number", {value.text});
        }
        if (*v > LargestOf(field)) {
            return Say("why_does_not_fit", "%1 does not fit in %2 byte%3",
                       {QString::number(*v), QString::number(l.width), l.width > 1 ? "s" : ""});
        }
        r.SetNumber(field, *v);
        return {};
    }
    // Without raw:, the check sees the item position for a named item, or otherwise the text as
    // given, and the check's own number is stored.
    const FieldCheck c = CheckField(field, v ? QString::number(*v) : value.text);
    if (!c.Ok()) {
        return Refusal(c, value.text);
    }
    r.SetNumber(field, c.number);
    return {};
}

// Why a secret given as the mask is refused: the text was printed with the secret hidden.
Phrase HiddenSecretRefusal(RecordField field) {
    // Names the secret kind for the message; any secret field other than sim_pin is called the PPP
    // password.
    Phrase secret = field == RecordField::sim_pin ? Say("why_secret_pin", "SIM PIN")
                                                  : Say("why_secret_password", "PPP password");
    return Say(
        "why_hidden_secret",
        "%1 stands for a %2 that was not printed, not for its value; take a file saved with -o FILE or "
        "printed with --show-secrets, or give the value in quotes",
        {QLatin1String(kHiddenSecret)}, {secret});
}

// Keys must match layout names exactly, including case; the layout is searched in order.
std::optional<RecordField> FieldNamed(const QString& key) {
    for (const FieldLayout& l : kRecordLayout) {
        if (key == QLatin1String(l.name)) {
            return l.id;
        }
    }
    return std::nullopt;
}

}  // namespace

// Starts from base, so any field the file leaves out keeps base's value. On any error, record and
// asWritten stay equal to base and named is cleared.
TextFormResult ParseTextForm(QByteArrayView text, const QString& fileName, const ParameterRecord& base) {
    TextFormResult result;
    result.record = base;
    result.asWritten = base;
    auto fail = [&](int line, const QString& key, const Phrase& why) {
        result.errors.push_back({fileName, line, key, why.Say(), why});
    };

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString all = utf8.decode(text);
    if (utf8.hasError()) {
        fail(1, {}, Say("why_not_utf8", "the file is not UTF-8 text"));
        return result;
    }

    ParameterRecord r = base;
    QHash<QString, int> seen;  // key -> line
    QSet<RecordField> rawFields;
    QHash<RecordField, int> bytesGiven;  // heartbeat packets: the number of bytes named
    QString section;
    bool haveFormat = false;
    int formatLine = 0;
    QString formatName;
    QString formatVersion;

    // Splits on \n only; a trailing \r is chopped below, so CRLF files read the same.
    const QStringList lines = all.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNo = static_cast<int>(i + 1);
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        // A byte-order mark is dropped from the first line only.
        if (i == 0 && line.startsWith(QChar(0xFEFF))) {
            line.remove(0, 1);
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#')) {
            continue;
        }
        if (trimmed.startsWith(u'[')) {
            const qsizetype close = trimmed.indexOf(u']');
            const QString after = close < 0 ? QString() : trimmed.mid(close + 1).trimmed();
            // A malformed or unknown section sets section to "?", so the key lines under it are
            // skipped without further errors.
            if (close < 0 || (!after.isEmpty() && !after.startsWith(u';') && !after.startsWith(u'#'))) {
                fail(lineNo, {}, Say("why_section_line", "a section line is [name]"));
                section = QStringLiteral("?");
                continue;
            }
            section = trimmed.mid(1, close - 1).trimmed();
            bool known = section == QLatin1String("format");
            for (const EditorPage& p : EditorPages()) {
                known = known || (!p.section.isEmpty() && p.section == section);
            }
            // A second [format] section is reported but still read. Its keys then meet the
            // duplicate check as format.name and format.version.
            if (section == QLatin1String("format")) {
                if (haveFormat) {
                    fail(lineNo, {}, Say("why_second_format", "a second [format] section"));
                }
                haveFormat = true;
                formatLine = lineNo;
            } else if (!known) {
                fail(lineNo, {}, Say("why_unknown_section", "unknown section [%1]", {section}));
                section = QStringLiteral("?");
            }
            continue;
        }
        const qsizetype eq = trimmed.indexOf(u'=');
        // eq is 0 when the line starts with '=', which leaves no key; a negative eq means there is
        // no '=' at all.
        if (eq <= 0) {
            fail(lineNo, {}, Say("why_bad_line", "a line is key = value, [section], a comment or blank"));
            continue;
        }
        const QString key = trimmed.first(eq).trimmed();
        Phrase error;
        // The value is split before the section checks, but its error is reported only after the
        // key passes the duplicate check.
        const std::optional<Value> value = SplitValue(QStringView(trimmed).mid(eq + 1), &error);
        if (section == QLatin1String("?")) {
            continue;  // the section line was refused already
        }
        if (section.isEmpty()) {
            fail(lineNo, key, Say("why_before_format", "comes before the [format] section"));
            continue;
        }
        // Format keys are tracked under a format. prefix, so they cannot clash with record field
        // keys.
        const QString seenKey = section == QLatin1String("format") ? QStringLiteral("format.") + key : key;
        // A key seen twice is refused even if its first line failed, because the key is recorded
        // before its value is checked; the first line's number is quoted.
        if (seen.contains(seenKey)) {
            fail(lineNo, key,
                 Say("why_named_twice", "named twice (first on line %1)",
                     {QString::number(seen.value(seenKey))}));
            continue;
        }
        seen.insert(seenKey, lineNo);
        if (!value) {
            fail(lineNo, key, error);
            continue;
        }
        if (section == QLatin1String("format")) {
            if (key == QLatin1String("name")) {
                formatName = value->text;
            } else if (key == QLatin1String("version")) {
                formatVersion = value->text;
            } else {
                fail(lineNo, key, Say("why_unknown_format_key", "unknown key in [format] (name, version)"));
            }
            continue;
        }
        const std::optional<RecordField> field = FieldNamed(key);
        if (!field) {
            fail(lineNo, key, Say("why_unknown_key", "unknown key"));
            continue;
        }
        if (TextFormSection(*field) != section) {
            fail(lineNo, key, Say("why_wrong_section", "belongs in section [%1]", {TextFormSection(*field)}));
            continue;
        }
        // The unquoted mask stands for a secret that was not printed; a quoted mask is taken as
        // the literal secret.
        if (IsSecretField(*field) && !value->quoted && value->text == QLatin1String(kHiddenSecret)) {
            fail(lineNo, key, HiddenSecretRefusal(*field));
            continue;
        }
        if (value->raw) {
            rawFields.insert(*field);
        }
        const Phrase reason = ApplyValue(r, *field, *value);
        if (!reason.IsEmpty()) {
            fail(lineNo, key, reason);
            continue;
        }
        // Counts the bytes the hex text gave, for use below when the file leaves out the packet's
        // length.
        if (Facts(*field).kind == ValueKind::Bytes) {
            bytesGiven.insert(*field,
                              static_cast<int>(HexTextToBytes(value->text).value_or(QByteArray()).size()));
        }
        // named lists only the fields that were applied successfully, in file order.
        result.named.push_back(*field);
    }

    if (!haveFormat) {
        fail(1, QStringLiteral("format"),
             Say("why_no_format", "no [format] section (name = %1, version = %2)",
                 {QLatin1String(kTextFormName), QString::number(kTextFormVersion)}));
    } else {
        if (formatName != QLatin1String(kTextFormName)) {
            fail(formatLine, QStringLiteral("name"),
                 Say("why_wrong_name", "'%1' is not %2", {formatName, QLatin1String(kTextFormName)}));
        }
        if (formatVersion != QString::number(kTextFormVersion)) {
            fail(formatLine, QStringLiteral("version"),
                 Say("why_wrong_version", "version '%1' is not supported (this program reads version %2)",
                     {formatVersion, QString::number(kTextFormVersion)}));
        }
    }
    std::sort(result.errors.begin(), result.errors.end(),
              [](const TextFormError& a, const TextFormError& b) { return a.line < b.line; });
    if (!result.Ok()) {
        result.named.clear();
        return result;
    }

    auto named = [&](RecordField f) {
        return std::find(result.named.begin(), result.named.end(), f) != result.named.end();
    };
    // A heartbeat packet named without its length: the length is the number of bytes given.
    for (const auto& [bytes, length] :
         {std::pair{RecordField::heartbeat_bytes, RecordField::heartbeat_len},
          std::pair{RecordField::heartbeat_ack_bytes, RecordField::heartbeat_ack_len}}) {
        // For example, heartbeat_bytes = 01 02 03 with no heartbeat_len sets the length to 3.
        if (named(bytes) && !named(length)) {
            r.SetNumber(length, static_cast<std::uint32_t>(bytesGiven.value(bytes)));
        }
    }
    // asWritten is taken before the GLXP rule, so callers can compare the file's values with what
    // is sent.
    result.asWritten = r;
    // The GLXP rule, for the fields the text names (all four when it names the protocol).
    const bool protocolNamed =
        named(RecordField::net_protocol) && !rawFields.contains(RecordField::net_protocol);
    for (const RecordField f : kGlxpFields) {
        // A raw: field is never changed by the rule. Any other field changes only when the file
        // names it or names the protocol, and only if GlxpValue gives a value.
        if (rawFields.contains(f) || !(protocolNamed || named(f))) {
            continue;
        }
        if (const std::optional<std::uint32_t> v = GlxpValue(r, f)) {
            r.SetNumber(f, *v);
        }
    }
    result.record = r;
    return result;
}

// Exposes FieldNamed: an exact, case-sensitive match against the layout names.
std::optional<RecordField> RecordFieldNamed(const QString& key) {
    return FieldNamed(key);
}

}  // namespace dc
