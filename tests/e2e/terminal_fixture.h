#pragma once

#include "tests/support/window_fixture.h"

namespace dc::test {

// The end-to-end tests' window: the shared window fixture, with message texts from a program
// folder of the test's own in which every key's text is "key:", so a log line reads as its key
// followed by any appended value. The test starts the simulator (StartSimulator, StartWithRecord).
class TerminalTest : public WindowFixture {
  protected:
    void SetUp() override;
};

}  // namespace dc::test
