#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "params/factory_values.h"
#include "params/field_checks.h"
#include "params/field_registry.h"
#include "params/parameter_record.h"

namespace dc {

// The editor fields as the parameter operations see them, by control name. The window provides
// one over its real controls; EditorState is one in memory.
class EditorView {
  public:
    virtual ~EditorView() = default;

    // Edits and memos.
    virtual QString Text(const QString& control) const = 0;
    virtual void SetText(const QString& control, const QString& text) = 0;

    // Lists: the selected position, or -1 when nothing is selected.
    virtual int Position(const QString& list) const = 0;
    // A position outside 0..itemCount-1 leaves the list without a selection.
    virtual void SetPosition(const QString& list, int position) = 0;
    virtual int ItemCount(const QString& list) const = 0;
    // Selects the item whose text equals `text`; no such item leaves no selection.
    virtual void SetPositionByText(const QString& list, const QString& text) = 0;
    // The text of the selected item; empty without a selection.
    virtual QString SelectedText(const QString& list) const = 0;

    // Check boxes. Changing the state runs the box's click rule, as an operator's click does.
    virtual bool Checked(const QString& box) const = 0;
    virtual void SetChecked(const QString& box, bool on) = 0;

    virtual void RunRule(EditorRule rule) = 0;
};

// Fills the fields from n record bytes at r (706 for a file; the reply length for a record read
// from the terminal). Only bytes below n are read: a field that did not wholly arrive keeps its
// state. The remote online mode, IO alarms and alarm text are taken only when n is exactly 706;
// the network mode and routing lists only when their value is a position of the list. The list
// rules run after their lists, in the order the terminal's record is laid out for the operator.
void ShowParameters(EditorView& view, const std::uint8_t* r, int n);

// Shows only the named fields of a whole record (a partial profile): every other field keeps its
// state, and a list rule runs only after a named list, so nothing unnamed changes.
void ShowNamedFields(EditorView& view, const ParameterRecord& record, const std::vector<RecordField>& named);

// A field whose value collection refused.
struct FieldRefusal {
    const EditorField* row = nullptr;
    QString text;  // the value as the field holds it (a list's item text, a memo's text)
    FieldCheck check;
};

// A record built from the fields, or every field whose value was refused.
struct CollectedParameters {
    std::optional<ParameterRecord> record;
    std::vector<FieldRefusal> refusals;  // in record order; empty when record is set
};

// Builds the record from the fields; changes no field. Every field is collected whether its
// control is shown or not; only the heartbeat texts depend on their check boxes. Each value
// passes CheckField: a value that does not fit its record field (a number that does not convert
// or lies outside its range, a list of numbers without a selection, an address that is not four
// numbers 0~255, a text beyond its GBK bytes, a heartbeat that is not hex bytes or too long)
// refuses the whole record and is listed; nothing is cut. A list without a selection collects as
// 255. The GLXP rule then applies to the record (GlxpValue).
CollectedParameters CollectParameters(const EditorView& view);
// The same for the base a partial profile is applied to: a field among `replaced`, whose value
// the profile gives, is not collected (it stays zero) and does not refuse the record.
CollectedParameters CollectParameters(const EditorView& view, const std::vector<RecordField>& replaced);

// Puts the factory values into the fields, step by step, with the rules each step runs.
void ApplyFactoryValues(EditorView& view, const FactoryHostNames& names);

// Which texts the window's lists hold: Captions as the window ships (its caption texts applied at
// start, from the shipped caption.ini or, without one, from the built-in texts), Design with
// [lang] lang set not to 0 in caption.ini (the lists keep the items they were designed with).
enum class WindowTexts { Captions, Design };

// The editor fields in memory: texts and check states of the table's design state, and lists as
// `texts` leaves them. With the captions each list that has caption keys holds exactly one item
// per key (the report list four, its fourth "AT") and starts on its first item; only the number
// of items and the selection reach the record. Rules are modelled only as far as the record
// depends on them: the work-mode rule ticks SMS forwarding exactly in SMS mode.
class EditorState : public EditorView {
  public:
    explicit EditorState(WindowTexts texts = WindowTexts::Captions);

    QString Text(const QString& control) const override;
    void SetText(const QString& control, const QString& text) override;
    int Position(const QString& list) const override;
    void SetPosition(const QString& list, int position) override;
    int ItemCount(const QString& list) const override;
    void SetPositionByText(const QString& list, const QString& text) override;
    QString SelectedText(const QString& list) const override;
    bool Checked(const QString& box) const override;
    void SetChecked(const QString& box, bool on) override;
    void RunRule(EditorRule rule) override;

  private:
    struct Control {
        QString text;
        QStringList items;
        int position = -1;
        bool checked = false;
    };
    QHash<QString, Control> controls_;
};

// The record the window sends for this one: shown in the editor and collected back, as an
// import followed by a write does. Empty when the window would refuse a value, with one line per
// refused field in *refused: "uart1_baudrate = raw:230400: not in the baud-rate list" (a secret's
// value hidden).
std::optional<ParameterRecord> AsTheWindowSends(const ParameterRecord& record, QStringList* refused);

}  // namespace dc
