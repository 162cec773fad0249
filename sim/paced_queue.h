#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

namespace dc::sim {

// One direction of the emulated line: byte pieces handed on to a sink no faster than a line rate,
// with an optional quiet pause after a piece.
//
// Byte k of a run (bytes that follow each other on the line without a gap) is there (k + 1) / rate
// seconds after the run began, when its last bit arrives on a real line. The queue wakes at these
// times on the monotonic clock, to the nanosecond (a timerfd; Qt's timers round to whole
// milliseconds), and sleeps in the event loop between. A wake-up that comes late hands on every
// byte due by then, so its lateness never adds up over the bytes of a run.
//
// A queue that answers the other direction (the terminal's replies to what the tool sends) starts
// a run pushed while that direction hands bytes over at the time those bytes were due, not at the
// time this process got round to them: the reply is on the line as early as a terminal answering
// at once would put it there, and never before the bytes it answers had crossed the line.
class PacedQueue : public QObject {
    Q_OBJECT
  public:
    using Sink = std::function<void(const QByteArray&)>;

    // bytesPerSecond 0 releases every piece at once. answers: the queue of the other direction,
    // whose bytes this queue's pieces answer, or null.
    PacedQueue(Sink sink, int bytesPerSecond, const PacedQueue* answers = nullptr, QObject* parent = nullptr);
    ~PacedQueue() override;

    // Queues bytes; pauseAfterMs keeps the line quiet that long after them.
    void Push(const QByteArray& bytes, int pauseAfterMs = 0);

  private:
    struct Piece {
        QByteArray bytes;
        qsizetype done = 0;
        int pauseAfterMs = 0;
        qint64 readyNs = 0;  // the earliest a run that starts with this piece may begin
    };

    // When byte k of the current run is on the line.
    qint64 DueNs(qint64 k) const;
    void Pump();
    void WakeAt(qint64 ns);
    void Woken();

    Sink sink_;
    qint64 bytesPerSecond_;
    const PacedQueue* answers_;
    std::deque<Piece> pieces_;
    int timerFd_ = -1;
    std::unique_ptr<QSocketNotifier> timerNotifier_;
    QTimer coarseTimer_;  // only where no timerfd could be made
    bool waiting_ = false;
    bool inRun_ = false;
    qint64 runStartNs_ = 0;
    qint64 released_ = 0;           // bytes of the current run handed on
    qint64 lineFreeNs_ = 0;         // when the last run (and its pause) ended
    qint64 handingOverDueNs_ = -1;  // while the sink runs: when the bytes it got were due
    bool pumping_ = false;
};

}  // namespace dc::sim
