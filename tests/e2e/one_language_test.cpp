// One language per window: every text the window shows, and every text of the dialogs, boxes
// and menus it opens, is in the language of its caption file, against the simulator. The English
// window shows no Chinese character; the Chinese window no Latin word beyond a short list of
// names that have no Chinese form.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <functional>
#include <memory>
#include <vector>

#include "tests/e2e/sim_session.h"
#include "tests/support/modal_answers.h"
#include "tests/support/test_util.h"
#include "tests/support/window_fixture.h"
#include "ui/main_window.h"
#include "ui/message_text.h"

namespace dc::test {
namespace {

// Latin words the Chinese window keeps: names and abbreviations without a Chinese form, key names
// in the shortcut tips, and file extensions in the file filters.
const QSet<QString> kLatinInChinese = {
    // networks and protocols
    "IP",
    "IPv",
    "DNS",
    "PING",
    "APN",
    "PPP",
    "TCP",
    "UDP",
    "GLXP",
    "HD",
    "DDP",
    "AT",
    "AUTO",
    "TDD",
    "FDD",
    "WCDMA",
    "UMTS",
    "HSPA",
    "CDMA",
    "EVDO",
    "GSM",
    "CAT",
    "NB",
    // the terminal's parts
    "SIM",
    "PIN",
    "ID",
    "IO",
    "DI",
    "DO",
    // text encodings
    "GBK",
    "UTF",
    // keys in the shortcut tips
    "Ctrl",
    "Shift",
    "Enter",
    "Esc",
    // file extensions
    "ini",
    "txt",
    "bin",
    // the station: its table and journal formats, USB adapters, the ID pattern's example
    "CSV",
    "csv",
    "SQLite",
    "sqlite",
    "db",
    "postgresql",
    "USB",
    "DTU",
};

// One text and where it was seen.
struct Seen {
    QString where;
    QString text;
};

bool HasHan(const QString& text) {
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Han) {
            return true;
        }
    }
    return false;
}

QStringList LatinWords(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList words;
    for (const QRegularExpressionMatch& m : word.globalMatch(text)) {
        words.append(m.captured());
    }
    return words;
}

// The texts a widget and its children show: captions, window titles, tooltips, list items,
// table and header texts, menu entries, the log. What the operator typed or the file system
// holds (field values, file names and folders, port names) is data, not the window's language.
void CollectTexts(QWidget* root, const QString& where, std::vector<Seen>* out) {
    auto add = [out](const QString& at, const QString& text) {
        if (!text.isEmpty()) {
            out->push_back({at, text});
        }
    };
    QList<QWidget*> widgets{root};
    widgets += root->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        const QString at =
            where + "/" + (w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName());
        if (w->isWindow()) {
            add(at + "[title]", w->windowTitle());
        }
        add(at + "[tip]", w->toolTip());
        add(at + "[status tip]", w->statusTip());
        for (QAction* a : w->actions()) {
            add(at + "[action]", a->text());
            add(at + "[action tip]", a->toolTip());
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            add(at, label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            add(at, button->text());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            add(at, group->title());
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            // The file dialog's folder list and the port list name places, not words.
            if (w->objectName() != "lookInCombo" && w->objectName() != "cb_com") {
                for (int i = 0; i < list->count(); ++i) {
                    add(at + "[item]", list->itemText(i));
                }
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            add(at + "[placeholder]", edit->placeholderText());
        } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
            add(at, text->toPlainText());
        } else if (auto* log = qobject_cast<QPlainTextEdit*>(w);
                   log != nullptr && log->objectName() == "RichEdit1") {
            add(at, log->toPlainText());  // the message log; the memos hold the operator's values
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            if (header->model() != nullptr) {
                for (int i = 0; i < header->count(); ++i) {
                    add(at + "[header]", header->model()->headerData(i, header->orientation()).toString());
                }
            }
        } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
            for (int r = 0; r < table->rowCount(); ++r) {
                for (int c = 0; c < table->columnCount(); ++c) {
                    add(at + "[cell]", table->item(r, c) != nullptr ? table->item(r, c)->text() : QString());
                }
            }
        } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
            add(at, bar->text());
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            add(at + "[informative]", box->informativeText());
        }
    }
    if (auto* menu = qobject_cast<QMenu*>(root)) {
        for (QAction* a : menu->actions()) {
            add(where + "[entry]", a->text());
            add(where + "[shortcut]", a->shortcut().toString(QKeySequence::NativeText));
        }
    }
}

// Takes the texts of a modal window or popup menu the window opens, then closes it. A file dialog
// is given `*choose` when that is set, and cancelled otherwise.
ModalAnswers::Step TakeTexts(std::vector<Seen>* seen, const QString* choose) {
    return [seen, choose](QWidget* w) {
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            CollectTexts(menu, "menu", seen);
            menu->close();
            return;
        }
        // A file dialog lists its folder in the background: its texts are all there once shown.
        CollectTexts(w, w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName(), seen);
        auto* files = qobject_cast<QFileDialog*>(w);
        if (files != nullptr && !choose->isEmpty()) {
            ChooseInFileDialog(files, *choose);
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            dialog->reject();
        }
    };
}

class OneLanguage : public WindowFixture, public testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The same caption file serves the captions (working folder) and the messages (beside
        // the program), as an installation in either language has it.
        CopyShippedCaptions(english_);
        OpenWindow();
        ProgramFolderIsWorkingFolder();
        StartSimulator();
    }

    // Clicks a button that must be enabled; an operation it starts has ended when this returns.
    void Click(const char* name) {
        QAbstractButton* button = Button(name);
        ASSERT_TRUE(button != nullptr && button->isEnabled()) << name;
        WindowFixture::Click(name);
    }

    // Fails on every text in the other language, naming where it was seen.
    void ExpectOneLanguage(const std::vector<Seen>& seen) {
        for (Seen s : seen) {
            // Places and names are not words: the scratch folder, the simulator's port, the
            // maker's web address, the product's and the program's names.
            s.text.remove(QDir::toNativeSeparators(work_.Path()))
                .remove(work_.Path())
                .remove(sim_->ToolPort());
            s.text.remove(productName_).remove(QGuiApplication::applicationDisplayName());
            if (s.where.endsWith("StatusBar1Panel3")) {
                continue;
            }
            if (english_) {
                EXPECT_FALSE(HasHan(s.text)) << s.where.toStdString() << ": " << s.text.toStdString();
            } else {
                for (const QString& word : LatinWords(s.text)) {
                    EXPECT_TRUE(kLatinInChinese.contains(word))
                        << s.where.toStdString() << ": '" << word.toStdString() << "' in "
                        << s.text.toStdString();
                }
            }
        }
    }

    const bool english_ = QString(GetParam()) == "en";
    QString productName_;
};

TEST_P(OneLanguage, EveryTextOfTheWindowAndItsDialogs) {
    std::vector<Seen> seen;
    QString choose;
    ModalAnswers answers(ModalAnswers::kEveryWindow, TakeTexts(&seen, &choose));
    answers.AnswerPopupMenus();
    const int startWidth = window_->width();
    productName_ = window_->windowTitle();

    // The connection settings, the file dialogs of export, import, firmware and the log.
    Click("SpeedButton30");
    Click("SpeedButton13");
    Click("SpeedButton12");
    Click("SpeedButton3");
    window_->findChild<QAction*>("acSaveLog")->trigger();
    // The log's context menu.
    QWidget* logView = window_->Log()->viewport();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 5), logView->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(logView, &menuEvent);
    EXPECT_EQ(answers.Shown(), 6);

    // The boxes of refused values: a port that is no number, an address that is none. Each is
    // shown when an export collects the pages.
    choose = work_.File("out.bin");
    Get<QLineEdit>("ed_port1")->setText("");
    Click("SpeedButton13");
    Get<QLineEdit>("ed_port1")->setText("40009");
    Get<QLineEdit>("edPingIP")->setText("300.1.2.3");
    Click("SpeedButton13");
    Get<QLineEdit>("edPingIP")->setText("0.0.0.0");
    EXPECT_EQ(answers.Shown(), 10);

    // A parameter text with refused lines: its box lists each, in the window's words.
    // (The file's name and its unknown key and list value are the operator's, so single letters.)
    WriteFile(work_.File("p.ini"),
              "[format]\nname = dualcom-parameters\nversion = 1\n[centres]\ncenter1_port = 70000\n"
              "center1_type = x\nq = 1\n[serial]\nuart1_baudrate = 1234\n");
    choose = work_.File("p.ini");
    Click("SpeedButton12");
    EXPECT_EQ(answers.Shown(), 12);
    // A binary file too short to be a parameter set.
    WriteFile(work_.File("s.bin"), QByteArray(12, '\1'));
    choose = work_.File("s.bin");
    Click("SpeedButton12");
    EXPECT_EQ(answers.Shown(), 14);
    choose.clear();

    // Connected, read, a list that differs from the terminal's: Compare's table names the items.
    Click("SpeedButton10");
    ASSERT_TRUE(window_->Connected()) << sim_->SimLog().toStdString();
    Click("SpeedButton14");
    Get<QComboBox>("cbdtuserialptcl")->setCurrentIndex(1);
    Get<QComboBox>("cb_connecttype2")->setCurrentIndex(1);
    Click("btCompare");
    EXPECT_EQ(answers.Shown(), 15);
    // Every page, the status bar and the log as they are now.
    CollectTexts(window_.get(), "TForm1", &seen);
    // The window keeps its width when the connection panel says more.
    EXPECT_EQ(window_->width(), startWidth);
    Click("SpeedButton11");
    // The station's dialog, with its tips and placeholders.
    const int answeredBefore = answers.Shown();
    Click("btStation");
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers.Shown() == answeredBefore + 1; }));

    ExpectOneLanguage(seen);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, OneLanguage, testing::Values("en", "zh"));

}  // namespace
}  // namespace dc::test
