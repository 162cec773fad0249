#pragma once

#include <QColor>
#include <QDateTime>
#include <QFlags>
#include <QList>
#include <QPlainTextEdit>

class QAction;

namespace dc {

// Font style of a log line: any set of these (the empty set is the regular style).
enum class LogStyleFlag { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };
Q_DECLARE_FLAGS(LogStyle, LogStyleFlag)

// The three colours of log lines.
inline const QColor kLogBlack{0, 0, 0};    // progress and notices
inline const QColor kLogGreen{0, 128, 0};  // an operation succeeded
inline const QColor kLogRed{255, 0, 0};    // an operation or an input failed

// The message log pane (RichEdit1): read-only for the operator (text can be selected and copied),
// a vertical scroll bar, lines wrapped at its width (so no horizontal one shows). Each line keeps
// its own colour, size and style.
class MessageLog : public QPlainTextEdit {
    Q_OBJECT
  public:
    static constexpr int kMaxLines = 10000;

    explicit MessageLog(QWidget* parent = nullptr);

    // Appends text as the new last line in the given colour, point size and style, drops the
    // oldest line when more than kMaxLines would be held, scrolls to the end and leaves nothing
    // selected. Line breaks inside text are shown as spaces, so one call is always one line; other
    // control characters but the tab show escaped ("\x01").
    void Append(const QString& text, const QColor& colour, int pointSize, LogStyle style = {});

    // The number of lines held (0 when empty) and the text and format of line i.
    int LineCount() const;
    QString LineText(int i) const;
    QColor LineColour(int i) const;
    double LinePointSize(int i) const;
    LogStyle LineStyle(int i) const;
    // When line i was logged (local time).
    QDateTime LineTime(int i) const;

    // The lines held, each as "yyyy-MM-dd HH:mm:ss.zzz  text" followed by a line feed.
    QString TimeStampedText() const;
    // Writes TimeStampedText() as UTF-8 to path, through SaveFile. False (and
    // *error) when it cannot be written; an old file then stays as it was.
    bool SaveTo(const QString& path, QString* error = nullptr) const;
    // Empties the log.
    void Clear();

    // Actions offered at the end of the log's context menu (save and clear).
    void SetMenuActions(const QList<QAction*>& actions) { menuActions_ = actions; }

  protected:
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    bool empty_ = true;
    QList<QAction*> menuActions_;
};

}  // namespace dc

Q_DECLARE_OPERATORS_FOR_FLAGS(dc::LogStyle)
