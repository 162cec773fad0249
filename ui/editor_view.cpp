/*
 * Puts the main window's named controls behind the EditorView interface, so the editor model reads
 * and writes fields without knowing their widget types. Each method looks a control up by name in
 * the window and acts only when it is the expected widget type. A missing or differently typed
 * control reads as empty, unchecked, or position -1 with zero items, and writing to one does
 * nothing. RunRule hands list rules to the window's own change handlers.
 */
#include "ui/editor_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "ui/main_window.h"

namespace dc {

// Single-line edits and memos both count as text fields; any other widget, or an unknown name,
// yields an empty string.
QString WidgetEditorView::Text(const QString& control) const {
    QWidget* w = window_.Control(control);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        return edit->text();
    }
    if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
        return memo->toPlainText();
    }
    return {};
}

void WidgetEditorView::SetText(const QString& control, const QString& text) {
    QWidget* w = window_.Control(control);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
        memo->setPlainText(text);
    }
}

// Returns -1 both for a list with no selection and for a name that is not a combo box.
int WidgetEditorView::Position(const QString& list) const {
    const auto* c = window_.ControlAs<QComboBox>(list);
    return c != nullptr ? c->currentIndex() : -1;
}

// A position outside the list clears the selection instead of keeping the old one: with 3 items,
// position 5 or -2 sets index -1.
void WidgetEditorView::SetPosition(const QString& list, int position) {
    if (auto* c = window_.ControlAs<QComboBox>(list)) {
        c->setCurrentIndex(position >= 0 && position < c->count() ? position : -1);
    }
}

int WidgetEditorView::ItemCount(const QString& list) const {
    const auto* c = window_.ControlAs<QComboBox>(list);
    return c != nullptr ? c->count() : 0;
}

// The match is exact and case-sensitive; findText gives -1 when nothing matches, so unknown text
// clears the selection.
void WidgetEditorView::SetPositionByText(const QString& list, const QString& text) {
    if (auto* c = window_.ControlAs<QComboBox>(list)) {
        c->setCurrentIndex(c->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
}

QString WidgetEditorView::SelectedText(const QString& list) const {
    const auto* c = window_.ControlAs<QComboBox>(list);
    return c != nullptr && c->currentIndex() >= 0 ? c->itemText(c->currentIndex()) : QString();
}

bool WidgetEditorView::Checked(const QString& box) const {
    const auto* c = window_.ControlAs<QCheckBox>(box);
    return c != nullptr && c->isChecked();
}

void WidgetEditorView::SetChecked(const QString& box, bool on) {
    if (auto* c = window_.ControlAs<QCheckBox>(box)) {
        c->setChecked(on);
    }
}

// EditorRule::None runs nothing; every other rule calls the window handler with the same name.
void WidgetEditorView::RunRule(EditorRule rule) {
    switch (rule) {
        case EditorRule::cb_workmodeChange:
            window_.cb_workmodeChange();
            break;
        case EditorRule::cbdtuserialptclChange:
            window_.cbdtuserialptclChange();
            break;
        case EditorRule::cbdtuserialptcl2Change:
            window_.cbdtuserialptcl2Change();
            break;
        case EditorRule::cbPtcl_selectChange:
            window_.cbPtcl_selectChange();
            break;
        case EditorRule::cbPconlinemodeChange:
            window_.cbPconlinemodeChange();
            break;
        case EditorRule::None:
            break;
    }
}

}  // namespace dc
