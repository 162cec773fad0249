/*
 * Sets up and tears down the real main window for each test. SetUp installs the program's font
 * substitutions unless Qt's own fonts were chosen, and requires that no override cursor is left
 * from before. TearDown destroys the window, then the simulator, restores the program folder, and
 * clears any busy cursor left behind after flagging it. OpenWindow reapplies the test's program
 * folder after every new window, and NewLines keeps a count so each call gives only the lines
 * logged since the last. StartSimulator, Connect and StartWithRecord run in that order: simulator,
 * port, shown window, Connect click, then the wire record and log backlog are cleared.
 */
#include "tests/support/window_fixture.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "tests/params/crafted_record.h"
#include "tests/support/modal_answers.h"
#include "ui/fonts.h"
#include "ui/message_text.h"

namespace dc::test {

void PrintTo(const Line& line, std::ostream* os) {
    *os << '"' << line.text.toStdString() << "\" " << line.colour.name().toStdString() << ' ' << line.size;
}

// Each key becomes "key=key<suffix>"; for key "connected" and suffix "!" the line is
// "connected=connected!". An empty list gives only the section header.
QByteArray KeysAsTexts(const std::vector<const char*>& keys, const char* suffix) {
    QByteArray ini = "[built_in]\n";
    for (const char* key : keys) {
        ini += QByteArray(key) + '=' + key + suffix + '\n';
    }
    return ini;
}

void WindowFixture::SetUp() {
    if (fonts_ == Fonts::Program) {
        InstallFontSubstitutions();
    }
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
}

void WindowFixture::TearDown() {
    // The window is destroyed while the simulator it may be connected to still exists; the
    // simulator goes after.
    window_.reset();
    sim_.reset();
    // Restored only when a test redirected the folder; oldProgramFolder_ holds the value from
    // before the first redirection.
    if (!programFolder_.isEmpty()) {
        SetExeDir(oldProgramFolder_);
    }
    // No operation may leave the busy cursor behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Override cursors stack, and each restore removes one, so the loop empties the stack and the
    // next test starts with none even after this one failed.
    while (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
    }
}

void WindowFixture::WriteCaptions(const QByteArray& text) const {
    WriteFile(work_.File("caption.ini"), text);
}

void WindowFixture::CopyShippedCaptions(bool english) const {
    // QFile::copy does not overwrite an existing file, so the old caption.ini must go first.
    QFile::remove(work_.File("caption.ini"));
    ASSERT_TRUE(QFile::copy(
        english ? DC_SOURCE_DIR "/resources/caption.en.ini" : DC_SOURCE_DIR "/resources/caption.ini",
        work_.File("caption.ini")));
}

void WindowFixture::UseProgramFolder(const QString& folder) {
    // Only the first redirection records the original, so later ones, such as OwnProgramFolder
    // after ProgramFolderIsWorkingFolder, still restore the folder from before the test.
    if (programFolder_.isEmpty()) {
        oldProgramFolder_ = ExeDir();
    }
    // The trailing slash lets ProgramFile append a bare name.
    programFolder_ = folder + "/";
    SetExeDir(programFolder_);
}

QString WindowFixture::OwnProgramFolder() {
    // Made and pointed at once; later calls only return its path, even when another folder was
    // chosen since.
    if (!ownProgramFolder_) {
        ownProgramFolder_ = std::make_unique<QTemporaryDir>();
        UseProgramFolder(ownProgramFolder_->path());
    }
    return ownProgramFolder_->path();
}

void WindowFixture::ProgramFolderIsWorkingFolder() {
    UseProgramFolder(work_.Path());
}

void WindowFixture::WriteProgramCaptions(const QByteArray& text) {
    WriteFile(ProgramFile("caption.ini"), text);
}

QString WindowFixture::ProgramFile(const QString& name) {
    // With nothing chosen yet, the test's own scratch folder is made and used.
    if (programFolder_.isEmpty()) {
        OwnProgramFolder();
    }
    return programFolder_ + name;
}

TForm1* WindowFixture::OpenWindow() {
    // The old window is destroyed before the new one is made, so two never exist at once.
    window_.reset();
    window_ = std::make_unique<TForm1>();
    // A new window's log starts empty, so the count of lines already handed out starts again.
    linesSeen_ = 0;
    // The window points the program folder beside the test program; keep the test's own.
    if (!programFolder_.isEmpty()) {
        SetExeDir(programFolder_);
    }
    return window_.get();
}

void WindowFixture::ShowWindow() {
    if (!window_) {
        OpenWindow();
    }
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
}

void WindowFixture::ActivateWindow() {
    ShowWindow();
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
}

QString WindowFixture::Text(const char* field) const {
    auto* e = Get<QLineEdit>(field);
    return e != nullptr ? e->text() : QString();
}

void WindowFixture::Click(const char* button) const {
    QAbstractButton* b = Button(button);
    ASSERT_NE(b, nullptr);
    // Only a click made while idle waits, up to 60 s, for the operation it starts; a click during
    // a running operation returns at once.
    const bool running = window_->OperationRunning();
    QTest::mouseClick(b, Qt::LeftButton);
    if (!running) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->OperationRunning(); }, 60000)) << button;
    }
}

void WindowFixture::FactoryValues() const {
    // One answer is expected: a message box named FactoryConfirm, answered with Yes; AllAnswered
    // fails the test when the box never came.
    ModalAnswers answers({[](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->objectName(), "FactoryConfirm");
        box->button(QMessageBox::Yes)->click();
    }});
    Click("SpeedButton16");
    EXPECT_TRUE(answers.AllAnswered());
}

std::vector<Line> WindowFixture::Lines() const {
    std::vector<Line> lines;
    MessageLog* log = window_->Log();
    for (int i = 0; i < log->LineCount(); ++i) {
        lines.push_back({log->LineText(i), log->LineColour(i), int(log->LinePointSize(i))});
    }
    return lines;
}

std::vector<Line> WindowFixture::NewLines() {
    std::vector<Line> all = Lines();
    // When the log now holds fewer lines than were seen, the start is clamped to its end, nothing
    // is returned, and the count drops to the new size.
    std::vector<Line> fresh(all.begin() + std::min<qsizetype>(linesSeen_, all.size()), all.end());
    linesSeen_ = int(all.size());
    return fresh;
}

void WindowFixture::ExpectIdle(bool connected) const {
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
    EXPECT_EQ(window_->PortOpen(), connected);
}

bool WindowFixture::BusyCursorShown() {
    // Only the wait shape counts as busy; another override cursor does not.
    return QApplication::overrideCursor() != nullptr &&
           QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

void WindowFixture::StartSimulator(const QStringList& simOptions) {
    sim_ = std::make_unique<SimSession>(simOptions);
    ASSERT_TRUE(sim_->Started()) << sim_->Error().toStdString();
    if (!window_) {
        OpenWindow();
    }
    // The port is set before the window is shown.
    window_->SetPortForThisRun(sim_->ToolPort());
    ShowWindow();
}

void WindowFixture::Connect() {
    Click("SpeedButton10");
    ASSERT_TRUE(window_->Connected()) << sim_->SimLog().toStdString();
    // Clearing here leaves the wire record and the new-lines view holding only what follows the
    // connect.
    sim_->ClearSent();
    NewLines();
}

void WindowFixture::StartWithRecord(const QStringList& simOptions) {
    // The crafted record is written to the working folder and handed to the simulator with
    // --params; the caller's options follow it.
    const QString path = work_.File("terminal.bin");
    WriteFile(path, CraftedRecord().ToByteArray());
    StartSimulator(QStringList{"--params", path} + simOptions);
    Connect();
}

}  // namespace dc::test
