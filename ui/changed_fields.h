#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace dc {

class TForm1;

// Which parameter fields differ from the terminal's set: the set the terminal last reported or
// accepted (a read, an accepted write), or before any terminal the form's own values at start.
// An import or the factory values change fields as the operator's edits do. A changed field's
// caption (a check box's own text, the alarm text where there is no caption) is drawn bold;
// every change of a field updates its mark at once. Each changed field remembers where its value
// came from (a file, the factory values, the operator's edits), so the window can say it.
class ChangedFields : public QObject {
    Q_OBJECT
  public:
    // What every parameter field holds, by control name: an edit's or memo's text, a list's
    // position, a check box's state.
    using Snapshot = QHash<QString, QString>;

    explicit ChangedFields(TForm1* window);

    Snapshot Current() const;
    // Makes this the set the fields are compared with.
    void SetReference(const Snapshot& reference);
    // Makes what the fields hold now the reference.
    void TakeReference() { SetReference(Current()); }
    // The changed fields' control names, in the pages' reading order.
    QStringList Changed() const;
    // Fields changed while `origin` runs take it as where their value came from ("the file
    // a.ini"); outside it a change is the operator's edit.
    void FromOrigin(const QString& origin, const std::function<void()>& change);
    // Where the changed fields' values came from, each once, in the order they first came; an
    // edit is named by `edits`.
    QStringList Origins(const QString& edits) const;
    // Gives every caption that turns bold the width of its bold text from the start, so marking a
    // field moves nothing beside or after it. Called once the captions are in place, for the
    // captions `within` accepts (all when it is empty).
    void ReserveBoldWidths(const std::function<bool(const QWidget*)>& within = {});

  signals:
    void countChanged(int count);

  private:
    void Update(const QString& control, bool edited);
    void Mark(const QString& control, bool changed);
    QString ValueOf(const QString& control) const;

    TForm1* window_;
    QStringList controls_;                 // the parameter fields in reading order
    QHash<QString, QWidget*> markedWith_;  // the widget drawn bold for each field
    Snapshot reference_;
    QHash<QString, bool> changed_;
    QString origin_;                    // while FromOrigin runs
    QHash<QString, QString> originOf_;  // empty for an edit
    QHash<QString, int> originOrder_;   // when each field last changed
    int changes_ = 0;
    int count_ = 0;
};

}  // namespace dc
