#pragma once

#include <QByteArray>
#include <QStringList>

#include "params/parameter_record.h"

namespace dc {

// One line per field in which the records differ, in record order, with the values as the text
// form shows them: "[page] field: before -> after". Secret fields say only that they differ.
QStringList FieldDifferences(const ParameterRecord& before, const ParameterRecord& after);

// The same for a set received from a terminal, which may also come with the wrong length.
QStringList PayloadDifferences(const QByteArray& expected, const QByteArray& received);

}  // namespace dc
