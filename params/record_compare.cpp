/*
 * Turns the field differences between two parameter records into printable lines. FieldDifferences
 * formats each DiffRecords entry and masks secret fields. ChangesOnTheWay prefixes those lines,
 * and PayloadDifferences produces them after decoding both byte arrays with
 * ParameterRecord::FromBytes. ChangedByTheRule writes its own line for each difference, suggesting
 * the raw: value that would send the field as the file gives it.
 */
#include "params/record_compare.h"

#include "params/record_diff.h"

namespace dc {

QStringList FieldDifferences(const ParameterRecord& before, const ParameterRecord& after) {
    QStringList lines;
    for (const FieldDifference& d : DiffRecords(before, after)) {
        if (d.secret) {
            // The PPP password and the SIM PIN are never printed.
            lines.append(QStringLiteral("[%1] %2: differs (not shown)").arg(d.page, d.key));
        } else {
            lines.append(QStringLiteral("[%1] %2: %3 -> %4").arg(d.page, d.key, d.before, d.after));
        }
    }
    return lines;
}

QStringList ChangesOnTheWay(const ParameterRecord& asWritten, const ParameterRecord& sent) {
    QStringList lines = FieldDifferences(asWritten, sent);
    for (QString& line : lines) {
        line.prepend(QStringLiteral("sent as the window sends it: "));
    }
    return lines;
}

// The suggested value reuses beforeValue, the value without the item's name, and adds the raw:
// prefix only when it lacks one, so "0" becomes "raw:0" while "raw:7" stays as it is.
QStringList ChangedByTheRule(const ParameterRecord& asWritten, const ParameterRecord& record) {
    QStringList lines;
    for (const FieldDifference& d : DiffRecords(asWritten, record)) {
        lines.append(QStringLiteral("%1 = %2: sent as %3 under GLXP (net_protocol = 1); give %1 = %4 to send "
                                    "it as it stands, or leave out --exact")
                         .arg(d.key, d.before, d.after,
                              d.beforeValue.startsWith(QStringLiteral("raw:"))
                                  ? d.beforeValue
                                  : QStringLiteral("raw:") + d.beforeValue));
    }
    return lines;
}

QStringList PayloadDifferences(const QByteArray& expected, const QByteArray& received) {
    QStringList lines;
    // A length mismatch becomes the first line; both arrays are still decoded and compared field
    // by field after it.
    if (received.size() != expected.size()) {
        lines.append(
            QStringLiteral("the terminal sent %1 bytes, not %2").arg(received.size()).arg(expected.size()));
    }
    lines.append(
        FieldDifferences(ParameterRecord::FromBytes(expected), ParameterRecord::FromBytes(received)));
    return lines;
}

}  // namespace dc
