#include "ui/changed_fields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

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
        auto update = [this, name] { Update(name); };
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
        Update(control);
    }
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

void ChangedFields::Update(const QString& control) {
    const bool changed = reference_.contains(control) && ValueOf(control) != reference_.value(control);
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
