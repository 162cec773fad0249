#pragma once

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <functional>

namespace dc {

// A picture of resources/pictures with its own disabled look ("name_disabled"), both drawn for
// this tool; null when there is no such picture.
QIcon Picture(const QString& name);

// A single-line field whose typing limit applies to the operator only: typing or pasting stops
// at TypingLimit() characters, while a text the program sets stays whole (QLineEdit's own
// maxLength would cut it). A longer text the program set (read from a terminal or a file) keeps
// its room while the operator edits it: replacing its last character gives back as many
// characters, never one fewer. Typing that the limit stops shows the field's tooltip, which
// tells the limit. Key filters are event filters on the field; the limit is a validator, so do
// not replace it.
class FieldEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit FieldEdit(int typingLimit, QWidget* parent = nullptr);
    int TypingLimit() const { return typingLimit_; }
    // The most characters the operator's typing may leave: the typing limit, or the length of a
    // longer text the program set last.
    qsizetype Room() const { return std::max<qsizetype>(typingLimit_, setLength_); }
    // Length of the text before the edit that is being validated.
    qsizetype CommittedLength() const { return committedLength_; }
    // Typing was stopped by the limit: tells why, with the field's tooltip.
    void TellLimit() const;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    // Runs an operator's input; a text change outside one is the program's.
    template <class F>
    void AsInput(F&& input) {
        ++inInput_;
        input();
        --inInput_;
    }

    int typingLimit_;
    qsizetype committedLength_ = 0;
    qsizetype setLength_ = 0;  // the text the program set last
    int inInput_ = 0;
};

// A multi-line field with the same typing limit; Tab moves the focus on.
class FieldMemo : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit FieldMemo(int typingLimit, QWidget* parent = nullptr);
    int TypingLimit() const { return typingLimit_; }

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    // How many characters may still be entered in place of the current selection.
    qsizetype Room() const;

    int typingLimit_;
};

// A drop-down list that takes the wheel only while it has the keyboard focus: a wheel turn over a
// list the operator is not working in scrolls the page instead of changing the list's choice, and
// does not take the focus from the field that has it.
class FieldList : public QComboBox {
    Q_OBJECT
  public:
    explicit FieldList(QWidget* parent = nullptr);

  protected:
    void wheelEvent(QWheelEvent* e) override;
};

// The vertical bar of a scroll page. Whatever page step its scroll area gives it is taken as the
// visible height h: the page step becomes 9/10 of h and the line step 1/10 of that, each rounded
// down (376 and 37 pixels for 418). Wheel turns over the bar go to the page's wheel handler.
class StepScrollBar : public QScrollBar {
    Q_OBJECT
  public:
    explicit StepScrollBar(QWidget* parent = nullptr);
    void SetWheelHandler(std::function<void(int)> handler) { wheel_ = std::move(handler); }

  protected:
    void sliderChange(SliderChange change) override;
    void wheelEvent(QWheelEvent* e) override;

  private:
    std::function<void(int)> wheel_;
    bool adjusting_ = false;
};

// A page that scrolls vertically only, with its scroll bar shown only while the content does not
// fit. Every vertical wheel message over the page, or over a child that does not use the wheel
// itself, goes to the wheel handler with its delta, once.
class ScrollPage : public QScrollArea {
    Q_OBJECT
  public:
    explicit ScrollPage(QWidget* parent = nullptr);
    void SetWheelHandler(std::function<void(int)> handler);
    // Scrolls one line step: down for a negative delta, up otherwise.
    void ScrollOneLine(int delta);
    // Shows or hides the scroll bar for the content as it stands now, rather than on the next
    // turn of the event loop.
    void ShowScrollBarNow();

  protected:
    void wheelEvent(QWheelEvent* e) override;

  private:
    StepScrollBar* bar_;
    std::function<void(int)> wheel_;
};

// Routes one wheel event to a handler: vertical messages give their delta once; horizontal-only
// messages are not ours (ignored), and empty phase messages of touchpads are swallowed.
void RouteWheel(QWheelEvent* e, const std::function<void(int)>& handler);

// A label named for tests and tools to find.
QLabel* NewLabel(const QString& name, const QString& text, QWidget* parent);

// A panel whose text may grow (the connection panel: the port and the firmware version). It asks
// for room for its whole text but makes do with the room of its reserve text, cutting a longer
// text with "…" and showing the whole text as its tooltip, so a longer text never makes the window
// wider.
class ElidedLabel : public QLabel {
  public:
    using QLabel::QLabel;
    // The text whose room the panel always keeps (the panel's shortest state).
    void SetReserveText(const QString& text);
    // Whether the panel is too narrow for its whole text and shows it cut.
    bool Elided() const;
    // Room for the whole text, as the panel draws it (margins included).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;

  private:
    int TextRoom(const QString& text) const;
    QString reserve_;
};

// The status bar's four panels side by side. Each is as wide as its design width when there is
// room; when there is not, the maker's name gives way first, then the web address, then the
// connection settings, each no further than its text needs. Room to spare goes to the web address.
class StatusPanels : public QWidget {
  public:
    explicit StatusPanels(QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    static constexpr int kCount = 4;
    int TextWidth(int i) const;
    void Place();
    QLabel* panels_[kCount];
};

// A flat button with a picture beside its caption (menu and action bar). The caption is drawn to
// fit whatever the caption file says: on one line when it fits, else wrapped onto two lines, else
// in a smaller font; its text() stays the caption as set. Its size hint is wide enough for the
// caption on one line in its own font, and never narrower than its minimum width.
class FlatButton : public QToolButton {
    Q_OBJECT
  public:
    explicit FlatButton(QWidget* parent = nullptr);
    // The width the button takes when there is room; it never gets narrower than its picture and
    // caption need.
    void SetDesignWidth(int width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Whether the caption fits beside the picture in font f: on one line, or (when twoLines)
    // on one line or two.
    bool CaptionFits(const QFont& f, bool twoLines) const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    int designWidth_ = 0;
};

}  // namespace dc
