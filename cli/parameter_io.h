#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "params/parameter_record.h"

namespace dc::cli {

// A parameter file as dualcom reads it: by its extension the readable text form (.ini) or the
// 706-byte binary.
struct LoadedParameters {
    std::optional<ParameterRecord> record;  // empty when refused
    // The values as the file gives them, before a text form's GLXP rule (set with record).
    std::optional<ParameterRecord> asWritten;
    bool partial = false;  // a text file naming only some fields: needs a base set
    QString error;         // one line naming the file and the problem
};

// Reads and checks a parameter file. A partial profile is applied on top of *base when given;
// without a base it is reported as partial with no record.
LoadedParameters LoadParameters(const QString& path, const ParameterRecord* base = nullptr);

// The readable text form as it is printed on standard output: the PPP password and the SIM PIN
// hidden (an empty one stays empty) unless showSecrets.
QByteArray PrintedTextForm(const ParameterRecord& record, bool showSecrets);

// Writes the record to path (through SaveFile; .ini the text form with every value, any other name the
// binary), or its printed text form to standard output when path is "-". False with *error on
// failure.
bool SaveParameters(const QString& path, const ParameterRecord& record, bool showSecrets, QString* error);

}  // namespace dc::cli
