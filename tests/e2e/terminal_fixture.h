#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QCursor>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <memory>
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

// The real main window talking to the simulator through a wire tap. Message texts come from a
// caption.ini beside a scratch "program folder" in which every key's text is "key:", so a log
// line reads as its key followed by any appended value.
class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the simulator with these options, points the window's port at it and shows the
    // window.
    void Start(const QStringList& simOptions = {});
    // Connects with a click on Connect and expects success.
    void Connect();
    // Starts the simulator holding the crafted record (every field distinct from the window's
    // start values where it matters), with these further options, and connects.
    void StartWithRecord(const QStringList& simOptions = {});

    QAbstractButton* Button(const char* name) const;
    QString Text(const char* field) const;
    // Clicks a button; an operation the click starts has ended when this returns (the window's
    // answers come through the event loop, which runs meanwhile).
    void Click(const char* button) const;
    // Factory values (SpeedButton16), answering its question with Yes.
    void FactoryValues() const;
    std::vector<Line> Lines() const;
    // The lines logged since the last call.
    std::vector<Line> NewLines();
    // Connect, Disconnect, Read, Set enabled as expected; the busy cursor is gone.
    void ExpectIdle(bool connected) const;
    static bool BusyCursorShown();

    ScopedWorkDir work;
    QTemporaryDir exeDir;
    QString oldExeDir;
    std::unique_ptr<TForm1> window;
    std::unique_ptr<SimSession> sim;
    int linesSeen = 0;
};

inline const QColor kBlack{0, 0, 0};
inline const QColor kGreen{0, 128, 0};
inline const QColor kRed{255, 0, 0};

// The window's parameter read request on the wire.
inline const QByteArray kReadRequest = Hex("AA 03 06 00 B3 BB");

}  // namespace dc::test
