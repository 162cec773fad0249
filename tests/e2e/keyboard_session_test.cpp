// A whole session without the mouse: the keys press the same buttons, against the simulator.
#include <QApplication>
#include <QFile>
#include <QTest>

#include "params/parameter_record.h"
#include "tests/e2e/terminal_fixture.h"
#include "tests/support/modal_answers.h"

namespace dc::test {
namespace {

class KeyboardSessionTest : public TerminalTest {
  protected:
    // Types the keys into the field that has the cursor, as an operator would.
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QApplication::setActiveWindow(window_.get());
        QWidget* target = QApplication::focusWidget();
        const bool running = window_->OperationRunning();
        QTest::keyClick(target != nullptr ? target : window_.get(), Qt::Key(key), modifiers);
        // An operation the key starts has ended when this returns.
        if (!running) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->OperationRunning(); }, 60000));
        }
    }
};

TEST_F(KeyboardSessionTest, ConnectReadSetCompareAndDisconnectByKeys) {
    StartSimulator({"--save", work_.File("saved.bin")});
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    auto* apn = Get<QLineEdit>("ed_apn");
    apn->setFocus();
    QTRY_VERIFY(apn->hasFocus());

    Press(Qt::Key_F3);
    ASSERT_TRUE(window_->Connected()) << sim_->SimLog().toStdString();
    sim_->ClearSent();
    NewLines();

    Press(Qt::Key_F5);
    EXPECT_TRUE(sim_->Sent().startsWith(kReadRequest)) << sim_->Sent().toHex(' ').toStdString();
    EXPECT_EQ(NewLines().back(), (Line{"app_par_read_completed:", kGreen, 10}));

    apn->setFocus();
    QTRY_VERIFY(apn->hasFocus());
    apn->selectAll();
    QTest::keyClicks(apn, "keys.apn");
    for (const int enter : {Qt::Key_Return, Qt::Key_Enter}) {
        Press(enter, Qt::ControlModifier);
        EXPECT_EQ(NewLines().back(), (Line{"app_par_save_completed:", kGreen, 10}));
    }
    QFile saved(work_.File("saved.bin"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(ParameterRecord::FromBytes(saved.readAll()).access_point(), "keys.apn");
    EXPECT_EQ(apn->text(), "keys.apn");  // no key went into the field

    {
        ModalAnswers answers({[](QWidget* w) {
            EXPECT_EQ(w->objectName(), "TFormCompare");
            QTest::keyClick(w, Qt::Key_Escape);
        }});
        Press(Qt::Key_F6);
        EXPECT_TRUE(answers.AllAnswered());
        EXPECT_EQ(answers.Unexpected(), 0);
    }

    Press(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_FALSE(window_->Connected());
    ExpectIdle(false);
}

}  // namespace
}  // namespace dc::test
