#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace dc {

// The description of every editor field of the main window: one row per control, in the reading
// order of its page (top to bottom, left to right within a row). The window builds its pages from
// these rows, and the code that shows, collects and resets the parameter set walks the same rows.
//
// Room for the parameter-set work: each row will also carry its record mapping (the record field
// and how it converts: text, dotted address, decimal, list position or list text) and its factory
// value, so that ShowParameters, CollectParameters and the factory reset can be driven by this
// table instead of by hand-written lists.

enum class FieldKind {
    Edit,     // single-line text field, typing limited to maxLength characters
    List,     // drop-down list of fixed items, no free text
    Check,    // check box; its caption is its own text
    Memo,     // multi-line text field, typing limited to maxLength characters
    Display,  // disabled, read-only single-line field filled by the program only
};

enum class PageKind {
    Panel,   // shows all its fields at once
    Scroll,  // scrolls vertically when its shown content is taller than the page area
};

struct EditorPage {
    QString name;  // objectName of the page (for scroll pages, of the scroll area)
    PageKind kind;
};

// A group: a bold heading at the page's left margin and a borderless panel of fields under it.
struct EditorGroup {
    QString page;         // objectName of the page it lies on
    QString heading;      // objectName of the heading label
    QString headingText;  // design text of the heading
    QString panel;        // objectName of the group's panel
};

struct EditorField {
    QString page;   // objectName of the page
    QString group;  // objectName of the group heading (EditorGroup::heading)
    int row = 0;    // fields of a group with the same row number share one row
    QString name;   // objectName of the control
    FieldKind kind = FieldKind::Edit;
    QStringList items;     // design items of a list
    int maxLength = 0;     // typing limit of edits, memos and display fields (0: none)
    bool masked = false;   // text shown masked (password, PIN)
    QString text;          // design text of an edit, memo or display field; caption of a check box
    int index = 0;         // design selection of a list
    bool checked = false;  // design state of a check box
    bool enabled = true;   // design enabled state; the label and note follow it (not for Display)
    bool visible = true;   // design visibility; the label and note follow it
    int width = 0;         // width of the control in pixels (0: derived from kind and maxLength)
    bool wide = false;     // a long text field drawn wider than the others
    QString label;         // objectName of the caption label (empty: no label)
    QString labelText;     // design text of the caption label
    QString note;          // objectName of the range or unit note (empty: no note)
    QString noteText;      // design text of the note
};

// The nine pages in menu order.
const std::vector<EditorPage>& EditorPages();
// Every group, page by page in reading order.
const std::vector<EditorGroup>& EditorGroups();
// Every field, page by page and group by group in reading order.
const std::vector<EditorField>& EditorFields();
// The row of a control, or nullptr when no row has that name.
const EditorField* FindEditorField(const QString& name);

}  // namespace dc
