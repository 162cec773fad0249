#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    // Tests drive real windows but never need a screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest's discovery right after each link) needs no application: without
    // one nothing looks for a runtime folder, so a session without XDG_RUNTIME_DIR stays quiet.
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
