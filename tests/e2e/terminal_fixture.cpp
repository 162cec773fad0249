#include "tests/e2e/terminal_fixture.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <ostream>

#include "tests/params/crafted_record.h"
#include "tests/support/modal_answers.h"
#include "ui/fonts.h"
#include "ui/message_text.h"

namespace dc::test {

void PrintTo(const Line& line, std::ostream* os) {
    *os << '"' << line.text.toStdString() << "\" " << line.colour.name().toStdString() << ' ' << line.size;
}

void TerminalTest::SetUp() {
    InstallFontSubstitutions();
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    window = std::make_unique<TForm1>();
    oldExeDir = ExeDir();
    QFile captions(exeDir.filePath("caption.ini"));
    ASSERT_TRUE(captions.open(QIODevice::WriteOnly));
    QByteArray ini = "[built_in]\n";
    for (const char* key : {"open_serial",
                            "open_serial_error",
                            "open_serial_error_code",
                            "serial_opened",
                            "conneting",
                            "connected",
                            "connect_failed",
                            "serial_closed",
                            "serial_lost",
                            "app_par_reading",
                            "app_par_read_failed",
                            "app_par_read_completed",
                            "app_info_read_failed",
                            "app_par_saving",
                            "app_par_save_completed",
                            "app_par_save_failed_with_checksum_error",
                            "app_par_save_failed_with_timeout",
                            "changed_fields",
                            "compare_done",
                            "verify_reading",
                            "verify_ok",
                            "verify_failed",
                            "verify_read_failed",
                            "par_error"}) {
        ini += QByteArray(key) + '=' + key + ":\n";
    }
    captions.write(ini);
    captions.close();
    SetExeDir(exeDir.path() + "/");
}

void TerminalTest::TearDown() {
    window.reset();
    sim.reset();
    SetExeDir(oldExeDir);
    // No operation may leave the busy cursor behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    while (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
    }
}

void TerminalTest::Start(const QStringList& simOptions) {
    sim = std::make_unique<SimSession>(simOptions);
    ASSERT_TRUE(sim->Started()) << sim->Error().toStdString();
    window->SetPortForThisRun(sim->ToolPort());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
}

void TerminalTest::Connect() {
    Click("SpeedButton10");
    ASSERT_TRUE(window->Connected()) << sim->SimLog().toStdString();
    sim->ClearSent();
    NewLines();
}

void TerminalTest::StartWithRecord(const QStringList& simOptions) {
    const QString path = work.file("terminal.bin");
    WriteFile(path, CraftedRecord().toByteArray());
    Start(QStringList{"--params", path} + simOptions);
    Connect();
}

QAbstractButton* TerminalTest::Button(const char* name) const {
    auto* b = window->ControlAs<QAbstractButton>(name);
    EXPECT_NE(b, nullptr) << name;
    return b;
}

QString TerminalTest::Text(const char* field) const {
    auto* e = window->ControlAs<QLineEdit>(field);
    EXPECT_NE(e, nullptr) << field;
    return e != nullptr ? e->text() : QString();
}

void TerminalTest::Click(const char* button) const {
    const bool running = window->OperationRunning();
    QTest::mouseClick(Button(button), Qt::LeftButton);
    if (!running) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->OperationRunning(); }, 60000)) << button;
    }
}

void TerminalTest::FactoryValues() const {
    ModalAnswers answers({[](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->objectName(), "FactoryConfirm");
        box->button(QMessageBox::Yes)->click();
    }});
    Click("SpeedButton16");
    EXPECT_TRUE(answers.allAnswered());
}

std::vector<Line> TerminalTest::Lines() const {
    std::vector<Line> lines;
    MessageLog* log = window->Log();
    for (int i = 0; i < log->LineCount(); ++i) {
        lines.push_back({log->LineText(i), log->LineColour(i), int(log->LinePointSize(i))});
    }
    return lines;
}

std::vector<Line> TerminalTest::NewLines() {
    std::vector<Line> all = Lines();
    std::vector<Line> fresh(all.begin() + std::min<qsizetype>(linesSeen, all.size()), all.end());
    linesSeen = int(all.size());
    return fresh;
}

void TerminalTest::ExpectIdle(bool connected) const {
    EXPECT_EQ(Button("SpeedButton10")->isEnabled(), !connected);
    EXPECT_EQ(Button("SpeedButton11")->isEnabled(), connected);
    EXPECT_EQ(Button("SpeedButton14")->isEnabled(), connected);
    EXPECT_EQ(Button("SpeedButton15")->isEnabled(), connected);
    EXPECT_EQ(Button("btCompare")->isEnabled(), connected);
    // The station opens ports of its own: only while the window holds none.
    EXPECT_EQ(Button("btStation")->isEnabled(), !connected);
    for (const char* other : {"SpeedButton30", "SpeedButton12", "SpeedButton13", "SpeedButton16"}) {
        EXPECT_TRUE(Button(other)->isEnabled()) << other;
    }
    EXPECT_FALSE(BusyCursorShown());
    EXPECT_EQ(window->PortOpen(), connected);
}

bool TerminalTest::BusyCursorShown() {
    return QApplication::overrideCursor() != nullptr &&
           QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

}  // namespace dc::test
