#pragma once

// What the benchmarks of the real window share: connecting it to a terminal and waiting for the
// operations it starts.

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>

#include "ui/main_window.h"

namespace dc::bench {

// Lets the event loop run until the operation the window started has ended.
inline void WaitForTheOperation(const TForm1& window) {
    while (window.OperationRunning()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Shows the window and connects it to the terminal on `port`; false when it did not connect.
inline bool ConnectWindow(TForm1& window, const QString& port) {
    window.SetPortForThisRun(port);
    window.show();
    window.Button4Click();
    WaitForTheOperation(window);
    return window.Connected();
}

}  // namespace dc::bench
