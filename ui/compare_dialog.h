#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace dc {

// One field in which the pages and the terminal differ, as the table shows it.
struct CompareRow {
    QString caption;        // the field's caption as the page shows it
    QString page;           // the caption of the page's menu button
    QString terminalValue;  // what the terminal holds
    QString pageValue;      // what the pages would write
};

// The differences between the pages and the terminal's parameter set, before a write: one row
// per differing field (caption, page, terminal value, page value). Set (btCompareSet) accepts the
// dialog, so the caller goes on to write the pages; it is off when nothing differs. Cancel
// (btCompareCancel, the default button), Escape or closing rejects it and nothing is written.
class TFormCompare : public QDialog {
    Q_OBJECT
  public:
    explicit TFormCompare(QWidget* owner);

    void SetRows(const std::vector<CompareRow>& rows);

  protected:
    // Opens with the focus in the table: the arrow keys read the rows, Tab goes on to Set and
    // Cancel, Ctrl+Enter writes and Escape cancels from anywhere.
    void showEvent(QShowEvent* e) override;

  private:
    QLabel* summary_;
    QTableWidget* table_;
    QPushButton* set_;
    QPushButton* cancel_;
};

}  // namespace dc
