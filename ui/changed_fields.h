#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

namespace dc {

class TForm1;

// Which parameter fields the operator has changed since the window last showed a parameter set
// (a read, an import, the factory values; at start the form's own values), and since a write
// the terminal accepted. A changed field's caption (a check box's own text, the alarm text where
// there is no caption) is drawn bold; every change of a field updates its mark at once.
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
    // Gives every caption that turns bold the width of its bold text from the start, so marking a
    // field moves nothing beside or after it. Called once the captions are in place.
    void ReserveBoldWidths();

  signals:
    void countChanged(int count);

  private:
    void Update(const QString& control);
    void Mark(const QString& control, bool changed);
    QString ValueOf(const QString& control) const;

    TForm1* window_;
    QStringList controls_;                 // the parameter fields in reading order
    QHash<QString, QWidget*> markedWith_;  // the widget drawn bold for each field
    Snapshot reference_;
    QHash<QString, bool> changed_;
    int count_ = 0;
};

}  // namespace dc
