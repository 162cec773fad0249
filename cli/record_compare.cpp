/*
 * Compares two parameter records field by field over kRecordLayout and turns each field whose
 * bytes differ into a "name: old -> new" line. ValueText renders one field by its layout type.
 * PayloadDifferences builds records from two raw payloads and puts a length line first when their
 * sizes differ.
 */
#include "cli/record_compare.h"

#include "params/ipv4.h"

namespace dc::cli {

namespace {

// Numbers print in decimal, Ipv4 fields go through Ipv4TextFromField, text is put in double quotes
// and bytes are shown as space-separated hex. A type the switch does not name yields an empty
// string.
QString ValueText(const ParameterRecord& r, const FieldLayout& f) {
    switch (f.type) {
        case FieldType::U8:
        case FieldType::U16:
        case FieldType::U32:
            return QString::number(r.number(f.id));
        case FieldType::Ipv4:
            return Ipv4TextFromField(r.number(f.id));
        case FieldType::Text:
            return u'"' + r.text(f.id) + u'"';
        case FieldType::Bytes:
            return QString::fromLatin1(r.rawBytes(f.id).toHex(' '));
    }
    return {};
}

}  // namespace

QStringList FieldDifferences(const ParameterRecord& before, const ParameterRecord& after) {
    QStringList lines;
    for (const FieldLayout& f : kRecordLayout) {
        const auto& a = before.data();
        const auto& b = after.data();
        // Only the bytes of the field's own span, width bytes from its offset, are compared in the
        // two records. The values are rendered only for fields whose bytes differ.
        if (!std::equal(a.begin() + f.offset, a.begin() + f.offset + f.width, b.begin() + f.offset)) {
            lines.append(QStringLiteral("%1: %2 -> %3")
                             .arg(QLatin1String(f.name), ValueText(before, f), ValueText(after, f)));
        }
    }
    return lines;
}

QStringList PayloadDifferences(const QByteArray& expected, const QByteArray& received) {
    QStringList lines;
    // The length line only comes first. The field comparison still runs on whatever FromBytes
    // makes of each payload.
    if (received.size() != expected.size()) {
        lines.append(
            QStringLiteral("the terminal sent %1 bytes, not %2").arg(received.size()).arg(expected.size()));
    }
    lines.append(
        FieldDifferences(ParameterRecord::FromBytes(expected), ParameterRecord::FromBytes(received)));
    return lines;
}

}  // namespace dc::cli
