#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "params/parameter_record.h"

namespace dc {

class ChangedFields;
class FieldRules;
class TForm1;
struct EditorField;
struct FieldRefusal;

// The parameter editor of the window: the pages' fields to a parameter record and back, the
// factory values, the boxes that refuse a value with the field named, the fields' key filters and
// leave checks (FieldRules), and the fields the operator has changed (ChangedFields, counted in
// the status bar's StatusBar1Changed panel). The fields themselves are the window's controls,
// found by name.
class ParameterEditor : public QObject {
    Q_OBJECT
  public:
    explicit ParameterEditor(TForm1* window);

    FieldRules* Rules() const { return rules_; }
    ChangedFields* Changes() const { return changes_; }

    // Fills the fields from n record bytes (706 for a file, the reply length from the terminal);
    // never reads r beyond n.
    void Show(const std::uint8_t* r, int n);
    // The record built from the fields; when a value is refused, shows the first refused field's
    // box (ShowFieldRefusal) and returns nullopt. Changes no field.
    std::optional<ParameterRecord> Collect();
    // Shows a whole parameter set (an import) from `origin` ("the file a.ini"); the fields it
    // changes count as changed, from that origin, until the terminal takes or reports a set.
    void ShowWholeSet(const ParameterRecord::Bytes& record, const QString& origin);
    // Sets every field to its factory value; the host names come from defaults.ini beside the
    // program. Asks first, since every value the pages show is replaced; No, the default, changes
    // nothing. The fields it changes count as changed, from the factory values.
    void ResetToFactoryValues();
    // "the file a.ini" as a changed field's origin.
    static QString FileOrigin(const QString& path);
    // Where the changed fields' values came from, as a list in the window's language: "the file
    // a.ini, the factory values, edits on the pages".
    QString ChangeOrigins() const;

    // The modal box "'<text>' is not a valid integer value." (error icon, OK); given the field's
    // row, a second line names its caption and the values it takes, and the field is marked as
    // refused until its value passes.
    void ShowConversionError(const QString& text, const EditorField* row = nullptr);
    // What a field with a leave check takes: "0~65535", an address, six bytes; empty for others.
    QString AllowedValues(const EditorField& row) const;
    // The field's caption and, when it has a check, what it takes:
    // "端口 (数据中心1设置)，允许范围：0~65535".
    QString FieldAndAllowedValues(const EditorField& row) const;
    // The modal box that names a field whose value its check refused when an action was to take
    // it: "'<text>' is not accepted. Field: <caption>, page: <page>. Allowed: <values>." (error
    // icon, OK, objectName "FieldRefused"); a secret's text shows masked. Marks the field.
    void ShowRefusedValue(const EditorField& row, const QString& text);
    // A value collection refused: a text that is not a number shows the conversion error box, any
    // other value the FieldRefused box.
    void ShowFieldRefusal(const FieldRefusal& refusal);
    // What a field takes, for the FieldRefused box: AllowedValues, or for a field without a leave
    // check what its record field holds (a text's GBK bytes, the heartbeat's hex bytes, a list).
    QString WhatFieldTakes(const EditorField& row) const;
    // The caption a field shows now (its label, or a check box's own text, or its group's
    // heading), followed by its group's heading in parentheses when it has a label.
    QString FieldCaption(const EditorField& row) const;
    // Each field with a check tells what it takes when the mouse rests on it.
    void ShowAllowedValuesAsTips();

  private:
    void ShowChangedCount(int count);

    TForm1* window_;
    FieldRules* rules_;
    ChangedFields* changes_;
};

}  // namespace dc
