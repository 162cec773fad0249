// The message log under a long session: time of 10,001 LogMessage calls on the shown window
// (the last one drops the oldest line), and of one more call on the full pane.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>
#include <cstdio>

#include "ui/fonts.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir scratch;  // the window reads and writes its settings in the working folder
    QDir::setCurrent(scratch.path());
    dc::InstallFontSubstitutions();
    dc::TForm1 window;
    window.show();
    QElapsedTimer shown;
    shown.start();
    while (!window.windowHandle()->isExposed() && shown.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    if (!window.windowHandle()->isExposed()) {
        std::fprintf(stderr, "bench_log: window not shown\n");
        return 1;
    }

    const QColor colours[] = {dc::kLogBlack, dc::kLogGreen, dc::kLogRed};
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i <= dc::MessageLog::kMaxLines; ++i) {
        window.LogMessage(QString("message line %1 of a long session").arg(i), colours[i % 3], 9 + i % 2);
    }
    QApplication::processEvents();
    const double fillMs = timer.nsecsElapsed() / 1e6;

    timer.restart();
    constexpr int kMore = 100;
    for (int i = 0; i < kMore; ++i) {
        window.LogMessage("one more line on the full pane", dc::kLogBlack, 9);
    }
    QApplication::processEvents();
    const double fullUs = timer.nsecsElapsed() / 1e3 / kMore;

    if (window.Log()->LineCount() != dc::MessageLog::kMaxLines) {
        std::fprintf(stderr, "bench_log: %d lines held\n", window.Log()->LineCount());
        return 1;
    }
    std::printf("log_10001_lines_ms: %.0f ms\n", fillMs);
    std::printf("log_line_on_full_pane_us: %.0f us\n", fullUs);
    window.close();
    return 0;
}
