#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QCursor>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <ostream>
#include <vector>

#include "tests/e2e/sim_session.h"
#include "tests/support/test_util.h"
#include "ui/main_window.h"

namespace dc::test {

// One log line as the pane shows it.
struct Line {
    QString text;
    QColor colour;
    int size;
    friend bool operator==(const Line& a, const Line& b) {
        return a.text == b.text && a.colour == b.colour && a.size == b.size;
    }
};
void PrintTo(const Line& line, std::ostream* os);

inline const QColor kBlack{0, 0, 0};
inline const QColor kGreen{0, 128, 0};
inline const QColor kRed{255, 0, 0};

// The window's parameter read request on the wire.
inline const QByteArray kReadRequest = Hex("AA 03 06 00 B3 BB");

// The message keys of a conversation with the terminal: opening the port, connecting, reading,
// writing, comparing and verifying.
inline const std::vector<const char*> kTerminalMessageKeys = {"open_serial",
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
                                                              "par_error"};

// A [built_in] section in which each key's text is the key followed by `suffix`, so a message
// shows which key it came from.
QByteArray KeysAsTexts(const std::vector<const char*>& keys, const char* suffix);

// The real main window in a test of its own. The test runs in a fresh working folder (where the
// window reads caption.ini and keeps dualset.ini); the window is made, shown headless and activated
// on request, and its controls are found by objectName. Message texts may come from a program
// folder of the test's own, and a test that talks to a terminal starts the simulator behind a wire
// tap (SimSession) and connects the window to it. No operation may leave the busy cursor behind.
class WindowFixture : public ::testing::Test {
  protected:
    // The fonts the window is laid out with: the program's substitutions for its design fonts
    // (InstallFontSubstitutions(), as the program installs them at start), or Qt's own choice.
    enum class Fonts { Program, QtOwn };
    explicit WindowFixture(Fonts fonts = Fonts::Program) : fonts_(fonts) {}

    void SetUp() override;
    void TearDown() override;

    // Writes caption.ini into the working folder; a window made after reads its captions there.
    void WriteCaptions(const QByteArray& text) const;
    // Copies the shipped English (or Chinese) caption file into the working folder.
    void CopyShippedCaptions(bool english) const;
    // Points the program folder, where message texts and factory host names are read, at a
    // scratch folder of this test's own (made on the first call) and returns that folder's path.
    QString OwnProgramFolder();
    // Points the program folder at the working folder, so one caption file serves both.
    void ProgramFolderIsWorkingFolder();
    // Writes caption.ini into the program folder (OwnProgramFolder() unless chosen before).
    void WriteProgramCaptions(const QByteArray& text);
    // The path of a file in the program folder (OwnProgramFolder() unless chosen before).
    QString ProgramFile(const QString& name);

    // Makes a new window (an earlier one goes first); not shown yet.
    TForm1* OpenWindow();
    // Shows the window (made first if there is none) and waits until it is on the screen.
    void ShowWindow();
    // Shows the window and makes it the active one, as after the operator clicked into it.
    void ActivateWindow();

    // A named control of the window; fails the test when there is none of that type.
    template <class T = QWidget>
    T* Get(const QString& name) const {
        T* w = window_ != nullptr ? window_->ControlAs<T>(name) : nullptr;
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QAbstractButton* Button(const char* name) const { return Get<QAbstractButton>(name); }
    // A text field's text.
    QString Text(const char* field) const;
    // Clicks a button; an operation the click starts has ended when this returns (the window's
    // answers come through the event loop, which runs meanwhile).
    void Click(const char* button) const;
    // Factory values (SpeedButton16), answering its question with Yes.
    void FactoryValues() const;

    // The log's lines, and the lines logged since the last call of NewLines().
    std::vector<Line> Lines() const;
    std::vector<Line> NewLines();
    // Connect, Disconnect, Read, Set enabled as expected; the busy cursor is gone.
    void ExpectIdle(bool connected) const;
    static bool BusyCursorShown();

    // Starts the simulator with these options, points the window's port at it and shows the
    // window (made first if there is none).
    void StartSimulator(const QStringList& simOptions = {});
    // Connects with a click on Connect and expects success.
    void Connect();
    // Starts the simulator holding the crafted record (every field distinct from the window's
    // start values where it matters), with these further options, and connects.
    void StartWithRecord(const QStringList& simOptions = {});

    ScopedWorkDir work_;
    std::unique_ptr<TForm1> window_;
    std::unique_ptr<SimSession> sim_;

  private:
    void UseProgramFolder(const QString& folder);

    Fonts fonts_;
    std::unique_ptr<QTemporaryDir> ownProgramFolder_;
    QString programFolder_;  // empty: the window's own choice, beside the test program
    QString oldProgramFolder_;
    int linesSeen_ = 0;
};

}  // namespace dc::test
