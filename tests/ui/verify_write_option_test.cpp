// The verify-after-write option: off at first, kept in dualset.ini apart from the connection keys.
#include <gtest/gtest.h>

#include <QCheckBox>

#include "config/ini_file.h"
#include "tests/support/test_util.h"
#include "tests/support/window_fixture.h"
#include "ui/main_window.h"

namespace dc {
namespace {

using VerifyWriteOption = test::WindowFixture;

TEST_F(VerifyWriteOption, OffAtFirstAndSavedBesideTheConnectionSettings) {
    const QString settings = work_.File("dualset.ini");
    test::WriteFile(settings, "[serial]\r\ncom=/dev/ttyS3\r\nbaudrate=4\r\n");
    OpenWindow();
    auto* verify = Get<QCheckBox>("ckVerifyWrite");
    ASSERT_NE(verify, nullptr);
    EXPECT_FALSE(verify->isChecked());
    verify->setChecked(true);  // saved at once, the connection keys untouched
    EXPECT_EQ(test::ReadFile(settings),
              "[serial]\r\ncom=/dev/ttyS3\r\nbaudrate=4\r\n\r\n[options]\r\nverify_write=1\r\n");

    OpenWindow();  // the next start
    verify = Get<QCheckBox>("ckVerifyWrite");
    ASSERT_NE(verify, nullptr);
    EXPECT_TRUE(verify->isChecked());
    verify->setChecked(false);
    EXPECT_EQ(IniFile(settings).ReadInteger("options", "verify_write", -1), 0);
    EXPECT_EQ(IniFile(settings).ReadString("serial", "com", ""), "/dev/ttyS3");
}

}  // namespace
}  // namespace dc
