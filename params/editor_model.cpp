/*
 * Moves parameter values between a ParameterRecord and the editor controls through the EditorView
 * interface, with the field table deciding how each control converts. ShowParameters walks
 * ShowSteps, fills each row whose bytes arrived, and runs a list rule only after its control was
 * filled in the same call; ShowNamedFields reuses it through a wrapper view that drops writes to
 * unnamed controls. CollectParameters walks the record layout, checks each control's value with
 * CheckField, and returns either the record with the GLXP rule applied or every refusal.
 * EditorState is an in-memory view, and AsTheWindowSends round-trips a record through one.
 */
#include "params/editor_model.h"

#include <algorithm>

#include "params/glxp_rule.h"
#include "params/hex_text.h"
#include "params/ipv4.h"
#include "params/text_form.h"

namespace dc {

namespace {

// Only heartbeat_bytes selects the heartbeat packet; any other field passed here gets the ack
// packet.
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
    // A field that the received bytes do not wholly cover is never shown, whatever showWhen says,
    // so a short reply leaves its control untouched.
    if (!r.Covers(row.field)) {
        return false;
    }
    switch (row.showWhen) {
        case ShowWhen::Received:
            return true;
        case ShowWhen::CompleteRecord:
            return n == kParameterRecordSize;
        case ShowWhen::ValidPosition:
            // The stored number must index an existing item: with 3 items, values 0..2 are shown
            // and 3 leaves the list as it was.
            return r.Number(row.field) < static_cast<std::uint32_t>(view.ItemCount(row.name));
    }
    return false;
}

void ShowField(EditorView& view, const EditorField& row, const ParameterRecord& r) {
    const QString& c = row.name;
    switch (row.conversion) {
        case Conversion::None:
            break;
        case Conversion::ListPosition: {
            const std::uint32_t v = r.Number(row.field);
            // A value above 0x7FFFFFFF would turn negative when cast to int, so it is sent as -1
            // and the list ends up with no selection.
            view.SetPosition(c, v > 0x7FFFFFFFu ? -1 : static_cast<int>(v));
            break;
        }
        case Conversion::ListNumber:
            // Selects by item text, so a stored 9600 selects the item "9600"; a number with no
            // matching item leaves no selection.
            view.SetPositionByText(c, QString::number(r.Number(row.field)));
            break;
        case Conversion::EditDecimal:
            view.SetText(c, QString::number(r.Number(row.field)));
            break;
        case Conversion::EditDotted:
            view.SetText(c, Ipv4TextFromField(r.Number(row.field)));
            break;
        case Conversion::RecordText:
            view.SetText(c, r.Text(row.field));
            break;
        case Conversion::CheckFlag:
            // Only exactly 1 ticks a CheckFlag box (2 leaves it clear), while CheckNonZero ticks
            // on any nonzero value.
            view.SetChecked(c, r.Number(row.field) == 1);
            break;
        case Conversion::CheckNonZero:
            view.SetChecked(c, r.Number(row.field) != 0);
            break;
        case Conversion::HeartbeatMemo: {
            // At most the 24 bytes the array holds, whatever the length byte says.
            const QByteArray bytes = HeartbeatOf(r, row.field);
            view.SetText(c, BytesToHexText(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size()), 130));
            break;
        }
    }
}

// The value of a row as its control holds it, in the form CheckField takes.
QString ValueText(const EditorView& view, const EditorField& row) {
    switch (row.conversion) {
        case Conversion::ListNumber:
            // A number list hands over its item text for CheckField to parse; a position list
            // hands over its index in decimal, "-1" without a selection.
            return view.SelectedText(row.name);
        case Conversion::ListPosition:
            return QString::number(view.Position(row.name));
        case Conversion::CheckFlag:
        case Conversion::CheckNonZero:
            return view.Checked(row.name) ? QStringLiteral("1") : QStringLiteral("0");
        default:
            return view.Text(row.name);
    }
}

// Collects one row into r; empty when its value is refused.
std::optional<FieldRefusal> CollectField(const EditorView& view, const EditorField& row, ParameterRecord& r) {
    switch (row.conversion) {
        case Conversion::None:
            return std::nullopt;
        case Conversion::ListPosition:
            // A list without a selection collects as 255, the "none" its record field holds.
            r.SetNumber(row.field, static_cast<std::uint32_t>(view.Position(row.name)) & 0xFFu);
            return std::nullopt;
        case Conversion::HeartbeatMemo:
            // A cleared box collects an empty packet whatever the text says.
            if (!view.Checked(row.gate)) {
                SetHeartbeat(r, row.field, {});
                return std::nullopt;
            }
            break;
        default:
            break;
    }
    const QString text = ValueText(view, row);
    const FieldCheck c = CheckField(row.field, text);
    if (!c.Ok()) {
        // The refusal keeps a pointer into the static field table plus the text and check result;
        // the partly filled record is dropped by the caller.
        return FieldRefusal{&row, text, c};
    }
    // The layout type decides where the checked value goes: text fields take raw bytes, byte
    // fields go through SetHeartbeat, and all others take the number.
    switch (LayoutOf(row.field).type) {
        case FieldType::Text:
            r.SetRawBytes(row.field, c.bytes);
            break;
        case FieldType::Bytes:
            SetHeartbeat(r, row.field, c.bytes);
            break;
        default:
            r.SetNumber(row.field, c.number);
            break;
    }
    return std::nullopt;
}

// Host-name kinds take their text from `names` rather than from the table; Clear only unticks a
// check box.
void ApplyFactoryValue(EditorView& view, const EditorField& row, const FactoryHostNames& names) {
    const FactoryValue& v = row.factory;
    switch (v.kind) {
        case FactoryValue::None:
            break;
        case FactoryValue::Text:
            view.SetText(row.name, v.text);
            break;
        case FactoryValue::Position:
            view.SetPosition(row.name, v.position);
            break;
        case FactoryValue::Clear:
            view.SetChecked(row.name, false);
            break;
        case FactoryValue::Center1HostName:
            view.SetText(row.name, names.center1_hostname);
            break;
        case FactoryValue::ManagerHostName:
            view.SetText(row.name, names.manager_hostname);
            break;
    }
}

}  // namespace

void ShowParameters(EditorView& view, const std::uint8_t* r, int n) {
    // A null pointer or negative n counts as zero received bytes, so no field arrives and nothing
    // is shown.
    const int received = r != nullptr ? std::max(n, 0) : 0;
    // The record keeps a copy of at most 706 bytes; nothing beyond `received` is read.
    const ParameterRecord record(r, static_cast<std::size_t>(received));
    // Names of controls filled in this call; a rule step runs only when its control is in this
    // list.
    QStringList shown;
    for (const EditorStep& step : ShowSteps()) {
        if (step.isRule) {
            if (shown.contains(QLatin1String(step.control))) {
                view.RunRule(step.rule);
            }
            continue;
        }
        // Steps naming a control with no table row are skipped.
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
    // Turns record fields into control names and allowed rules. The heartbeat length fields map to
    // their memo, since the length and the bytes are shown together.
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
    // Reads are not filtered, so Arrived and the list lookups see the real controls' item counts
    // and states.
    QString Text(const QString& control) const override { return view_.Text(control); }
    void SetText(const QString& control, const QString& text) override {
        if (controls_.contains(control)) {
            view_.SetText(control, text);
        }
    }
    int Position(const QString& list) const override { return view_.Position(list); }
    void SetPosition(const QString& list, int position) override {
        if (controls_.contains(list)) {
            view_.SetPosition(list, position);
        }
    }
    int ItemCount(const QString& list) const override { return view_.ItemCount(list); }
    void SetPositionByText(const QString& list, const QString& text) override {
        if (controls_.contains(list)) {
            view_.SetPositionByText(list, text);
        }
    }
    QString SelectedText(const QString& list) const override { return view_.SelectedText(list); }
    bool Checked(const QString& box) const override { return view_.Checked(box); }
    void SetChecked(const QString& box, bool on) override {
        if (controls_.contains(box)) {
            view_.SetChecked(box, on);
        }
    }
    // Rules run only for named rows, on top of ShowParameters' own check that the rule's control
    // was filled.
    void RunRule(EditorRule rule) override {
        if (rules_.contains(rule)) {
            view_.RunRule(rule);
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
    // The full record size is passed so that CompleteRecord fields count as arrived; the wrapper
    // alone decides which controls change.
    ShowParameters(filtered, record.Data().data(), kParameterRecordSize);
}

CollectedParameters CollectParameters(const EditorView& view) {
    // No field is replaced, so every field with a control is collected.
    return CollectParameters(view, {});
}

CollectedParameters CollectParameters(const EditorView& view, const std::vector<RecordField>& replaced) {
    ParameterRecord record;  // 706 zero bytes
    std::vector<FieldRefusal> refusals;
    // Record order, so the refusals come in the order the operator reads the fields.
    for (const FieldLayout& layout : kRecordLayout) {
        // Replaced fields keep the zero bytes of the fresh record and cannot refuse.
        if (std::find(replaced.begin(), replaced.end(), layout.id) != replaced.end()) {
            continue;
        }
        // Layout fields without a control are not collected and stay zero.
        if (const EditorField* row = FindEditorFieldFor(layout.id)) {
            if (std::optional<FieldRefusal> refused = CollectField(view, *row, record)) {
                refusals.push_back(*refused);
            }
        }
    }
    // One refusal discards the whole record, but the loop has already gathered every refusal so
    // all of them can be listed together.
    if (!refusals.empty()) {
        return {std::nullopt, refusals};
    }
    // The GLXP rule runs only on an accepted record; a field for which GlxpValue gives nothing
    // keeps its collected value.
    for (const RecordField f : kGlxpFields) {
        if (const std::optional<std::uint32_t> v = GlxpValue(record, f)) {
            record.SetNumber(f, *v);
        }
    }
    return {record, {}};
}

void ApplyFactoryValues(EditorView& view, const FactoryHostNames& names) {
    // Unlike ShowParameters, rule steps here run unconditionally, in step order.
    for (const EditorStep& step : FactorySteps()) {
        if (step.isRule) {
            view.RunRule(step.rule);
        } else if (const EditorField* row = FindEditorField(QLatin1String(step.control))) {
            ApplyFactoryValue(view, *row, names);
        }
    }
}

// ---------------------------------------------------------------------------------------------

EditorState::EditorState(WindowTexts texts) {
    // Each table row becomes one Control keyed by its name; if two rows share a name, the later
    // row replaces the earlier one in the hash.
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
        // Applying the captions refills a list with exactly one item per key and selects its
        // first item, as the window does at start.
        if (texts == WindowTexts::Captions && f.kind == FieldKind::List && !f.itemKeys.isEmpty()) {
            c.items.clear();
            for (int i = 0; i < f.itemKeys.size(); ++i) {
                c.items.append(f.DefaultItemCaption(i));
            }
            c.position = 0;
        }
        controls_.insert(f.name, c);
    }
}

QString EditorState::Text(const QString& control) const {
    // value() does not insert: an unknown name reads as an empty text, position -1 and unticked.
    return controls_.value(control).text;
}

void EditorState::SetText(const QString& control, const QString& text) {
    // operator[] creates an entry for an unknown control, so setters always succeed.
    controls_[control].text = text;
}

int EditorState::Position(const QString& list) const {
    return controls_.value(list).position;
}

void EditorState::SetPosition(const QString& list, int position) {
    Control& c = controls_[list];
    // With 3 items, positions 0..2 are kept and anything else, such as 3 or -5, becomes -1.
    c.position = position >= 0 && position < c.items.size() ? position : -1;
}

int EditorState::ItemCount(const QString& list) const {
    return static_cast<int>(controls_.value(list).items.size());
}

void EditorState::SetPositionByText(const QString& list, const QString& text) {
    Control& c = controls_[list];
    // indexOf gives -1 when no item matches, which leaves the list without a selection.
    c.position = static_cast<int>(c.items.indexOf(text));
}

QString EditorState::SelectedText(const QString& list) const {
    const Control c = controls_.value(list);
    return c.position >= 0 && c.position < c.items.size() ? c.items[c.position] : QString();
}

bool EditorState::Checked(const QString& box) const {
    return controls_.value(box).checked;
}

void EditorState::SetChecked(const QString& box, bool on) {
    // The click rules only enable other controls; nothing of the record depends on them.
    controls_[box].checked = on;
}

void EditorState::RunRule(EditorRule rule) {
    if (rule == EditorRule::cb_workmodeChange) {
        // Work-mode position 2 ticks ck_enable_recv_sms and any other position clears it; every
        // other rule does nothing here.
        SetChecked(QStringLiteral("ck_enable_recv_sms"), Position(QStringLiteral("cb_workmode")) == 2);
    }
}

std::optional<ParameterRecord> AsTheWindowSends(const ParameterRecord& record, QStringList* refused) {
    EditorState editor;
    // Shown as a complete record, so every field covered by the record can arrive.
    ShowParameters(editor, record.Data().data(), kParameterRecordSize);
    const CollectedParameters collected = CollectParameters(editor);
    for (const FieldRefusal& r : collected.refusals) {
        const RecordField field = r.row->field;
        // Secret values are hidden; other values are formatted from the input record, not from the
        // control text.
        const QString value =
            IsSecretField(field) ? QLatin1String(kHiddenSecret) : FormatFieldValue(record, field);
        // refused is dereferenced only when a refusal exists, so it must be non-null whenever the
        // record might be refused.
        refused->append(
            QStringLiteral("%1 = %2: %3").arg(QLatin1String(LayoutOf(field).name), value, r.check.reason));
    }
    // Empty exactly when some field was refused.
    return collected.record;
}

}  // namespace dc
