#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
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
class ActionBar : public testing::TestWithParam<const char*> {};

TEST_P(ActionBar, EveryButtonIsWhollyVisibleAtTheDesignSize) {
    test::ScopedWorkDir dir;
    if (QString(GetParam()) == "en") {
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(DC_SOURCE_DIR "/resources/caption.en.ini"), dir.file("caption.ini")));
    }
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

// The nine menu buttons show their captions in one font size, each on one line or two within its
// button.
TEST_P(ActionBar, MenuCaptionsShareOneFontAndFitTheirButtons) {
    test::ScopedWorkDir dir;
    if (QString(GetParam()) == "en") {
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(DC_SOURCE_DIR "/resources/caption.en.ini"), dir.file("caption.ini")));
    }
    TForm1 main;
    main.show();
    QApplication::processEvents();
    QSet<int> sizes;
    for (const char* name : {"SpeedButton4", "SpeedButton28", "SpeedButton27", "SpeedButton5", "SpeedButton9",
                             "SpeedButton20", "SpeedButton6", "SpeedButton8", "SpeedButton7"}) {
        auto* b = qobject_cast<QToolButton*>(FindInWindow(&main, name));
        ASSERT_NE(b, nullptr) << name;
        sizes.insert(QFontInfo(b->font()).pixelSize());
        // Picture, caption and a little room on either side; at most two lines in the button.
        const int room = b->width() - b->iconSize().width() - 3 * 4;
        const QRect text =
            QFontMetrics(b->font()).boundingRect(QRect(0, 0, room, 1000), Qt::TextWordWrap, b->text());
        EXPECT_LE(text.width(), room) << name;
        EXPECT_LE(text.height(), b->height()) << name;
        EXPECT_GE(QFontInfo(b->font()).pixelSize(), 11) << name;
    }
    EXPECT_EQ(sizes.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Languages, ActionBar, testing::Values("zh", "en"));

}  // namespace
}  // namespace dc
