/*
 * Runs one job per serial port, each on its own QThread, while the main thread's event loop
 * collects the results in port order and starts waiting ports as running ones finish. Worker
 * threads reach the console only through queued calls, so every line is printed on the main
 * thread. A cancel reaches each port through its PortContext's canceller, guarded by a mutex.
 * After a second interrupt Run() can return with threads still alive, and EndNow must then end the
 * process. Signals become main-thread calls through a handler that only writes a byte to a
 * nonblocking pipe, which a QSocketNotifier watches.
 */
#include "cli/port_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <new>

#include "link/port_budget.h"
#include "link/port_lock.h"

namespace dc::cli {

PortContext::PortContext(QString port, Console* console) : port_(std::move(port)), console_(console) {}

// Queued to the console's thread, so the line is printed there in the order it was posted; the
// lambda captures copies of the console pointer, the port name and the text, not this.
void PortContext::Log(const QString& text) const {
    QMetaObject::invokeMethod(
        console_, [c = console_, p = port_, text] { c->Line(p, text); }, Qt::QueuedConnection);
}

void PortContext::Error(const QString& text) const {
    QMetaObject::invokeMethod(
        console_, [c = console_, p = port_, text] { c->Error(p, text); }, Qt::QueuedConnection);
}

void PortContext::Progress(qint64 done, qint64 total) const {
    QMetaObject::invokeMethod(
        console_, [c = console_, p = port_, done, total] { c->Progress(p, done, total); },
        Qt::QueuedConnection);
}

// Holds the same mutex as Cancel(), so a cancel that lands while the canceller is being swapped is
// not lost: if cancelled_ is already set, the new function runs at once.
void PortContext::SetCanceller(std::function<void()> cancel) {
    std::lock_guard lock(mutex_);
    cancel_ = std::move(cancel);
    if (cancel_ && cancelled_) {
        cancel_();
    }
}

// The canceller runs with the mutex held, so SetCanceller cannot replace or clear it during the
// call.
void PortContext::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (cancel_) {
        cancel_();
    }
}

PortRunner::PortRunner(Console* console, QStringList ports, PortJob job, QObject* parent)
    : QObject(parent), console_(console), ports_(std::move(ports)), job_(std::move(job)) {}

PortRunner::~PortRunner() = default;

namespace {

PortResult FailedPort(const QString& port, const QString& reason) {
    PortResult r;
    r.port = port;
    r.status = ExitStatus::Failed;
    r.reason = reason;
    return r;
}

}  // namespace

std::vector<PortResult> PortRunner::Run() {
    const int count = int(ports_.size());
    std::vector<PortResult> results(static_cast<size_t>(count));
    // Each port's thread writes its result into a slot of its own, which outlives the runner when
    // the port is left running.
    std::vector<std::shared_ptr<PortResult>> outcomes(static_cast<size_t>(count));
    std::vector<std::unique_ptr<QThread>> threads(static_cast<size_t>(count));
    enum class State { Waiting, Running, Done };
    std::vector<State> state(static_cast<size_t>(count), State::Waiting);
    for (const QString& port : ports_) {
        contexts_.push_back(std::make_unique<PortContext>(port, console_));
    }
    // Caps how many ports run together; the rest start from a finished port's handler through
    // startMore.
    const int atOnce = PortsThatFit();
    int running = 0;
    int next = 0;
    bool left = false;
    QEventLoop loop;
    const auto finish = [&](int i, PortResult r) {
        results[size_t(i)] = std::move(r);
        state[size_t(i)] = State::Done;
    };
    std::function<void()> startMore;
    const auto start = [&](int i) {
        PortContext* context = contexts_[size_t(i)].get();
        auto slot = std::make_shared<PortResult>();
        outcomes[size_t(i)] = slot;
        std::unique_ptr<QThread> thread;
        try {
            // The thread holds copies of the job and of the shared slot, so it can still write its
            // result after the port was left and Run() has returned. A bad_alloc from the job
            // becomes a failed result; the port name and elapsed time are set in either case.
            thread.reset(QThread::create([job = job_, context, slot] {
                QElapsedTimer clock;
                clock.start();
                PortResult r;
                try {
                    r = job(*context);
                } catch (const std::bad_alloc&) {
                    r = FailedPort(QString(), QStringLiteral("out of memory for this port"));
                }
                r.port = context->Port();
                r.elapsedMs = clock.elapsed();
                *slot = std::move(r);
            }));
        } catch (const std::bad_alloc&) {
            // QThread::create itself ran out of memory: the port fails and no thread exists.
            finish(i, FailedPort(ports_[i], QStringLiteral("out of memory for this port")));
            return;
        }
        // Runs on the main thread in the loop's context. A port no longer Running has already had
        // its result taken, so it is ignored.
        connect(thread.get(), &QThread::finished, &loop, [&, i] {
            if (state[size_t(i)] != State::Running) {
                return;  // left already
            }
            // wait() ensures the thread's function has returned, so the slot holds its whole
            // result before it is moved out.
            threads[size_t(i)]->wait();
            threads[size_t(i)].reset();  // its event dispatcher's descriptors go with it
            --running;
            finish(i, std::move(*outcomes[size_t(i)]));
            startMore();
        });
        state[size_t(i)] = State::Running;
        ++running;
        thread->start();
        // A thread that is neither running nor finished after start() was never created by the
        // system.
        if (!thread->isRunning() && !thread->isFinished()) {
            // The system refused the thread (threads or memory used up); Qt has said why.
            --running;
            finish(i, FailedPort(ports_[i],
                                 QStringLiteral("the system gives no thread for this port (threads or "
                                                "memory used up)")));
            thread.reset();
            return;
        }
        threads[size_t(i)] = std::move(thread);
    };
    // Walks the ports in order from next. After an interrupt, the remaining ports end as
    // Interrupted without being opened. A full batch stops the walk until a port finishes. If
    // nothing is running and still no port fits (atOnce zero or less), each remaining port fails
    // with the descriptors reason instead of waiting forever. Example: atOnce 2, five ports: 0 and
    // 1 start, the walk breaks at 2, and when 0 finishes, 2 starts.
    startMore = [&] {
        while (next < count) {
            const int i = next;
            if (interrupted_) {
                PortResult r;
                r.port = ports_[i];
                r.status = ExitStatus::Interrupted;
                r.reason = QStringLiteral("interrupted before the port was opened");
                finish(i, std::move(r));
            } else if (running >= atOnce) {
                if (running > 0) {
                    break;  // the next port starts when one of these has finished
                }
                finish(i, FailedPort(ports_[i], NoDescriptorsReason()));
            } else {
                start(i);
            }
            ++next;
        }
        if (running == 0) {
            loop.quit();
        }
    };
    // Quits the loop with threads still running; it is cleared after the loop, so a later timer
    // finds nothing to call.
    leave_ = [&] {
        left = true;
        loop.quit();
    };
    startMore();
    // Entered only while a port is running, since only a finished port's handler or leave_ quits
    // it.
    if (running > 0) {
        loop.exec();
    }
    leave_ = nullptr;
    // Ports still Running were left. Their thread and context are released rather than destroyed,
    // because the thread is still running and still uses the context.
    for (int i = 0; i < count; ++i) {
        if (state[size_t(i)] != State::Running) {
            continue;
        }
        // Still closing after the second signal: the port is left to its thread, which ends with
        // the program; its lock files are removed below.
        state[size_t(i)] = State::Done;
        PortResult r;
        r.port = ports_[i];
        r.status = ExitStatus::Interrupted;
        r.reason = QStringLiteral("interrupted; the port was still closing and was left as it was");
        results[size_t(i)] = std::move(r);
        [[maybe_unused]] QThread* thread = threads[size_t(i)].release();
        [[maybe_unused]] PortContext* context = contexts_[size_t(i)].release();
    }
    if (left) {
        leftPorts_ = true;
        PortLock::RemoveFilesOfThisProcess();
    }
    // Lines the threads posted last are printed before the summary.
    QCoreApplication::sendPostedEvents(console_);
    // Only results that are neither Ok nor Interrupted are rewritten, so a port's own account of
    // its interruption stays.
    if (interrupted_) {
        // A port that tells how it was interrupted keeps its words.
        for (PortResult& r : results) {
            if (r.status != ExitStatus::Ok && r.status != ExitStatus::Interrupted) {
                r.status = ExitStatus::Interrupted;
                r.reason = QStringLiteral("interrupted");
            }
        }
    }
    // With no contexts left, a Cancel() after Run() reaches no port.
    contexts_.clear();
    return results;
}

// The first call marks the run interrupted and cancels every port. The second starts the kHurryMs
// grace period (2000 ms, announced as 2 s). Any later call, or the timer, leaves at once if Run()
// is still waiting.
void PortRunner::Cancel() {
    if (interrupted_) {
        // A second signal: the ports get a little more to close, then they are left.
        if (!hurried_) {
            hurried_ = true;
            console_->Error(QString(),
                            QStringLiteral("dualcom: interrupted again: ports still closing are left in %1 s")
                                .arg(kHurryMs / 1000));
            // The timer is bound to this runner, so it is dropped if the runner is destroyed
            // first.
            QTimer::singleShot(kHurryMs, this, [this] {
                if (leave_) {
                    leave_();
                }
            });
        } else if (leave_) {
            leave_();
        }
        return;
    }
    interrupted_ = true;
    for (auto& c : contexts_) {
        if (c) {
            c->Cancel();
        }
    }
}

// _exit skips stdio flushing, static destructors and atexit handlers, so both streams are flushed
// by hand first.
void EndNow(int code) {
    code = WithLostOutput(code);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

namespace {

// Ctrl-C, a polite kill, and the hang-up of the terminal window dualcom runs in.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A single self-pipe shared by all Interrupts objects: created once and never closed.
int gInterruptPipe[2] = {-1, -1};

// Only write() is called, which is async-signal-safe. On a full nonblocking pipe the byte is
// dropped, and a byte still pending already wakes the notifier.
extern "C" void OnInterruptSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gInterruptPipe[1], &byte, 1);
}

}  // namespace

Interrupts::Interrupts(std::function<void()> onInterrupt, QObject* parent, bool secondEndsProgram)
    : QObject(parent), onInterrupt_(std::move(onInterrupt)) {
    // If the pipe cannot be made, no notifier and no handlers are installed, so the signals keep
    // their previous actions.
    if (gInterruptPipe[0] < 0 && ::pipe2(gInterruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = new QSocketNotifier(gInterruptPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Drains every pending byte, so signals that arrive together produce one onInterrupt call.
        while (::read(gInterruptPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (onInterrupt_) {
            onInterrupt_();
        }
    });
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action after the first delivery, so a second signal ends
    // the process by that default.
    action.sa_flags = secondEndsProgram ? SA_RESETHAND : 0;  // SA_RESETHAND: a second signal ends it at once
    for (const int number : kInterruptSignals) {
        ::sigaction(number, &action, nullptr);
    }
}

// Puts the default action back for each of the three signals; the pipe stays open for a later
// Interrupts.
Interrupts::~Interrupts() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : kInterruptSignals) {
        ::sigaction(number, &action, nullptr);
    }
}

}  // namespace dc::cli
