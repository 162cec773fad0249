#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

class QEvent;
class QWidget;

namespace dc {

class ParameterEditor;
class TForm1;
struct EditorField;

// The key filters and leave checks of the parameter fields, as one event filter on every field
// that has either (the bindings are the field table's). Dependent rules are TForm1's handlers.
//
// Key filters drop typed characters that the field does not take; shortcuts (Ctrl, Alt), focus
// keys, Delete and backspace pass, and so do pasted texts and texts the program sets.
//
// A leave check runs when the operator moves the keyboard focus out of the field (Tab, a click,
// a page of the menu), not when another window takes the focus. A refused value logs par_error
// once (leaving the field again with the same text logs nothing more; a changed text counts anew),
// brings the field's page back to the front when the operator has gone on to another page, puts
// the focus back into the field and selects its text; a text that is not a number shows the
// conversion error box instead. Putting the focus back is not a move of the operator: the field
// it leaves is not checked then, so two refused fields never pass the focus back and forth.
//
// A refused field (out of range, or not a number) is drawn with a red background until its text
// passes its check; it carries the property "refused" meanwhile.
class FieldRules : public QObject {
  public:
    // The refusal boxes are the editor's.
    FieldRules(TForm1* window, ParameterEditor* editor);

    // Draws a field as refused until its text passes its check (a field without a check until
    // its text changes).
    void MarkRefused(QWidget* field);

    // Runs the leave check of the field with the keyboard focus now, before an action that takes
    // the fields' values (Set, Export, Compare): the action bar never takes the focus, so pressing
    // one of its buttons does not leave the field. A refused value is reported as on leaving and
    // with the field-named box as well, since the action stops; false then. True when the focus
    // is in no field with a leave check.
    bool CheckFocusedField();

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    // The leave check; false when it refused. `stopsAction`: an action waits on the verdict.
    bool Left(QPointer<QWidget> field, const EditorField* row, bool stopsAction = false);
    // Clears the mark of every refused field whose text now passes.
    void Recheck();
    void SetMark(QWidget* field, bool refused);

    TForm1* window_;
    ParameterEditor* editor_;
    QHash<QObject*, const EditorField*> rows_;
    bool refocusing_ = false;
    QSet<QWidget*> refused_;
    QHash<QWidget*, QString> logged_;  // the refused text each field has logged, until it changes
};

}  // namespace dc
