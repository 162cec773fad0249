/*
 * Opens the shared window and gives every terminal message key its own text.
 */
#include "tests/e2e/terminal_fixture.h"

namespace dc::test {

void TerminalTest::SetUp() {
    WindowFixture::SetUp();
    OpenWindow();
    WriteProgramCaptions(KeysAsTexts(kTerminalMessageKeys, ":"));
}

}  // namespace dc::test
