// The program's --help and --version answer without a display; without one the window says so.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "tests/support/sim_process.h"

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
    for (const Case& c : {Case{"--help", "Usage: dualcom-conf [options]"},
                          Case{"--version", "dualcom-conf " DC_PROJECT_VERSION "\n"},
                          Case{"-h", "Usage: dualcom-conf [options]"}}) {
        test::ChildProcess program;
        test::ChildProcess::Setup setup;
        setup.environment = env;
        ASSERT_TRUE(program.Start(DC_BINARY_DIR "/app/dualcom-conf", {c.option}, setup))
            << program.Error().toStdString();
        ASSERT_TRUE(program.WaitForExitBlocking(20000)) << c.option;
        EXPECT_TRUE(program.NormalExit()) << c.option;
        EXPECT_EQ(program.ExitCode(), 0) << c.option;
        EXPECT_TRUE(program.Stdout().startsWith(c.starts)) << c.option;
    }
}

// A display number nobody serves on this machine.
QString UnservedDisplay() {
    for (int n = 900; n < 1000; ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
            return QStringLiteral(":%1").arg(n);
        }
    }
    return QStringLiteral(":999");
}

// Without a display the window, started directly or from the desktop launcher, says so in one
// line with the way to run it headless, and ends with status 1 instead of aborting.
TEST(AppOptions, WithoutADisplayItSaysSoAndEnds) {
    QTemporaryDir dir;
    // The launcher as installed: the program beside it.
    const QString launcher = dir.filePath("dualcom-conf-desktop");
    ASSERT_TRUE(QFile::copy(DC_SOURCE_DIR "/packaging/dualcom-conf-desktop", launcher));
    ASSERT_TRUE(QFile::link(DC_BINARY_DIR "/app/dualcom-conf", dir.filePath("dualcom-conf")));
    struct Case {
        const char* name;
        QString program;
        const char* platform;  // QT_QPA_PLATFORM; null: unset
        QString display;       // DISPLAY; empty: unset
        const char* shown;     // what the line names
    };
    const Case cases[] = {
        {"default platform",
         DC_BINARY_DIR "/app/dualcom-conf",
         nullptr,
         {},
         "neither DISPLAY nor WAYLAND_DISPLAY"},
        {"xcb", DC_BINARY_DIR "/app/dualcom-conf", "xcb", {}, "neither DISPLAY nor WAYLAND_DISPLAY"},
        {"display nobody serves", DC_BINARY_DIR "/app/dualcom-conf", "xcb", UnservedDisplay(), "DISPLAY=:"},
        {"desktop launcher", launcher, nullptr, {}, "neither DISPLAY nor WAYLAND_DISPLAY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (c.platform != nullptr) {
            env.insert("QT_QPA_PLATFORM", c.platform);
        }
        if (!c.display.isEmpty()) {
            env.insert("DISPLAY", c.display);
        }
        env.insert("DUALCOM_CONF_HOME", dir.filePath("home"));
        test::ChildProcess program;
        test::ChildProcess::Setup setup;
        setup.environment = env;
        setup.workingDirectory = dir.path();
        ASSERT_TRUE(program.Start(c.program, {}, setup)) << program.Error().toStdString();
        ASSERT_TRUE(program.WaitForExitBlocking(20000));
        const QString err = QString::fromLocal8Bit(program.Stderr());
        EXPECT_TRUE(program.NormalExit()) << err.toStdString();
        EXPECT_EQ(program.ExitCode(), 1) << err.toStdString();
        EXPECT_EQ(err.count(u'\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith("dualcom-conf: no display can be opened (")) << err.toStdString();
        EXPECT_TRUE(err.contains(c.shown)) << err.toStdString();
        EXPECT_TRUE(err.contains("QT_QPA_PLATFORM=offscreen")) << err.toStdString();
    }
}

}  // namespace
}  // namespace dc
