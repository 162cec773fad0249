#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace dc::test {

// A program the tests and benchmarks start: the simulator, the window or a test program of their
// own. Started with fork() and exec, with pipes for its standard input, output and error.
//
// Not QProcess: Qt starts its children with a raw clone that ThreadSanitizer does not see, and
// TSan then loses what the parent's threads did before, so every test that started a program
// reported races in code that has none. fork() is intercepted.
//
// Output is drained into the object whenever the event loop runs (so a chatty child never blocks
// on a full pipe) and on every call that reads it. The waits run the caller's event loop until
// their condition holds or the time is up; nothing spins.
class ChildProcess {
  public:
    struct Setup {
        // The environment the program gets; the caller's when not given.
        std::optional<QProcessEnvironment> environment;
        QString workingDirectory;  // the caller's when empty
        bool discardStderr = false;
        bool mergeStderr = false;  // standard error goes to the standard output pipe
    };

    ChildProcess();
    // A program still running is killed (SIGKILL) and reaped.
    virtual ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program; false, with the reason in Error(), when it cannot be run.
    bool Start(const QString& program, const QStringList& arguments, const Setup& setup);
    bool Start(const QString& program, const QStringList& arguments) { return Start(program, arguments, {}); }
    const QString& Error() const { return error_; }
    pid_t Pid() const { return pid_; }
    bool Running();

    // Standard input: writes all of bytes (the program's end of the pipe closed: dropped).
    void Write(const QByteArray& bytes);
    void CloseStdin();

    // Everything the program has printed so far.
    QByteArray Stdout();
    QByteArray Stderr();
    // Called from the event loop whenever standard error has grown.
    void OnStderr(std::function<void()> callback) { onStderr_ = std::move(callback); }

    // Runs the event loop until done() holds, the program has ended and said all, or timeoutMs
    // passed; returns done().
    bool WaitFor(const std::function<bool()>& done, int timeoutMs);
    // Waits until the output holds text; returns what it holds then.
    QString WaitForStdout(const QString& text, int timeoutMs = 10000);
    QString WaitForStderr(const QString& text, int timeoutMs = 10000);

    void Terminate();  // SIGTERM
    // SIGKILL, and waits (without the event loop) until it has ended.
    void Kill();
    // Waits for the program to end; its exit code, -1 when it ended by a signal or not in time.
    int WaitForExit(int timeoutMs = 10000);
    // Waits without the event loop (as a destructor must); true when it has ended.
    bool WaitForExitBlocking(int timeoutMs);
    bool NormalExit() const { return exited_ && exitedNormally_; }
    int ExitCode() const { return exitCode_; }

  protected:
    void SetError(const QString& error) { error_ = error; }
    // Waits without the event loop until the standard output holds a whole line, the program
    // ended or timeoutMs passed; returns the first line (without its newline) or an empty string.
    QString ReadFirstLineBlocking(int timeoutMs);

  private:
    struct Channel;
    void Drain(Channel& channel);
    void Reap(bool block);
    void Wake();
    bool Said() const;

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int pidFd_ = -1;
    std::unique_ptr<Channel> out_;
    std::unique_ptr<Channel> err_;
    std::unique_ptr<QSocketNotifier> exitNotifier_;
    std::function<void()> onStderr_;
    std::function<void()> wake_;  // ends the running wait
    bool exited_ = false;
    bool exitedNormally_ = false;
    int exitCode_ = -1;
    QString error_;
};

// The terminal simulator (dualcom-sim) with these options, plus --exit-on-stdin-eof. Started()
// says whether it printed its first line ("device: PATH", or "rack: DIR" with --link-dir); when
// not, Error() has why, with what it printed on standard error. Destroying it closes its standard
// input and waits for it to end (killing it after 5 s).
class SimProcess : public ChildProcess {
  public:
    enum class StderrMode { Keep, Discard };
    explicit SimProcess(const QStringList& options, StderrMode stderrMode = StderrMode::Keep);
    ~SimProcess() override;

    bool Started() const { return !firstLine_.isEmpty(); }
    // The pseudo-terminal the simulator serves; empty when it did not start or runs a rack.
    const QString& Device() const { return device_; }

  private:
    QString firstLine_;
    QString device_;
};

}  // namespace dc::test
