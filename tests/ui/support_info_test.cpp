// Copy for support, the export dialog's words and Qt's own texts in the captions' language.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "tests/support/modal_answers.h"
#include "tests/support/test_util.h"
#include "tests/support/window_fixture.h"
#include "ui/main_window.h"
#include "ui/terminal_model.h"

namespace dc {
namespace {

// Each test starts its own window through Start, so the caption file it writes is in place before
// that window is built.
class SupportInfoTest : public test::WindowFixture {
  protected:
    // Writes the given captions before the window is opened and shown; an empty argument writes
    // nothing.
    void Start(const QByteArray& captions = {}) {
        if (!captions.isEmpty()) {
            WriteCaptions(captions);
        }
        OpenWindow();
        ShowWindow();
    }
    // The texts of a message box's standard buttons, as Qt shows them.
    static QStringList StandardButtonTexts(QWidget* parent) {
        // A box on the stack with the window as parent, so its Ok and Cancel texts are whatever
        // the window's translation gives; returned in that order.
        QMessageBox box(QMessageBox::Question, "t", "x", QMessageBox::Ok | QMessageBox::Cancel, parent);
        return {box.button(QMessageBox::Ok)->text(), box.button(QMessageBox::Cancel)->text()};
    }
};

TEST_F(SupportInfoTest, CopyPutsProductInfoVersionAndConnectionOnTheClipboard) {
    Start();
    ProductInfo product;
    product.product_kind = "DTU";
    product.model_name = "M30";
    product.uart_kind = "RS232";
    product.serial_no = "SN0042";
    window_->Model()->SetProduct(product);
    window_->Model()->SetVersion("V3.01");
    window_->SpeedButton7Click();
    auto* copy = Get<QPushButton>("btCopyInfo");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QString::fromUtf8("复制信息"));
    // Cleared first, so the comparison below sees only what the copy button put there.
    QApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton);
    // The version line is joined from adjacent literals, so it holds the build's
    // DC_PROJECT_VERSION.
    EXPECT_EQ(QApplication::clipboard()->text(),
              QString::fromUtf8("产品: DTU\n型号: M30\n串口类型: RS232\n软件版本: V3.01\n序列号: SN0042\n"
                                "连接设置: ttyS0,115200-8-1, 无-++++++\n连接状态: 未连接\n"
                                "M30 Dual-COM Conf tool v" DC_PROJECT_VERSION "\n"));
    // The values themselves can be selected and copied.
    auto* sn = Get<QLineEdit>("edsn");
    // Copying from the field replaces the clipboard's whole info text with just this field's
    // value.
    sn->selectAll();
    sn->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "SN0042");
}

TEST_F(SupportInfoTest, QtsOwnTextsFollowTheCaptionLanguage) {
    // Without Qt's Chinese translation file, the standard buttons would keep English texts and the
    // first check could not pass.
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_zh_CN.qm")) {
        GTEST_SKIP() << "Qt's Chinese translations are not installed (scripts/setup installs "
                        "qt6-translations-l10n)";
    }
    Start();  // the built-in captions are Chinese
    EXPECT_EQ(StandardButtonTexts(window_.get()),
              (QStringList{QString::fromUtf8("确定"), QString::fromUtf8("取消")}));
    // The first window is destroyed before the second Start, so the English captions are read by a
    // newly built window.
    window_.reset();
    Start("[menu]\ndial=Dial-up\n[button]\nexport=Export\n");
    EXPECT_EQ(StandardButtonTexts(window_.get()), (QStringList{"OK", "Cancel"}));
}

TEST_F(SupportInfoTest, ExportDialogSaysExportAndImportKeepsOpen) {
    Start("[menu]\ndial=Dial-up\n[button]\nexport=Export\n");
    QString exportTitle;
    QString exportButton;
    QString importButton;
    // Builds the answer for one modal file dialog; a null title is not read.
    const auto look = [](QString* title, QString* button) {
        return [title, button](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            if (title != nullptr) {
                *title = dialog->windowTitle();
            }
            *button = dialog->findChild<QDialogButtonBox*>()->buttons().constFirst()->text();
            for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons()) {
                if (dialog->findChild<QDialogButtonBox*>()->buttonRole(b) == QDialogButtonBox::AcceptRole) {
                    *button = b->text();
                }
            }
            // Rejecting closes the modal dialog, so the click that opened it returns.
            dialog->reject();
        };
    };
    {
        // Each block scopes its answers to the one click inside it.
        test::ModalAnswers answers({look(&exportTitle, &exportButton)});
        window_->SpeedButton1Click();
    }
    {
        test::ModalAnswers answers({look(nullptr, &importButton)});
        window_->SpeedButton2Click();
    }
    EXPECT_EQ(exportTitle, "Export");
    EXPECT_EQ(exportButton, "Export");
    // Import keeps Qt's own Open text with its mnemonic.
    EXPECT_EQ(importButton, "&Open");
}

}  // namespace
}  // namespace dc
