#include "sim/paced_queue.h"

#include <algorithm>

namespace dc::sim {

namespace {
constexpr qint64 kMinWakeMs = 4;
}  // namespace

PacedQueue::PacedQueue(Sink sink, int bytesPerSecond, QObject* parent)
    : QObject(parent), sink_(std::move(sink)), bytesPerSecond_(bytesPerSecond) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PacedQueue::Pump);
}

void PacedQueue::Push(const QByteArray& bytes, int pauseAfterMs) {
    if (bytes.isEmpty() && pauseAfterMs == 0) {
        return;
    }
    const bool wasIdle = pieces_.empty();
    pieces_.push_back({bytes, 0, pauseAfterMs});
    if (wasIdle && !timer_.isActive()) {
        // A line that was quiet starts a new run: its first byte goes out at once.
        clock_.start();
        released_ = 0;
        Pump();
    }
}

void PacedQueue::startTimer(qint64 ms) {
    timer_.start(static_cast<int>(std::clamp<qint64>(ms, 1, 1'000'000)));
}

void PacedQueue::Pump() {
    if (pumping_) {
        return;  // a sink that pushes again lands here; the running loop picks the bytes up
    }
    pumping_ = true;
    if (restartRun_ && !timer_.isActive()) {
        restartRun_ = false;
        clock_.start();
        released_ = 0;
    }
    while (!pieces_.empty() && !timer_.isActive()) {
        Piece& piece = pieces_.front();
        qsizetype n = piece.bytes.size() - piece.done;
        if (bytesPerSecond_ > 0 && n > 0) {
            // Byte k of a run is due k / rate seconds after the run began.
            const qint64 elapsedNs = clock_.nsecsElapsed();
            const qint64 allowed = elapsedNs * bytesPerSecond_ / 1'000'000'000 + 1 - released_;
            n = std::min<qint64>(n, std::max<qint64>(allowed, 0));
            if (n == 0) {
                // Wake when the next byte is due, but at most every few milliseconds: bytes due
                // meanwhile go out together, as a port hands over what its queue holds. The last
                // byte of a piece is not held back past its own time, or every frame would end late.
                const qint64 remaining = piece.bytes.size() - piece.done;
                const qint64 dueNs = released_ * 1'000'000'000 / bytesPerSecond_;
                const qint64 lastDueNs = (released_ + remaining - 1) * 1'000'000'000 / bytesPerSecond_;
                const qint64 nextMs = (dueNs - elapsedNs + 999'999) / 1'000'000;
                const qint64 lastMs = (lastDueNs - elapsedNs + 999'999) / 1'000'000;
                startTimer(std::max<qint64>(nextMs, std::min<qint64>(kMinWakeMs, lastMs)));
                break;
            }
        }
        const QByteArray out = piece.bytes.mid(piece.done, n);
        piece.done += n;
        released_ += n;
        const bool finished = piece.done == piece.bytes.size();
        const int pause = piece.pauseAfterMs;
        if (finished) {
            pieces_.pop_front();
        }
        if (!out.isEmpty()) {
            sink_(out);
        }
        if (finished && pause > 0) {
            // After the pause the line starts a fresh run.
            timer_.start(pause);
            restartRun_ = true;
        }
    }
    pumping_ = false;
}

}  // namespace dc::sim
