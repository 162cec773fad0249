#include "ui/message_text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "config/ansi_text.h"
#include "tests/support/test_util.h"

namespace dc {
namespace {

// Points ExeDir at a fresh folder for one test and restores it after.
class MessageTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        old_ = ExeDir();
        SetExeDir(exe_.path() + QDir::separator());
    }
    void TearDown() override { SetExeDir(old_); }
    QString Caption() const { return exe_.filePath("caption.ini"); }

    QTemporaryDir exe_;
    QString old_;
};

TEST_F(MessageTextTest, TextFromTheProgramFolder) {
    test::WriteFile(
        Caption(),
        QString::fromUtf8("[menu]\nconnected=wrong\n[built_in]\nconnected=已连接\nempty=\n").toUtf8());
    test::ScopedWorkDir elsewhere;  // the current folder holds a different caption.ini
    test::WriteFile(elsewhere.file("caption.ini"), "[built_in]\nconnected=from the working folder\n");
    EXPECT_EQ(MessageText("connected"), QString::fromUtf8("已连接"));
    EXPECT_EQ(MessageText("empty"), "");
    EXPECT_EQ(MessageText("conneting"), "");
}

TEST_F(MessageTextTest, MissingFileOrSectionGivesEmptyText) {
    EXPECT_EQ(MessageText("connected"), "");
    test::WriteFile(Caption(), "[menu]\nconnected=x\n");
    EXPECT_EQ(MessageText("connected"), "");
}

TEST_F(MessageTextTest, FileIsReadAgainForEveryMessage) {
    test::WriteFile(Caption(), ToAnsi(QString::fromUtf8("[built_in]\nserial_closed=串口已关闭\n")));
    EXPECT_EQ(MessageText("serial_closed"), QString::fromUtf8("串口已关闭"));
    test::WriteFile(Caption(), "[built_in]\nserial_closed=Port closed\n");
    EXPECT_EQ(MessageText("serial_closed"), "Port closed");
    // An edit that keeps the file's length counts as well.
    test::WriteFile(Caption(), "[built_in]\nserial_closed=Port CLOSED\n");
    EXPECT_EQ(MessageText("serial_closed"), "Port CLOSED");
    QFile::remove(Caption());
    EXPECT_EQ(MessageText("serial_closed"), "");
}

}  // namespace
}  // namespace dc
