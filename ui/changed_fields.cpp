/*
 * Tracks which parameter fields differ from a reference snapshot and draws their captions bold.
 * The constructor collects each registry field that has a conversion and an existing control,
 * picks its label (or else the control itself) as the widget to mark, and hooks the control's
 * change signal to Update. It then takes the current values as the reference. Update compares one
 * field with the reference, records the origin and order of each edit, and changes the mark and
 * the count only when the field's changed state flips. FromOrigin sets the origin that edits made
 * during its callback record.
 */
#include "ui/changed_fields.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>

#include "params/field_registry.h"
#include "ui/main_window.h"

namespace dc {

ChangedFields::ChangedFields(TForm1* window) : QObject(window), window_(window) {
    for (const EditorField& row : EditorFields()) {
        if (row.conversion == Conversion::None) {
            continue;
        }
        QWidget* control = window->Control(row.name);
        if (control == nullptr) {
            continue;
        }
        const QString name = row.name;
        controls_.append(name);
        QWidget* label = window->Control(row.label);
        markedWith_.insert(name, label != nullptr ? label : control);
        // The name is captured by value; a signal from the control counts as an edit, so its
        // origin and order are recorded.
        auto update = [this, name] { Update(name, true); };
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            connect(edit, &QLineEdit::textChanged, this, update);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
            connect(memo, &QPlainTextEdit::textChanged, this, update);
        } else if (auto* list = qobject_cast<QComboBox*>(control)) {
            connect(list, &QComboBox::currentIndexChanged, this, update);
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            connect(box, &QCheckBox::toggled, this, update);
        }
    }
    // Runs after controls_ is filled, so every field starts equal to the reference, count_ stays 0
    // and no countChanged is emitted.
    TakeReference();
}

QString ChangedFields::ValueOf(const QString& control) const {
    QWidget* w = window_->Control(control);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        return edit->text();
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
        return memo->toPlainText();
    }
    if (auto* list = qobject_cast<QComboBox*>(w)) {
        // A list is compared by position, so changing an item's text alone does not mark the
        // field.
        return QString::number(list->currentIndex());
    }
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    }
    return {};
}

ChangedFields::Snapshot ChangedFields::Current() const {
    Snapshot values;
    for (const QString& control : controls_) {
        values.insert(control, ValueOf(control));
    }
    return values;
}

void ChangedFields::SetReference(const Snapshot& reference) {
    reference_ = reference;
    for (const QString& control : controls_) {
        Update(control, false);
    }
}

void ChangedFields::FromOrigin(const QString& origin, const std::function<void()>& change) {
    // The previous origin is saved and put back, so a nested FromOrigin restores the outer one
    // afterwards.
    const QString before = origin_;
    origin_ = origin;
    change();
    origin_ = before;
}

QStringList ChangedFields::Origins(const QString& edits) const {
    QList<std::pair<int, QString>> seen;
    for (const QString& control : controls_) {
        if (changed_.value(control)) {
            const QString origin = originOf_.value(control);
            // The order is each field's latest change. Example: A from a file (1), B edited (2), A
            // from factory values (3) gives [edits, factory values].
            seen.append({originOrder_.value(control), origin.isEmpty() ? edits : origin});
        }
    }
    std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList origins;
    for (const auto& [order, origin] : seen) {
        // After sorting, each origin is kept only at its earliest place.
        if (!origins.contains(origin)) {
            origins.append(origin);
        }
    }
    return origins;
}

QStringList ChangedFields::Changed() const {
    QStringList names;
    for (const QString& control : controls_) {
        if (changed_.value(control)) {
            names.append(control);
        }
    }
    return names;
}

void ChangedFields::ReserveBoldWidths(const std::function<bool(const QWidget*)>& within) {
    for (QWidget* w : std::as_const(markedWith_)) {
        if (within && !within(w)) {
            continue;
        }
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
        } else {
            continue;  // a field without a caption (the alarm text) keeps its size
        }
        const QFont shown = w->font();
        QFont normal = shown;
        normal.setBold(false);
        QFont bold = shown;
        bold.setBold(true);
        // The bold text's own width, and the width the widget asks for in bold.
        w->setFont(normal);
        const int extra =
            QFontMetrics(bold).horizontalAdvance(text) - QFontMetrics(normal).horizontalAdvance(text);
        int width = w->sizeHint().width() + std::max(extra, 0);
        w->setFont(bold);
        width = std::max(width, w->sizeHint().width());
        w->setFont(shown);
        // Only ever raises the minimum width.
        w->setMinimumWidth(std::max(w->minimumWidth(), width));
    }
}

void ChangedFields::Update(const QString& control, bool edited) {
    // A field missing from the reference never counts as changed.
    const bool changed = reference_.contains(control) && ValueOf(control) != reference_.value(control);
    if (edited) {
        // Recorded on every edit, even one that leaves the changed state as it was.
        originOf_.insert(control, origin_);
        originOrder_.insert(control, ++changes_);
    }
    // Leaving early on no flip keeps count_ equal to the number of true entries in changed_.
    if (changed == changed_.value(control)) {
        return;
    }
    changed_.insert(control, changed);
    Mark(control, changed);
    count_ += changed ? 1 : -1;
    emit countChanged(count_);
}

void ChangedFields::Mark(const QString& control, bool changed) {
    QWidget* w = markedWith_.value(control);
    if (w == nullptr) {
        return;
    }
    QFont font = w->font();
    font.setBold(changed);
    w->setFont(font);
    w->setProperty("changed", changed);
}

}  // namespace dc
