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

namespace dc::cli {

PortContext::PortContext(QString port, Console* console) : port_(std::move(port)), console_(console) {}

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

void PortContext::SetCanceller(std::function<void()> cancel) {
    std::lock_guard lock(mutex_);
    cancel_ = std::move(cancel);
    if (cancel_ && cancelled_) {
        cancel_();
    }
}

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

std::vector<PortResult> PortRunner::Run() {
    std::vector<PortResult> results(size_t(ports_.size()));
    std::vector<std::unique_ptr<QThread>> threads;
    int running = 0;
    QEventLoop loop;
    for (int i = 0; i < ports_.size(); ++i) {
        contexts_.push_back(std::make_unique<PortContext>(ports_[i], console_));
        PortContext* context = contexts_.back().get();
        PortResult* slot = &results[size_t(i)];
        std::unique_ptr<QThread> thread(QThread::create([this, context, slot] {
            QElapsedTimer clock;
            clock.start();
            PortResult r = job_(*context);
            r.port = context->Port();
            r.elapsedMs = clock.elapsed();
            *slot = std::move(r);
        }));
        connect(thread.get(), &QThread::finished, &loop, [&running, &loop] {
            if (--running == 0) {
                loop.quit();
            }
        });
        threads.push_back(std::move(thread));
    }
    running = int(threads.size());
    for (auto& thread : threads) {
        thread->start();
    }
    if (running > 0) {
        loop.exec();
    }
    for (auto& thread : threads) {
        thread->wait();
    }
    // Lines the threads posted last are printed before the summary.
    QCoreApplication::sendPostedEvents(console_);
    if (interrupted_) {
        // A port that tells how it was interrupted keeps its words.
        for (PortResult& r : results) {
            if (r.status != ExitStatus::Ok && r.status != ExitStatus::Interrupted) {
                r.status = ExitStatus::Interrupted;
                r.reason = QStringLiteral("interrupted");
            }
        }
    }
    contexts_.clear();
    return results;
}

void PortRunner::Cancel() {
    interrupted_ = true;
    for (auto& c : contexts_) {
        c->Cancel();
    }
}

namespace {

// Ctrl-C, a polite kill, and the hang-up of the terminal window dualcom runs in.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

int gInterruptPipe[2] = {-1, -1};

extern "C" void OnInterruptSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gInterruptPipe[1], &byte, 1);
}

}  // namespace

Interrupts::Interrupts(std::function<void()> onInterrupt, QObject* parent, bool secondEndsProgram)
    : QObject(parent), onInterrupt_(std::move(onInterrupt)) {
    if (gInterruptPipe[0] < 0 && ::pipe2(gInterruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = new QSocketNotifier(gInterruptPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (::read(gInterruptPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (onInterrupt_) {
            onInterrupt_();
        }
    });
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = secondEndsProgram ? SA_RESETHAND : 0;  // SA_RESETHAND: a second signal ends it at once
    for (const int number : kInterruptSignals) {
        ::sigaction(number, &action, nullptr);
    }
}

Interrupts::~Interrupts() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : kInterruptSignals) {
        ::sigaction(number, &action, nullptr);
    }
}

}  // namespace dc::cli
