/*
 * Starts a child program with fork and execve, with pipes to its standard input, output and error,
 * and watches it from the Qt event loop. Start builds every argument and environment string first,
 * forks, and learns through a close-on-exec failure pipe whether exec succeeded. After that,
 * socket notifiers on the output pipes call Drain and a notifier on a pidfd calls Reap; each then
 * calls Wake, which quits whatever QEventLoop WaitFor is running so it checks its condition again.
 * The blocking waits use poll instead and drain the same buffers, as a destructor needs.
 * SimProcess builds on this to start the simulator and read its first line.
 */
#include "tests/support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

extern char** environ;

namespace dc::test {

namespace {

// Closes the descriptor and sets it to -1, so a second call, or a destructor, does nothing.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

int Remaining(const QDeadlineTimer& deadline) {
    // Clamped at zero, so an expired deadline gives a zero wait rather than a negative one to poll
    // or QTimer.
    return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
}

// A write to a pipe whose reader has gone fails with EPIPE instead of ending this process (as
// QProcess arranges too). The child gets the default back before it runs the program.
void IgnoreSigpipe() {
    struct sigaction current {};
    // Only the default handler is replaced; a handler the process already installed stays.
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, nullptr);
    }
}

// Everything the child does between fork() and exec: only calls that are safe there.
[[noreturn]] void RunChild(char* const* argv, char* const* envp, const char* dir, int in, int out, int err,
                           int fail) {
    // Any setup failure sends errno through the failure pipe, where Start reads it, and exits with
    // 127 without running atexit handlers.
    if (::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
        (dir != nullptr && ::chdir(dir) != 0)) {
        const int e = errno;
        (void)!::write(fail, &e, sizeof e);
        ::_exit(127);
    }
    // The child inherits the parent's blocked-signal mask; it is cleared so the program starts
    // with no signals blocked.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &byDefault, nullptr);
    // Nothing the parent holds (pseudo-terminals, other children's pipes) reaches the program.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(argv[0], argv, envp);
    // Reached only when execve fails; the failure pipe is still open because close_range only
    // marked it close-on-exec.
    const int e = errno;
    (void)!::write(fail, &e, sizeof e);
    ::_exit(127);
}

}  // namespace

// One output pipe of the child and what it has said so far.
struct ChildProcess::Channel {
    // Read end of the pipe; -1 when there is none (standard error merged or discarded) or once the
    // program closed its end.
    int fd = -1;
    QByteArray data;
    std::unique_ptr<QSocketNotifier> notifier;

    ~Channel() {
        // The notifier goes before the descriptor, so it never watches a closed fd.
        notifier.reset();
        CloseFd(fd);
    }
};

// Both channels exist even when unused, so out_ and err_ are never null.
ChildProcess::ChildProcess() : out_(std::make_unique<Channel>()), err_(std::make_unique<Channel>()) {}

ChildProcess::~ChildProcess() {
    // A child not yet reaped is killed and waited for, so no zombie is left.
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        Reap(true);
    }
    exitNotifier_.reset();
    CloseFd(pidFd_);
    CloseFd(stdinFd_);
}

bool ChildProcess::Start(const QString& program, const QStringList& arguments, const Setup& setup) {
    // An object runs one program only; pid_ stays set after the program exits.
    if (pid_ > 0) {
        error_ = QStringLiteral("already started");
        return false;
    }
    // Everything the child needs is made before fork(): it may only call what is safe there.
    std::vector<QByteArray> argStore{QFile::encodeName(program)};
    for (const QString& a : arguments) {
        argStore.push_back(a.toLocal8Bit());
    }
    // argv points into argStore's buffers, so argStore must live until the fork.
    std::vector<char*> argv;
    for (QByteArray& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    std::vector<char*> envp;
    // envp is built only for an explicit environment; otherwise the child gets environ.
    if (setup.environment) {
        for (const QString& e : setup.environment->toStringList()) {
            envStore.push_back(e.toLocal8Bit());
        }
        for (QByteArray& e : envStore) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
    }
    // Empty for the caller's folder, which RunChild takes as no chdir.
    const QByteArray dir = QFile::encodeName(setup.workingDirectory);

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int fail[2] = {-1, -1};
    int devNull = -1;
    // On any failure closes every descriptor made so far; those never made are still -1 and are
    // skipped.
    const auto closeAll = [&] {
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1], &fail[0], &fail[1], &devNull}) {
            CloseFd(*fd);
        }
    };
    // O_CLOEXEC keeps these out of the program; dup2 in the child makes fds 0 to 2 without the
    // flag. The stderr pipe is made only when standard error is neither merged nor discarded, and
    // /dev/null is opened only for discarding.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(fail, O_CLOEXEC) != 0 ||
        (!setup.mergeStderr && !setup.discardStderr && ::pipe2(err, O_CLOEXEC) != 0) ||
        (setup.discardStderr && (devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0)) {
        error_ =
            QStringLiteral("no pipes for %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(errno)));
        closeAll();
        return false;
    }
    // mergeStderr wins over discardStderr when both are set.
    const int errTarget = setup.mergeStderr ? out[1] : setup.discardStderr ? devNull : err[1];
    IgnoreSigpipe();

    const pid_t pid = ::fork();
    if (pid == 0) {
        RunChild(argv.data(), setup.environment ? envp.data() : environ,
                 dir.isEmpty() ? nullptr : dir.constData(), in[0], out[1], errTarget, fail[1]);
    }
    if (pid < 0) {
        error_ =
            QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(errno)));
        closeAll();
        return false;
    }
    pid_ = pid;
    // The parent closes the child's ends; otherwise the output pipes would never reach end of
    // file, as the parent would still hold a writer.
    CloseFd(in[0]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    CloseFd(fail[1]);
    CloseFd(devNull);
    // The failure pipe closes at exec; before that, the child writes why it could not run.
    int childErrno = 0;
    ssize_t n = 0;
    do {
        // Blocks until exec closes the pipe (read returns 0) or the child writes its errno as a
        // whole int.
        n = ::read(fail[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    CloseFd(fail[0]);
    // A whole errno means exec never happened; the child, which exits with 127, is reaped.
    if (n == sizeof childErrno) {
        error_ = QStringLiteral("cannot run %1: %2")
                     .arg(program, QString::fromLocal8Bit(std::strerror(childErrno)));
        CloseFd(in[1]);
        CloseFd(out[0]);
        CloseFd(err[0]);
        Reap(true);
        return false;
    }

    // Only the write end of standard input is kept.
    stdinFd_ = in[1];
    // err[0] is -1 when standard error was merged or discarded, leaving err_ with no fd and no
    // notifier, so Said counts it as done.
    for (auto [channel, fd] : {std::pair{out_.get(), out[0]}, std::pair{err_.get(), err[0]}}) {
        channel->fd = fd;
        if (fd < 0) {
            continue;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // With the fd non-blocking, each activation lets Drain read until EAGAIN without stalling
        // the event loop.
        channel->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // A named copy: clang 14 cannot capture a structured binding.
        QObject::connect(channel->notifier.get(), &QSocketNotifier::activated, [this, ch = channel] {
            const qsizetype before = ch->data.size();
            Drain(*ch);
            // onStderr_ fires only when the stderr buffer grew in this activation, not on end of
            // file.
            if (ch == err_.get() && ch->data.size() > before && onStderr_) {
                onStderr_();
            }
            Wake();
        });
    }
    // A pidfd becomes readable when the child exits, so the event loop learns of the exit without
    // SIGCHLD; without one (-1) the exit is seen only when Reap is called.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidFd_ >= 0) {
        exitNotifier_ = std::make_unique<QSocketNotifier>(pidFd_, QSocketNotifier::Read);
        QObject::connect(exitNotifier_.get(), &QSocketNotifier::activated, [this] {
            Reap(false);
            Wake();
        });
    }
    return true;
}

void ChildProcess::Drain(Channel& channel) {
    char buffer[4096];
    // Loops until EAGAIN, or until end of file or an error closes the fd.
    while (channel.fd >= 0) {
        const ssize_t n = ::read(channel.fd, buffer, sizeof buffer);
        if (n > 0) {
            channel.data.append(buffer, n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;
        } else {
            // The program has closed its end: it has said all.
            channel.notifier->setEnabled(false);
            // With the fd at -1, every later Drain returns at once and Said can count the channel
            // done.
            CloseFd(channel.fd);
        }
    }
}

void ChildProcess::Reap(bool block) {
    // Does nothing before a start or after the status was taken, since one pid cannot be waited on
    // twice.
    if (pid_ <= 0 || exited_) {
        return;
    }
    int status = 0;
    pid_t r = 0;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // r is 0 while a non-blocking wait finds the child still running; the state is left as it was.
    if (r != pid_) {
        return;
    }
    exited_ = true;
    exitedNormally_ = WIFEXITED(status);
    // A death by signal leaves exitCode_ at -1.
    exitCode_ = exitedNormally_ ? WEXITSTATUS(status) : -1;
    if (exitNotifier_) {
        // The pidfd stays readable after the exit, so its notifier is turned off to stop repeated
        // activations.
        exitNotifier_->setEnabled(false);
    }
}

void ChildProcess::Wake() {
    // wake_ is set only while WaitFor runs its loop; at other times a notifier's call does nothing
    // here.
    if (wake_) {
        wake_();
    }
}

bool ChildProcess::Said() const {
    // True once both channels reached end of file or never had a pipe.
    return out_->fd < 0 && err_->fd < 0;
}

bool ChildProcess::Running() {
    Reap(false);
    return pid_ > 0 && !exited_;
}

void ChildProcess::Write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (stdinFd_ >= 0 && done < bytes.size()) {
        // stdinFd_ is blocking, so this waits while the pipe is full; with SIGPIPE ignored, a gone
        // reader gives EPIPE and ends the loop.
        const ssize_t n = ::write(stdinFd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (!(n < 0 && errno == EINTR)) {
            return;  // the program no longer reads
        }
    }
}

void ChildProcess::CloseStdin() {
    CloseFd(stdinFd_);
}

QByteArray ChildProcess::Stdout() {
    // Drains first so the result also holds bytes the event loop has not yet delivered.
    Drain(*out_);
    return out_->data;
}

QByteArray ChildProcess::Stderr() {
    Drain(*err_);
    return err_->data;
}

bool ChildProcess::WaitFor(const std::function<bool()>& done, int timeoutMs) {
    // A negative timeout counts as zero: one check and no waiting.
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    for (;;) {
        Drain(*out_);
        Drain(*err_);
        Reap(false);
        if (done()) {
            return true;
        }
        // Besides the deadline, the wait ends when nothing was started or the program has exited
        // with both pipes closed, since nothing more can change.
        if (deadline.hasExpired() || pid_ <= 0 || (exited_ && Said())) {
            return done();
        }
        QEventLoop loop;
        // The timer caps each round at the time left; a notifier's Wake ends it sooner.
        QTimer::singleShot(Remaining(deadline), &loop, &QEventLoop::quit);
        // The previous waker is kept and put back, so a WaitFor nested in a callback leaves the
        // outer loop's waker in place.
        auto outer = std::exchange(wake_, [&loop] { loop.quit(); });
        loop.exec();
        wake_ = std::move(outer);
    }
}

QString ChildProcess::WaitForStdout(const QString& text, int timeoutMs) {
    QString seen;
    WaitFor(
        [&] {
            // Decoded again on each check from all output so far, so text split across reads is
            // still found.
            seen = QString::fromLocal8Bit(out_->data);
            return seen.contains(text);
        },
        timeoutMs);
    // Returns what was seen even when the wait timed out; the caller checks it for the text.
    return seen;
}

QString ChildProcess::WaitForStderr(const QString& text, int timeoutMs) {
    QString seen;
    WaitFor(
        [&] {
            seen = QString::fromLocal8Bit(err_->data);
            return seen.contains(text);
        },
        timeoutMs);
    return seen;
}

void ChildProcess::Terminate() {
    // Running reaps first, so a program that already exited is not signalled.
    if (Running()) {
        ::kill(pid_, SIGTERM);
    }
}

void ChildProcess::Kill() {
    if (Running()) {
        ::kill(pid_, SIGKILL);
        // The blocking wait is short because SIGKILL cannot be caught.
        Reap(true);
    }
}

int ChildProcess::WaitForExit(int timeoutMs) {
    WaitFor([this] { return exited_; }, timeoutMs);
    // Also -1 when the program has not ended in time, because NormalExit needs exited_.
    return NormalExit() ? exitCode_ : -1;
}

bool ChildProcess::WaitForExitBlocking(int timeoutMs) {
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    for (;;) {
        Reap(false);
        // pid_ <= 0 means nothing was started, which returns false.
        if (pid_ <= 0 || exited_) {
            return exited_;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        // The output is drained meanwhile, so the program never waits on a full pipe.
        pollfd fds[3] = {{pidFd_, POLLIN, 0}, {out_->fd, POLLIN, 0}, {err_->fd, POLLIN, 0}};
        ::poll(fds, 3, pidFd_ >= 0 ? Remaining(deadline) : std::min(Remaining(deadline), 10));
        // After poll returns, for output, the exit or the timeout, both pipes are drained; poll
        // skips a -1 fd, and without a pidfd it wakes every 10 ms to check the exit again.
        Drain(*out_);
        Drain(*err_);
    }
}

QString ChildProcess::ReadFirstLineBlocking(int timeoutMs) {
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    for (;;) {
        Drain(*out_);
        Drain(*err_);
        // Only standard output is searched; standard error is drained so its pipe never fills.
        const qsizetype end = out_->data.indexOf('\n');
        if (end >= 0) {
            const QString line = QString::fromLocal8Bit(out_->data.left(end));
            // The line and its newline leave the buffer, so Stdout later holds only what followed.
            out_->data.remove(0, end + 1);
            return line;
        }
        // End of file without a newline gives an empty string, even when a partial line was
        // printed.
        if (out_->fd < 0 || deadline.hasExpired()) {
            return {};
        }
        pollfd fds[2] = {{out_->fd, POLLIN, 0}, {err_->fd, POLLIN, 0}};
        ::poll(fds, 2, Remaining(deadline));
    }
}

// With the default Keep mode, standard error gets its own pipe, which the message below reads.
SimProcess::SimProcess(const QStringList& options, StderrMode stderrMode) {
    Setup setup;
    setup.discardStderr = stderrMode == StderrMode::Discard;
    // The appended option makes the simulator exit when its standard input closes, which the
    // destructor depends on.
    if (!Start(QStringLiteral(DC_SIM_PATH), options + QStringList{QStringLiteral("--exit-on-stdin-eof")},
               setup)) {
        // Error then holds Start's reason and firstLine_ stays empty, so Started is false.
        return;
    }
    // Blocks up to 10 s, so the constructor returns only once the first line came or could not
    // come.
    firstLine_ = ReadFirstLineBlocking(10000);
    if (firstLine_.startsWith(QStringLiteral("device: "))) {
        // mid(8) drops the eight characters of the prefix, so "device: /dev/pts/5" gives
        // "/dev/pts/5"; a rack line leaves device_ empty.
        device_ = firstLine_.mid(8);
    }
    if (firstLine_.isEmpty()) {
        // Stderr adds nothing here when standard error was discarded.
        SetError(QStringLiteral("the simulator printed nothing: ") + QString::fromLocal8Bit(Stderr()));
    }
}

SimProcess::~SimProcess() {
    CloseStdin();  // --exit-on-stdin-eof
    // Kill is needed only when the simulator did not end within 5 s of its standard input closing.
    if (!WaitForExitBlocking(5000)) {
        Kill();
    }
}

}  // namespace dc::test
