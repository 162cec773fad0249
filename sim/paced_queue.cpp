#include "sim/paced_queue.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace dc::sim {

namespace {

constexpr qint64 kNsPerSecond = 1'000'000'000;
// A long piece is handed on in batches at most this often, as a port hands over what its queue
// holds; its last byte still goes out on time.
constexpr qint64 kMinWakeNs = 4'000'000;

qint64 NowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64{t.tv_sec} * kNsPerSecond + t.tv_nsec;
}

}  // namespace

PacedQueue::PacedQueue(Sink sink, int bytesPerSecond, const PacedQueue* answers, QObject* parent)
    : QObject(parent), sink_(std::move(sink)), bytesPerSecond_(bytesPerSecond), answers_(answers) {
    timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd_ >= 0) {
        timerNotifier_ = std::make_unique<QSocketNotifier>(timerFd_, QSocketNotifier::Read);
        connect(timerNotifier_.get(), &QSocketNotifier::activated, this, &PacedQueue::Woken);
    } else {
        coarseTimer_.setSingleShot(true);
        coarseTimer_.setTimerType(Qt::PreciseTimer);
        connect(&coarseTimer_, &QTimer::timeout, this, &PacedQueue::Woken);
    }
}

PacedQueue::~PacedQueue() {
    timerNotifier_.reset();
    if (timerFd_ >= 0) {
        ::close(timerFd_);
    }
}

void PacedQueue::Push(const QByteArray& bytes, int pauseAfterMs) {
    if (bytes.isEmpty() && pauseAfterMs == 0) {
        return;
    }
    // A reply pushed while the other direction hands over the bytes it answers may start as soon
    // as those bytes were on the line.
    const bool replying = answers_ != nullptr && answers_->handingOverDueNs_ >= 0;
    pieces_.push_back({bytes, 0, pauseAfterMs, replying ? answers_->handingOverDueNs_ : NowNs()});
    if (!waiting_) {
        Pump();
    }
}

qint64 PacedQueue::DueNs(qint64 k) const {
    if (bytesPerSecond_ <= 0) {
        return runStartNs_;
    }
    // Rounded up: a byte never goes out before its time.
    return runStartNs_ + ((k + 1) * kNsPerSecond + bytesPerSecond_ - 1) / bytesPerSecond_;
}

void PacedQueue::WakeAt(qint64 ns) {
    waiting_ = true;
    if (timerFd_ >= 0) {
        itimerspec at{};
        at.it_value.tv_sec = ns / kNsPerSecond;
        at.it_value.tv_nsec = ns % kNsPerSecond;
        // A time already past fires at once.
        ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &at, nullptr);
    } else {
        const qint64 ms = (ns - NowNs() + 999'999) / 1'000'000;
        coarseTimer_.start(static_cast<int>(std::clamp<qint64>(ms, 0, 1'000'000)));
    }
}

void PacedQueue::Woken() {
    if (timerFd_ >= 0) {
        std::uint64_t expirations = 0;
        while (::read(timerFd_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
        }
    }
    waiting_ = false;
    Pump();
}

void PacedQueue::Pump() {
    if (pumping_) {
        return;  // a sink that pushes again lands here; the running loop picks the bytes up
    }
    pumping_ = true;
    while (!pieces_.empty()) {
        Piece& piece = pieces_.front();
        if (!inRun_) {
            // The line was quiet: a run begins with this piece, once the line is free.
            inRun_ = true;
            runStartNs_ = std::max(piece.readyNs, lineFreeNs_);
            released_ = 0;
        }
        const qint64 remaining = piece.bytes.size() - piece.done;
        qint64 n = remaining;
        const qint64 now = NowNs();
        if (bytesPerSecond_ > 0 && remaining > 0) {
            // Bytes of the run on the line by now: k + 1 <= elapsed * rate (split against overflow).
            const qint64 elapsed = std::max<qint64>(now - runStartNs_, 0);
            const qint64 onLine = elapsed / kNsPerSecond * bytesPerSecond_ +
                                  elapsed % kNsPerSecond * bytesPerSecond_ / kNsPerSecond;
            n = std::clamp<qint64>(onLine - released_, 0, remaining);
        } else if (now < runStartNs_) {
            n = 0;  // still in the pause before this run
        }
        if (n == 0 && remaining > 0) {
            const qint64 next = DueNs(released_);
            const qint64 last = DueNs(released_ + remaining - 1);
            WakeAt(std::max(next, std::min(now + kMinWakeNs, last)));
            break;
        }
        const QByteArray out = piece.bytes.mid(piece.done, n);
        piece.done += n;
        released_ += n;
        const bool finished = piece.done == piece.bytes.size();
        const int pause = piece.pauseAfterMs;
        if (finished) {
            pieces_.pop_front();
        }
        const qint64 lastDue = released_ > 0 ? DueNs(released_ - 1) : runStartNs_;
        if (finished && (pause > 0 || pieces_.empty())) {
            // The run ends; after a pause the line starts a fresh one.
            inRun_ = false;
            lineFreeNs_ = lastDue + qint64{pause} * 1'000'000;
        }
        if (!out.isEmpty()) {
            handingOverDueNs_ = lastDue;
            sink_(out);
            handingOverDueNs_ = -1;
        }
    }
    pumping_ = false;
}

}  // namespace dc::sim
