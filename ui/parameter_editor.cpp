// The parameter editor: record to fields and back, the factory values, and the boxes that refuse
// a value.
#include "ui/parameter_editor.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>

#include "params/editor_model.h"
#include "params/factory_values.h"
#include "params/field_registry.h"
#include "params/shipped_captions.h"
#include "ui/changed_fields.h"
#include "ui/editor_view.h"
#include "ui/field_rules.h"
#include "ui/main_window.h"
#include "ui/message_text.h"

namespace dc {

// The change tracker's countChanged signal is wired to the status panel here, so the panel follows
// every count that ChangedFields reports.
ParameterEditor::ParameterEditor(TForm1* window)
    : QObject(window),
      window_(window),
      rules_(new FieldRules(window, this)),
      changes_(new ChangedFields(window)) {
    connect(changes_, &ChangedFields::countChanged, this, &ParameterEditor::ShowChangedCount);
}

// The panel shows the changed_fields text followed by the count (3 gives that text plus "3"). It
// is hidden at zero, so "0" never shows.
void ParameterEditor::ShowChangedCount(int count) {
    auto* panel = window_->ControlAs<QLabel>("StatusBar1Changed");
    panel->setText(MessageTextOr("changed_fields") + QString::number(count));
    panel->setVisible(count > 0);
}

// Builds a view over the window's widgets and lets the shared ShowParameters fill the fields from
// the n bytes at r.
void ParameterEditor::Show(const std::uint8_t* r, int n) {
    WidgetEditorView view(*window_);
    dc::ShowParameters(view, r, n);
}

// An empty record means at least one field refused its value. Only the first refusal is shown as a
// box, and the empty optional tells the caller to stop.
std::optional<ParameterRecord> ParameterEditor::Collect() {
    const WidgetEditorView view(*window_);
    const CollectedParameters collected = dc::CollectParameters(view);
    if (!collected.record) {
        ShowFieldRefusal(collected.refusals.front());
    }
    return collected.record;
}

// Filling the fields inside FromOrigin lets the tracker credit the new values to origin. The
// record is always read as kParameterRecordSize bytes.
void ParameterEditor::ShowWholeSet(const ParameterRecord::Bytes& record, const QString& origin) {
    changes_->FromOrigin(origin, [&] { Show(record.data(), kParameterRecordSize); });
}

// Only the file name goes into origin_file, so "/tmp/a.par" gives "a.par".
QString ParameterEditor::FileOrigin(const QString& path) {
    return MessageTextOr("origin_file").arg(QFileInfo(path).fileName());
}

// Edits made by hand are named with origin_edits, and all origins are joined with list_separator.
QString ParameterEditor::ChangeOrigins() const {
    return changes_->Origins(MessageTextOr("origin_edits")).join(MessageTextOr("list_separator"));
}

void ParameterEditor::ResetToFactoryValues() {
    QMessageBox box(QMessageBox::Question, window_->windowTitle(), MessageTextOr("factory_confirm"),
                    QMessageBox::Yes | QMessageBox::No, window_);
    // No is both the default and the escape button, so Enter or Esc leaves every field as it was.
    box.setObjectName("FactoryConfirm");
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
        return;
    }
    changes_->FromOrigin(MessageTextOr("origin_factory"), [this] {
        WidgetEditorView view(*window_);
        ApplyFactoryValues(view, LoadFactoryHostNames(ExeDir()));
    });
    // MessageText has no fallback, so this logs an empty line when caption.ini lacks default_par.
    window_->LogMessage(MessageText("default_par"), kLogBlack, 9);
}

// The caption is "label (heading)" when both show text, the label alone without a heading, a check
// box's own text when there is no label, and otherwise the heading or, failing that, the raw field
// name.
QString ParameterEditor::FieldCaption(const EditorField& row) const {
    auto shownText = [this](const QString& name) -> QString {
        QWidget* w = window_->Control(name);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            return label->text();
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            return button->text();
        }
        return {};
    };
    const QString heading = shownText(row.group);
    const QString label = row.label.isEmpty() ? QString() : shownText(row.label);
    if (!label.isEmpty()) {
        return heading.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, heading);
    }
    if (row.kind == FieldKind::Check) {
        return shownText(row.name);
    }
    return heading.isEmpty() ? row.name : heading;
}

void ParameterEditor::ShowFieldRefusal(const FieldRefusal& refusal) {
    // Text that is not a number gets the conversion box. Every other refusal names the value, the
    // field, its page and what the field takes.
    if (refusal.check.refusal == Refusal::NotANumber) {
        ShowConversionError(refusal.text, refusal.row);
    } else {
        ShowRefusedValue(*refusal.row, refusal.text);
    }
}

void ParameterEditor::ShowRefusedValue(const EditorField& row, const QString& text) {
    // A masked field shows kHiddenSecret instead of the typed text, so its value never appears in
    // the box.
    const QString shown = row.masked ? QString::fromLatin1(kHiddenSecret) : text;
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                    MessageTextOr("field_refused")
                        .arg(shown, FieldCaption(row), window_->PageCaption(row.page), WhatFieldTakes(row)),
                    QMessageBox::Ok, window_);
    box.setObjectName("FieldRefused");
    // The field is marked before the modal box opens, so it already shows as refused while the box
    // is up.
    rules_->MarkRefused(window_->Control(row.name));
    box.exec();
}

// A numeric range wins. Otherwise the leave check decides the text, and any other field gives the
// empty string.
QString ParameterEditor::AllowedValues(const EditorField& row) const {
    if (const std::optional<NumberRange>& range = row.range) {
        return range->Text();
    }
    switch (row.leaveCheck) {
        case LeaveCheck::ed_ip1Exit:
        case LeaveCheck::edprimaryDNSExit:
            return MessageTextOr("range_address");
        case LeaveCheck::edSecondaryDNSExit:
            return MessageTextOr("range_secondary_dns");
        case LeaveCheck::edConfExit:
            return MessageTextOr("range_six_bytes");
        default:
            return {};
    }
}

QString ParameterEditor::WhatFieldTakes(const EditorField& row) const {
    // The conversion only speaks when there is no range or leave-check text. Text and hex fields
    // quote their byte capacity.
    if (const QString allowed = AllowedValues(row); !allowed.isEmpty()) {
        return allowed;
    }
    switch (row.conversion) {
        case Conversion::RecordText:
            return MessageTextOr("range_text_bytes").arg(row.Capacity());
        case Conversion::HeartbeatMemo:
            return MessageTextOr("range_hex_bytes").arg(row.Capacity());
        case Conversion::ListNumber:
            return MessageTextOr("range_list_item");
        case Conversion::EditDotted:
            return MessageTextOr("range_address");
        default:
            return {};
    }
}

QString ParameterEditor::FieldAndAllowedValues(const EditorField& row) const {
    const QString allowed = AllowedValues(row);
    // With no allowed values, only the caption is returned, without a dangling par_range.
    return allowed.isEmpty() ? FieldCaption(row) : FieldCaption(row) + MessageTextOr("par_range") + allowed;
}

// Each field with a check tells what it takes when the mouse rests on it; a text field tells
// how many characters typing takes and how many bytes the terminal keeps.
void ParameterEditor::ShowAllowedValuesAsTips() {
    // A field whose widget is not found gets no tip. A text field only gets the typing-limit tip
    // when it has no range text and a positive maxLength.
    for (const EditorField& row : EditorFields()) {
        QWidget* control = window_->Control(row.name);
        if (control == nullptr) {
            continue;
        }
        if (const QString allowed = AllowedValues(row); !allowed.isEmpty()) {
            control->setToolTip(MessageTextOr("par_range_tip") + allowed);
        } else if (row.kind == FieldKind::Edit && row.conversion == Conversion::RecordText &&
                   row.maxLength > 0) {
            control->setToolTip(MessageTextOr("typing_limit_tip").arg(row.maxLength).arg(row.Capacity()));
        }
    }
}

void ParameterEditor::ShowConversionError(const QString& text, const EditorField* row) {
    QString message = MessageTextOr("invalid_integer").replace(QLatin1String("%1"), text);
    // With no row, the message lacks the field line and no widget is marked.
    if (row != nullptr) {
        message += u'\n' + FieldAndAllowedValues(*row);
        rules_->MarkRefused(window_->Control(row->name));
    }
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), message,
                    QMessageBox::Ok, window_);
    box.setObjectName("ConversionError");
    box.exec();
}

}  // namespace dc
