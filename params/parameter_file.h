#pragma once

#include <QByteArrayView>
#include <QString>

#include "params/parameter_record.h"

namespace dc {

// A parameter file is the 706 bytes of a ParameterRecord and nothing else. A longer file is read
// by its first 706 bytes; a shorter one is refused, so the editor is never filled from a partial
// record.

enum class ParameterFileError {
    None,
    NotFound,    // no file of that name
    CannotOpen,  // exists, but cannot be opened for reading
    CannotRead,
    TooShort,  // fewer than 706 bytes
};

struct ParameterFileResult {
    ParameterFileError error = ParameterFileError::None;
    ParameterRecord record;
    QString errorText;  // for the operator; empty when the file was read

    bool ok() const { return error == ParameterFileError::None; }
};

// The record of a file's content (only the first 706 bytes matter).
ParameterFileResult ParseParameterFile(QByteArrayView content);

ParameterFileResult ReadParameterFile(const QString& path);

// Replaces the file at path atomically with exactly the 706 record bytes (an older, longer file
// is not left behind). On failure the old file is untouched and *error says why.
bool WriteParameterFile(const QString& path, const ParameterRecord& record, QString* error);

}  // namespace dc
