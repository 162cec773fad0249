#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QSet>
#include <QToolButton>
#include <algorithm>

#include "tests/support/window_fixture.h"
#include "ui/main_window.h"

namespace dc {
namespace {

// Every button of the action bar lies wholly inside the bar and shows its caption in full at the
// window's design size, with the Chinese captions and with the shipped English ones.
// The window is made in a fresh working folder; for "en" the shipped English captions lie there.
class ActionBar : public test::WindowFixture, public testing::WithParamInterface<const char*> {
  protected:
    ActionBar() : WindowFixture(Fonts::QtOwn) {}
    void SetUp() override {
        WindowFixture::SetUp();
        if (english_) {
            CopyShippedCaptions(true);
        }
        ShowWindow();
        QApplication::processEvents();
    }
    const bool english_ = QString(GetParam()) == "en";
};

TEST_P(ActionBar, EveryButtonIsWhollyVisibleAtTheDesignSize) {
    // At its design size; a window only as wide as its captions need when that is more.
    EXPECT_GE(window_->width(), 986);
    EXPECT_LE(window_->width(), std::max(986, window_->minimumSizeHint().width()));

    QWidget* bar = Get("Panel14");
    ASSERT_NE(bar, nullptr);
    const QRect inside = bar->contentsRect();
    const QList<QToolButton*> buttons = bar->findChildren<QToolButton*>();
    ASSERT_GE(buttons.size(), 9);
    for (const char* name :
         {"SpeedButton30", "SpeedButton10", "SpeedButton11", "SpeedButton12", "SpeedButton13",
          "SpeedButton16", "SpeedButton14", "SpeedButton15", "btCompare"}) {
        auto* b = Get<QToolButton>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_TRUE(buttons.contains(b)) << name;
        EXPECT_TRUE(inside.contains(b->geometry())) << name;
        // The bar itself lies within the window.
        const QRect inWindow(bar->mapTo(window_.get(), b->geometry().topLeft()), b->size());
        EXPECT_TRUE(window_->rect().contains(inWindow)) << name;
        // Picture, caption in the button's own font and a little room on either side.
        const int needed =
            b->iconSize().width() + QFontMetrics(b->font()).horizontalAdvance(b->text()) + 3 * 4;
        EXPECT_GE(b->width(), needed) << name << " " << b->text().toStdString();
    }
}

// The nine menu buttons show their captions in one font size, each on one line beside its picture,
// so no caption wraps while its neighbours do not.
TEST_P(ActionBar, MenuCaptionsShareOneFontAndFitOneLine) {
    QSet<int> sizes;
    for (const char* name : {"SpeedButton4", "SpeedButton28", "SpeedButton27", "SpeedButton5", "SpeedButton9",
                             "SpeedButton20", "SpeedButton6", "SpeedButton8", "SpeedButton7"}) {
        auto* b = Get<QToolButton>(name);
        ASSERT_NE(b, nullptr) << name;
        sizes.insert(QFontInfo(b->font()).pixelSize());
        // 6 pixels at either end and between picture and caption.
        const int room = b->width() - b->iconSize().width() - 3 * 6;
        EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()), room) << name;
        EXPECT_GE(QFontInfo(b->font()).pixelSize(), 12) << name;
    }
    EXPECT_EQ(sizes.size(), 1);
}

// Every status-bar panel shows its whole text at the design size, also once a long connection
// state stands at the right end; the window does not widen for it.
TEST_P(ActionBar, StatusPanelsShowTheirWholeTexts) {
    const int width = window_->width();
    auto allWhole = [this]() {
        for (const char* name : {"StatusBar1Panel0", "StatusBar1Panel1", "StatusBar1Panel2",
                                 "StatusBar1Panel3", "StatusBar1Connection"}) {
            auto* panel = Get<QLabel>(name);
            ASSERT_NE(panel, nullptr) << name;
            EXPECT_FALSE(panel->text().isEmpty()) << name;
            EXPECT_GE(panel->contentsRect().width(),
                      QFontMetrics(panel->font()).horizontalAdvance(panel->text()))
                << name << " " << panel->text().toStdString();
        }
    };
    allWhole();
    auto* connection = Get<QLabel>("StatusBar1Connection");
    connection->setText(english_ ? QStringLiteral("Connected /dev/ttyUSB0, firmware V2.1.3")
                                 : QString::fromUtf8("已连接 /dev/ttyUSB0，固件 V2.1.3"));
    QApplication::processEvents();
    allWhole();
    EXPECT_EQ(window_->width(), width);
}

// Captions too long for one line at a readable size share one smaller font and wrap within their
// buttons.
class MenuCaptions : public test::WindowFixture {
  protected:
    MenuCaptions() : WindowFixture(Fonts::QtOwn) {}
};

TEST_F(MenuCaptions, TooLongForOneLineWrapInOneFont) {
    WriteCaptions("[menu]\nremote=Remote management centre\nupdate=Firmware upgrade\n");
    ShowWindow();
    QApplication::processEvents();
    auto* remote = Get<QToolButton>("SpeedButton6");
    auto* dial = Get<QToolButton>("SpeedButton4");
    ASSERT_NE(remote, nullptr);
    ASSERT_NE(dial, nullptr);
    EXPECT_EQ(QFontInfo(remote->font()).pixelSize(), QFontInfo(dial->font()).pixelSize());
    const int room = remote->width() - remote->iconSize().width() - 3 * 6;
    const QRect text =
        QFontMetrics(remote->font()).boundingRect(QRect(0, 0, room, 1000), Qt::TextWordWrap, remote->text());
    EXPECT_LE(text.width(), room);
    EXPECT_LE(text.height(), remote->height());
}

INSTANTIATE_TEST_SUITE_P(Languages, ActionBar, testing::Values("zh", "en"));

}  // namespace
}  // namespace dc
