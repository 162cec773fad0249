#include "ui/operation_guard.h"

#include <QApplication>
#include <QCursor>

#include "ui/main_window.h"

namespace dc {

const QStringList& OperationGuard::GuardedControls() {
    // The connection buttons come first; they are given back from the connection state.
    static const QStringList kControls = {
        "SpeedButton10", "SpeedButton11", "SpeedButton14", "SpeedButton15",  // connect .. set
        "btCompare",                                                         // compare
        "SpeedButton12", "SpeedButton13", "SpeedButton16",                   // import, export, factory
        "SpeedButton30",                                                     // connection settings
        "SpeedButton3",  "Button2",                                          // firmware browse, start
    };
    return kControls;
}

namespace {
constexpr int kConnectionButtons = 5;
}

OperationGuard::OperationGuard(TForm1& window) : window_(window) {
    if (window_.operationRunning_) {
        return;
    }
    acquired_ = true;
    window_.operationRunning_ = true;
    const QStringList& names = GuardedControls();
    for (int i = 0; i < names.size(); ++i) {
        QWidget* w = window_.Control(names[i]);
        if (w == nullptr) {
            continue;
        }
        if (i >= kConnectionButtons) {
            saved_.append({w, w->isEnabled()});
        }
        w->setEnabled(false);
    }
}

OperationGuard::~OperationGuard() {
    if (!acquired_) {
        return;
    }
    if (busyCursor_) {
        QApplication::restoreOverrideCursor();
    }
    for (const Saved& s : saved_) {
        if (s.control) {
            s.control->setEnabled(s.enabled);
        }
    }
    window_.operationRunning_ = false;
    // A lost port cancels the wait of the operation that ran; the next one may wait again. A
    // closing window keeps every later wait cancelled.
    if (!window_.closing_) {
        window_.terminal_.ClearCancel();
    }
    window_.ApplyConnectionButtons();
}

void OperationGuard::ShowBusyCursor() {
    if (acquired_ && !busyCursor_) {
        busyCursor_ = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

void OperationGuard::EndBusyCursor() {
    if (busyCursor_) {
        busyCursor_ = false;
        QApplication::restoreOverrideCursor();
    }
}

}  // namespace dc
