// The program's --help and --version answer without a display.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace dc {
namespace {

TEST(AppOptions, HelpAndVersionNeedNoDisplay) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");  // would abort without a display if it were loaded
    struct Case {
        const char* option;
        const char* starts;
    };
    for (const Case& c :
         {Case{"--help", "Usage: dualcom-conf [options]"}, Case{"--version", "dualcom-conf 1.2.4\n"},
          Case{"-h", "Usage: dualcom-conf [options]"}}) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(DC_BINARY_DIR "/app/dualcom-conf", {c.option});
        ASSERT_TRUE(program.waitForFinished(20000)) << c.option;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.option;
        EXPECT_EQ(program.exitCode(), 0) << c.option;
        EXPECT_TRUE(program.readAllStandardOutput().startsWith(c.starts)) << c.option;
    }
}

}  // namespace
}  // namespace dc
