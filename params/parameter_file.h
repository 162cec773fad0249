#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <vector>

#include "config/save_file.h"
#include "params/parameter_record.h"
#include "params/phrase.h"
#include "params/text_form.h"

namespace dc {

// A parameter file is the 706 bytes of a ParameterRecord and nothing else. A file of another
// size is refused, so the editor is never filled from a partial record nor from a file of another
// kind; a caller that has asked the operator may take the first 706 bytes of a longer one.

enum class ParameterFileError {
    None,
    NotFound,    // no file of that name
    CannotOpen,  // exists, but cannot be opened for reading
    CannotRead,
    TooShort,  // fewer than 706 bytes
    TooLong,   // more than 706 bytes, and not taken
    Invalid,   // a text form with refused lines
};

// What becomes of a file longer than a record.
enum class LongerFile {
    Refused,
    FirstRecord,  // its first 706 bytes are the record
};

struct ParameterFileResult {
    ParameterFileError error = ParameterFileError::None;
    ParameterRecord record;
    QString errorText;  // for the operator; empty when the file was read
    Phrase why;         // the same, to be said in the window's language
    // The file's size in bytes; -1 for a longer file whose size the file system does not tell (a
    // device or a pipe).
    qint64 size = 0;

    bool Ok() const { return error == ParameterFileError::None; }
};

// The record of a file's content, which is the whole file.
ParameterFileResult ParseParameterFile(QByteArrayView content, LongerFile longer = LongerFile::Refused);

ParameterFileResult ReadParameterFile(const QString& path, LongerFile longer = LongerFile::Refused);

// Replaces the file at path with exactly the 706 record bytes through SaveFile (an older, longer
// file is not left behind; a device or FIFO is written into). On failure the old file is
// untouched and *error says why.
bool WriteParameterFile(const QString& path, const ParameterRecord& record, QString* error);

// Parameter files of either form, chosen by the name: ".ini" (any case) is the readable text
// form, any other name the 706-byte binary record exactly as above.
bool IsTextFormPath(const QString& path);

struct LoadedParameterFile {
    ParameterFileError error = ParameterFileError::None;  // binary files; Invalid for a refused text
    ParameterRecord record;                               // base with the file applied
    ParameterRecord asWritten;       // the same before the GLXP rule of a text (TextFormResult::asWritten)
    std::vector<RecordField> named;  // fields the file names (binary: all)
    bool partial = false;            // a text naming only some fields
    QStringList errors;              // "file:line: key: reason", or one reason
    Phrase why;                      // the one reason, when the file was not read
    std::vector<TextFormError> textErrors;  // a refused text's lines, as errors says
    bool Ok() const { return errors.isEmpty(); }
};

// Reads a parameter file of either form; a text form is applied on top of `base` (a binary file
// replaces it). On any error the record is base and errors says why.
LoadedParameterFile LoadParameterFile(const QString& path, const ParameterRecord& base);

// Replaces the file (through SaveFile) with the record in the form its name asks for. On failure
// the old file is untouched, *error says why and *why (when given) says the same as a phrase.
bool SaveParameterFile(const QString& path, const ParameterRecord& record, QString* error,
                       Phrase* why = nullptr);

// A failed save as a phrase: "Cannot write PATH: syncing: reason", word for word the save's
// errorText in English.
Phrase CannotWrite(const FileSaveResult& saved);

}  // namespace dc
