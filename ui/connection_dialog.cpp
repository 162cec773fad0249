/*
 * Builds the connection-settings dialog, whose six controls hold port, baud rate, data bits,
 * parity, stop bits and switch command. LoadConnectionSettings fills them from the settings file,
 * and Settings reads them back for saving and for the summary. The port list is a two-column model
 * that is rebuilt when the dialog shows, when the list opens and on a timer while the dialog is
 * shown; hiding the dialog stops the timer. The dialog's size is worked out only on its first
 * setVisible.
 */
#include "ui/connection_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "config/connection_settings.h"
#include "ui/message_text.h"

namespace dc {

namespace {

// designIndex picks the item selected at first, and designWidth is the list's minimum width.
QComboBox* MakeList(QWidget* parent, const char* name, const QStringList& items, int designIndex,
                    int designWidth) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems(items);
    box->setCurrentIndex(designIndex);
    box->setMinimumWidth(designWidth);
    return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The port list: opening it first lists the ports present now.
class PortComboBox : public QComboBox {
  public:
    PortComboBox(QWidget* parent, std::function<void()> beforePopup)
        : QComboBox(parent), beforePopup_(std::move(beforePopup)) {}
    // The callback runs before the base class opens the popup, so the popup shows the list as just
    // refreshed.
    void showPopup() override {
        beforePopup_();
        QComboBox::showPopup();
    }

  private:
    std::function<void()> beforePopup_;
};

// Selects `index`, or nothing (and an empty text) when it lies outside the list.
void SelectIndex(QComboBox* box, int index) {
    // An index the list lacks gives -1, a blank list; for example index 2 in the data-bit list
    // ("7", "8") selects nothing.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

}  // namespace

const QStringList& TForm3::BaudRateTexts() {
    return dc::BaudRateTexts();
}

const QStringList& TForm3::DataBitTexts() {
    return dc::DataBitTexts();
}

const QStringList& TForm3::StopBitTexts() {
    return dc::StopBitTexts();
}

const QStringList& TForm3::ParityTexts() {
    return dc::ParityTexts();
}

QString TForm3::DefaultPortName() {
    return dc::DefaultPortName();
}

TForm3::TForm3(QWidget* owner) : QDialog(owner) {
    setObjectName("TForm3");
    setWindowTitle(QString::fromUtf8("设置连接串口参数"));
    // A tool window with only a title and a close button.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    Label1 = MakeLabel(this, "Label1", QString::fromUtf8("串口"));
    cb_com = new PortComboBox(this, [this] { RefreshPortList(); });
    cb_com->setObjectName("cb_com");
    cb_com->setEditable(true);
    cb_com->setInsertPolicy(QComboBox::NoInsert);  // a typed name is used, not added to the list
    cb_com->setMinimumWidth(110);
    // Two columns: the name (what the field takes) and what the system tells about the port.
    portModel_ = new QStandardItemModel(0, 2, cb_com);
    // The model becomes cb_com's model; the field shows and takes column 0, the port name.
    cb_com->setModel(portModel_);
    // A tree view as the popup, so that both columns show side by side in each row.
    auto* portView = new QTreeView(cb_com);
    portView->setHeaderHidden(true);
    portView->setRootIsDecorated(false);
    portView->setItemsExpandable(false);
    portView->setAllColumnsShowFocus(true);
    portView->setUniformRowHeights(true);
    portView->setSelectionBehavior(QAbstractItemView::SelectRows);
    cb_com->setView(portView);
    // The ports are listed when the dialog shows (not while the window starts), and again while
    // it is shown as they come and go; a port that is not listed can still be typed.
    lister_ = ListSerialPorts;
    portPoll_.setInterval(kPortPollMs);
    connect(&portPoll_, &QTimer::timeout, this, &TForm3::RefreshPortList);

    Label12 = MakeLabel(this, "Label12", QString::fromUtf8("波特率"));
    // The design choices: baud rate item 1 (the second rate), data bits item 1 ("8"), parity item
    // 0 and stop bits item 1 ("1").
    cbbaudrate = MakeList(this, "cbbaudrate", BaudRateTexts(), 1, 110);
    Label2 = MakeLabel(this, "Label2", QString::fromUtf8("数据位"));
    cbDatabit = MakeList(this, "cbDatabit", DataBitTexts(), 1, 70);
    Label14 = MakeLabel(this, "Label14", QString::fromUtf8("校验位"));
    cbParitybit = MakeList(this, "cbParitybit", ParityTexts(), 0, 70);
    Label13 = MakeLabel(this, "Label13", QString::fromUtf8("停止位"));
    cgStopbit = MakeList(this, "cgStopbit", StopBitTexts(), 1, 41);
    Label16 = MakeLabel(this, "Label16", QString::fromUtf8("切换命令"));
    edSwitchChr = new QLineEdit(this);
    edSwitchChr->setObjectName("edSwitchChr");
    edSwitchChr->setMinimumWidth(79);
    edSwitchChr->setMaxLength(kSwitchCommandTypedLimit);
    // Typing stops at six characters, but a longer text set by the program stays whole: the
    // limit follows the text down to six as the operator shortens it.
    connect(edSwitchChr, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The limit never drops below the text's length, so the program's text is not cut. For
        // example, a nine-character text sets the limit to 9; deleting one character makes it 8,
        // and so on down to 6, where it stays.
        edSwitchChr->setMaxLength(std::max<int>(kSwitchCommandTypedLimit, static_cast<int>(text.size())));
    });

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);

    BitBtn1 = new QPushButton(QString::fromUtf8("确认"), this);
    BitBtn1->setObjectName("BitBtn1");
    // Enter accepts the dialog.
    BitBtn1->setDefault(true);
    BitBtn1->setMinimumWidth(75);
    BitBtn2 = new QPushButton(QString::fromUtf8("取消"), this);
    BitBtn2->setObjectName("BitBtn2");
    // Cancel does not become the default button when it has the focus, so Enter still accepts.
    BitBtn2->setAutoDefault(false);
    BitBtn2->setMinimumWidth(75);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    // Cancel leaves whatever the operator changed in the controls.
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(10);
    const std::pair<QLabel*, QWidget*> rows[] = {
        {Label1, cb_com},       {Label12, cbbaudrate}, {Label2, cbDatabit},
        {Label14, cbParitybit}, {Label13, cgStopbit},  {Label16, edSwitchChr},
    };
    int row = 0;
    for (const auto& [label, field] : rows) {
        // Each label sits in column 0 with its field left-aligned in column 1.
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1, Qt::AlignLeft);
        ++row;
    }
    // The empty third column takes any extra width, so the fields keep their own widths.
    grid->setColumnStretch(2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn2);
    buttons->addStretch(1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 24, 21, 11);
    auto* indented = new QHBoxLayout;
    indented->addSpacing(12);
    indented->addLayout(grid);
    outer->addLayout(indented);
    outer->addStretch(1);
    outer->addWidget(Bevel1);
    outer->addLayout(buttons);

    // The Tab order is baud rate, switch command, port, OK, Cancel, parity, stop bits, data bits.
    // It differs from the grid's top-to-bottom order.
    setTabOrder(cbbaudrate, edSwitchChr);
    setTabOrder(edSwitchChr, cb_com);
    setTabOrder(cb_com, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, cbParitybit);
    setTabOrder(cbParitybit, cgStopbit);
    setTabOrder(cgStopbit, cbDatabit);
    cbbaudrate->setFocus();
    // The size is taken when the dialog first shows (setVisible), so measuring its texts costs
    // nothing while the main window starts.
}

void TForm3::setVisible(bool visible) {
    // Sizing happens only once, so later showings keep any size the operator has given the dialog.
    if (visible && !sized_) {
        // The design size, or larger when the captions need more room.
        sized_ = true;
        resize(std::max(kDesignWidth, minimumSizeHint().width()),
               std::max(kDesignHeight, minimumSizeHint().height()));
    }
    QDialog::setVisible(visible);
}

void TForm3::SetPortLister(PortLister lister) {
    lister_ = std::move(lister);
    // Clearing portsListed_ makes the next refresh rebuild the list, even when the new lister
    // returns the same ports as before.
    portsListed_ = false;
}

void TForm3::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The list is filled before the timer starts, so it is current at once, not a second later.
    RefreshPortList();
    portPoll_.start();
}

void TForm3::hideEvent(QHideEvent* e) {
    // While the dialog is hidden no ports are polled.
    portPoll_.stop();
    QDialog::hideEvent(e);
}

void TForm3::RefreshPortList() {
    // With no lister, the list comes out empty.
    std::vector<PortDescription> ports = lister_ ? lister_() : std::vector<PortDescription>{};
    // After the first listing, an unchanged set of ports leaves the model and the field alone. The
    // first call always rebuilds, even when it finds no ports.
    if (portsListed_ && ports == ports_) {
        return;
    }
    portsListed_ = true;
    ports_ = std::move(ports);

    // The field keeps what it shows (typed or chosen), and the operator's cursor in it.
    QLineEdit* edit = cb_com->lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    // cb_com emits no signals while its rows are rebuilt and its text is put back.
    const QSignalBlocker quiet(cb_com);
    const QString inUse = MessageTextOr("port_in_use");
    // Removes every row before the ports are added again.
    portModel_->setRowCount(0);
    for (const PortDescription& port : ports_) {
        auto* name = new QStandardItem(port.name);
        auto* details = new QStandardItem(PortDetailsText(port, inUse));
        QStringList tip{port.location};
        tip << PortDetailsText(port, inUse);
        for (QStandardItem* item : {name, details}) {
            // The tooltip is the location, a new line and the details; trimming drops the leading
            // new line when the location is empty.
            item->setToolTip(tip.join(QLatin1Char('\n')).trimmed());
            item->setEditable(false);
            if (port.inUse) {
                // A port in use is drawn in the disabled text colour but can still be chosen.
                item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
            }
        }
        portModel_->appendRow({name, details});
    }
    // Clearing the selection and then restoring the saved text keeps the field showing what the
    // operator typed or chose, even when it names no listed port.
    cb_com->setCurrentIndex(-1);
    edit->setText(text);
    edit->setCursorPosition(cursor);

    // The view is the QTreeView set in the constructor.
    auto* view = static_cast<QTreeView*>(cb_com->view());
    view->resizeColumnToContents(0);
    view->resizeColumnToContents(1);
    // The popup's minimum width fits both columns, both frame edges and 4 pixels, so neither
    // column is clipped.
    view->setMinimumWidth(view->columnWidth(0) + view->columnWidth(1) + 2 * view->frameWidth() + 4);
}

void TForm3::SetSwitchCommand(const QString& text) {
    // The limit is raised before setText, since QLineEdit cuts text to its maximum length, so a
    // saved command longer than six characters stays whole.
    edSwitchChr->setMaxLength(std::max<int>(kSwitchCommandTypedLimit, static_cast<int>(text.size())));
    edSwitchChr->setText(text);
}

void TForm3::LoadConnectionSettings() {
    const ConnectionSettings saved = ReadConnectionSettings(SettingsFilePath());
    // The port is set as edit text, so a saved name that is not listed still shows.
    cb_com->setEditText(saved.com);
    SelectIndex(cbbaudrate, saved.baudrate);
    SelectIndex(cbDatabit, saved.databit);
    SelectIndex(cgStopbit, saved.stopbit);
    SelectIndex(cbParitybit, saved.paritybit);
    SetSwitchCommand(saved.conf);
}

bool TForm3::SaveConnectionSettings(QString* error) {
    // Writes what the controls hold at this moment, not what was last loaded.
    return WriteConnectionSettings(SettingsFilePath(), Settings(), error);
}

QString TForm3::ConnectionSummary() const {
    return dc::ConnectionSummary(Settings());
}

// Each list gives both its index and its text; a list with nothing selected gives -1 and an empty
// text. The port is the field's text, typed or chosen.
ConnectionSettings TForm3::Settings() const {
    ConnectionSettings s;
    s.com = cb_com->currentText();
    s.baudrate = cbbaudrate->currentIndex();
    s.baudrateText = cbbaudrate->currentText();
    s.databit = cbDatabit->currentIndex();
    s.databitText = cbDatabit->currentText();
    s.stopbit = cgStopbit->currentIndex();
    s.stopbitText = cgStopbit->currentText();
    s.paritybit = cbParitybit->currentIndex();
    s.paritybitText = cbParitybit->currentText();
    s.conf = edSwitchChr->text();
    return s;
}

}  // namespace dc
