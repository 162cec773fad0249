#include "params/editor_model.h"

#include <algorithm>

#include "params/glxp_rule.h"
#include "params/hex_text.h"
#include "params/ipv4.h"
#include "params/text_form.h"

namespace dc {

namespace {

QByteArray HeartbeatOf(const ParameterRecord& r, RecordField bytes) {
    return bytes == RecordField::heartbeat_bytes ? r.heartbeat_packet() : r.heartbeat_ack_packet();
}

void SetHeartbeat(ParameterRecord& r, RecordField bytes, const QByteArray& packet) {
    if (bytes == RecordField::heartbeat_bytes) {
        r.set_heartbeat_packet(packet);
    } else {
        r.set_heartbeat_ack_packet(packet);
    }
}

// Whether the row's field came with the record, and so is shown.
bool Arrived(const EditorView& view, const EditorField& row, const ParameterRecord& r, int n) {
    if (!r.covers(row.field)) {
        return false;
    }
    switch (row.showWhen) {
        case ShowWhen::Received:
            return true;
        case ShowWhen::CompleteRecord:
            return n == kParameterRecordSize;
        case ShowWhen::ValidPosition:
            return r.number(row.field) < static_cast<std::uint32_t>(view.itemCount(row.name));
    }
    return false;
}

void ShowField(EditorView& view, const EditorField& row, const ParameterRecord& r) {
    const QString& c = row.name;
    switch (row.conversion) {
        case Conversion::None:
            break;
        case Conversion::ListPosition: {
            const std::uint32_t v = r.number(row.field);
            view.setPosition(c, v > 0x7FFFFFFFu ? -1 : static_cast<int>(v));
            break;
        }
        case Conversion::ListNumber:
            view.setPositionByText(c, QString::number(r.number(row.field)));
            break;
        case Conversion::EditDecimal:
            view.setText(c, QString::number(r.number(row.field)));
            break;
        case Conversion::EditDotted:
            view.setText(c, Ipv4TextFromField(r.number(row.field)));
            break;
        case Conversion::RecordText:
            view.setText(c, r.text(row.field));
            break;
        case Conversion::CheckFlag:
            view.setChecked(c, r.number(row.field) == 1);
            break;
        case Conversion::CheckNonZero:
            view.setChecked(c, r.number(row.field) != 0);
            break;
        case Conversion::HeartbeatMemo: {
            // At most the 24 bytes the array holds, whatever the length byte says.
            const QByteArray bytes = HeartbeatOf(r, row.field);
            view.setText(c, BytesToHexText(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size()), 130));
            break;
        }
    }
}

// The value of a row as its control holds it, in the form CheckField takes.
QString ValueText(const EditorView& view, const EditorField& row) {
    switch (row.conversion) {
        case Conversion::ListNumber:
            return view.selectedText(row.name);
        case Conversion::ListPosition:
            return QString::number(view.position(row.name));
        case Conversion::CheckFlag:
        case Conversion::CheckNonZero:
            return view.checked(row.name) ? QStringLiteral("1") : QStringLiteral("0");
        default:
            return view.text(row.name);
    }
}

// Collects one row into r; empty when its value is refused.
std::optional<FieldRefusal> CollectField(const EditorView& view, const EditorField& row, ParameterRecord& r) {
    switch (row.conversion) {
        case Conversion::None:
            return std::nullopt;
        case Conversion::ListPosition:
            // A list without a selection collects as 255, the "none" its record field holds.
            r.setNumber(row.field, static_cast<std::uint32_t>(view.position(row.name)) & 0xFFu);
            return std::nullopt;
        case Conversion::HeartbeatMemo:
            // A cleared box collects an empty packet whatever the text says.
            if (!view.checked(row.gate)) {
                SetHeartbeat(r, row.field, {});
                return std::nullopt;
            }
            break;
        default:
            break;
    }
    const QString text = ValueText(view, row);
    const FieldCheck c = CheckField(row.field, text);
    if (!c.ok()) {
        return FieldRefusal{&row, text, c};
    }
    switch (LayoutOf(row.field).type) {
        case FieldType::Text:
            r.setRawBytes(row.field, c.bytes);
            break;
        case FieldType::Bytes:
            SetHeartbeat(r, row.field, c.bytes);
            break;
        default:
            r.setNumber(row.field, c.number);
            break;
    }
    return std::nullopt;
}

void ApplyFactoryValue(EditorView& view, const EditorField& row, const FactoryHostNames& names) {
    const FactoryValue& v = row.factory;
    switch (v.kind) {
        case FactoryValue::None:
            break;
        case FactoryValue::Text:
            view.setText(row.name, v.text);
            break;
        case FactoryValue::Position:
            view.setPosition(row.name, v.position);
            break;
        case FactoryValue::Clear:
            view.setChecked(row.name, false);
            break;
        case FactoryValue::Center1HostName:
            view.setText(row.name, names.center1_hostname);
            break;
        case FactoryValue::ManagerHostName:
            view.setText(row.name, names.manager_hostname);
            break;
    }
}

}  // namespace

void ShowParameters(EditorView& view, const std::uint8_t* r, int n) {
    const int received = r != nullptr ? std::max(n, 0) : 0;
    // The record keeps a copy of at most 706 bytes; nothing beyond `received` is read.
    const ParameterRecord record(r, static_cast<std::size_t>(received));
    QStringList shown;
    for (const EditorStep& step : ShowSteps()) {
        if (step.isRule) {
            if (shown.contains(QLatin1String(step.control))) {
                view.runRule(step.rule);
            }
            continue;
        }
        const EditorField* row = FindEditorField(QLatin1String(step.control));
        if (row != nullptr && Arrived(view, *row, record, received)) {
            ShowField(view, *row, record);
            shown.append(row->name);
        }
    }
}

namespace {

// The fields of a view, of which only the named controls can be set.
class NamedFieldsView : public EditorView {
  public:
    NamedFieldsView(EditorView& view, const std::vector<RecordField>& named) : view_(view) {
        for (RecordField f : named) {
            RecordField mapped = f;
            if (f == RecordField::heartbeat_len) {
                mapped = RecordField::heartbeat_bytes;  // the length travels with its memo
            } else if (f == RecordField::heartbeat_ack_len) {
                mapped = RecordField::heartbeat_ack_bytes;
            }
            if (const EditorField* row = FindEditorFieldFor(mapped)) {
                controls_.append(row->name);
                if (row->rule != EditorRule::None) {
                    rules_.append(row->rule);
                }
            }
        }
    }
    QString text(const QString& control) const override { return view_.text(control); }
    void setText(const QString& control, const QString& text) override {
        if (controls_.contains(control)) {
            view_.setText(control, text);
        }
    }
    int position(const QString& list) const override { return view_.position(list); }
    void setPosition(const QString& list, int position) override {
        if (controls_.contains(list)) {
            view_.setPosition(list, position);
        }
    }
    int itemCount(const QString& list) const override { return view_.itemCount(list); }
    void setPositionByText(const QString& list, const QString& text) override {
        if (controls_.contains(list)) {
            view_.setPositionByText(list, text);
        }
    }
    QString selectedText(const QString& list) const override { return view_.selectedText(list); }
    bool checked(const QString& box) const override { return view_.checked(box); }
    void setChecked(const QString& box, bool on) override {
        if (controls_.contains(box)) {
            view_.setChecked(box, on);
        }
    }
    void runRule(EditorRule rule) override {
        if (rules_.contains(rule)) {
            view_.runRule(rule);
        }
    }

  private:
    EditorView& view_;
    QStringList controls_;
    QList<EditorRule> rules_;
};

}  // namespace

void ShowNamedFields(EditorView& view, const ParameterRecord& record, const std::vector<RecordField>& named) {
    NamedFieldsView filtered(view, named);
    ShowParameters(filtered, record.data().data(), kParameterRecordSize);
}

CollectedParameters CollectParameters(const EditorView& view) {
    ParameterRecord record;  // 706 zero bytes
    std::vector<FieldRefusal> refusals;
    // Record order, so the refusals come in the order the operator reads the fields.
    for (const FieldLayout& layout : kRecordLayout) {
        if (const EditorField* row = FindEditorFieldFor(layout.id)) {
            if (std::optional<FieldRefusal> refused = CollectField(view, *row, record)) {
                refusals.push_back(*refused);
            }
        }
    }
    if (!refusals.empty()) {
        return {std::nullopt, refusals};
    }
    for (const RecordField f : kGlxpFields) {
        if (const std::optional<std::uint32_t> v = GlxpValue(record, f)) {
            record.setNumber(f, *v);
        }
    }
    return {record, {}};
}

void ApplyFactoryValues(EditorView& view, const FactoryHostNames& names) {
    for (const EditorStep& step : FactorySteps()) {
        if (step.isRule) {
            view.runRule(step.rule);
        } else if (const EditorField* row = FindEditorField(QLatin1String(step.control))) {
            ApplyFactoryValue(view, *row, names);
        }
    }
}

// ---------------------------------------------------------------------------------------------

EditorState::EditorState() {
    for (const EditorField& f : EditorFields()) {
        Control c;
        switch (f.kind) {
            case FieldKind::List:
                c.items = f.items;
                c.position = f.index;
                break;
            case FieldKind::Check:
                c.checked = f.checked;
                break;
            default:
                c.text = f.text;
                break;
        }
        controls_.insert(f.name, c);
    }
}

void EditorState::setItems(const QString& list, const QStringList& items) {
    Control& c = controls_[list];
    c.items = items;
    c.position = items.isEmpty() ? -1 : 0;
}

QString EditorState::text(const QString& control) const {
    return controls_.value(control).text;
}

void EditorState::setText(const QString& control, const QString& text) {
    controls_[control].text = text;
}

int EditorState::position(const QString& list) const {
    return controls_.value(list).position;
}

void EditorState::setPosition(const QString& list, int position) {
    Control& c = controls_[list];
    c.position = position >= 0 && position < c.items.size() ? position : -1;
}

int EditorState::itemCount(const QString& list) const {
    return static_cast<int>(controls_.value(list).items.size());
}

void EditorState::setPositionByText(const QString& list, const QString& text) {
    Control& c = controls_[list];
    c.position = static_cast<int>(c.items.indexOf(text));
}

QString EditorState::selectedText(const QString& list) const {
    const Control c = controls_.value(list);
    return c.position >= 0 && c.position < c.items.size() ? c.items[c.position] : QString();
}

bool EditorState::checked(const QString& box) const {
    return controls_.value(box).checked;
}

void EditorState::setChecked(const QString& box, bool on) {
    // The click rules only enable other controls; nothing of the record depends on them.
    controls_[box].checked = on;
}

void EditorState::runRule(EditorRule rule) {
    if (rule == EditorRule::cb_workmodeChange) {
        setChecked(QStringLiteral("ck_enable_recv_sms"), position(QStringLiteral("cb_workmode")) == 2);
    }
}

std::optional<ParameterRecord> AsTheWindowSends(const ParameterRecord& record, QStringList* refused) {
    EditorState editor;
    ShowParameters(editor, record.data().data(), kParameterRecordSize);
    const CollectedParameters collected = CollectParameters(editor);
    for (const FieldRefusal& r : collected.refusals) {
        const RecordField field = r.row->field;
        const QString value =
            IsSecretField(field) ? QLatin1String(kHiddenSecret) : FormatFieldValue(record, field);
        refused->append(
            QStringLiteral("%1 = %2: %3").arg(QLatin1String(LayoutOf(field).name), value, r.check.reason));
    }
    return collected.record;
}

}  // namespace dc
