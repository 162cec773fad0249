#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace dc {

class TForm1;

// One operation with the terminal at a time.
//
// Every operation that talks to the terminal (connect, disconnect, read, write, firmware
// download) holds a guard for as long as it runs. While it waits, the window keeps processing
// its events, so without the guard the operator could start a second operation nested inside the
// first one, on the same port and the same receive buffer. A guard therefore:
//  - refuses to start when another operation holds the window (Acquired() is false; the caller
//    returns at once and changes nothing);
//  - disables every control that starts another operation or replaces the whole form:
//    Connect, Disconnect, Read, Set, Compare, Import, Export, Factory values, Connection settings, and the
//    firmware page's Browse and Start;
//  - on leaving, gives those controls back: Connect, Disconnect, Read, Set and Compare as the connection
//    now is (TForm1::ApplyConnectionButtons), the others as they were when the guard began;
//  - shows the busy cursor from ShowBusyCursor() until it ends, on every path.
// Page switching, scrolling and the fields stay usable during the wait.
class OperationGuard {
  public:
    explicit OperationGuard(TForm1& window);
    ~OperationGuard();
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;

    // False when another operation was running; then the guard does nothing at all.
    bool Acquired() const { return acquired_; }

    // The busy cursor from now until the guard ends (once the operation is about to send).
    void ShowBusyCursor();
    // The normal cursor again before the guard ends (a box that ends the operation shows next).
    void EndBusyCursor();

    // The controls a running operation disables.
    static const QStringList& GuardedControls();

  private:
    struct Saved {
        QPointer<QWidget> control;
        bool enabled;
    };
    TForm1& window_;
    bool acquired_ = false;
    bool busyCursor_ = false;
    QList<Saved> saved_;
};

}  // namespace dc
