/*
 * Compares two parameter records field by field, in the registry's layout order. It describes each
 * field whose bytes differ, with values in the text form's notation: the shown value, the bare
 * value and, for list values, the item position.
 */
#include "params/record_diff.h"

#include <algorithm>

#include "params/field_registry.h"
#include "params/text_form.h"

namespace dc {

namespace {

// A list value gets its item's name appended, as in "1 (UDP)"; other fields have an empty comment
// and show the bare value.
QString Shown(const ParameterRecord& r, RecordField field) {
    const QString value = FormatFieldValue(r, field);
    const QString comment = FieldValueComment(r, field);
    return comment.isEmpty() ? value : QStringLiteral("%1 (%2)").arg(value, comment);
}

}  // namespace

std::vector<FieldDifference> DiffRecords(const ParameterRecord& before, const ParameterRecord& after) {
    std::vector<FieldDifference> differences;
    for (const FieldLayout& l : kRecordLayout) {
        const auto a = before.Data().begin() + l.offset;
        const auto b = after.Data().begin() + l.offset;
        // Fields are compared on their raw bytes over the field's width, not on their formatted
        // text.
        if (std::equal(a, a + l.width, b)) {
            continue;
        }
        FieldDifference d{l.id,
                          QString::fromLatin1(l.name),
                          TextFormSection(l.id),
                          Shown(before, l.id),
                          Shown(after, l.id),
                          IsSecretField(l.id),
                          FormatFieldValue(before, l.id),
                          FormatFieldValue(after, l.id)};
        // An item position is set only when the value names a list item. A list value past the end
        // of its names keeps -1, like a non-list field.
        if (!FieldValueComment(before, l.id).isEmpty()) {
            d.beforeItem = static_cast<int>(before.Number(l.id));
        }
        if (!FieldValueComment(after, l.id).isEmpty()) {
            d.afterItem = static_cast<int>(after.Number(l.id));
        }
        differences.push_back(d);
    }
    return differences;
}

}  // namespace dc
