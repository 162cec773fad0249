// Compare before a write and verify after it: both read the terminal's parameter set without
// touching the pages and set it against what the pages hold or what was written.
#include "ui/compare_verify.h"

#include <QComboBox>
#include <algorithm>

#include "params/field_registry.h"
#include "params/record_diff.h"
#include "params/text_form.h"
#include "ui/changed_fields.h"
#include "ui/compare_dialog.h"
#include "ui/connection_flow.h"
#include "ui/field_rules.h"
#include "ui/main_window.h"
#include "ui/message_text.h"
#include "ui/parameter_editor.h"

namespace dc {

namespace {

// Whether a field lies wholly within the first n bytes of a reply.
bool Received(RecordField field, qsizetype n) {
    const FieldLayout& layout = LayoutOf(field);
    return layout.offset + layout.width <= n;
}

// The terminal's record from a reply payload: bytes beyond the payload are zero.
ParameterRecord RecordOfReply(const QByteArray& payload) {
    QByteArray bytes = payload.left(kParameterRecordSize);
    bytes.append(QByteArray(kParameterRecordSize - bytes.size(), '\0'));
    return ParameterRecord::FromBytes(bytes);
}

// A value as the window shows it: a list's item named as the window's list names it, in the
// window's language ("1 (UDP)", "0 (透明)").
QString ShownValue(const TForm1& window, const FieldDifference& d, bool after) {
    const int item = after ? d.afterItem : d.beforeItem;
    const EditorField* row = FindEditorFieldFor(d.field);
    const auto* list = row != nullptr ? window.ControlAs<QComboBox>(row->name) : nullptr;
    if (item < 0 || list == nullptr || item >= list->count()) {
        return after ? d.after : d.before;
    }
    return QStringLiteral("%1 (%2)").arg(after ? d.afterValue : d.beforeValue, list->itemText(item));
}

// The field that shows a record field: a heartbeat's length is shown by its packet's memo.
RecordField ShownAs(RecordField field) {
    if (field == RecordField::heartbeat_len) {
        return RecordField::heartbeat_bytes;
    }
    if (field == RecordField::heartbeat_ack_len) {
        return RecordField::heartbeat_ack_bytes;
    }
    return field;
}

// Where a field stands in the pages' reading order (the pages in menu order, each top to bottom).
std::ptrdiff_t PageOrder(RecordField field) {
    const EditorField* row = FindEditorFieldFor(ShownAs(field));
    return row != nullptr ? row - EditorFields().data() : std::ptrdiff_t(EditorFields().size());
}

// The fields in which two records differ, one per field the pages show, in record order: a
// heartbeat whose length differs is its memo's one difference, with the packets as the memo
// shows them. What the terminal did not wholly send (`received` bytes) cannot be compared.
std::vector<FieldDifference> DifferencesAsShown(const ParameterRecord& before, const ParameterRecord& after,
                                                qsizetype received) {
    const std::vector<FieldDifference> all = DiffRecords(before, after);
    std::vector<FieldDifference> differences;
    for (const FieldDifference& d : all) {
        const RecordField shown = ShownAs(d.field);
        if (!Received(d.field, received) || !Received(shown, received)) {
            continue;
        }
        if (shown == d.field) {
            differences.push_back(d);
        } else if (std::none_of(all.begin(), all.end(),
                                [&](const FieldDifference& e) { return e.field == shown; })) {
            // The length alone differs: the packets as the memo shows them.
            FieldDifference packet = d;
            packet.field = shown;
            packet.key = QString::fromLatin1(LayoutOf(shown).name);
            packet.before = FormatFieldValue(before, shown);
            packet.after = FormatFieldValue(after, shown);
            differences.push_back(packet);
        }
    }
    return differences;
}

// The rows of Compare: the differences as the pages show them, in the pages' order.
std::vector<FieldDifference> ShownDifferences(const ParameterRecord& terminal, const ParameterRecord& pages,
                                              qsizetype received) {
    std::vector<FieldDifference> differences = DifferencesAsShown(terminal, pages, received);
    std::stable_sort(differences.begin(), differences.end(),
                     [](const FieldDifference& a, const FieldDifference& b) {
                         return PageOrder(a.field) < PageOrder(b.field);
                     });
    return differences;
}

// A secret's value in the table: an empty one shows as empty, any other masked.
QString ShownSecret(const QString& value) {
    return value == QLatin1String("\"\"") ? value : QString::fromLatin1(kHiddenSecret);
}

}  // namespace

// A record field's caption as the window shows it ("IP (数据中心1设置)"); a heartbeat's length
// has its packet's caption.
CompareVerify::CompareVerify(TForm1* window, ParameterEditor* editor, ConnectionFlow* flow)
    : QObject(window), window_(window), editor_(editor), flow_(flow) {}

QString CompareVerify::RecordFieldCaption(RecordField field) const {
    const EditorField* row = FindEditorFieldFor(ShownAs(field));
    return row != nullptr ? editor_->FieldCaption(*row) : QString::fromLatin1(LayoutOf(field).name);
}

std::vector<CompareRow> CompareVerify::CompareRows(const std::vector<FieldDifference>& differences) const {
    std::vector<CompareRow> rows;
    for (const FieldDifference& d : differences) {
        const EditorPage* page = dc::PageOf(d.field);
        rows.push_back({RecordFieldCaption(d.field),
                        page != nullptr ? window_->PageCaption(page->name) : d.page,
                        d.secret ? ShownSecret(d.before) : ShownValue(*window_, d, false),
                        d.secret ? ShownSecret(d.after) : ShownValue(*window_, d, true)});
    }
    return rows;
}

void CompareVerify::Compare() {
    if (flow_->State() != ConnectionState::Idle) {
        return;
    }
    if (!editor_->Rules()->CheckFocusedField()) {
        return;
    }
    const std::optional<ParameterRecord> pages = editor_->Collect();
    if (!pages) {
        return;
    }
    const ChangedFields::Snapshot fields = editor_->Changes()->Current();
    flow_->BeginOperation();
    flow_->ReadRecord(
        MessageText("app_par_reading"), MessageText("app_par_read_failed"),
        [this, pages = *pages, fields](const std::optional<QByteArray>& terminal) {
            if (!terminal) {
                flow_->EndOperation();
                return;
            }
            const std::vector<CompareRow> rows =
                CompareRows(ShownDifferences(RecordOfReply(*terminal), pages, terminal->size()));
            window_->LogMessage(MessageTextOr("compare_done") + QString::number(rows.size()), kLogBlack, 9);
            // The busy cursor has gone and the buttons are back before the table shows.
            flow_->EndOperation();
            if (dialog_ == nullptr) {
                dialog_ = new TFormCompare(window_);
            }
            dialog_->SetRows(rows);
            // The connection may have gone, or the window closed, while the table was open.
            if (dialog_->exec() == QDialog::Accepted && flow_->State() == ConnectionState::Idle) {
                emit writeChosen(pages, fields);
            }
        });
}

// After a write the terminal accepted and read back: whether the terminal holds the set written,
// byte for byte; a difference names each field with both values. A read-back that is no set (no
// answer, another length than 706 bytes) compares nothing and names no field.
void CompareVerify::ShowVerification(const ParameterRecord& written, const WriteSetOutcome& outcome) {
    switch (outcome.verify) {
        case VerifyVerdict::NotRun:
            return;
        case VerifyVerdict::Same:
            window_->LogMessage(MessageTextOr("verify_ok"), kLogGreen, 10);
            return;
        case VerifyVerdict::ReadBackFailed:
            if (outcome.failedStep == TerminalStep::VerifyRead) {
                window_->LogMessage(MessageTextOr("verify_read_failed"), kLogRed, 10);
            } else {
                window_->LogMessage(MessageTextOr("verify_read_back_length").arg(outcome.readBack.size()),
                                    kLogRed, 10);
            }
            return;
        case VerifyVerdict::Differs:
            break;
    }
    // Each field that differs, once, with what was written (the pages' value) and what the
    // terminal holds, secrets hidden.
    auto shown = [this](const FieldDifference& d, bool after) {
        return d.secret ? QString::fromLatin1(kHiddenSecret) : ShownValue(*window_, d, after);
    };
    QStringList fields;
    for (const FieldDifference& d :
         DifferencesAsShown(written, RecordOfReply(outcome.readBack), outcome.readBack.size())) {
        fields.append(
            MessageTextOr("verify_field").arg(RecordFieldCaption(d.field), shown(d, false), shown(d, true)));
    }
    fields.removeDuplicates();
    window_->LogMessage(MessageTextOr("verify_failed") + fields.join(QStringLiteral("; ")), kLogRed, 10);
}

}  // namespace dc
