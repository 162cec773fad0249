#include "ui/message_text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "config/ansi_text.h"
#include "config/save_file.h"
#include "params/parameter_file.h"
#include "tests/support/test_util.h"
#include "tests/support/window_fixture.h"

namespace dc {
namespace {

// Message texts from a program folder of the test's own.
class MessageTextTest : public test::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        OwnProgramFolder();
    }
    QString Caption() { return ProgramFile("caption.ini"); }
};

TEST_F(MessageTextTest, TextFromTheProgramFolder) {
    test::WriteFile(
        Caption(),
        QString::fromUtf8("[menu]\nconnected=wrong\n[built_in]\nconnected=已连接\nempty=\n").toUtf8());
    WriteCaptions("[built_in]\nconnected=from the working folder\n");  // the working folder's differs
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

// A file the window cannot write is named in the window's language: the path and the system's
// reason stay as they are, the sentence and the step that failed are said in Chinese; in English
// the sentence is the writer's own text, word for word as the command line prints it.
TEST_F(MessageTextTest, AFailedSaveIsSaidInTheWindowsLanguage) {
    ASSERT_TRUE(QFile::copy(DC_SOURCE_DIR "/resources/caption.ini", Caption()));
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_TRUE(QFile::link(dir.filePath("loop2"), dir.filePath("loop1")));
    ASSERT_TRUE(QFile::link(dir.filePath("loop1"), dir.filePath("loop2")));
    struct Case {
        QString path;
        bool failsInAStep;
    };
    for (const Case& c : {Case{dir.filePath("folder"), false}, Case{dir.filePath("loop1"), true},
                          Case{dir.filePath("missing/set.par"), true}}) {
        SCOPED_TRACE(c.path.toStdString());
        const FileSaveResult saved = SaveFile(c.path, "bytes");
        ASSERT_FALSE(saved.Ok());
        EXPECT_EQ(!saved.step.isEmpty(), c.failsInAStep) << saved.errorText.toStdString();
        EXPECT_EQ(CannotWrite(saved).Say(), saved.errorText);
        QString said = SayInWindow(CannotWrite(saved));
        EXPECT_TRUE(said.startsWith(QString::fromUtf8("无法写入 ") + c.path + QString::fromUtf8("：")))
            << said.toStdString();
        said.remove(c.path);
        said.remove(saved.reason);
        for (QChar ch : said) {
            EXPECT_FALSE(ch.isLetter() && ch.unicode() < 0x80) << said.toStdString();
        }
    }
}

}  // namespace
}  // namespace dc
