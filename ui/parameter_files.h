#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "params/parameter_record.h"

class QFileDialog;

namespace dc {

class ParameterEditor;
struct FieldRefusal;
class TForm1;

// The parameter set in files: the export of the pages to a file the operator chooses and the
// import of one into the pages. Any name holds the 706 record bytes, a name ending in .ini the
// readable text form. Export and import share one file dialog (objectName "OpenDialog1"), which
// reopens on the last name. The fields are the parameter editor's; every file is written by the
// one writer, and a value from a file passes the fields' own check.
class ParameterFiles : public QObject {
    Q_OBJECT
  public:
    ParameterFiles(TForm1* window, ParameterEditor* editor);

    // Writes the parameter record built from the fields to a file the operator chooses. The field
    // with the focus is checked as on leaving it before the file dialog opens, and the fields are
    // collected before the file is written, so a refused value leaves every file as it was; the
    // file is replaced as a whole and holds exactly the 706 record bytes afterwards, or for a
    // name ending in .ini the readable text form.
    void Export();
    // Reads a parameter file the operator chooses and shows it in the fields. A name that does
    // not exist does nothing; a file that is shorter than a record or cannot be read is reported
    // and the fields stay as they were. A longer file is likely no parameter file at all (a
    // firmware image, say): the operator is told its size and asked before its first 706 bytes
    // are taken. A text form may hold a whole set or a partial profile (ImportTextForm).
    void Import();

    // The one file dialog of export and import; nullptr before its first use.
    QFileDialog* Chooser() const { return OpenDialog1; }
    // The bytes of the last import (zeros before the first).
    const ParameterRecord::Bytes& LastImport() const { return importBuffer_; }

  private:
    // OpenDialog1 on the last name. For an export the dialog's title and its accept button say
    // Export (the export button's caption); for an import they are Qt's own. Empty when the
    // operator cancels.
    QString ChooseFile(bool exporting);
    // A whole set or a partial profile from a text form; a text with refused lines changes
    // nothing.
    void ImportTextForm(const QString& path);
    // Asks whether to take the first 706 bytes of a file of another size (-1: larger, by an
    // amount the file system does not tell). True to take them.
    bool ConfirmFirstRecordOf(const QString& path, qint64 size);
    // A partial profile refused because a field it keeps holds a value that does not collect.
    void RefuseProfile(const QString& path, const std::vector<FieldRefusal>& refusals);

    TForm1* window_;
    ParameterEditor* editor_;
    // Made on first use, a child of the window, kept for the next use.
    QFileDialog* OpenDialog1 = nullptr;
    QString lastFile_;  // the name OpenDialog1 reopens on
    ParameterRecord::Bytes importBuffer_{};
};

}  // namespace dc
