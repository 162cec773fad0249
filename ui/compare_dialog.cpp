#include "ui/compare_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/message_text.h"

namespace dc {

TFormCompare::TFormCompare(QWidget* owner) : QDialog(owner) {
    setObjectName("TFormCompare");
    setWindowTitle(MessageTextOr("compare_title"));
    setModal(true);
    resize(720, 420);

    auto* column = new QVBoxLayout(this);
    summary_ = new QLabel(this);
    summary_->setObjectName("lbCompareSummary");
    summary_->setWordWrap(true);
    column->addWidget(summary_);

    table_ = new QTableWidget(0, 4, this);
    table_->setObjectName("tvCompare");
    table_->setHorizontalHeaderLabels({MessageTextOr("compare_field"), MessageTextOr("compare_page"),
                                       MessageTextOr("compare_terminal"), MessageTextOr("compare_pages")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The arrow keys move through the rows; Tab leaves the table for the buttons.
    table_->setTabKeyNavigation(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    set_ = new QPushButton(MessageTextOr("compare_set"), this);
    set_->setObjectName("btCompareSet");
    cancel_ = new QPushButton(MessageTextOr("compare_cancel"), this);
    cancel_->setObjectName("btCompareCancel");
    cancel_->setDefault(true);  // Enter writes nothing
    buttons->addWidget(set_);
    buttons->addWidget(cancel_);
    column->addLayout(buttons);
    connect(set_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Ctrl+Enter writes, from anywhere in the dialog; Escape cancels (the dialog's own key).
    const QKeySequence write(Qt::CTRL | Qt::Key_Return);
    for (const QKeySequence& keys : {write, QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, set_, [this] {
            if (set_->isEnabled()) {
                set_->click();
            }
        });
    }
    set_->setToolTip(QStringLiteral("%1 (%2)").arg(set_->text(), write.toString(QKeySequence::NativeText)));
    cancel_->setToolTip(QStringLiteral("%1 (%2)").arg(
        cancel_->text(), QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText)));
    // The operator starts by reading the differences; Tab goes on to Set, then Cancel.
    setTabOrder(table_, set_);
    setTabOrder(set_, cancel_);
}

void TFormCompare::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // After QDialog has given its default button the focus on showing.
    QMetaObject::invokeMethod(
        table_, [this] { table_->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

void TFormCompare::SetRows(const std::vector<CompareRow>& rows) {
    summary_->setText(rows.empty() ? MessageTextOr("compare_same")
                                   : MessageTextOr("compare_differ") + QString::number(rows.size()));
    table_->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const CompareRow& r = rows[size_t(i)];
        const QString cells[] = {r.caption, r.page, r.terminalValue, r.pageValue};
        for (int c = 0; c < 4; ++c) {
            table_->setItem(i, c, new QTableWidgetItem(cells[c]));
        }
    }
    table_->resizeColumnsToContents();
    // Nothing to write when the terminal holds what the pages show.
    set_->setEnabled(!rows.empty());
}

}  // namespace dc
