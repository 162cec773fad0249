#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "params/parameter_record.h"
#include "terminal/terminal_operations.h"

namespace dc {

class ConnectionFlow;
class ParameterEditor;
class TForm1;
class TFormCompare;
struct CompareRow;
struct FieldDifference;

// Compare before a write and verify after it: both read the terminal's parameter set without
// touching the pages, and set it against what the pages hold (the differences table, TFormCompare)
// or against what was written (a line in the log). Fields are named by the captions the pages
// show them with, list values by the items the window's lists name; the PPP password and the SIM
// PIN are never shown.
class CompareVerify : public QObject {
    Q_OBJECT
  public:
    CompareVerify(TForm1* window, ParameterEditor* editor, ConnectionFlow* flow);

    // Reads the terminal's set and shows how the pages differ from it; the operator goes on to Set
    // or cancels. The pages stay as they are; a page value that is refused stops here with its
    // box, before anything is sent. The record compared is collected as Set collects it, and Set
    // from the table asks for that very record to be written (writeChosen). Only when idle.
    void Compare();
    // Logs how the read-back after an accepted write ended: the set written, other values (each
    // field that differs named once with both values), no answer, or a read-back of another length
    // than 706 bytes (nothing compared). Nothing when no verify ran.
    void ShowVerification(const ParameterRecord& written, const WriteSetOutcome& outcome);

  signals:
    // Set in the differences table, with the terminal still idle: the record compared, and the
    // fields as they were when it was collected (changes count from them once it is taken).
    void writeChosen(const ParameterRecord& record, const QHash<QString, QString>& fields);

  private:
    // A record field's caption as the window shows it (FieldCaption of its control's row); a
    // heartbeat's length has its packet's caption.
    QString RecordFieldCaption(RecordField field) const;
    // The rows of the differences table (the password and the PIN shown hidden).
    std::vector<CompareRow> CompareRows(const std::vector<FieldDifference>& differences) const;

    TForm1* window_;
    ParameterEditor* editor_;
    ConnectionFlow* flow_;
    TFormCompare* dialog_ = nullptr;  // made on first use
};

}  // namespace dc
