/*
 * Drives the firmware page of the main window through its file dialog and its start button, and
 * checks the five file fields, the loaded image bytes and the message log. Each test gets a
 * fixture window that is shown, given captions equal to their own keys and clicked on
 * SpeedButton8. Browse queues the answers for the modal windows a click opens, and then checks
 * that every answer was used. Choose, Cancel and Box are those answers: one picks a file, one
 * rejects the dialog, and one records and accepts a message box.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "tests/support/modal_answers.h"
#include "tests/support/test_util.h"
#include "tests/support/window_fixture.h"
#include "ui/firmware_page.h"
#include "ui/main_window.h"
#include "ui/message_text.h"

namespace dc {
namespace {

using test::ModalAnswers;
using test::Pattern;

// Chooses path in the firmware file dialog (after checking what the dialog offers).
ModalAnswers::Step Choose(const QString& path) {
    // The dialog's settings are checked before the file is chosen. Afterwards the dialog must
    // report the path with forward slashes, while the page later shows it with native separators.
    return [path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "OpenDialog2");
        EXPECT_EQ(dialog->nameFilters(), QStringList{"bin (*.bin)"});
        EXPECT_EQ(dialog->defaultSuffix(), "bin");
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        test::ChooseInFileDialog(dialog, path);
        EXPECT_EQ(dialog->selectedFiles(), QStringList{QDir::fromNativeSeparators(path)});
    };
}

ModalAnswers::Step Cancel() {
    return [](QWidget* w) {
        ASSERT_NE(qobject_cast<QFileDialog*>(w), nullptr);
        // Rejecting the dialog is the operator's cancel; the page must then treat the browse as if
        // nothing was chosen.
        qobject_cast<QDialog*>(w)->reject();
    };
}

// Notes the text of a message box and closes it with OK.
ModalAnswers::Step Box(QString* text) {
    return [text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        *text = box->text() + "|" + box->informativeText();
        // The recorded text joins the main and informative texts with "|", so one comparison
        // covers both: the caption key and the file's native path.
        box->accept();
    };
}

QByteArray Bytes(int n, char value) {
    return QByteArray(n, value);
}

class FirmwarePageTest : public test::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ShowWindow();
        // Message texts of our own, so each log line shows which key it came from.
        WriteProgramCaptions(test::KeysAsTexts(
            {"select_bin", "firmware_not_connected", "firmware_file_error", "firmware_file_too_short",
             "firmware_file_too_large", "firmware_file_parameter_set", "firmware_file_bad_version",
             "firmware_file_text"},
            ""));
        // Every test starts after this click, from the same page state.
        window_->SpeedButton8Click();
    }

    QString Write(const QString& name, const QByteArray& content) {
        const QString path = work_.File(name);
        test::WriteFile(path, content);
        return path;
    }

    // The five fields in page order: path, name, version, length, checksum.
    QStringList Fields() {
        return {Text("edSelectfile"), Text("edDlFilename"), Text("edDlversion"), Text("edDllength"),
                Text("edDlchecksum")};
    }

    QByteArray ImageStart(int n) {
        // Copies the first n bytes of the loaded image, so n must stay within the image's size.
        return QByteArray(reinterpret_cast<const char*>(window_->Firmware().Image().Data()), n);
    }

    // Clicks the browse button and answers the windows it opens.
    void Browse(std::vector<ModalAnswers::Step> steps) {
        // The answers must exist before the click, because the windows they answer open while the
        // click is handled.
        ModalAnswers answers(std::move(steps));
        QTest::mouseClick(Get<QToolButton>("SpeedButton3"), Qt::LeftButton);
        EXPECT_TRUE(answers.AllAnswered());
    }
};

TEST_F(FirmwarePageTest, ShowsTheChosenFileAndLoadsItsImage) {
    const struct {
        const char* name;
        QByteArray content;
        const char* fileName;
        const char* version;
        const char* length;
        const char* checksum;
    } cases[] = {
        // Version ends at the first zero byte; 300 x 0xFF sum to 76,500, kept modulo 65,536.
        {"app_v12.bin", QByteArray("V1.0\0\0\0\0", 8) + Bytes(300, '\xFF'), "app_v12", "V1.0", "300",
         "10964"},
        // Eight non-zero header bytes are all version.
        {"x.y.bin", QByteArray("V1.2.345") + Bytes(20, '\x01'), "x.y", "V1.2.345", "20", "20"},
        // The smallest image: one byte, which is its own checksum.
        {"nine.img", QByteArray("ABCDEFG\0", 8) + QByteArray("\x7F"), "nine", "ABCDEFG", "1", "127"},
        // A GBK version header.
        {"固件.bin",
         QByteArray("\xB0\xE6\xB1\xBE"
                    "2\0\0\0",
                    8) +
             Bytes(3, '\x02'),
         "固件", "版本2", "3", "6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(QString::fromUtf8(c.name), c.content);
        Browse({Choose(path)});
        // Checksums here are plain byte sums: 20 × 0x01 = 20, 1 × 0x7F = 127, 3 × 0x02 = 6.
        EXPECT_EQ(Fields(), (QStringList{QDir::toNativeSeparators(path), QString::fromUtf8(c.fileName),
                                         QString::fromUtf8(c.version), c.length, c.checksum}));
        EXPECT_TRUE(window_->FirmwareSelected());
        // Only the bytes after the eight-byte header are expected in the image.
        const QByteArray image = c.content.mid(8);
        EXPECT_EQ(ImageStart(image.size()), image);
    }
    // A selection writes no log line.
    EXPECT_EQ(window_->Log()->toPlainText(), "");
}

TEST_F(FirmwarePageTest, AFullSizeImageLoadsWholeAndAShorterOneReplacesItsStart) {
    // At 102,400 bytes this is the largest image accepted; one more byte is refused in the next
    // test.
    const QByteArray full = Pattern(102400, 3);
    const QString big = Write("big.bin", QByteArray("FULL\0\0\0\0", 8) + full);
    Browse({Choose(big)});
    // The sum is taken in 32 bits and then reduced modulo 65,536, as the page is expected to do.
    std::uint32_t sum = 0;
    for (char b : full) {
        sum += static_cast<std::uint8_t>(b);
    }
    EXPECT_EQ(Text("edDllength"), "102400");
    EXPECT_EQ(Text("edDlchecksum"), QString::number(sum % 65536));
    EXPECT_EQ(ImageStart(102400), full);

    const QString small = Write("small.bin", QByteArray("SMALL\0\0\0", 8) + Bytes(10, '\x22'));
    Browse({Choose(small)});
    // 10 × 0x22 = 10 × 34 = 340.
    EXPECT_EQ(Fields(), (QStringList{QDir::toNativeSeparators(small), "small", "SMALL", "10", "340"}));
    // Only the first 10 bytes are compared, since the rest of the buffer may still hold the
    // earlier image.
    EXPECT_EQ(ImageStart(10), Bytes(10, '\x22'));
}

// The file name's completion list is open when the operator accepts the dialog: it closes with the
// dialog, so the next click on the window is not swallowed by it.
TEST_F(FirmwarePageTest, NoPopupOutlivesTheFileDialog) {
    const QString path = Write("complete.bin", QByteArray("C1\0\0\0\0\0\0", 8) + Bytes(56, 1));
    Write("complete2.bin", Bytes(64, 2));
    QWidget* popup = nullptr;
    Browse({[&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(work_.Path());
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        ASSERT_NE(name->completer(), nullptr);
        name->setFocus();
        // The operator types the start of a name; the list of matching files opens.
        (void)QTest::qWaitFor(
            [&] {
                name->clear();
                QTest::keyClicks(name, "compl");
                name->completer()->complete();
                return name->completer()->popup()->isVisible();
            },
            5000);
        popup = name->completer()->popup();
        ASSERT_TRUE(popup->isVisible());
        // The full path replaces the typed prefix so the accept picks this exact file.
        name->setText(path);
        QMetaObject::invokeMethod(dialog, "accept");
    }});
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->isVisible());
    // Besides the list being hidden, no popup may stay active in the application.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(Text("edSelectfile"), QDir::toNativeSeparators(path));
}

TEST_F(FirmwarePageTest, CancelKeepsTheEarlierSelection) {
    const QString path = Write("keep.bin", QByteArray("K1\0\0\0\0\0\0", 8) + Pattern(500, 9));
    Browse({Choose(path)});
    const QStringList before = Fields();
    Browse({Cancel()});
    EXPECT_EQ(Fields(), before);
    EXPECT_TRUE(window_->FirmwareSelected());
    EXPECT_EQ(ImageStart(500), Pattern(500, 9));

    // Cancelling the very first choice leaves the page empty and nothing selected.
    TForm1 fresh;
    fresh.show();
    ModalAnswers answers({Cancel()});
    fresh.SpeedButton3Click();
    EXPECT_TRUE(answers.AllAnswered());
    EXPECT_FALSE(fresh.FirmwareSelected());
    EXPECT_EQ(fresh.ControlAs<QLineEdit>("edSelectfile")->text(), "");
}

TEST_F(FirmwarePageTest, RefusedFilesChangeNothingAndSayWhy) {
    const QString good = Write("good.bin", QByteArray("G1\0\0\0\0\0\0", 8) + Pattern(2000, 5));
    Browse({Choose(good)});
    const QStringList before = Fields();

    const struct {
        const char* name;
        // QByteArray("") is empty but not null, so the empty case still writes a file, while the
        // missing case writes nothing.
        QByteArray content;  // null: the file does not exist
        const char* key;
    } cases[] = {
        {"header_only.bin", QByteArray("V1.0\0\0\0\0", 8), "firmware_file_too_short"},
        {"empty.bin", QByteArray(""), "firmware_file_too_short"},
        {"too_large.bin", QByteArray(8, 'V') + Bytes(102401, '\x33'), "firmware_file_too_large"},
        {"missing.bin", QByteArray(), "firmware_file_error"},
        // Files that are no firmware files.
        {"set.bin", QByteArray(4, '\0') + Pattern(702, 1), "firmware_file_parameter_set"},
        {"escape.bin", QByteArray("\x1b[2J\0\0\0\0", 8) + Pattern(100, 1), "firmware_file_bad_version"},
        {"notes.bin", "V2.0 release notes\r\n\tfixes the modem start\n", "firmware_file_text"},
    };
    int lines = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For the missing case only the path is built, and no file is created.
        const QString path = c.content.isNull() ? work_.File(c.name) : Write(c.name, c.content);
        QString boxText;
        Browse({Choose(path), Box(&boxText)});
        EXPECT_EQ(boxText, QString(c.key) + "|" + QDir::toNativeSeparators(path));
        EXPECT_EQ(Fields(), before);
        EXPECT_TRUE(window_->FirmwareSelected());
        EXPECT_EQ(ImageStart(2000), Pattern(2000, 5));
        MessageLog* log = window_->Log();
        // Each refusal adds exactly one log line, so the count grows by one per case.
        ASSERT_EQ(log->LineCount(), ++lines);
        EXPECT_EQ(log->LineText(lines - 1), c.key);
        EXPECT_EQ(log->LineColour(lines - 1), kLogRed);
        // Refusal lines use point size 9, while the start button's lines below use 10.
        EXPECT_EQ(log->LinePointSize(lines - 1), 9);
    }
}

TEST_F(FirmwarePageTest, StartNeedsAFileAndThenAConnection) {
    auto* start = Get<QPushButton>("Button2");
    auto* progress = Get<QProgressBar>("ProgressBar1");
    MessageLog* log = window_->Log();

    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_EQ(log->LineCount(), 1);
    EXPECT_EQ(log->LineText(0), "select_bin");
    EXPECT_EQ(log->LineColour(0), kLogRed);
    EXPECT_EQ(log->LinePointSize(0), 10);

    Browse({Choose(Write("fw.bin", QByteArray("V1\0\0\0\0\0\0", 8) + Pattern(100, 1)))});
    // A value set by hand shows whether a refused start touches the progress bar; it must stay at
    // 37.
    progress->setValue(37);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_EQ(log->LineCount(), 2);
    EXPECT_EQ(log->LineText(1), "firmware_not_connected");
    EXPECT_EQ(log->LineColour(1), kLogRed);
    EXPECT_EQ(log->LinePointSize(1), 10);
    // A start without a connection must leave no download running, the button enabled and no
    // override cursor set.
    EXPECT_FALSE(window_->Downloading());
    EXPECT_EQ(progress->value(), 37);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace dc
