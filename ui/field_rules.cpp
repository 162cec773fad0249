// Field rules: key filters, leave checks, and the lists and check boxes that show, hide, enable
// or tick other controls.
#include "ui/field_rules.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <iterator>

#include "params/field_checks.h"
#include "params/field_registry.h"
#include "ui/main_window.h"
#include "ui/message_text.h"
#include "ui/parameter_editor.h"

namespace dc {

namespace {

// Background of a field whose value was refused.
const QColor kRefusedBackground(255, 210, 210);

void SetOn(TForm1* w, const QString& name, bool visible, void (QWidget::*set)(bool)) {
    if (!name.isEmpty()) {
        if (QWidget* c = w->Control(name)) {
            (c->*set)(visible);
        }
    }
}

// Shows or hides, or enables or disables, a field with its label and note.
void SetField(TForm1* w, const EditorField& row, bool on, void (QWidget::*set)(bool)) {
    for (const QString& name : {row.name, row.label, row.note}) {
        SetOn(w, name, on, set);
    }
}

int IndexOf(TForm1* w, const QString& list) {
    const auto* c = w->ControlAs<QComboBox>(list);
    return c != nullptr ? c->currentIndex() : -1;
}

bool IsChecked(TForm1* w, const QString& box) {
    const auto* c = w->ControlAs<QCheckBox>(box);
    return c != nullptr && c->isChecked();
}

// The fields and groups that a list shows only at one of its positions follow its position.
void FollowList(TForm1* w, const QString& list) {
    const int i = IndexOf(w, list);
    for (const EditorGroup& g : EditorGroups()) {
        if (g.shownWhen.list == list) {
            SetOn(w, g.heading, i == g.shownWhen.position, &QWidget::setVisible);
            SetOn(w, g.panel, i == g.shownWhen.position, &QWidget::setVisible);
        }
    }
    for (const EditorField& row : EditorFields()) {
        if (row.shownWhen.list == list) {
            SetField(w, row, i == row.shownWhen.position, &QWidget::setVisible);
        }
    }
}

// The fields a check box enables follow its tick; a dependent check box then passes its own
// tick on to the fields it enables, whether it is enabled or not.
void FollowBox(TForm1* w, const QString& box) {
    const bool on = IsChecked(w, box);
    for (const EditorField& row : EditorFields()) {
        if (row.enabledBy == box) {
            SetField(w, row, on, &QWidget::setEnabled);
            if (row.kind == FieldKind::Check) {
                FollowBox(w, row.name);
            }
        }
    }
}

QString FieldText(QWidget* field) {
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        return edit->text();
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(field)) {
        return memo->toPlainText();
    }
    return {};
}

}  // namespace

// Work mode: interval fields and the wake-data box follow the mode; SMS forwarding in SMS mode.
void TForm1::cb_workmodeChange() {
    FollowList(this, QStringLiteral("cb_workmode"));
    if (auto* sms = ControlAs<QCheckBox>("ck_enable_recv_sms")) {
        sms->setChecked(IndexOf(this, QStringLiteral("cb_workmode")) == 2);
    }
}

// Serial port 1: packet length and gap only for the transparent mode.
void TForm1::cbdtuserialptclChange() {
    FollowList(this, QStringLiteral("cbdtuserialptcl"));
}

// Serial port 2: packet length and gap only for the transparent mode.
void TForm1::cbdtuserialptcl2Change() {
    FollowList(this, QStringLiteral("cbdtuserialptcl2"));
}

// Network protocol: the custom heartbeat group only for the transparent protocol.
void TForm1::cbPtcl_selectChange() {
    FollowList(this, QStringLiteral("cbPtcl_select"));
}

// Remote management: reconnect interval when online, start interval in the wake-up mode.
void TForm1::cbPconlinemodeChange() {
    FollowList(this, QStringLiteral("cbPconlinemode"));
}

// Custom heartbeat: its text, the answer box and the insert-ID box follow the tick. The answer
// text and the insert position then follow their own boxes, enabled or not.
void TForm1::ck_enable_heartClick() {
    FollowBox(this, QStringLiteral("ck_enable_heart"));
}

// Custom heartbeat answer: its text follows the tick.
void TForm1::ck_enable_heart_ackClick() {
    FollowBox(this, QStringLiteral("ck_enable_heart_ack"));
}

// Insert ID: the position field follows the tick.
void TForm1::cb_insert_enableClick() {
    FollowBox(this, QStringLiteral("cb_insert_enable"));
}

// ---------------------------------------------------------------------------------------------
// Key filters and leave checks

FieldRules::FieldRules(TForm1* window, ParameterEditor* editor)
    : QObject(window), window_(window), editor_(editor) {
    for (const EditorField& row : EditorFields()) {
        if (row.keyFilter == KeyFilter::None && row.leaveCheck == LeaveCheck::None) {
            continue;
        }
        if (QWidget* field = window->Control(row.name)) {
            rows_.insert(field, &row);
            field->installEventFilter(this);
            // The secondary DNS check reads the primary too, so every edit rechecks every mark.
            if (auto* edit = qobject_cast<QLineEdit*>(field)) {
                connect(edit, &QLineEdit::textChanged, this, &FieldRules::Recheck);
            } else if (auto* memo = qobject_cast<QPlainTextEdit*>(field)) {
                connect(memo, &QPlainTextEdit::textChanged, this, &FieldRules::Recheck);
            }
        }
    }
}

void FieldRules::MarkRefused(QWidget* field) {
    if (field == nullptr) {
        return;
    }
    SetMark(field, true);
    // A field without a check of its own (a list without a selection) is valid again once the
    // operator changes it.
    if (!rows_.contains(field)) {
        auto clear = [this, field] { SetMark(field, false); };
        if (auto* list = qobject_cast<QComboBox*>(field)) {
            connect(list, &QComboBox::currentIndexChanged, this, clear, Qt::SingleShotConnection);
        } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            connect(edit, &QLineEdit::textChanged, this, clear, Qt::SingleShotConnection);
        }
    }
}

void FieldRules::Recheck() {
    for (auto it = logged_.begin(); it != logged_.end();) {
        it = FieldText(it.key()) != it.value() ? logged_.erase(it) : std::next(it);
    }
    if (refused_.isEmpty()) {
        return;
    }
    const QString primary = FieldText(window_->Control(QStringLiteral("edprimaryDNS")));
    const QSet<QWidget*> marked = refused_;
    for (QWidget* field : marked) {
        const EditorField* row = rows_.value(field, nullptr);
        const bool passes = row != nullptr && row->leaveCheck != LeaveCheck::None
                                ? CheckLeave(*row, FieldText(field), primary) == LeaveVerdict::Pass
                                : true;
        if (passes) {
            SetMark(field, false);
        }
    }
}

void FieldRules::SetMark(QWidget* field, bool refused) {
    if (refused == refused_.contains(field)) {
        return;
    }
    if (refused) {
        refused_.insert(field);
    } else {
        refused_.remove(field);
    }
    field->setProperty("refused", refused);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base,
                     refused ? kRefusedBackground : QApplication::palette(field).color(QPalette::Base));
    field->setPalette(palette);
}

bool FieldRules::eventFilter(QObject* watched, QEvent* e) {
    const EditorField* row = rows_.value(watched, nullptr);
    if (row == nullptr) {
        return false;
    }
    switch (e->type()) {
        case QEvent::KeyPress: {
            if (row->keyFilter == KeyFilter::None) {
                return false;
            }
            auto* k = static_cast<QKeyEvent*>(e);
            // Focus keys, Delete and shortcuts (Ctrl+V pastes) are not typed characters.
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Delete ||
                (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ||
                k->text().isEmpty()) {
                return false;
            }
            for (QChar c : k->text()) {
                if (!KeyFilterPasses(row->keyFilter, c)) {
                    return true;  // not entered
                }
            }
            return false;
        }
        case QEvent::InputMethod: {
            // Characters composed by an input method are typed characters too.
            if (row->keyFilter == KeyFilter::None) {
                return false;
            }
            auto* im = static_cast<QInputMethodEvent*>(e);
            QString kept;
            for (QChar c : im->commitString()) {
                if (KeyFilterPasses(row->keyFilter, c)) {
                    kept += c;
                }
            }
            if (kept != im->commitString()) {
                im->setCommitString(kept, im->replacementStart(), im->replacementLength());
            }
            return false;
        }
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
            const bool operatorMove = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                      reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason ||
                                      reason == Qt::OtherFocusReason;
            if (row->leaveCheck != LeaveCheck::None && operatorMove && !refocusing_) {
                // Checked once the focus has arrived where the operator moved it.
                QPointer<QWidget> field = static_cast<QWidget*>(watched);
                QMetaObject::invokeMethod(
                    this, [this, field, row] { Left(field, row); }, Qt::QueuedConnection);
            }
            return false;
        }
        default:
            return false;
    }
}

bool FieldRules::CheckFocusedField() {
    QWidget* focus = window_->focusWidget();
    const EditorField* row = rows_.value(focus, nullptr);
    if (row == nullptr || row->leaveCheck == LeaveCheck::None) {
        return true;
    }
    return Left(focus, row, true);
}

bool FieldRules::Left(QPointer<QWidget> field, const EditorField* row, bool stopsAction) {
    if (field.isNull()) {
        return true;
    }
    const QString text = FieldText(field);
    const QString primary = FieldText(window_->Control(QStringLiteral("edprimaryDNS")));
    switch (CheckLeave(*row, text, primary)) {
        case LeaveVerdict::Pass:
            return true;
        case LeaveVerdict::NotANumber:
            editor_->ShowConversionError(text, row);
            return false;
        case LeaveVerdict::Refused:
            break;
    }
    SetMark(field, true);
    // Once per refused text: leaving the field again without changing it adds no line.
    if (const auto it = logged_.constFind(field); it == logged_.cend() || *it != text) {
        logged_.insert(field, text);
        window_->LogMessage(
            MessageText(QStringLiteral("par_error")) + u' ' + editor_->FieldAndAllowedValues(*row),
            QColor(255, 0, 0), 9);
    }
    if (stopsAction) {
        editor_->ShowRefusedValue(*row, text);
        if (field.isNull()) {
            return false;
        }
    }
    // The operator may have gone on to another page: the field comes back into view with its
    // page, so the keystrokes that follow never go into a field nobody can see.
    window_->ShowPageOf(field);
    refocusing_ = true;
    field->setFocus(Qt::OtherFocusReason);
    refocusing_ = false;
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        edit->selectAll();
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(field)) {
        memo->selectAll();
    }
    return false;
}

}  // namespace dc
