// The verify-after-write option: off at first, kept in dualset.ini apart from the connection keys.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <memory>

#include "config/ini_file.h"
#include "tests/support/test_util.h"
#include "ui/main_window.h"

namespace dc {
namespace {

TEST(VerifyWriteOption, OffAtFirstAndSavedBesideTheConnectionSettings) {
    test::ScopedWorkDir dir;
    const QString settings = dir.file("dualset.ini");
    test::WriteFile(settings, "[serial]\r\ncom=/dev/ttyS3\r\nbaudrate=4\r\n");
    {
        TForm1 window;
        auto* verify = window.ControlAs<QCheckBox>("ckVerifyWrite");
        ASSERT_NE(verify, nullptr);
        EXPECT_FALSE(verify->isChecked());
        verify->setChecked(true);  // saved at once, the connection keys untouched
        EXPECT_EQ(test::ReadFile(settings),
                  "[serial]\r\ncom=/dev/ttyS3\r\nbaudrate=4\r\n\r\n[options]\r\nverify_write=1\r\n");
    }
    {
        TForm1 window;
        auto* verify = window.ControlAs<QCheckBox>("ckVerifyWrite");
        EXPECT_TRUE(verify->isChecked());
        verify->setChecked(false);
        EXPECT_EQ(IniFile(settings).ReadInteger("options", "verify_write", -1), 0);
        EXPECT_EQ(IniFile(settings).ReadString("serial", "com", ""), "/dev/ttyS3");
    }
}

}  // namespace
}  // namespace dc
