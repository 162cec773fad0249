#pragma once

#include <QString>
#include <vector>

#include "params/parameter_record.h"

namespace dc {

// One field in which two records differ, its values as the text form shows them (a list value
// with its item's name in parentheses: "1 (UDP)").
struct FieldDifference {
    RecordField field;
    QString key;   // the record field's name, the text form's key
    QString page;  // the text form's section of the field (the window's page)
    QString before;
    QString after;
    bool secret = false;  // the PPP password or the SIM PIN: show masked, never log
    // Lists: the values without the item's name, and the item positions, so that a window can
    // name the items in its own language ("1 (UDP)"); -1 for other fields.
    QString beforeValue;
    QString afterValue;
    int beforeItem = -1;
    int afterItem = -1;
};

// The fields in which the records differ, in record order; empty when they are equal.
std::vector<FieldDifference> DiffRecords(const ParameterRecord& before, const ParameterRecord& after);

}  // namespace dc
