#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QSet>
#include <QToolButton>
#include <algorithm>

#include "tests/support/test_util.h"
#include "ui/captions.h"
#include "ui/main_window.h"

namespace dc {
namespace {

// Every button of the action bar lies wholly inside the bar and shows its caption in full at the
// window's design size, with the Chinese captions and with the shipped English ones.
// The window is made in a fresh working folder; for "en" the shipped English captions lie there.
class ActionBar : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (english) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(DC_SOURCE_DIR "/resources/caption.en.ini"),
                                    dir.file("caption.ini")));
        }
    }
    test::ScopedWorkDir dir;
    const bool english = QString(GetParam()) == "en";
};

TEST_P(ActionBar, EveryButtonIsWhollyVisibleAtTheDesignSize) {
    TForm1 main;
    main.show();
    QApplication::processEvents();
    // At its design size; a window only as wide as its captions need when that is more.
    EXPECT_GE(main.width(), 986);
    EXPECT_LE(main.width(), std::max(986, main.minimumSizeHint().width()));

    QWidget* bar = FindInWindow(&main, "Panel14");
    ASSERT_NE(bar, nullptr);
    const QRect inside = bar->contentsRect();
    const QList<QToolButton*> buttons = bar->findChildren<QToolButton*>();
    ASSERT_GE(buttons.size(), 9);
    for (const char* name :
         {"SpeedButton30", "SpeedButton10", "SpeedButton11", "SpeedButton12", "SpeedButton13",
          "SpeedButton16", "SpeedButton14", "SpeedButton15", "btCompare"}) {
        auto* b = qobject_cast<QToolButton*>(FindInWindow(&main, name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_TRUE(buttons.contains(b)) << name;
        EXPECT_TRUE(inside.contains(b->geometry())) << name;
        // The bar itself lies within the window.
        const QRect inWindow(bar->mapTo(&main, b->geometry().topLeft()), b->size());
        EXPECT_TRUE(main.rect().contains(inWindow)) << name;
        // Picture, caption in the button's own font and a little room on either side.
        const int needed =
            b->iconSize().width() + QFontMetrics(b->font()).horizontalAdvance(b->text()) + 3 * 4;
        EXPECT_GE(b->width(), needed) << name << " " << b->text().toStdString();
    }
}

// The nine menu buttons show their captions in one font size, each on one line beside its picture,
// so no caption wraps while its neighbours do not.
TEST_P(ActionBar, MenuCaptionsShareOneFontAndFitOneLine) {
    TForm1 main;
    main.show();
    QApplication::processEvents();
    QSet<int> sizes;
    for (const char* name : {"SpeedButton4", "SpeedButton28", "SpeedButton27", "SpeedButton5", "SpeedButton9",
                             "SpeedButton20", "SpeedButton6", "SpeedButton8", "SpeedButton7"}) {
        auto* b = qobject_cast<QToolButton*>(FindInWindow(&main, name));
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
    TForm1 main;
    main.show();
    QApplication::processEvents();
    const int width = main.width();
    auto allWhole = [&main]() {
        for (const char* name : {"StatusBar1Panel0", "StatusBar1Panel1", "StatusBar1Panel2",
                                 "StatusBar1Panel3", "StatusBar1Connection"}) {
            auto* panel = qobject_cast<QLabel*>(FindInWindow(&main, name));
            ASSERT_NE(panel, nullptr) << name;
            EXPECT_FALSE(panel->text().isEmpty()) << name;
            EXPECT_GE(panel->contentsRect().width(),
                      QFontMetrics(panel->font()).horizontalAdvance(panel->text()))
                << name << " " << panel->text().toStdString();
        }
    };
    allWhole();
    auto* connection = qobject_cast<QLabel*>(FindInWindow(&main, "StatusBar1Connection"));
    connection->setText(english ? QStringLiteral("Connected /dev/ttyUSB0, firmware V2.1.3")
                                : QString::fromUtf8("已连接 /dev/ttyUSB0，固件 V2.1.3"));
    QApplication::processEvents();
    allWhole();
    EXPECT_EQ(main.width(), width);
}

// Captions too long for one line at a readable size share one smaller font and wrap within their
// buttons.
TEST(MenuCaptions, TooLongForOneLineWrapInOneFont) {
    test::ScopedWorkDir dir;
    QFile file(dir.file("caption.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[menu]\nremote=Remote management centre\nupdate=Firmware upgrade\n");
    file.close();
    TForm1 main;
    main.show();
    QApplication::processEvents();
    auto* remote = qobject_cast<QToolButton*>(FindInWindow(&main, "SpeedButton6"));
    auto* dial = qobject_cast<QToolButton*>(FindInWindow(&main, "SpeedButton4"));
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
