/*
 * Tests the main window's message log pane by sending text through the window's LogMessage and
 * then checking what the pane holds. The tests cover the kMaxLines cap with the oldest lines
 * dropped, each line keeping its own colour, size and style, line breaks and control characters
 * inside one message, scrolling to the end, read-only editing and wrapping. The fixture opens the
 * window and fetches the pane once per test. Tests that rely on layout or scroll bars show the
 * window first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "tests/support/test_util.h"
#include "tests/support/window_fixture.h"
#include "ui/main_window.h"

namespace dc {
namespace {

class MessageLogTest : public test::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        OpenWindow();
        log_ = window_->Log();
        ASSERT_NE(log_, nullptr);
        // The pane the window returns must be the same widget found under the object name
        // "RichEdit1".
        EXPECT_EQ(log_, Get<MessageLog>("RichEdit1"));
    }

    MessageLog* log_ = nullptr;
};

TEST_F(MessageLogTest, KeepsTheNewestTenThousandLines) {
    for (int i = 0; i <= MessageLog::kMaxLines; ++i) {
        window_->LogMessage(QString("line %1").arg(i), kLogBlack, 9);
    }
    EXPECT_EQ(log_->LineCount(), MessageLog::kMaxLines);
    EXPECT_EQ(log_->LineText(0), "line 1");
    EXPECT_EQ(log_->LineText(MessageLog::kMaxLines - 1), QString("line %1").arg(MessageLog::kMaxLines));
    window_->LogMessage("one more", kLogRed, 10);
    EXPECT_EQ(log_->LineCount(), MessageLog::kMaxLines);
    EXPECT_EQ(log_->LineText(0), "line 2");
    EXPECT_EQ(log_->LineText(MessageLog::kMaxLines - 1), "one more");
}

TEST_F(MessageLogTest, EachLineKeepsItsOwnColourSizeAndStyle) {
    const struct {
        QString text;
        QColor colour;
        int size;
        LogStyle style;
    } lines[] = {
        {"opening", kLogBlack, 9, {}},
        {"", kLogGreen, 10, {}},  // a missing message text still gives a line in its colour and size
        {"failed", kLogRed, 10, {}},
        {"notice", kLogBlack, 9, LogStyleFlag::Bold | LogStyleFlag::Underline},
    };
    for (const auto& l : lines) {
        window_->LogMessage(l.text, l.colour, l.size, l.style);
    }
    window_->LogMessage("later", kLogGreen, 12);
    // Four table lines plus "later" make five, because the empty text still counts as a line.
    ASSERT_EQ(log_->LineCount(), 5);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log_->LineText(i), lines[i].text);
        EXPECT_EQ(log_->LineColour(i), lines[i].colour);
        EXPECT_EQ(log_->LinePointSize(i), lines[i].size);
        EXPECT_EQ(log_->LineStyle(i), lines[i].style);
    }
    // The empty second line shows up as a blank line between "opening" and "failed" in the plain
    // text.
    EXPECT_EQ(log_->toPlainText(), "opening\n\nfailed\nnotice\nlater");
}

TEST_F(MessageLogTest, LineBreaksInATextDoNotSplitTheLine) {
    window_->LogMessage("a\nb\r\nc", kLogBlack, 9);
    EXPECT_EQ(log_->LineCount(), 1);
    // Each break becomes one space, so "\r\n" gives two spaces between b and c.
    EXPECT_EQ(log_->LineText(0), "a b  c");
}

TEST_F(MessageLogTest, ScrollsToTheEndAndClearsTheOperatorsSelection) {
    ShowWindow();
    for (int i = 0; i < 200; ++i) {
        window_->LogMessage(QString("line %1 with some words to fill the pane").arg(i), kLogBlack, 9);
    }
    QScrollBar* bar = log_->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Selecting everything and scrolling to the top mimics an operator reading back, and the next
    // message must undo both.
    log_->selectAll();
    bar->setValue(0);
    ASSERT_TRUE(log_->textCursor().hasSelection());
    window_->LogMessage("newest", kLogGreen, 10);
    EXPECT_FALSE(log_->textCursor().hasSelection());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(log_->LineText(log_->LineCount() - 1), "newest");
}

TEST_F(MessageLogTest, IsReadOnlyButSelectable) {
    ShowWindow();
    window_->LogMessage("text", kLogBlack, 9);
    log_->setFocus();
    // Typing into the focused pane must leave its text unchanged.
    QTest::keyClicks(log_, "typed");
    EXPECT_EQ(log_->toPlainText(), "text");
    EXPECT_TRUE(log_->isReadOnly());
    EXPECT_TRUE(log_->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(log_->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(log_->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// Lines wrap at the pane's width, a word longer than the pane (a path) as well: no horizontal
// scroll bar shows.
TEST_F(MessageLogTest, NoLineNeedsAHorizontalScrollBar) {
    ShowWindow();
    // The 300-character word has no space to break at, so it stands for a long path.
    window_->LogMessage("Parameters exported to /home/operator/" + QString(300, 'x') + ".ini", kLogBlack, 9);
    window_->LogMessage("Connected.", kLogGreen, 10);
    QApplication::processEvents();  // the pane lays the lines out
    EXPECT_EQ(log_->LineCount(), 2);
    EXPECT_FALSE(log_->horizontalScrollBar()->isVisible());
    EXPECT_EQ(log_->horizontalScrollBar()->maximum(), 0);
}

// A version or product text from the terminal may hold control characters: they show escaped.
TEST_F(MessageLogTest, ControlCharactersShowEscaped) {
    window_->LogMessage(QString::fromUtf8("V1.2\x01\x1b[31m\x7f\tend\u0085"), kLogBlack, 9);
    // DEL and U+0085 are shown as \x with two upper-case hex digits, like the other control
    // characters, while the tab is kept as it is.
    EXPECT_EQ(log_->LineText(0), "V1.2\\x01\\x1B[31m\\x7F\tend\\x85");
}

}  // namespace
}  // namespace dc
