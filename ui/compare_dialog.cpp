#include "ui/compare_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/message_text.h"

namespace dc {

TFormCompare::TFormCompare(QWidget* owner) : QDialog(owner) {
    setObjectName("TFormCompare");
    setWindowTitle(MessageTextOr("compare_title", "参数对比"));
    setModal(true);
    resize(720, 420);

    auto* column = new QVBoxLayout(this);
    summary_ = new QLabel(this);
    summary_->setObjectName("lbCompareSummary");
    summary_->setWordWrap(true);
    column->addWidget(summary_);

    table_ = new QTableWidget(0, 4, this);
    table_->setObjectName("tvCompare");
    table_->setHorizontalHeaderLabels(
        {MessageTextOr("compare_field", "参数"), MessageTextOr("compare_page", "页面"),
         MessageTextOr("compare_terminal", "终端中的值"), MessageTextOr("compare_pages", "页面上的值")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    set_ = new QPushButton(MessageTextOr("compare_set", "设置"), this);
    set_->setObjectName("btCompareSet");
    cancel_ = new QPushButton(MessageTextOr("compare_cancel", "取消"), this);
    cancel_->setObjectName("btCompareCancel");
    cancel_->setDefault(true);  // Enter writes nothing
    buttons->addWidget(set_);
    buttons->addWidget(cancel_);
    column->addLayout(buttons);
    connect(set_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormCompare::SetRows(const std::vector<CompareRow>& rows) {
    summary_->setText(rows.empty() ? MessageTextOr("compare_same", "终端中的参数与页面上的参数相同。")
                                   : MessageTextOr("compare_differ", "以下参数在终端与页面之间不同：") +
                                         QString::number(rows.size()));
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
