#pragma once

// What the benchmarks of the real window share: connecting it to a terminal, waiting for the
// operations it starts and answering the windows it opens (with the tests' answerer,
// tests/support/modal_answers.h).

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>

#include "tests/support/modal_answers.h"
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

// Accepts a window, as its default button does.
inline test::ModalAnswers::Step Accept() {
    return [](QWidget* w) {
        if (auto* dialog = qobject_cast<QDialog*>(w)) {
            dialog->accept();
        }
    };
}

// Answers a file dialog with `path` and any other window with its default (accept).
inline test::ModalAnswers::Step ChooseFileOrAccept(const QString& path) {
    return [path](QWidget* w) {
        if (auto* files = qobject_cast<QFileDialog*>(w)) {
            files->findChild<QLineEdit*>("fileNameEdit")->setText(path);
        }
        if (auto* dialog = qobject_cast<QDialog*>(w)) {
            dialog->accept();
        }
    };
}

}  // namespace dc::bench
