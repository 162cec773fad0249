// --settings takes the port and the line from the window's settings file, as the window reads it.
#include <gtest/gtest.h>

#include "tests/cli/dualcom_runner.h"
#include "tests/support/test_util.h"

namespace dc::test {
namespace {

TEST(DualcomSettingsFile, LineChoicesComeFromSectionSerial) {
    ScopedWorkDir work;
    // Index 10 lies past the baud-rate list: the window shows no selection and cannot open the
    // port; neither does the command line, and it says so before opening anything.
    WriteFile(work.File("dualset.ini"), "[serial]\ncom=/dev/null\nbaudrate=10\n");
    const DualcomRun refused = RunDualcom({"info", "--settings", "dualset.ini"});
    EXPECT_EQ(refused.exit, 2);
    EXPECT_TRUE(refused.err.startsWith("dualcom: info: dualset.ini: no usable baud rate or data bits"))
        << refused.err.toStdString();

    // The file's index, overridden by an option on the command line, is usable again.
    const DualcomRun overridden = RunDualcom({"info", "--settings", "dualset.ini", "--baud", "9600"});
    EXPECT_FALSE(overridden.err.contains("no usable baud rate")) << overridden.err.toStdString();
}

}  // namespace
}  // namespace dc::test
