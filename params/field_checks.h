#pragma once

#include <QChar>
#include <QString>

#include "params/field_registry.h"

namespace dc {

// Whether typing `c` into a field with this filter enters it. Backspace always passes; every
// other control character and every character outside the filter's set is dropped.
bool KeyFilterPasses(KeyFilter filter, QChar c);

enum class LeaveVerdict {
    Pass,
    Refused,     // the value is out of its range or not an address: log it, focus back
    NotANumber,  // a numeric field whose text does not convert: the conversion error box
};

// The leave check of a field with its text; `primaryDns` is the text of edprimaryDNS (used by
// the secondary DNS check only). Numbers are read strictly as signed 32-bit values, so negative
// numbers pass every check with no lower bound.
LeaveVerdict CheckLeave(LeaveCheck check, const QString& text, const QString& primaryDns = {});

}  // namespace dc
