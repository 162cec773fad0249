/*
 * Relays bytes between the simulator's own pseudo-terminal and a second pseudo-terminal that the
 * tool opens, and keeps a copy of everything the tool writes. The constructor starts the simulator
 * and opens both ends. It then wires one read notifier per side: OnToolBytes forwards the tool's
 * bytes, and OnSimBytes forwards the simulator's. Writes in each direction go through a Pipe,
 * which buffers what a non-blocking descriptor cannot take yet. After forwarding, OnToolBytes
 * checks the running total in sent_ to fire WhenSent actions and ReplyOnce answers. HangUp tears
 * everything down and is reached from the destructor, KillSimulator, or the simulator's side
 * ending.
 */
#include "tests/e2e/sim_session.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QTest>
#include <QTimer>
#include <cerrno>

namespace dc::test {

namespace {

// Raw mode (no echo, no line editing, no CR/LF translation) lets every byte pass unchanged; if
// tcgetattr fails the descriptor keeps its settings, and tcsetattr's result is not checked.
void MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

// Resetting to -1 makes a second call a no-op, so HangUp can run more than once without closing a
// descriptor number twice.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

// Writes to a non-blocking descriptor; what it cannot take now leaves when it becomes writable.
struct SimSession::Pipe {
    explicit Pipe(int descriptor) : fd(descriptor), writable(descriptor, QSocketNotifier::Write) {
        writable.setEnabled(false);
        // The notifier stays disabled until a write meets EAGAIN, so it fires only while bytes are
        // pending; otherwise an always-writable descriptor would wake the loop continuously.
        QObject::connect(&writable, &QSocketNotifier::activated, [this] { Flush(); });
    }
    void Write(const QByteArray& bytes) {
        pending += bytes;
        Flush();
    }
    void Flush() {
        while (!pending.isEmpty()) {
            // A partial write removes only what was taken and loops for the rest; EINTR retries,
            // EAGAIN hands the remainder to the write notifier, and a zero return or any other
            // error drops every pending byte.
            const ssize_t n = ::write(fd, pending.constData(), size_t(pending.size()));
            if (n > 0) {
                pending.remove(0, n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN) {
                writable.setEnabled(true);
                return;
            } else {
                pending.clear();  // the other side is gone
            }
        }
        // Reached only with nothing pending, so the notifier is switched off again after a
        // deferred flush completes.
        writable.setEnabled(false);
    }

    // Not owned: Pipe never closes it, and HangUp destroys the Pipe before the descriptor is
    // closed.
    int fd;
    QByteArray pending;
    QSocketNotifier writable;
};

SimSession::SimSession(const QStringList& simOptions) {
    sim_ = std::make_unique<SimProcess>(simOptions + QStringList{"--log"});
    if (!sim_->Started()) {
        error_ = "the simulator does not start: " + sim_->Error();
        return;
    }
    const QString simPath = sim_->Device();
    if (simPath.isEmpty()) {
        error_ = "the simulator names no device: " + SimLog();
        return;
    }

    // O_NOCTTY keeps the simulator's terminal from becoming this process's controlling terminal;
    // O_NONBLOCK lets the read loops end on EAGAIN instead of blocking the event loop.
    simFd_ = ::open(simPath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QString ptyError;
    // Either failure leaves started_ false; an already opened simFd_ is still closed later by the
    // destructor's HangUp.
    if (simFd_ < 0 || !toolPty_.Open({.nonBlocking = true, .holdSlave = true}, &ptyError)) {
        error_ = "no pseudo-terminal for the tap: " + ptyError;
        return;
    }
    toolMaster_ = toolPty_.Master();
    toolPath_ = toolPty_.Path();
    MakeRaw(simFd_);

    // Both pipes exist before the notifiers are connected, so the handlers always find toTool_ and
    // toSim_ set while the tap runs.
    toTool_ = std::make_unique<Pipe>(toolMaster_);
    toSim_ = std::make_unique<Pipe>(simFd_);
    toolRead_ = std::make_unique<QSocketNotifier>(toolMaster_, QSocketNotifier::Read);
    simRead_ = std::make_unique<QSocketNotifier>(simFd_, QSocketNotifier::Read);
    QObject::connect(toolRead_.get(), &QSocketNotifier::activated, [this] { OnToolBytes(); });
    QObject::connect(simRead_.get(), &QSocketNotifier::activated, [this] { OnSimBytes(); });
    started_ = true;
}

SimSession::~SimSession() {
    // HangUp runs first so no notifier or Pipe still refers to a descriptor when the simulator
    // goes away.
    HangUp();
    sim_.reset();  // closes its standard input (--exit-on-stdin-eof), kills it after 5 s
}

// Drains the tool's master until read returns nothing; each chunk is appended to sent_ and
// forwarded to the simulator before any trigger is checked.
void SimSession::OnToolBytes() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(toolMaster_, buffer, sizeof buffer);
        if (n <= 0) {
            break;  // nothing more now (or the tool's side is closed for the moment)
        }
        const QByteArray bytes(buffer, n);
        sent_ += bytes;
        toSim_->Write(bytes);
    }
    // The threshold is the total in sent_ since the last ClearSent. For example, WhenSent(712, a)
    // fires once a 712-byte write request has arrived; it fires in the same activation even if
    // that request came in several reads. Each action is removed and queued with a zero-delay
    // timer, so it runs after this handler returns.
    for (qsizetype i = 0; i < whenSent_.size();) {
        if (sent_.size() >= whenSent_[i].first) {
            QTimer::singleShot(0, whenSent_.takeAt(i).second);
        } else {
            ++i;
        }
    }
    // Only the first pending reply whose request ends sent_ is written in one activation, and it
    // is removed so it answers once; the request itself has already been forwarded to the
    // simulator.
    for (qsizetype i = 0; i < replies_.size(); ++i) {
        if (sent_.endsWith(replies_[i].first)) {
            toTool_->Write(replies_[i].second);
            replies_.removeAt(i);
            break;
        }
    }
}

// Forwards the simulator's output until the descriptor has no more; EINTR also returns, leaving
// any remaining bytes to a later activation.
void SimSession::OnSimBytes() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(simFd_, buffer, sizeof buffer);
        if (n > 0) {
            toTool_->Write(QByteArray(buffer, n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        // A zero read or an error other than EAGAIN or EINTR means the simulator's side has ended,
        // so the tool's side is closed too.
        HangUp();  // the simulator is gone
        return;
    }
}

// Notifiers go first so no handler fires on a closed descriptor, then the pipes with their unsent
// bytes. toolMaster_ belongs to toolPty_, so it is only forgotten, not closed here.
void SimSession::HangUp() {
    toolRead_.reset();
    simRead_.reset();
    toTool_.reset();
    toSim_.reset();
    CloseFd(simFd_);
    toolPty_.Close();
    toolMaster_ = -1;
}

// Counts every byte since the last ClearSent, not since this call.
bool SimSession::WaitForSent(qsizetype n, int timeoutMs) {
    return QTest::qWaitFor([&] { return sent_.size() >= n; }, timeoutMs);
}

void SimSession::Settle(int ms) {
    QTest::qWait(ms);
}

// After HangUp toTool_ is null, and the bytes are dropped without notice.
void SimSession::SendToTool(const QByteArray& bytes) {
    if (toTool_) {
        toTool_->Write(bytes);
    }
}

// Thresholds are checked only when tool bytes arrive, so an n already reached fires on the tool's
// next write.
void SimSession::WhenSent(qsizetype n, std::function<void()> action) {
    whenSent_.append({n, std::move(action)});
}

// Pending replies are matched in the order they were added.
void SimSession::ReplyOnce(const QByteArray& request, const QByteArray& reply) {
    replies_.append({request, reply});
}

QString SimSession::SimLog() {
    return QString::fromLocal8Bit(sim_->Stderr());
}

// Killing first and then hanging up closes the tool's side at once, rather than when a failed read
// on the simulator's descriptor is noticed.
void SimSession::KillSimulator() {
    sim_->Kill();
    HangUp();
}

}  // namespace dc::test
