#include "ui/captions.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <vector>

#include "config/ini_file.h"
#include "params/field_registry.h"
#include "params/shipped_captions.h"
#include "ui/commands.h"

namespace dc {

namespace {

// The texts that are neither a command's nor a page's: the banner, the verify option, the status
// bar, the firmware page's start button and the connection dialog. The commands' texts come from
// the command table (RowsOfCommands), the captions of the pages' groups and fields from the field
// registry's rows (RowsOfFields). Their defaults are the shipped Chinese caption file's.
struct OwnRow {
    const char* section;
    const char* key;
    const char* target;
    CaptionKind kind;
    int item;
};
// clang-format off
const OwnRow kOwnRows[] = {
    {"banner", "subtitle", "Image1Subtitle", CaptionKind::Text, 0},
    {"button", "verify_write", "ckVerifyWrite", CaptionKind::Text, 0},
    {"status", "company", "StatusBar1Panel2", CaptionKind::StatusPanel, 0},
    {"status", "websit", "StatusBar1Panel3", CaptionKind::StatusPanel, 0},
    // the firmware page's start button
    {"update", "start_update", "Button2", CaptionKind::Text, 0},
    {"connect_setup", "title_cn", "TForm3", CaptionKind::WindowTitle, 0},
    {"connect_setup", "serial_cn", "Label1", CaptionKind::Text, 0},
    {"connect_setup", "baudrate_cn", "Label12", CaptionKind::Text, 0},
    {"connect_setup", "databit_cn", "Label2", CaptionKind::Text, 0},
    {"connect_setup", "paritybit_cn", "Label14", CaptionKind::Text, 0},
    {"connect_setup", "paritybit1_cn", "cbParitybit", CaptionKind::Item, 0},
    {"connect_setup", "paritybit2_cn", "cbParitybit", CaptionKind::Item, 1},
    {"connect_setup", "paritybit3_cn", "cbParitybit", CaptionKind::Item, 2},
    {"connect_setup", "stopbit_cn", "Label13", CaptionKind::Text, 0},
    {"connect_setup", "switchchr_cn", "Label16", CaptionKind::Text, 0},
    {"connect_setup", "ok_cn", "BitBtn1", CaptionKind::Text, 0},
    {"connect_setup", "cancel_cn", "BitBtn2", CaptionKind::Text, 0},
};
// clang-format on

QString DefaultText(const QString& section, const QString& key) {
    return ShippedCaptionText(section, key, CaptionLanguage::Chinese);
}

// The commands' texts, each on the button that shows it (the log's come from the messages).
void AddRowsOfCommands(std::vector<CaptionRow>& rows) {
    for (const Command& c : Commands()) {
        if (c.button != nullptr) {
            const QString section = QString::fromLatin1(c.section);
            const QString key = QString::fromLatin1(c.key);
            rows.push_back({section, key, QString::fromLatin1(c.button), CaptionKind::Text, 0,
                            DefaultText(section, key)});
        }
    }
}

// The captions of the pages, as the registry's rows name them: each group's heading, each
// field's label (a check box's own text), its note and its list's items.
void AddRowsOfFields(std::vector<CaptionRow>& rows) {
    for (const EditorGroup& g : EditorGroups()) {
        if (!g.captionKey.isEmpty()) {
            rows.push_back({g.captionSection, g.captionKey, g.heading, CaptionKind::Text, 0, g.headingText});
        }
        for (const EditorField& f : EditorFields()) {
            if (f.group != g.heading || f.captionKey.isEmpty()) {
                continue;
            }
            if (f.kind == FieldKind::Check) {
                rows.push_back({f.captionSection, f.captionKey, f.name, CaptionKind::Text, 0, f.text});
            } else if (!f.label.isEmpty()) {
                rows.push_back({f.captionSection, f.captionKey, f.label, CaptionKind::Text, 0, f.labelText});
            }
            if (!f.noteKey.isEmpty()) {
                rows.push_back(
                    {f.captionSection, f.noteKey, f.note, CaptionKind::Text, 0, f.DefaultNoteCaption()});
            }
            for (int i = 0; i < f.itemKeys.size(); ++i) {
                rows.push_back(
                    {f.captionSection, f.itemKeys[i], f.name, CaptionKind::Item, i, f.DefaultItemCaption(i)});
            }
        }
    }
}

const std::vector<CaptionRow>& Rows() {
    static const std::vector<CaptionRow> rows = [] {
        std::vector<CaptionRow> all;
        auto own = [&all](const OwnRow& r) {
            const QString section = QString::fromLatin1(r.section);
            const QString key = QString::fromLatin1(r.key);
            all.push_back(
                {section, key, QString::fromLatin1(r.target), r.kind, r.item, DefaultText(section, key)});
        };
        const auto pagesStart = std::find_if(std::begin(kOwnRows), std::end(kOwnRows), [](const OwnRow& r) {
            return qstrcmp(r.section, "update") == 0;
        });
        own(kOwnRows[0]);  // the banner
        AddRowsOfCommands(all);
        std::for_each(std::begin(kOwnRows) + 1, pagesStart, own);
        AddRowsOfFields(all);
        std::for_each(pagesStart, std::end(kOwnRows), own);
        return all;
    }();
    return rows;
}

void SetCaption(QWidget* target, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(target)) {
        // Captions are plain words; a text that looks like markup is shown as it stands.
        if (Qt::mightBeRichText(text)) {
            label->setTextFormat(Qt::PlainText);
        }
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
        // A command's button shows its action's text.
        if (QAction* action = ShownAction(button)) {
            SetCommandText(action, text);
        } else {
            button->setText(text);
        }
    } else if (auto* group = qobject_cast<QGroupBox*>(target)) {
        group->setTitle(text);
    }
}

bool HasKindOfTarget(QWidget* target, CaptionKind kind) {
    switch (kind) {
        case CaptionKind::Item:
            return qobject_cast<QComboBox*>(target) != nullptr;
        case CaptionKind::WindowTitle:
            return target->isWindow();
        case CaptionKind::Text:
        case CaptionKind::StatusPanel:
            return qobject_cast<QLabel*>(target) || qobject_cast<QAbstractButton*>(target) ||
                   qobject_cast<QGroupBox*>(target);
    }
    return false;
}

// Visits the window and then its controls breadth first, without entering other windows that it
// owns (the dialog is owned by the main window and has controls with the same names, such as
// Label12), until visit returns false.
void VisitWindow(QWidget* window, const std::function<bool(QWidget*)>& visit) {
    if (window == nullptr || !visit(window)) {
        return;
    }
    QList<QWidget*> level{window};
    while (!level.isEmpty()) {
        QList<QWidget*> next;
        for (QWidget* parent : level) {
            for (QObject* child : parent->children()) {
                auto* widget = qobject_cast<QWidget*>(child);
                if (widget == nullptr || widget->isWindow()) {
                    continue;
                }
                if (!visit(widget)) {
                    return;
                }
                next.append(widget);
            }
        }
        level = next;
    }
}

// The controls of a window by name, each name taken by the control FindInWindow finds; made
// once, so that applying the captions does not search the window for every text.
class WindowIndex {
  public:
    explicit WindowIndex(QWidget* window) {
        VisitWindow(window, [this](QWidget* w) {
            if (!names_.contains(w->objectName())) {
                names_.insert(w->objectName(), w);
            }
            return true;
        });
    }
    QWidget* Find(const QString& name) const { return names_.value(name, nullptr); }

  private:
    QHash<QString, QWidget*> names_;
};

}  // namespace

std::span<const CaptionRow> CaptionRows() {
    return Rows();
}

bool IsDialogRow(const CaptionRow& row) {
    return row.section == QLatin1String("connect_setup");
}

QWidget* FindInWindow(QWidget* window, const QString& name) {
    QWidget* found = nullptr;
    VisitWindow(window, [&](QWidget* w) {
        if (w->objectName() == name) {
            found = w;
            return false;
        }
        return true;
    });
    return found;
}

QStringList MissingCaptionTargets(QWidget* mainWindow, QWidget* connectionDialog) {
    QStringList missing;
    for (const CaptionRow& row : Rows()) {
        QWidget* target = FindInWindow(IsDialogRow(row) ? connectionDialog : mainWindow, row.target);
        if (target == nullptr || !HasKindOfTarget(target, row.kind)) {
            missing.append(QStringLiteral("%1/%2 -> %3").arg(row.section, row.key, row.target));
        }
    }
    return missing;
}

void ApplyCaptions(QWidget* mainWindow, QWidget* connectionDialog) {
    // One reader on the working folder's caption.ini serves every text.
    const IniFile ini(QDir::current().absoluteFilePath(QStringLiteral("caption.ini")));
    const int languageCode =
        ini.ReadInteger(QStringLiteral("lang"), QStringLiteral("lang"), 0, IniFile::Integer::DecimalOrHex) &
        0xFF;
    if (languageCode != 0) {
        return;  // the windows keep the texts they were designed with
    }

    const WindowIndex mainControls(mainWindow);
    const WindowIndex dialogControls(connectionDialog);
    const std::vector<CaptionRow>& rows = Rows();
    const qsizetype count = static_cast<qsizetype>(rows.size());
    for (qsizetype i = 0; i < count; ++i) {
        const CaptionRow& row = rows[static_cast<size_t>(i)];
        QWidget* target = (IsDialogRow(row) ? dialogControls : mainControls).Find(row.target);
        auto text = [&ini](const CaptionRow& r) { return ini.ReadString(r.section, r.key, r.defaultText); };

        if (row.kind != CaptionKind::Item) {
            if (target == nullptr) {
                continue;
            }
            if (row.kind == CaptionKind::WindowTitle) {
                target->setWindowTitle(text(row));
            } else {
                SetCaption(target, text(row));
            }
            continue;
        }

        // A list: its item rows follow one another. Refill it with exactly that many items.
        qsizetype end = i + 1;
        while (end < count && rows[static_cast<size_t>(end)].kind == CaptionKind::Item &&
               rows[static_cast<size_t>(end)].target == row.target) {
            ++end;
        }
        auto* list = qobject_cast<QComboBox*>(target);
        if (list != nullptr) {
            // Setting the items is the program's doing: no change rule runs from it.
            const QSignalBlocker quiet(list);
            // The dialog's parity list keeps the parity the settings file restored.
            const int selection = row.target == QLatin1String("cbParitybit") ? list->currentIndex() : 0;
            list->clear();
            for (qsizetype j = i; j < end; ++j) {
                list->addItem(text(rows[static_cast<size_t>(j)]));
            }
            list->setCurrentIndex(selection < list->count() ? selection : -1);
        }
        i = end - 1;
    }
}

}  // namespace dc
