/*
 * Line fields, drop-down lists, scroll pages, status panels and flat buttons that keep their own
 * sizing and input rules. FieldEdit raises a counter around each base handler that can change its
 * text. Its textChanged handler and its validator read that counter, so program-set text is told
 * apart from the operator's input. ScrollPage and its StepScrollBar hold copies of one wheel
 * handler, and both pass wheel turns to it through RouteWheel. StatusPanels and ElidedLabel
 * measure their texts to share a fixed row. FlatButton paints its own picture and caption, and
 * CaptionFits repeats the first two fitting steps of its painting.
 */
#include "ui/field_widgets.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolTip>
#include <QValidator>
#include <QWheelEvent>
#include <algorithm>

namespace dc {

namespace {

// Refuses an edit that makes the text longer than the field's room and longer than it was, so
// the operator can still shorten a longer text, and edit a longer text the program set within
// its length.
class TypingLimitValidator : public QValidator {
  public:
    // The validator is a child of the edit and is deleted with it, so edit_ never outlives its
    // field.
    explicit TypingLimitValidator(FieldEdit* edit) : QValidator(edit), edit_(edit) {}
    // Accepts when the new text fits Room() or is no longer than the text before this edit. For
    // example, with a limit of 10 and the text "abc", a paste that makes 12 characters fails both
    // tests and is refused. If the program set 14 characters, Room() is 14 and the same paste
    // passes.
    State validate(QString& input, int&) const override {
        if (input.size() <= edit_->Room() || input.size() <= edit_->CommittedLength()) {
            return Acceptable;
        }
        // A refusal tells the operator why, but only during operator input.
        edit_->TellLimit();
        return Invalid;
    }

  private:
    FieldEdit* edit_;
};

}  // namespace

// A limit of zero or less installs no validator, so the field takes any length.
FieldEdit::FieldEdit(int typingLimit, QWidget* parent) : QLineEdit(parent), typingLimit_(typingLimit) {
    if (typingLimit_ > 0) {
        setValidator(new TypingLimitValidator(this));
    }
    // committedLength_ follows every change, so the next validation compares against the text as
    // it now stands. setLength_ changes only outside operator input. For example, after the
    // program sets 14 characters and the operator deletes down to 5, Room() stays 14.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
        committedLength_ = t.size();
        if (inInput_ == 0) {
            setLength_ = t.size();
        }
    });
}

void FieldEdit::TellLimit() const {
    // The tooltip shows just below the field's bottom-left corner, and only when the field has
    // one. const_cast is needed because showText takes a non-const widget.
    if (inInput_ > 0 && !toolTip().isEmpty()) {
        QToolTip::showText(mapToGlobal(QPoint(0, height())), toolTip(), const_cast<FieldEdit*>(this));
    }
}

void FieldEdit::keyPressEvent(QKeyEvent* e) {
    // Each of the four handlers runs its base under AsInput, so any text change during it is not
    // recorded as the program's length.
    AsInput([&] { QLineEdit::keyPressEvent(e); });
}

void FieldEdit::inputMethodEvent(QInputMethodEvent* e) {
    AsInput([&] { QLineEdit::inputMethodEvent(e); });
}

void FieldEdit::contextMenuEvent(QContextMenuEvent* e) {
    AsInput([&] { QLineEdit::contextMenuEvent(e); });
}

void FieldEdit::dropEvent(QDropEvent* e) {
    AsInput([&] { QLineEdit::dropEvent(e); });
}

FieldMemo::FieldMemo(int typingLimit, QWidget* parent) : QPlainTextEdit(parent), typingLimit_(typingLimit) {
    // Tab moves the focus instead of inserting a tab character.
    setTabChangesFocus(true);
}

qsizetype FieldMemo::Room() const {
    // A limit of zero or less means no limit.
    if (typingLimit_ <= 0) {
        return std::numeric_limits<qsizetype>::max();
    }
    // The characters that stay after the selection is replaced. For example, with a limit of 20, a
    // text of 18 and 3 selected, 15 are used and the room is 5. The room is clamped to 0 when a
    // program-set text is already over the limit.
    const qsizetype used = toPlainText().size() - textCursor().selectedText().size();
    return std::max<qsizetype>(0, typingLimit_ - used);
}

void FieldMemo::keyPressEvent(QKeyEvent* e) {
    const QString text = e->text();
    // Only printable keys and Enter without Ctrl or Alt count as inserting. Arrows, Delete,
    // backspace and shortcuts always pass. A refused key is accepted, so it does not travel on to
    // the parent.
    const bool inserts = !text.isEmpty() && (text.at(0).isPrint() || text == "\r") &&
                         !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (inserts && text.size() > Room()) {
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void FieldMemo::inputMethodEvent(QInputMethodEvent* e) {
    const qsizetype room = Room();
    // An input-method commit that is too long is cut to the room, keeping its preedit text,
    // attributes and replacement range.
    if (e->commitString().size() > room) {
        QInputMethodEvent cut(e->preeditString(), e->attributes());
        cut.setCommitString(e->commitString().left(room), e->replacementStart(), e->replacementLength());
        QPlainTextEdit::inputMethodEvent(&cut);
        return;
    }
    QPlainTextEdit::inputMethodEvent(e);
}

void FieldMemo::insertFromMimeData(const QMimeData* source) {
    // Pasted or dropped non-text data is ignored. Text is cut to the room and replaces the current
    // selection at the cursor.
    if (!source->hasText()) {
        return;
    }
    textCursor().insertText(source->text().left(Room()));
    ensureCursorVisible();
}

FieldList::FieldList(QWidget* parent) : QComboBox(parent) {
    // Strong focus, rather than wheel focus, so a wheel turn never gives the list the focus.
    setFocusPolicy(Qt::StrongFocus);
}

void FieldList::wheelEvent(QWheelEvent* e) {
    if (!hasFocus()) {
        // Ignoring the event lets it pass to the parent, such as a ScrollPage, which scrolls
        // instead.
        e->ignore();
        return;
    }
    QComboBox::wheelEvent(e);
}

StepScrollBar::StepScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

void StepScrollBar::sliderChange(SliderChange change) {
    QScrollBar::sliderChange(change);
    // adjusting_ stops the recursion, because setPageStep below raises SliderStepsChange again.
    // Only step changes from the scroll area are taken as the visible height.
    if (change != SliderStepsChange || adjusting_) {
        return;
    }
    const int visible = pageStep();
    const int page = visible * 9 / 10;
    adjusting_ = true;
    setPageStep(page);
    setSingleStep(page / 10);
    adjusting_ = false;
}

void StepScrollBar::wheelEvent(QWheelEvent* e) {
    // With a handler set, the bar's own stepping on wheel turns is bypassed.
    if (wheel_) {
        RouteWheel(e, wheel_);
    } else {
        QScrollBar::wheelEvent(e);
    }
}

// The bar is created with the area as parent and installed as its vertical bar. With a resizable
// widget, the content follows the viewport's width, so a horizontal bar is never needed.
ScrollPage::ScrollPage(QWidget* parent) : QScrollArea(parent), bar_(new StepScrollBar(this)) {
    setVerticalScrollBar(bar_);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
}

void ScrollPage::SetWheelHandler(std::function<void(int)> handler) {
    // Page and bar each keep a copy of the same handler, so a turn over either reaches it.
    wheel_ = handler;
    bar_->SetWheelHandler(std::move(handler));
}

void ScrollPage::ShowScrollBarNow() {
    // Setting the margins to their current value forces the area to lay out its bars and viewport
    // now.
    setViewportMargins(viewportMargins());  // lays the scroll bars and the viewport out at once
}

void ScrollPage::ScrollOneLine(int delta) {
    const int step = bar_->singleStep();
    // For example, with a line step of 37 and a value of 100, a delta of -120 moves to 137 and a
    // delta of 120 moves to 63.
    bar_->setValue(bar_->value() + (delta < 0 ? step : -step));
}

void ScrollPage::wheelEvent(QWheelEvent* e) {
    if (wheel_) {
        RouteWheel(e, wheel_);
    } else {
        QScrollArea::wheelEvent(e);
    }
}

void RouteWheel(QWheelEvent* e, const std::function<void(int)>& handler) {
    const QPoint d = e->angleDelta();
    // Purely horizontal turns are ignored, so a parent may take them. A message with both axes set
    // still passes its vertical delta.
    if (d.y() == 0 && d.x() != 0) {
        e->ignore();
        return;
    }
    e->accept();
    // An all-zero delta is accepted but never reaches the handler.
    if (d.isNull()) {
        return;
    }
    handler(d.y());
}

namespace {
// Design widths of panels 0 to 3. Panel 0 is never in the give-way order and keeps its width.
constexpr int kPanelWidths[] = {140, 280, 300, 264};
constexpr int kPanelHeight = 20;
// Panels in the order in which they give up room they do not need.
constexpr int kGiveWayOrder[] = {2, 3, 1};
}  // namespace

StatusPanels::StatusPanels(QWidget* parent) : QWidget(parent) {
    for (int i = 0; i < kCount; ++i) {
        auto* panel = new QLabel(this);
        panel->setObjectName(QString("StatusBar1Panel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        // Panel 0 is centred and the others are left-aligned. The object names let panels be found
        // by name.
        panel->setAlignment(Qt::AlignVCenter | (i == 0 ? Qt::AlignHCenter : Qt::AlignLeft));
        panels_[i] = panel;
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::SetReserveText(const QString& text) {
    // The geometry is updated only on a real change, so the layout asks for minimumSizeHint again
    // only then.
    if (text != reserve_) {
        reserve_ = text;
        updateGeometry();
    }
}

int ElidedLabel::TextRoom(const QString& text) const {
    // The text's advance plus both frame and margin sides, and 8 pixels for the 4 that paintEvent
    // leaves on each side.
    return fontMetrics().horizontalAdvance(text) + 2 * frameWidth() + 2 * margin() + 8;
}

bool ElidedLabel::Elided() const {
    return TextRoom(text()) > width();
}
QSize ElidedLabel::sizeHint() const {
    return QSize(TextRoom(text()), QLabel::sizeHint().height());
}
QSize ElidedLabel::minimumSizeHint() const {
    return QSize(TextRoom(reserve_), QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent* /*e*/) {
    QPainter painter(this);
    drawFrame(&painter);
    // The same 4 pixels on each side as in TextRoom, so Elided() and the drawn cut agree.
    const QRect room = contentsRect().adjusted(margin() + 4, 0, -margin() - 4, 0);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(room, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
}

bool ElidedLabel::event(QEvent* e) {
    // The whole text when the panel cuts it.
    if (e->type() == QEvent::ToolTip) {
        if (Elided()) {
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
        } else {
            QToolTip::hideText();
        }
        // The event is consumed either way. Hiding the tip when the text fits keeps a stale one
        // from staying.
        return true;
    }
    return QLabel::event(e);
}

int StatusPanels::TextWidth(int i) const {
    // The text, the frame and a few pixels on either side.
    const QLabel* p = panels_[i];
    return p->fontMetrics().horizontalAdvance(p->text()) + 2 * p->frameWidth() + 8;
}

QSize StatusPanels::sizeHint() const {
    int width = 0;
    for (int i = 0; i < kCount; ++i) {
        // The preferred width gives each panel the larger of its design width and its text.
        width += std::max(kPanelWidths[i], TextWidth(i));
    }
    return QSize(width, kPanelHeight);
}

QSize StatusPanels::minimumSizeHint() const {
    // At the minimum, panel 0 keeps its design width and the others may shrink to their text, but
    // never below their design width.
    int width = kPanelWidths[0];
    for (int i = 1; i < kCount; ++i) {
        width += std::min(kPanelWidths[i], TextWidth(i));
    }
    return QSize(width, kPanelHeight);
}

bool StatusPanels::event(QEvent* e) {
    // A panel's new text may need another share of the room.
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        Place();
    }
    return QWidget::event(e);
}

void StatusPanels::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Place();
}

void StatusPanels::Place() {
    int widths[kCount];
    int total = 0;
    for (int i = 0; i < kCount; ++i) {
        widths[i] = kPanelWidths[i];
        total += widths[i];
    }
    // Worked example: the design widths total 984. At a width of 900 the excess is 84, and panel 2
    // (300 wide, with text 200) gives up min(100, 84) = 84, leaving nothing for panels 3 and 1. At
    // a width of 1100 the excess is -116, no panel gives, and panel 3 grows to 380.
    int excess = total - width();
    for (int i : kGiveWayOrder) {
        const int give = std::clamp(widths[i] - TextWidth(i), 0, std::max(excess, 0));
        widths[i] -= give;
        excess -= give;
    }
    if (excess < 0) {
        widths[kCount - 1] -= excess;
    }
    int x = 0;
    for (int i = 0; i < kCount; ++i) {
        panels_[i]->setGeometry(x, 0, widths[i], height());
        x += widths[i];
    }
}

namespace {
constexpr int kButtonPad = 6;  // left and right padding, and the gap between picture and caption
}

QIcon Picture(const QString& name) {
    QIcon icon;
    // Pictures are read from the ":/pictures/" resource prefix. A missing normal picture gives a
    // null icon, and a missing disabled one leaves the style's default disabled look.
    const QPixmap normal(":/pictures/" + name + ".png");
    if (normal.isNull()) {
        return icon;
    }
    icon.addPixmap(normal, QIcon::Normal);
    const QPixmap disabled(":/pictures/" + name + "_disabled.png");
    if (!disabled.isNull()) {
        icon.addPixmap(disabled, QIcon::Disabled);
    }
    return icon;
}

FlatButton::FlatButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button never takes the focus when pressed, so the field being edited keeps it.
    setFocusPolicy(Qt::NoFocus);
}

void FlatButton::SetDesignWidth(int width) {
    designWidth_ = width;
    updateGeometry();
}

QSize FlatButton::sizeHint() const {
    // The design width only widens the button and never cuts below its minimum.
    return minimumSizeHint().expandedTo(QSize(designWidth_, 0));
}

QSize FlatButton::minimumSizeHint() const {
    // The width is the padding on both sides, plus the picture and its gap if there is a picture,
    // plus the caption on one line in the current font.
    const int picture = icon().isNull() ? 0 : iconSize().width() + kButtonPad;
    const int width = kButtonPad + picture + fontMetrics().horizontalAdvance(text()) + kButtonPad;
    return QSize(width, std::max(iconSize().height(), fontMetrics().height()) + 8).expandedTo(minimumSize());
}

bool FlatButton::CaptionFits(const QFont& f, bool twoLines) const {
    const QRect inner = rect().adjusted(kButtonPad, 2, -kButtonPad, -2);
    const int pictureSpace = icon().isNull() ? 0 : iconSize().width() + kButtonPad;
    const int room = std::max(1, inner.width() - pictureSpace);
    const QFontMetrics m(f);
    if (m.horizontalAdvance(text()) <= room) {
        return true;
    }
    if (!twoLines) {
        return false;
    }
    // The 1000-pixel height leaves the wrap unbounded, so the test is whether the wrapped lines
    // fit the inner height.
    const QRect wrapped = m.boundingRect(QRect(0, 0, room, 1000), Qt::TextWordWrap, text());
    return wrapped.width() <= room && wrapped.height() <= inner.height();
}

void FlatButton::changeEvent(QEvent* e) {
    // A new font changes both size hints.
    if (e->type() == QEvent::FontChange) {
        updateGeometry();
    }
    QToolButton::changeEvent(e);
}

void FlatButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    // The frame and the hover or down look from the style, without picture and caption.
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The base control is drawn without caption and picture, and both are drawn below in their own
    // layout.
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    if (hasFocus()) {  // reached by Tab
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }

    const QRect inner = rect().adjusted(kButtonPad, 2, -kButtonPad, -2);
    const QSize pictureSize = icon().isNull() ? QSize(0, 0) : iconSize();
    const int pictureSpace = pictureSize.width() > 0 ? pictureSize.width() + kButtonPad : 0;
    const int room = std::max(1, inner.width() - pictureSpace);

    // One line in the button's font; else two lines; else a smaller font, one or two lines.
    QFont f = font();
    int flags = Qt::TextSingleLine;
    QSize textSize;
    // The font shrinks by one pixel per round. Fonts set in points are measured through QFontInfo.
    // At 8 pixels the loop stops and wraps into the whole inner rectangle, fit or not.
    for (;;) {
        const QFontMetrics m(f);
        textSize = QSize(m.horizontalAdvance(text()), m.height());
        if (textSize.width() <= room) {
            flags = Qt::TextSingleLine;
            break;
        }
        const QRect wrapped = m.boundingRect(QRect(0, 0, room, 1000), Qt::TextWordWrap, text());
        if (wrapped.width() <= room && wrapped.height() <= inner.height()) {
            flags = Qt::TextWordWrap;
            textSize = wrapped.size();
            break;
        }
        const int px = f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
        if (px <= 8) {
            flags = Qt::TextWordWrap;
            textSize = QSize(room, inner.height());
            break;
        }
        f.setPixelSize(px - 1);
    }
    painter.setFont(f);

    // Picture and caption as one block, centred in the button.
    const int block = pictureSpace + std::min(textSize.width(), room);
    // The block is centred within the inner rectangle, with the caption's width capped at the
    // room. A block wider than the room starts at the inner left edge.
    int x = inner.left() + std::max(0, (inner.width() - block) / 2);
    if (pictureSize.width() > 0) {
        const QPixmap pm = icon().pixmap(pictureSize, isEnabled() ? QIcon::Normal : QIcon::Disabled,
                                         isChecked() ? QIcon::On : QIcon::Off);
        painter.drawPixmap(x, inner.top() + (inner.height() - pictureSize.height()) / 2, pm);
        x += pictureSpace;
    }
    // QRect::right() is left plus width minus 1, hence the +1.
    const QRect textRect(x, inner.top(), inner.right() + 1 - x, inner.height());
    style()->drawItemText(&painter, textRect, Qt::AlignLeft | Qt::AlignVCenter | flags, palette(),
                          isEnabled(), text(), QPalette::ButtonText);
}

QLabel* NewLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

}  // namespace dc
