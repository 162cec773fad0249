#include "ui/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "config/connection_settings.h"
#include "config/ini_file.h"
#include "params/field_registry.h"
#include "ui/captions.h"
#include "ui/changed_fields.h"
#include "ui/commands.h"
#include "ui/connection_dialog.h"
#include "ui/connection_flow.h"
#include "ui/field_widgets.h"
#include "ui/firmware_page.h"
#include "ui/fonts.h"
#include "ui/message_text.h"
#include "ui/parameter_editor.h"
#include "ui/parameter_files.h"

// The pictures are compiled into the static ui library; register them before first use.
static void InitPictures() {
    Q_INIT_RESOURCE(ui);
}

namespace dc {

namespace {

// Left edges of the two separators at the design size.
const int kSeparators[] = {309, 632};

// Design heights of the action bar and of the log inside it; the splitter makes both taller only.
constexpr int kActionBarHeight = 147;
constexpr int kLogHeight = 106;
// dualset.ini's section of the window's own layout (the serial section is the dialog's).
const QString kWindowSection = QStringLiteral("window");

constexpr int kMenuFontPixels = 16;
constexpr int kSmallestOneLineMenuFontPixels = 12;
constexpr int kSmallestMenuFontPixels = 9;

// The banner's subtitle: under the product name of the picture, left-aligned with it at the
// picture's own width.
constexpr int kBannerSubtitlePixels = 15;
constexpr QPoint kBannerSubtitleAt(38, 61);
constexpr int kBannerSubtitleWidth = 700;
constexpr int kBannerPictureWidth = 986;

// The banner picture, stretched to the window's width, with the subtitle caption over it. The
// subtitle moves with the stretched product name, so the two stay aligned at any width.
class Banner : public QLabel {
  public:
    Banner(QWidget* parent)
        : QLabel(parent), subtitle_(new QLabel(QStringLiteral("双串口无线数据终端 配置工具"), this)) {
        setObjectName("Image1");
        setPixmap(QPixmap(":/pictures/banner.jpg"));
        setScaledContents(true);
        setFixedHeight(97);
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        subtitle_->setObjectName("Image1Subtitle");
        subtitle_->setFont(PixelFont(YaHei(), kBannerSubtitlePixels));
        subtitle_->setStyleSheet(QStringLiteral("color: rgb(230, 236, 246); background: transparent;"));
        subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
        subtitle_->setFixedWidth(kBannerSubtitleWidth);
        subtitle_->move(kBannerSubtitleAt);
    }

  protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        subtitle_->move(kBannerSubtitleAt.x() * width() / kBannerPictureWidth, kBannerSubtitleAt.y());
    }

  private:
    QLabel* subtitle_;
};

const QColor kStripRed(219, 0, 0);
const QColor kMenuGrey(105, 105, 105);

void FillBackground(QWidget* w, const QColor& colour) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
}

// The menu's buttons share one font: the largest in which every caption fits its button on one
// line, down to a size that stays easy to read; when no such size is left (long captions from
// caption.ini), the largest in which every caption fits on one line or two.
void GiveMenuOneFont(const QList<QAbstractButton*>& buttons) {
    auto largestFitting = [&buttons](int smallest, bool twoLines) -> std::optional<QFont> {
        for (int px = kMenuFontPixels; px >= smallest; --px) {
            const QFont f = PixelFont(YaHei(), px);
            if (std::all_of(buttons.begin(), buttons.end(), [&](QAbstractButton* b) {
                    auto* flat = qobject_cast<FlatButton*>(b);
                    return flat == nullptr || flat->CaptionFits(f, twoLines);
                })) {
                return f;
            }
        }
        return std::nullopt;
    };
    std::optional<QFont> f = largestFitting(kSmallestOneLineMenuFontPixels, false);
    if (!f) {
        f = largestFitting(kSmallestMenuFontPixels, true)
                .value_or(PixelFont(YaHei(), kSmallestMenuFontPixels));
    }
    for (QAbstractButton* b : buttons) {
        b->setFont(*f);
    }
}

// Width of a control that the table does not size itself.
int DefaultWidth(const EditorField& f) {
    if (f.width > 0) {
        return f.width;
    }
    if (f.wide) {
        return 440;
    }
    switch (f.kind) {
        case FieldKind::Memo:
            return f.maxLength > 48 ? 400 : 300;
        case FieldKind::Edit:
        case FieldKind::Display:
            if (f.maxLength >= 63) {
                return 300;
            }
            if (f.maxLength >= 31) {
                return 200;
            }
            if (f.maxLength >= 15) {
                return 140;
            }
            return 80;
        default:
            return 0;
    }
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    InitPictures();
    BuildWindow();
    FormCreate();
}

// A window destroyed while it waited leaves no busy cursor behind: the flow takes it back.
TForm1::~TForm1() = default;

// ---------------------------------------------------------------------------------------------
// Building the window

void TForm1::BuildWindow() {
    setObjectName("TForm1");
    setWindowTitle(QStringLiteral("M30 Dual-COM Conf tool v" DC_VERSION));
    // Resizable, with system menu, minimise and close, but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(PixelFont("Arial", 12));
    setWindowIcon(Picture("app"));

    auto* central = new QWidget(this);
    central->setObjectName("TForm1Client");
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The subtitle under the product name is a caption, so it follows the caption file's language.
    column->addWidget(new Banner(central));

    auto* strip = new QFrame(central);
    strip->setObjectName("Panel10");
    strip->setFixedHeight(4);
    FillBackground(strip, kStripRed);
    column->addWidget(strip);

    auto* body = new QFrame(central);
    body->setObjectName("Panel11");
    FillBackground(body, Qt::white);
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(1, 1, 1, 1);
    bodyRow->setSpacing(0);
    bodyRow->addWidget(BuildMenu());

    auto* work = new QFrame(body);
    work->setObjectName("Panel13");
    work->setFont(PixelFont(YaHei(), 13));
    auto* workColumn = new QVBoxLayout(work);
    workColumn->setContentsMargins(0, 0, 0, 0);
    workColumn->setSpacing(0);
    // The log can be made taller: a splitter between the pages and the action bar with the log.
    // Its handle takes no room of its own (its grab area overlaps the panes' edges), so the
    // design sizes stay; the pages take any change of the window's height.
    auto* splitter = new QSplitter(Qt::Vertical, work);
    splitter->setObjectName("LogSplitter");
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(0);
    splitter->addWidget(BuildPages(splitter));
    splitter->addWidget(BuildActionBar(splitter));
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    workColumn->addWidget(splitter, 1);
    bodyRow->addWidget(work, 1);
    column->addWidget(body, 1);

    setCentralWidget(central);
    BuildStatusBar();
    IndexControls();
    ConnectHandlers();
    editor_ = new ParameterEditor(this);  // field rules and changed fields
    files_ = new ParameterFiles(this, editor_);
    SetUpCommands();
    SetUpLogActions();
    SetUpCopyInfo();

    // Client area 986 x 690 at 207,70.
    resize(986, 690);
    move(207, 70);
}

QWidget* TForm1::BuildMenu() {
    auto* menu = new QFrame;
    menu->setObjectName("Panel12");
    menu->setFrameShape(QFrame::Panel);
    menu->setFrameShadow(QFrame::Sunken);
    menu->setFixedWidth(140);
    FillBackground(menu, kMenuGrey);
    menu->setStyleSheet(
        "QToolButton { border: 1px solid transparent; border-radius: 2px; color: black; padding-left: 4px; }"
        "QToolButton:hover { background: rgb(150, 150, 150); }"
        "QToolButton:checked { background: rgb(236, 236, 236); border-color: rgb(60, 60, 60); }");

    auto* list = new QVBoxLayout(menu);
    // Buttons stand 8 pixels from the panel's left edge, the first 16 from its top, 51 apart.
    const int frame = menu->frameWidth();
    list->setContentsMargins(8 - frame, 16 - frame, 0, 0);
    list->setSpacing(51 - 41);
    // The page buttons at the top; below them the others (the production station, which opens a
    // dialog of its own). Each shows its command (SetUpCommands).
    QList<FlatButton*> below;
    for (const Command& c : Commands()) {
        if (c.place != CommandPlace::Menu) {
            continue;
        }
        auto* b = new FlatButton(menu);
        b->setObjectName(c.button);
        b->setIconSize(QSize(20, 20));
        b->setFixedSize(121, 41);
        b->setFont(PixelFont(YaHei(), kMenuFontPixels));
        if (c.page != nullptr) {
            list->addWidget(b);
        } else {
            below.append(b);
        }
    }
    list->addStretch(1);
    for (FlatButton* b : below) {
        list->addWidget(b);
    }
    list->addSpacing(8);
    return menu;
}

QWidget* TForm1::BuildActionBar(QWidget* parent) {
    auto* bar = new QFrame(parent);
    bar->setObjectName("Panel14");
    bar->setFrameShape(QFrame::Panel);
    bar->setFrameShadow(QFrame::Sunken);
    bar->setMinimumHeight(kActionBarHeight);
    const int frame = bar->frameWidth();

    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 6 - frame, 0, 0);
    column->setSpacing(0);

    // The buttons keep their design left edges and widths; a caption too long for its width widens
    // its button. When the bar gets too narrow the gaps and the buttons give way, the buttons no
    // further than their pictures and captions need; the window is never narrower than that.
    auto gap = [](int width) {
        return new QSpacerItem(width, 0, QSizePolicy::Preferred, QSizePolicy::Minimum);
    };
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    int x = frame;
    size_t separator = 0;
    for (const Command& a : Commands()) {
        if (a.place != CommandPlace::ActionBar) {
            continue;
        }
        if (separator < std::size(kSeparators) && kSeparators[separator] < a.left) {
            row->addItem(gap(kSeparators[separator] - x));
            auto* line = new QFrame(bar);
            line->setObjectName(QString("ActionSeparator%1").arg(separator + 1));
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Sunken);
            line->setFixedSize(2, 25);
            row->addWidget(line, 0, Qt::AlignVCenter);
            x = kSeparators[separator] + 2;
            ++separator;
        }
        row->addItem(gap(a.left - x));
        auto* b = new FlatButton(bar);
        b->setObjectName(a.button);
        b->setIconSize(QSize(18, 18));
        b->setFont(PixelFont(YaHei(), 13, a.bold));
        b->SetDesignWidth(a.width);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        b->setFixedHeight(29);
        // Reached by Tab and pressed with Space; a click leaves the focus in the field.
        b->setFocusPolicy(Qt::TabFocus);
        row->addWidget(b);
        x = a.left + a.width;
    }
    row->addStretch(1);
    column->addLayout(row);
    // What the design leaves between the buttons and the log; the log takes any extra height.
    column->addSpacing(6 - frame);

    RichEdit1 = new MessageLog(bar);
    RichEdit1->setObjectName("RichEdit1");
    RichEdit1->setMinimumHeight(kLogHeight);
    column->addWidget(RichEdit1, 1);
    return bar;
}

QWidget* TForm1::BuildPages(QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName("PageArea");
    // All pages stay shown and lie on top of each other in one cell; the page in front is raised.
    // So a page that goes behind keeps its fields, its scroll position and even the keyboard
    // focus (bringing a page to the front moves no focus by itself).
    // Pages other than the start page join the stack when they are laid out.
    pageStack_ = new QGridLayout(area);
    pageStack_->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < int(EditorPages().size()); ++i) {
        QWidget* page = BuildPage(i, area);
        pageList_.append(page);
        if (i == 0) {
            LayOutPage(page);
        } else {
            // Off until laid out: nothing asks the fields for their sizes. Behind the start page
            // (which is raised) the page is not seen.
            const QList<QWidget*> parts = page->findChildren<QWidget*>() << page;
            for (QWidget* w : parts) {
                if (w->layout() != nullptr) {
                    w->layout()->setEnabled(false);
                }
            }
        }
    }
    return area;
}

void TForm1::LayOutPage(QWidget* page) {
    if (laidOut_.contains(page)) {
        return;
    }
    laidOut_.insert(page);
    QList<QWidget*> withLayout;
    const QList<QWidget*> parts = QList<QWidget*>{page} << page->findChildren<QWidget*>();
    for (QWidget* w : parts) {
        if (w->layout() != nullptr) {
            w->layout()->setEnabled(true);
            withLayout.append(w);
        }
    }
    pageStack_->addWidget(page, 0, 0);
    if (!shown_) {
        if (QWidget* content = pendingContent_.take(page)) {
            static_cast<ScrollPage*>(page)->setWidget(content);
        }
        return;  // the start page: laid out with the window
    }
    // The page takes its place first, then its captions' room as at the start (the captions are
    // in place), then its fields are laid out, outer layouts first, so everything stands before
    // anything reads a field's place or the page is drawn.
    pageStack_->activate();
    ReserveBoldWidths(page);
    AlignLabelColumns(page);
    if (listsFollowItems_) {
        AdjustListsToContents(page);
    }
    auto* scroll = qobject_cast<ScrollPage*>(page);
    if (QWidget* content = pendingContent_.take(page)) {
        scroll->setWidget(content);
    }
    for (QWidget* w : std::as_const(withLayout)) {
        w->layout()->activate();
    }
    if (scroll != nullptr) {
        scroll->ShowScrollBarNow();
    }
}

bool TForm1::LaidOut(const QWidget* w) const {
    const QWidget* page = PageOf(w);
    return page == nullptr || laidOut_.contains(page);
}

QWidget* TForm1::BuildPage(int pageIndex, QWidget* parent) {
    const EditorPage& page = EditorPages()[size_t(pageIndex)];
    QWidget* pageWidget = nullptr;
    QWidget* content = nullptr;
    if (page.kind == PageKind::Scroll) {
        auto* scroll = new ScrollPage(parent);
        scroll->setFocusPolicy(Qt::NoFocus);  // like the panel pages: focused by the menu only
        // The scroll page takes its fields when it is laid out; until then they lie on its viewport.
        content = new QWidget(scroll->viewport());
        content->setObjectName(page.name + "Content");
        FillBackground(content, Qt::white);
        pendingContent_.insert(scroll, content);
        scroll->viewport()->setAutoFillBackground(true);
        FillBackground(scroll->viewport(), Qt::white);
        pageWidget = scroll;
    } else {
        auto* panel = new QFrame(parent);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setFont(PixelFont(YaHei(), 12));
        content = panel;
        pageWidget = panel;
    }
    pageWidget->setObjectName(page.name);
    FillBackground(pageWidget, Qt::white);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 12, 20, 12);
    column->setSpacing(4);

    for (const EditorGroup& g : EditorGroups()) {
        if (g.page != page.name) {
            continue;
        }
        auto* heading = NewLabel(g.heading, g.headingText, content);
        heading->setFont(PixelFont(YaHei(), 15, true));
        column->addWidget(heading);

        auto* panel = new QWidget(content);
        panel->setObjectName(g.panel);
        // The first label of a row stands in the label column; everything after it (control,
        // note, further labels, controls and notes of the same row) follows in one line.
        auto* grid = new QGridLayout(panel);
        grid->setContentsMargins(20, 4, 0, 10);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        QHBoxLayout* line = nullptr;
        QList<QHBoxLayout*> lines;
        int row = -1;
        for (const EditorField& f : EditorFields()) {
            if (f.group != g.heading) {
                continue;
            }
            const bool firstInRow = f.row != row;
            if (firstInRow) {
                row = f.row;
                line = new QHBoxLayout;
                line->setSpacing(8);
                grid->addLayout(line, row, 1);
                lines.append(line);
            } else {
                line->addSpacing(16);
            }
            QWidget* control = BuildField(f, panel);
            const bool followsField = f.kind != FieldKind::Display;
            if (!f.label.isEmpty()) {
                QLabel* label = NewLabel(f.label, f.labelText, panel);
                label->setEnabled(!followsField || f.enabled);
                label->setVisible(f.visible);
                if (firstInRow) {
                    grid->addWidget(label, row, 0,
                                    f.kind == FieldKind::Memo ? Qt::AlignTop : Qt::AlignVCenter);
                } else {
                    line->addWidget(label);
                }
            } else if (firstInRow) {
                // A check box or memo without a label starts at the label column.
                grid->removeItem(line);
                grid->addLayout(line, row, 0, 1, 2);
            }
            line->addWidget(control);
            if (!f.note.isEmpty()) {
                QLabel* note = NewLabel(f.note, f.noteText, panel);
                note->setEnabled(!followsField || f.enabled);
                note->setVisible(f.visible);
                line->addWidget(note);
            }
            if (f.name == "edDlversion") {
                // The terminal's firmware version (from connect) beside the file's.
                line->addWidget(NewLabel("lbFirmwareVersions", QString(), panel));
            }
            if (f.name == "edSelectfile") {
                // The browse button stands beside the firmware path.
                auto* browse = new QToolButton(panel);
                browse->setObjectName("SpeedButton3");
                browse->setIcon(Picture("browse"));
                browse->setIconSize(QSize(18, 18));
                browse->setAutoRaise(true);
                browse->setFocusPolicy(Qt::TabFocus);
                browse->setFixedSize(33, 25);
                line->addWidget(browse);
            }
        }
        for (QHBoxLayout* l : lines) {
            l->addStretch(1);
        }
        grid->setColumnStretch(1, 1);

        if (g.panel == "Panel25") {
            // The firmware page: progress bar and start button under the file rows.
            auto* progress = new QProgressBar(panel);
            progress->setObjectName("ProgressBar1");
            progress->setRange(0, 100);
            progress->setValue(0);
            progress->setTextVisible(true);  // percent and bytes
            progress->setFixedSize(524, 17);
            grid->addWidget(progress, row + 1, 1, Qt::AlignLeft | Qt::AlignBottom);
            grid->setRowMinimumHeight(row + 1, 40);
            auto* start = new QPushButton("开始", panel);
            start->setObjectName("Button2");
            start->setMinimumWidth(75);  // wider when its caption needs it
            start->setFixedHeight(25);
            // Stops answering the terminal's requests; usable only while a download runs.
            auto* cancel = new QPushButton("取消", panel);
            cancel->setObjectName("btCancelDownload");
            cancel->setMinimumWidth(75);
            cancel->setFixedHeight(25);
            cancel->setEnabled(false);
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(8);
            buttons->addWidget(start);
            buttons->addWidget(cancel);
            buttons->addStretch(1);
            grid->addLayout(buttons, row + 2, 1);
        }
        column->addWidget(panel);
    }
    column->addStretch(1);
    return pageWidget;
}

// Made inside its panel from the start: a visible widget without a parent would be put on screen
// as a window of its own for a moment.
QWidget* TForm1::BuildField(const EditorField& f, QWidget* parent) {
    QWidget* w = nullptr;
    switch (f.kind) {
        case FieldKind::Edit:
        case FieldKind::Display: {
            auto* e = new FieldEdit(f.maxLength, parent);
            e->setText(f.text);
            if (f.masked) {
                e->setEchoMode(QLineEdit::Password);
            }
            if (f.kind == FieldKind::Display) {
                e->setReadOnly(true);
                // Details the program fills are there to be read: dark text on a light ground even
                // though the field takes no input, not the greyed look of a field that is off.
                QPalette look = e->palette();
                look.setColor(QPalette::Disabled, QPalette::Text,
                              look.color(QPalette::Active, QPalette::Text));
                look.setColor(QPalette::Disabled, QPalette::Base, QColor(246, 246, 246));
                e->setPalette(look);
            }
            e->setFixedWidth(DefaultWidth(f));
            w = e;
            break;
        }
        case FieldKind::List: {
            auto* c = new FieldList(parent);
            c->setEditable(false);
            c->addItems(f.items);
            c->setCurrentIndex(f.index);
            c->setMinimumWidth(100);
            w = c;
            break;
        }
        case FieldKind::Check: {
            auto* c = new QCheckBox(f.text, parent);
            c->setChecked(f.checked);
            w = c;
            break;
        }
        case FieldKind::Memo: {
            auto* m = new FieldMemo(f.maxLength, parent);
            m->setPlainText(f.text);
            m->setFixedSize(DefaultWidth(f), f.maxLength > 48 ? 80 : 60);
            w = m;
            break;
        }
    }
    w->setObjectName(f.name);
    w->setEnabled(f.enabled);
    w->setVisible(f.visible);
    return w;
}

void TForm1::BuildStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName("StatusBar1");
    bar->setFixedHeight(22);
    bar->setSizeGripEnabled(true);
    bar->addWidget(new StatusPanels(bar), 1);
    bar->findChild<QLabel*>("StatusBar1Panel0")->setText(QStringLiteral("V" DC_VERSION));
    // The option to read the set back after every accepted write (saved in dualset.ini).
    auto* verify = new QCheckBox("写入后校验", bar);
    verify->setObjectName("ckVerifyWrite");
    verify->setFocusPolicy(Qt::TabFocus);
    bar->addPermanentWidget(verify);
    // How many fields the operator has changed; shown only while there are any, beside the
    // connection panel at the right end.
    auto* changed = new QLabel(bar);
    changed->setObjectName("StatusBar1Changed");
    changed->setFrameShape(QFrame::Panel);
    changed->setFrameShadow(QFrame::Sunken);
    changed->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    changed->hide();
    bar->addPermanentWidget(changed);
    // Connected or not, to which port, the firmware version: at the right end of the bar.
    auto* connection = new ElidedLabel(bar);
    connection->setObjectName("StatusBar1Connection");
    connection->setFrameShape(QFrame::Panel);
    connection->setFrameShadow(QFrame::Sunken);
    connection->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    bar->addPermanentWidget(connection);
    setStatusBar(bar);
}

void TForm1::IndexControls() {
    const QList<QWidget*> all =
        centralWidget()->findChildren<QWidget*>() + statusBar()->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (!w->objectName().isEmpty() && !controls_.contains(w->objectName())) {
            controls_.insert(w->objectName(), w);
        }
    }
    controls_.insert("StatusBar1", statusBar());
}

void TForm1::ConnectHandlers() {
    // The commands' buttons trigger their actions (SetUpCommands).
    connect(ControlAs<QToolButton>("SpeedButton3"), &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
    connect(ControlAs<QPushButton>("Button2"), &QPushButton::clicked, this, &TForm1::Button2Click);

    // Lists run their rule when the operator picks an item; a selection set by the program runs
    // nothing by itself.
    const struct {
        const char* list;
        void (TForm1::*rule)();
    } lists[] = {
        {"cb_workmode", &TForm1::cb_workmodeChange},
        {"cbSms_2_ux", &TForm1::cb_workmodeChange},
        {"cbdtuserialptcl", &TForm1::cbdtuserialptclChange},
        {"cbdtuserialptcl2", &TForm1::cbdtuserialptcl2Change},
        {"cbPtcl_select", &TForm1::cbPtcl_selectChange},
        {"cbPconlinemode", &TForm1::cbPconlinemodeChange},
    };
    for (const auto& l : lists) {
        connect(ControlAs<QComboBox>(l.list), &QComboBox::activated, this, l.rule);
    }
    // Check boxes run their rule on every change of state, by the operator or by the program.
    const struct {
        const char* box;
        void (TForm1::*rule)();
    } boxes[] = {
        {"ck_enable_heart", &TForm1::ck_enable_heartClick},
        {"ck_enable_heart_ack", &TForm1::ck_enable_heart_ackClick},
        {"cb_insert_enable", &TForm1::cb_insert_enableClick},
    };
    for (const auto& b : boxes) {
        connect(ControlAs<QCheckBox>(b.box), &QCheckBox::toggled, this, b.rule);
    }

    auto wheel = [this](const char* page, void (TForm1::*handler)(int)) {
        ControlAs<ScrollPage>(page)->SetWheelHandler([this, handler](int delta) { (this->*handler)(delta); });
    };
    wheel("sbDial", &TForm1::sbDialMouseWheel);
    wheel("sbptcl", &TForm1::sbptclMouseWheel);
    wheel("sbworkmode", &TForm1::sbworkmodeMouseWheel);
}

QWidget* TForm1::Control(const QString& name) const {
    return controls_.value(name, nullptr);
}

QWidget* TForm1::CurrentPage() const {
    return currentPage_;
}

QString TForm1::PageCaption(const QString& page) const {
    if (const Command* c = PageCommand(page)) {
        return Action(QLatin1String(c->action))->text();
    }
    return page;
}

// ---------------------------------------------------------------------------------------------
// Start-up and close

void TForm1::FormCreate() {
    SetExeDir(QDir(QCoreApplication::applicationDirPath()).absolutePath() + "/");
    form3_ = new TForm3(this);
    form3_->LoadConnectionSettings();
    RestoreWindowLayout();
    LoadWindowOptions();
    SetUpConnectionFlow();  // the session's thread, port-loss handling; not connected
    SetUpFirmwarePage();
    ShowPage("sbDial", false);
}

void TForm1::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // A window shown again after closing may talk to the terminal again.
    flow_->Reopen();
    if (!shown_) {
        shown_ = true;
        FormShow();
        // The window is on its way to the screen; what its first frame does not need follows.
        QTimer::singleShot(0, this, &TForm1::AfterFirstShow);
    }
}

void TForm1::AfterFirstShow() {
    listsFollowItems_ = true;
    AdjustListsToContents();
}

void TForm1::AdjustListsToContents(const QWidget* page) {
    // A list's width follows its items whenever they change. Setting this makes the list's
    // drop-down at once, which the window's first frame does not need; until then each list
    // takes its width from its items when first shown.
    for (const EditorField& f : EditorFields()) {
        auto* list = ControlAs<QComboBox>(f.name);
        if (list != nullptr && f.kind == FieldKind::List && LaidOut(list) &&
            (page == nullptr || page->isAncestorOf(list))) {
            list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        }
    }
}

void TForm1::ReserveBoldWidths(const QWidget* page) {
    editor_->Changes()->ReserveBoldWidths(
        [this, page](const QWidget* w) { return LaidOut(w) && (page == nullptr || page->isAncestorOf(w)); });
}

void TForm1::RestoreWindowLayout() {
    const IniFile ini(SettingsFilePath());
    const int width = ini.ReadInteger(kWindowSection, QStringLiteral("width"), 0);
    const int height = ini.ReadInteger(kWindowSection, QStringLiteral("height"), 0);
    if (width > 0 && height > 0) {
        resize(width, height);
    }
    savedBarHeight_ = ini.ReadInteger(kWindowSection, QStringLiteral("log"), 0);
}

void TForm1::ApplySavedSplitter() {
    // The action bar keeps its design height unless the operator made the log taller before.
    auto* splitter = findChild<QSplitter*>("LogSplitter");
    const QList<int> sizes = splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const int bar = std::max(
        kActionBarHeight, std::min(savedBarHeight_, total - splitter->widget(0)->minimumSizeHint().height()));
    splitter->setSizes({total - bar, bar});
}

bool TForm1::SaveWindowLayout(QString* error) const {
    IniFile ini(SettingsFilePath());
    ini.WriteInteger(kWindowSection, QStringLiteral("width"), width());
    ini.WriteInteger(kWindowSection, QStringLiteral("height"), height());
    const auto* splitter = findChild<QSplitter*>("LogSplitter");
    ini.WriteInteger(kWindowSection, QStringLiteral("log"), splitter->sizes().value(1));
    return ini.Save(error);
}

void TForm1::FormShow() {
    ApplyCaptions(this, form3_);
    ApplyCommandTexts();
    ApplyLanguageExtras();
    QList<QAbstractButton*> menu;
    for (const Command& c : Commands()) {
        if (c.place == CommandPlace::Menu) {
            menu << ControlAs<QAbstractButton>(QLatin1String(c.button));
        }
    }
    GiveMenuOneFont(menu);
    ApplySavedSplitter();
    editor_->ShowAllowedValuesAsTips();
    ReserveBoldWidths();
    AlignLabelColumns();
    ControlAs<QLabel>("StatusBar1Panel1")->setText(form3_->ConnectionSummary());
    flow_->ShowConnectionState();
    cbdtuserialptclChange();
    cbdtuserialptcl2Change();
    cbPtcl_selectChange();
    cb_workmodeChange();
    // The form as it first shows is the set the operator's changes are counted against.
    editor_->Changes()->TakeReference();
}

// Captions from caption.ini may be longer than the design texts: the label columns of all groups
// of a page share the width of the page's longest label, so fields stay aligned.
void TForm1::AlignLabelColumns(const QWidget* page) {
    const auto measured = [this, page](const QString& pageName) {
        const QWidget* w = Control(pageName);
        return laidOut_.contains(w) && (page == nullptr || page == w);
    };
    QHash<QString, int> labelWidth;
    QString group;
    int row = -1;
    for (const EditorField& f : EditorFields()) {
        const bool firstInRow = f.group != group || f.row != row;
        group = f.group;
        row = f.row;
        if (QWidget* label = Control(f.label); label && firstInRow && measured(f.page)) {
            labelWidth[f.page] =
                std::max({labelWidth[f.page], label->sizeHint().width(), label->minimumWidth()});
        }
    }
    for (const EditorGroup& g : EditorGroups()) {
        if (!measured(g.page)) {
            continue;
        }
        if (auto* grid = qobject_cast<QGridLayout*>(Control(g.panel)->layout())) {
            grid->setColumnMinimumWidth(0, labelWidth.value(g.page));
        }
    }
}

void TForm1::closeEvent(QCloseEvent* e) {
    // Changes the terminal has not taken would be lost: the operator decides.
    if (const qsizetype changed = editor_->Changes()->Changed().size(); changed > 0) {
        QMessageBox box(QMessageBox::Question, windowTitle(),
                        MessageCount("close_unwritten", changed).arg(editor_->ChangeOrigins()),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName("CloseUnwritten");
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            e->ignore();
            return;
        }
    }
    FormClose();
    QMainWindow::closeEvent(e);
}

void TForm1::FormClose() {
    // Ends a running operation (a download too) and closes the port if open; a connected terminal
    // gets the disconnect frame first, so it leaves configuration mode.
    EndTerminalSession();
    RestorePortBeforeSaving();
    QString error;
    if (!form3_->SaveConnectionSettings(&error)) {
        QMessageBox::warning(this, windowTitle(),
                             MessageTextOr("settings_save_failed") + QLatin1Char('\n') + error);
    } else {
        // The window's size and the log's height go to a section of their own; a file that took the
        // connection settings takes these too.
        SaveWindowLayout();
    }
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TForm1::ShowPage(const QString& page, bool takeFocus) {
    QWidget* w = Control(page);
    LayOutPage(w);
    w->raise();
    currentPage_ = w;
    if (const Command* c = PageCommand(page)) {
        Action(QLatin1String(c->action))->setChecked(true);
    }
    if (takeFocus) {
        // The field that had the focus loses it, so its leave check runs.
        w->setFocus(Qt::OtherFocusReason);
    }
}

void TForm1::ShowPageOf(const QWidget* control) {
    if (QWidget* page = PageOf(control); page != nullptr && page != currentPage_) {
        ShowPage(page->objectName(), false);
    }
}

QWidget* TForm1::PageOf(const QWidget* w) const {
    for (QWidget* page : pageList_) {
        if (page == w || page->isAncestorOf(w)) {
            return page;
        }
    }
    return nullptr;
}

bool TForm1::focusNextPrevChild(bool next) {
    QWidget* start = QApplication::focusWidget();
    if (start == nullptr || !isAncestorOf(start)) {
        return QMainWindow::focusNextPrevChild(next);
    }
    // The first widget along the focus chain that takes Tab and is not hidden behind the page
    // in front; the fields passed over never get the focus, so no leave check runs for them.
    QWidget* w = start;
    for (;;) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w == start) {
            return false;
        }
        QWidget* page = PageOf(w);
        if (w->window() == this && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            w->focusProxy() == nullptr && (page == nullptr || page == currentPage_)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

void TForm1::SpeedButton4Click() {
    ShowPage("sbDial", true);
}
void TForm1::SpeedButton28Click() {
    ShowPage("pSerial", true);
}
void TForm1::SpeedButton27Click() {
    ShowPage("pConnection", true);
}
void TForm1::SpeedButton5Click() {
    ShowPage("sbptcl", true);
}
void TForm1::SpeedButton9Click() {
    ShowPage("pIoctrl", true);
}
void TForm1::SpeedButton20Click() {
    ShowPage("sbworkmode", true);
}
void TForm1::SpeedButton6Click() {
    ShowPage("pRemote", true);
}
void TForm1::SpeedButton8Click() {
    ShowPage("pUpdate", true);
}
// The product page shows only read-only fields, but it takes the focus like every other page:
// a field left with the focus behind it would take the operator's next keystrokes unseen.
void TForm1::SpeedButton7Click() {
    ShowPage("pVersion", true);
}

void TForm1::sbDialMouseWheel(int delta) {
    ControlAs<ScrollPage>("sbDial")->ScrollOneLine(delta);
}
void TForm1::sbptclMouseWheel(int delta) {
    ControlAs<ScrollPage>("sbptcl")->ScrollOneLine(delta);
}
void TForm1::sbworkmodeMouseWheel(int delta) {
    ControlAs<ScrollPage>("sbworkmode")->ScrollOneLine(delta);
}

// ---------------------------------------------------------------------------------------------
// Firmware page

void TForm1::SetUpFirmwarePage() {
    firmware_ = new FirmwarePage(this, flow_->Terminal(), model_, RichEdit1);
    connect(firmware_, &FirmwarePage::downloadStarting, flow_, &ConnectionFlow::BeginDownload);
    connect(firmware_, &FirmwarePage::downloadEnded, flow_, &ConnectionFlow::EndOperation);
}

bool TForm1::FirmwareSelected() const {
    return firmware_->Selected();
}

void TForm1::SpeedButton3Click() {
    // Not while an operation (a download above all) runs.
    if (State() == ConnectionState::NotConnected || State() == ConnectionState::Idle) {
        firmware_->Browse();
    }
}

// The download runs only with a terminal connected and nothing else running; the state keeps
// every other operation (and a new file choice) from starting meanwhile.
void TForm1::Button2Click() {
    if (State() == ConnectionState::NotConnected || State() == ConnectionState::Idle) {
        firmware_->Start(State() == ConnectionState::Idle);
    }
}

void TForm1::btCancelDownloadClick() {
    if (Downloading()) {
        firmware_->Cancel();
    }
}

// ---------------------------------------------------------------------------------------------
// Connection-settings dialog and log

void TForm1::SpeedButton30Click() {
    if (form3_->exec() == QDialog::Accepted) {
        ControlAs<QLabel>("StatusBar1Panel1")->setText(form3_->ConnectionSummary());
    }
}

void TForm1::LogMessage(const QString& text, QColor colour, int pointSize, LogStyle style) {
    RichEdit1->Append(text, colour, pointSize, style);
}

}  // namespace dc
