#include "ui/message_log.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <memory>

#include "config/save_file.h"
#include "params/parameter_file.h"
#include "ui/fonts.h"
#include "ui/message_text.h"

namespace dc {

namespace {

// The format the line's text is drawn in; an empty line has only its block's format.
QTextCharFormat LineFormat(const QTextBlock& block) {
    const QTextBlock::iterator it = block.begin();
    return it.atEnd() ? block.charFormat() : it.fragment().charFormat();
}

// When a line was logged; the block owns it, so it goes with the line.
class LineTimeData : public QTextBlockUserData {
  public:
    explicit LineTimeData(QDateTime time) : time(std::move(time)) {}
    QDateTime time;
};

// When the line of `block` was logged; invalid for a line the log did not add.
QDateTime TimeOf(const QTextBlock& block) {
    const auto* data = static_cast<const LineTimeData*>(block.userData());
    return data != nullptr ? data->time : QDateTime();
}

// Control characters (a version or product text from the terminal may hold them) as \xNN, so the
// pane shows them instead of passing them on raw; a tab stays a tab.
QString WithControlsEscaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && c != u'\t') {
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

MessageLog::MessageLog(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Lines wrap at the pane's width, a word longer than a line (a path) anywhere, so no line ever
    // needs a horizontal scroll bar.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFont(PixelFont(YaHei(), 12));
    setUndoRedoEnabled(false);
    // The document drops its oldest block by itself once a new one passes the limit.
    document()->setMaximumBlockCount(kMaxLines);
}

void MessageLog::Append(const QString& text, const QColor& colour, int pointSize, LogStyle style) {
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QChar::ParagraphSeparator, QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char(' '));
    line = WithControlsEscaped(line);

    QTextCharFormat format;
    format.setForeground(colour);
    if (pointSize > 0) {
        format.setFontPointSize(pointSize);
    }
    format.setFontWeight(style.testFlag(LogStyleFlag::Bold) ? QFont::Bold : QFont::Normal);
    format.setFontItalic(style.testFlag(LogStyleFlag::Italic));
    format.setFontUnderline(style.testFlag(LogStyleFlag::Underline));
    format.setFontStrikeOut(style.testFlag(LogStyleFlag::StrikeOut));

    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (!empty_) {
        cursor.insertBlock();
    }
    // The block's own character format gives an empty line its size and colour too.
    cursor.setBlockCharFormat(format);
    cursor.insertText(line, format);
    cursor.block().setUserData(new LineTimeData(QDateTime::currentDateTime()));
    cursor.endEditBlock();
    empty_ = false;

    // Nothing stays selected (even a selection the operator made) and the end is in view.
    setTextCursor(cursor);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

int MessageLog::LineCount() const {
    return empty_ ? 0 : document()->blockCount();
}

QString MessageLog::LineText(int i) const {
    return document()->findBlockByNumber(i).text();
}

QColor MessageLog::LineColour(int i) const {
    return LineFormat(document()->findBlockByNumber(i)).foreground().color();
}

double MessageLog::LinePointSize(int i) const {
    return LineFormat(document()->findBlockByNumber(i)).fontPointSize();
}

LogStyle MessageLog::LineStyle(int i) const {
    const QTextCharFormat f = LineFormat(document()->findBlockByNumber(i));
    LogStyle s;
    s.setFlag(LogStyleFlag::Bold, f.fontWeight() >= QFont::Bold);
    s.setFlag(LogStyleFlag::Italic, f.fontItalic());
    s.setFlag(LogStyleFlag::Underline, f.fontUnderline());
    s.setFlag(LogStyleFlag::StrikeOut, f.fontStrikeOut());
    return s;
}

QDateTime MessageLog::LineTime(int i) const {
    return TimeOf(document()->findBlockByNumber(i));
}

QString MessageLog::TimeStampedText() const {
    QString text;
    if (empty_) {
        return text;
    }
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QDateTime time = TimeOf(block);
        const QString stamp =
            time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QString(23, u' ');
        text += stamp + QStringLiteral("  ") + block.text() + QLatin1Char('\n');
    }
    return text;
}

bool MessageLog::SaveTo(const QString& path, QString* error) const {
    const FileSaveResult saved = SaveFile(path, TimeStampedText().toUtf8());
    if (!saved.Ok() && error != nullptr) {
        *error = SayInWindow(CannotWrite(saved));
    }
    return saved.Ok();
}

void MessageLog::Clear() {
    clear();
    empty_ = true;
}

void MessageLog::contextMenuEvent(QContextMenuEvent* e) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu(e->pos()));
    if (!menuActions_.isEmpty()) {
        menu->addSeparator();
        menu->addActions(menuActions_);
    }
    menu->exec(e->globalPos());
}

}  // namespace dc
