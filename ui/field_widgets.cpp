#include "ui/field_widgets.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QValidator>
#include <QWheelEvent>

namespace dc {

namespace {

// Refuses an edit that makes the text longer than the limit and longer than it was, so the
// operator can still shorten a longer text that the program set.
class TypingLimit : public QValidator {
  public:
    explicit TypingLimit(FieldEdit* edit) : QValidator(edit), edit_(edit) {}
    State validate(QString& input, int&) const override {
        if (input.size() <= edit_->typingLimit() || input.size() <= edit_->committedLength()) {
            return Acceptable;
        }
        return Invalid;
    }

  private:
    FieldEdit* edit_;
};

}  // namespace

FieldEdit::FieldEdit(int typingLimit, QWidget* parent) : QLineEdit(parent), typingLimit_(typingLimit) {
    if (typingLimit_ > 0) {
        setValidator(new TypingLimit(this));
    }
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) { committedLength_ = t.size(); });
}

FieldMemo::FieldMemo(int typingLimit, QWidget* parent) : QPlainTextEdit(parent), typingLimit_(typingLimit) {
    setTabChangesFocus(true);
}

qsizetype FieldMemo::Room() const {
    if (typingLimit_ <= 0) {
        return std::numeric_limits<qsizetype>::max();
    }
    const qsizetype used = toPlainText().size() - textCursor().selectedText().size();
    return std::max<qsizetype>(0, typingLimit_ - used);
}

void FieldMemo::keyPressEvent(QKeyEvent* e) {
    const QString text = e->text();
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
    if (e->commitString().size() > room) {
        QInputMethodEvent cut(e->preeditString(), e->attributes());
        cut.setCommitString(e->commitString().left(room), e->replacementStart(), e->replacementLength());
        QPlainTextEdit::inputMethodEvent(&cut);
        return;
    }
    QPlainTextEdit::inputMethodEvent(e);
}

void FieldMemo::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) {
        return;
    }
    textCursor().insertText(source->text().left(Room()));
    ensureCursorVisible();
}

StepScrollBar::StepScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

void StepScrollBar::sliderChange(SliderChange change) {
    QScrollBar::sliderChange(change);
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
    if (wheel_) {
        RouteWheel(e, wheel_);
    } else {
        QScrollBar::wheelEvent(e);
    }
}

ScrollPage::ScrollPage(QWidget* parent) : QScrollArea(parent), bar_(new StepScrollBar(this)) {
    setVerticalScrollBar(bar_);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
}

void ScrollPage::setWheelHandler(std::function<void(int)> handler) {
    wheel_ = handler;
    bar_->setWheelHandler(std::move(handler));
}

void ScrollPage::ScrollOneLine(int delta) {
    const int step = bar_->singleStep();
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
    if (d.y() == 0 && d.x() != 0) {
        e->ignore();
        return;
    }
    e->accept();
    if (d.isNull()) {
        return;
    }
    handler(d.y());
}

void FitButtonText(QToolButton* button, int minPixelSize) {
    QFont f = button->font();
    const int iconSpace = button->icon().isNull() ? 0 : button->iconSize().width() + 6;
    const int room = button->width() - iconSpace - 10;
    while (f.pixelSize() > minPixelSize && QFontMetrics(f).horizontalAdvance(button->text()) > room) {
        f.setPixelSize(f.pixelSize() - 1);
    }
    button->setFont(f);
}

}  // namespace dc
