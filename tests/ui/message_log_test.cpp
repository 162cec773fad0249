#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "tests/support/test_util.h"
#include "ui/fonts.h"
#include "ui/main_window.h"

namespace dc {
namespace {

class MessageLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallFontSubstitutions();
        window = std::make_unique<TForm1>();
        log = window->Log();
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log, window->ControlAs<MessageLog>("RichEdit1"));
    }

    test::ScopedWorkDir dir;
    std::unique_ptr<TForm1> window;
    MessageLog* log = nullptr;
};

TEST_F(MessageLogTest, KeepsTheNewestTenThousandLines) {
    for (int i = 0; i <= MessageLog::kMaxLines; ++i) {
        window->LogMessage(QString("line %1").arg(i), kLogBlack, 9);
    }
    EXPECT_EQ(log->LineCount(), MessageLog::kMaxLines);
    EXPECT_EQ(log->LineText(0), "line 1");
    EXPECT_EQ(log->LineText(MessageLog::kMaxLines - 1), QString("line %1").arg(MessageLog::kMaxLines));
    window->LogMessage("one more", kLogRed, 10);
    EXPECT_EQ(log->LineCount(), MessageLog::kMaxLines);
    EXPECT_EQ(log->LineText(0), "line 2");
    EXPECT_EQ(log->LineText(MessageLog::kMaxLines - 1), "one more");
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
        window->LogMessage(l.text, l.colour, l.size, l.style);
    }
    window->LogMessage("later", kLogGreen, 12);
    ASSERT_EQ(log->LineCount(), 5);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log->LineText(i), lines[i].text);
        EXPECT_EQ(log->LineColour(i), lines[i].colour);
        EXPECT_EQ(log->LinePointSize(i), lines[i].size);
        EXPECT_EQ(log->LineStyle(i), lines[i].style);
    }
    EXPECT_EQ(log->toPlainText(), "opening\n\nfailed\nnotice\nlater");
}

TEST_F(MessageLogTest, LineBreaksInATextDoNotSplitTheLine) {
    window->LogMessage("a\nb\r\nc", kLogBlack, 9);
    EXPECT_EQ(log->LineCount(), 1);
    EXPECT_EQ(log->LineText(0), "a b  c");
}

TEST_F(MessageLogTest, ScrollsToTheEndAndClearsTheOperatorsSelection) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (int i = 0; i < 200; ++i) {
        window->LogMessage(QString("line %1 with some words to fill the pane").arg(i), kLogBlack, 9);
    }
    QScrollBar* bar = log->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    log->selectAll();
    bar->setValue(0);
    ASSERT_TRUE(log->textCursor().hasSelection());
    window->LogMessage("newest", kLogGreen, 10);
    EXPECT_FALSE(log->textCursor().hasSelection());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(log->LineText(log->LineCount() - 1), "newest");
}

TEST_F(MessageLogTest, IsReadOnlyButSelectable) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->LogMessage("text", kLogBlack, 9);
    log->setFocus();
    QTest::keyClicks(log, "typed");
    EXPECT_EQ(log->toPlainText(), "text");
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_TRUE(log->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// Lines wrap at the pane's width, a word longer than the pane (a path) as well: no horizontal
// scroll bar shows.
TEST_F(MessageLogTest, NoLineNeedsAHorizontalScrollBar) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->LogMessage("Parameters exported to /home/operator/" + QString(300, 'x') + ".ini", kLogBlack, 9);
    window->LogMessage("Connected.", kLogGreen, 10);
    QApplication::processEvents();  // the pane lays the lines out
    EXPECT_EQ(log->LineCount(), 2);
    EXPECT_FALSE(log->horizontalScrollBar()->isVisible());
    EXPECT_EQ(log->horizontalScrollBar()->maximum(), 0);
}

// A version or product text from the terminal may hold control characters: they show escaped.
TEST_F(MessageLogTest, ControlCharactersShowEscaped) {
    window->LogMessage(QString::fromUtf8("V1.2\x01\x1b[31m\x7f\tend\u0085"), kLogBlack, 9);
    EXPECT_EQ(log->LineText(0), "V1.2\\x01\\x1B[31m\\x7F\tend\\x85");
}

}  // namespace
}  // namespace dc
