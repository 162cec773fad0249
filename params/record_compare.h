#pragma once

#include <QByteArray>
#include <QStringList>

#include "params/parameter_record.h"

namespace dc {

// One line per field in which the records differ, in record order, with the values as the text
// form shows them: "[page] field: before -> after". Secret fields say only that they differ.
QStringList FieldDifferences(const ParameterRecord& before, const ParameterRecord& after);

// The fields a parameter file's record changes on its way to the terminal, from the values the
// file gives (asWritten) to the record sent: the text form's GLXP rule and the window's own
// collection. One line per field: "sent as the window sends it: [page] field: before -> after".
QStringList ChangesOnTheWay(const ParameterRecord& asWritten, const ParameterRecord& sent);

// The fields whose values a file gives that the GLXP rule would change, for a write that sends the
// file as it stands (--exact): "center2_type = 0 (TCP): sent as 1 (UDP) under GLXP; ...".
QStringList ChangedByTheRule(const ParameterRecord& asWritten, const ParameterRecord& record);

// The same for a set received from a terminal, which may also come with the wrong length.
QStringList PayloadDifferences(const QByteArray& expected, const QByteArray& received);

}  // namespace dc
