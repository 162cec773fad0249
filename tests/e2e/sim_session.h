#pragma once

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "link/pseudo_terminal.h"
#include "tests/support/sim_process.h"

namespace dc::test {

// The terminal simulator behind a wire tap.
//
// The simulator serves its own pseudo-terminal. The tap opens that one like a serial cable and
// offers the tool a second pseudo-terminal (ToolPort()); it relays every byte both ways and keeps
// a copy of what the tool wrote, so a test can check the exact bytes on the wire, switch command
// included. Killing the simulator hangs up the tool's side too, as an unplugged adapter would.
// The relay runs in the test's event loop; the window never waits itself (its terminal session
// runs on a worker thread and each result comes back as an event), so a test lets the event loop
// run (Settle, WaitForSent) until what it checks has happened.
class SimSession {
  public:
    // Starts the simulator with these options (plus --log); check Started() after.
    explicit SimSession(const QStringList& simOptions = {});
    ~SimSession();
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    bool Started() const { return started_; }
    QString Error() const { return error_; }
    // The pseudo-terminal the tool opens (8 data bits, no parity).
    QString ToolPort() const { return toolPath_; }

    // Every byte the tool has written so far, and forgetting it.
    QByteArray Sent() const { return sent_; }
    void ClearSent() { sent_.clear(); }
    // Lets the event loop run until the tool has written at least n bytes (false after timeoutMs).
    bool WaitForSent(qsizetype n, int timeoutMs = 5000);
    // Lets the event loop run for ms milliseconds (bytes in flight arrive meanwhile).
    static void Settle(int ms = 150);

    // Writes bytes to the tool as if the terminal had sent them.
    void SendToTool(const QByteArray& bytes);
    // Once the tool has written `request` (at the end of what it sent), answer it with `reply`.
    void ReplyOnce(const QByteArray& request, const QByteArray& reply);
    // Runs `action` once, from the event loop, as soon as the tool has written n bytes in all
    // (the operation that wrote them waits for its answer then).
    void WhenSent(qsizetype n, std::function<void()> action);

    // What the simulator logged on stderr so far.
    QString SimLog();
    // Ends the simulator at once (SIGKILL); the tool's side hangs up.
    void KillSimulator();

  private:
    struct Pipe;
    void OnToolBytes();
    void OnSimBytes();
    void HangUp();

    std::unique_ptr<SimProcess> sim_;
    bool started_ = false;
    QString error_;
    QString toolPath_;
    // The tool's line; it holds the tool's side open while the tool has it closed.
    PseudoTerminal toolPty_;
    int toolMaster_ = -1;  // toolPty_'s master while the tap runs
    int simFd_ = -1;
    std::unique_ptr<QSocketNotifier> toolRead_;
    std::unique_ptr<QSocketNotifier> simRead_;
    std::unique_ptr<Pipe> toTool_;
    std::unique_ptr<Pipe> toSim_;
    QByteArray sent_;
    QList<QPair<QByteArray, QByteArray>> replies_;
    QList<QPair<qsizetype, std::function<void()>>> whenSent_;
};

}  // namespace dc::test
