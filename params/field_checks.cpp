/*
 * Decides whether a field's text fits its record field, returning either the value as the record
 * holds it (a number, GBK text bytes or packet bytes) or a refusal with a reason phrase.
 * CheckField picks the check from the registry row's conversion and falls back to a plain number
 * against the row's range or the field's width. Texts are encoded to GBK and then go through
 * CheckTextBytes, which also serves bytes that arrive already encoded. CheckLeave reuses
 * CheckField for rows with a leave check and folds the outcome into a verdict.
 */
#include "params/field_checks.h"

#include <cstdint>
#include <optional>

#include "config/ansi_text.h"
#include "params/hex_text.h"
#include "params/ipv4.h"

namespace dc {

// Backspace is tested before the switch, so it passes every filter. For example '.' passes Address
// but is dropped under Digits, and HexBytes takes both letter cases plus a space between bytes.
bool KeyFilterPasses(KeyFilter filter, QChar c) {
    const char16_t u = c.unicode();
    const bool digit = u >= u'0' && u <= u'9';
    if (filter == KeyFilter::None || u == u'\b') {
        return true;
    }
    switch (filter) {
        case KeyFilter::None:
            return true;
        case KeyFilter::Digits:
            return digit;
        case KeyFilter::Address:
            return digit || u == u'.';
        case KeyFilter::Phone:
            return digit || u == u'+';
        case KeyFilter::HexBytes:
            return digit || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f') || u == u' ';
    }
    return false;
}

// The subject fills %1 and this check's own why phrase fills %2, so both can be said in the
// window's language.
Phrase FieldCheck::SaidPhrase(const QString& subject) const {
    return Say("why_is", "%1 is %2", {subject}, {why});
}

namespace {

// reason is taken from why before why is moved into the result. Swapping these two lines would
// read why after it has been moved from. number and bytes keep their defaults.
FieldCheck Refused(Refusal refusal, Phrase why) {
    FieldCheck c;
    c.refusal = refusal;
    c.reason = why.Say();
    c.why = std::move(why);
    return c;
}

Phrase NotANumberPhrase() {
    return Say("why_not_a_number", "not a number");
}

FieldCheck Number(std::uint32_t v) {
    FieldCheck c;
    c.number = v;
    return c;
}

bool IsHeartbeatLength(RecordField field) {
    return field == RecordField::heartbeat_len || field == RecordField::heartbeat_ack_len;
}

// The numbers a field takes: its row's range, the heartbeat lengths the packet's capacity, any
// other number all its width holds.
NumberRange RangeOfField(RecordField field, const EditorField* row) {
    // For example, a 2-byte field with no row range takes 0~65535 and a 1-byte one 0~255. Widths
    // of 4 or more take 0xFFFFFFFF, which also keeps the shift below 32 bits.
    if (row != nullptr && row->range) {
        return *row->range;
    }
    if (IsHeartbeatLength(field)) {
        return {0, kHeartbeatCapacity};
    }
    const int width = LayoutOf(field).width;
    return {0, width >= 4 ? 0xFFFFFFFFll : (std::int64_t{1} << (8 * width)) - 1};
}

FieldCheck CheckNumber(RecordField field, const EditorField* row, const QString& text) {
    // StrToIntStrict yields a signed 32-bit value, so the range check sees the parsed number
    // before it is cast to the unsigned value the record holds.
    const std::optional<std::int32_t> v = StrToIntStrict(text);
    if (!v) {
        return Refused(Refusal::NotANumber, NotANumberPhrase());
    }
    const NumberRange range = RangeOfField(field, row);
    if (!range.Contains(*v)) {
        return Refused(Refusal::OutOfRange, Say("why_out_of_range", "out of range %1", {range.Text()}));
    }
    return Number(static_cast<std::uint32_t>(*v));
}

FieldCheck CheckListNumber(const EditorField& row, const QString& text) {
    // The list's name in the window's language too: "baud-rate" is said under why_list_baud_rate.
    QString nameKey = QStringLiteral("why_list_") + row.listName;
    nameKey.replace(u'-', u'_');
    const Phrase reason{QStringLiteral("why_not_in_list"),
                        QStringLiteral("not in the %1 list"),
                        {},
                        {Phrase{nameKey, row.listName, {}, {}}}};
    // Both a text that does not convert and a number absent from the list are refused with the
    // same list phrase, unlike CheckNumber's plain not-a-number phrase.
    const std::optional<std::int32_t> v = StrToIntStrict(text);
    if (!v) {
        return Refused(Refusal::NotANumber, reason);
    }
    // Negatives are refused first. The parsed number is then written back in decimal before the
    // lookup, so a hex form such as 0x10 matches an item text "16" if the list holds one.
    if (*v < 0 || !row.items.contains(QString::number(*v))) {
        return Refused(Refusal::NotInList, reason);
    }
    return Number(static_cast<std::uint32_t>(*v));
}

// A position (or a flag's 0 or 1) below `count`.
FieldCheck CheckPosition(const QString& text, int count, const Phrase& reason) {
    // Positions run from 0 to count-1: with a three-item list, 2 passes and 3 is refused as
    // NotInList.
    const std::optional<std::int32_t> v = StrToIntStrict(text);
    if (!v) {
        return Refused(Refusal::NotANumber, NotANumberPhrase());
    }
    if (*v < 0 || *v >= count) {
        return Refused(Refusal::NotInList, reason);
    }
    return Number(static_cast<std::uint32_t>(*v));
}

FieldCheck CheckText(RecordField field, const QString& text) {
    // Encoding to GBK and decoding again changes any character that has no GBK code, so a mismatch
    // means the text is not GBK. Otherwise the encoded bytes go on to the length and zero-byte
    // rules.
    const QByteArray gbk = ToAnsi(text);
    if (FromAnsi(gbk) != text) {
        return Refused(Refusal::NoGbkCode,
                       Say("why_char_not_gbk", "not GBK text (a character has no GBK code)"));
    }
    return CheckTextBytes(field, gbk);
}

FieldCheck CheckHeartbeat(RecordField field, const QString& text) {
    QString bad;
    const std::optional<QByteArray> bytes = HexTextToBytes(text, &bad);
    if (!bytes) {
        return Refused(Refusal::NotHexBytes,
                       Say("why_not_hex_bytes", "not hex bytes: '%1' is not one or two hex digits", {bad}));
    }
    // The limit is the layout width of the packet field itself, counted in bytes after conversion,
    // not in typed characters.
    const int capacity = LayoutOf(field).width;
    if (bytes->size() > capacity) {
        return Refused(Refusal::TooLong, Say("why_packet_too_long", "%1 bytes; the packet holds %2",
                                             {QString::number(bytes->size()), QString::number(capacity)}));
    }
    FieldCheck c;
    c.bytes = *bytes;
    return c;
}

}  // namespace

FieldCheck CheckTextBytes(RecordField field, const QByteArray& bytes) {
    const int width = LayoutOf(field).width;
    const EditorField* row = FindEditorFieldFor(field);
    // The exact-length rule runs first, so a 7-byte switch command is WrongLength rather than
    // TooLong.
    if (row != nullptr && row->exactBytes && bytes.size() != width) {
        return Refused(Refusal::WrongLength, Say("why_exact_bytes", "%1 GBK bytes; it has to be exactly %2",
                                                 {QString::number(bytes.size()), QString::number(width)}));
    }
    if (bytes.size() > width) {
        return Refused(Refusal::TooLong, Say("why_text_too_long", "%1 GBK bytes; the field holds %2",
                                             {QString::number(bytes.size()), QString::number(width)}));
    }
    if (bytes.contains('\0')) {
        // The terminal ends a text at its first zero byte.
        return Refused(Refusal::NoGbkCode, Say("why_zero_byte", "a text with a zero byte inside"));
    }
    if (ToAnsi(FromAnsi(bytes)) != bytes) {
        return Refused(Refusal::NoGbkCode, Say("why_not_gbk", "not GBK text"));
    }
    FieldCheck c;
    c.bytes = bytes;
    return c;
}

FieldCheck CheckField(RecordField field, const QString& text) {
    const EditorField* row = FindEditorFieldFor(field);
    // A field without a registry row is checked as a plain number against its width or the
    // heartbeat range.
    const Conversion conversion = row != nullptr ? row->conversion : Conversion::None;
    switch (conversion) {
        case Conversion::ListNumber:
            return CheckListNumber(*row, text);
        case Conversion::ListPosition:
            // The reason names the last position: a list of 7 items says 0~6.
            return CheckPosition(text, row->ItemCount(),
                                 Say("why_not_list_position", "not an item of the list (0~%1)",
                                     {QString::number(row->ItemCount() - 1)}));
        case Conversion::CheckFlag:
        case Conversion::CheckNonZero:
            return CheckPosition(text, 2, Say("why_not_flag", "not 0 or 1"));
        case Conversion::EditDotted: {
            const std::optional<std::uint32_t> a = ParseIpv4(text);
            if (!a) {
                return Refused(
                    Refusal::NotAnAddress,
                    Say("why_not_address", "not an IPv4 address (four numbers 0~255 joined by dots)"));
            }
            return Number(*a);
        }
        case Conversion::RecordText:
            return CheckText(field, text);
        case Conversion::HeartbeatMemo:
            return CheckHeartbeat(field, text);
        case Conversion::EditDecimal:
        case Conversion::None:
            break;
    }
    return CheckNumber(field, row, text);
}

LeaveVerdict CheckLeave(const EditorField& row, const QString& text, const QString& primaryDns) {
    // Only rows that carry a leave check are examined; all others pass whatever their text.
    if (row.leaveCheck == LeaveCheck::None) {
        return LeaveVerdict::Pass;
    }
    const FieldCheck c = CheckField(row.field, text);
    // A conversion failure gets its own verdict, so the caller can show the conversion error box
    // instead of taking the refusal path.
    if (c.refusal == Refusal::NotANumber) {
        return LeaveVerdict::NotANumber;
    }
    if (!c.Ok() || (row.leaveRefusesAllOnes && c.number == 0xFFFFFFFFu)) {
        return LeaveVerdict::Refused;
    }
    // A non-zero secondary DNS is refused while the primary text parses to 0.0.0.0. A primary that
    // does not parse gives an empty optional, which does not equal 0, so it causes no refusal.
    if (row.leaveCheck == LeaveCheck::edSecondaryDNSExit && c.number != 0 && ParseIpv4(primaryDns) == 0u) {
        return LeaveVerdict::Refused;
    }
    return LeaveVerdict::Pass;
}

}  // namespace dc
