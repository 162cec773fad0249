#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>

namespace dc::sim {

// A queue of byte pieces handed on to a sink no faster than a line rate, with an optional
// pause after a piece. Timer driven: it sleeps in the event loop between releases.
class PacedQueue : public QObject {
    Q_OBJECT
  public:
    using Sink = std::function<void(const QByteArray&)>;

    // bytesPerSecond 0 releases every piece at once.
    PacedQueue(Sink sink, int bytesPerSecond, QObject* parent = nullptr);

    // Queues bytes; pauseAfterMs delays everything queued behind them.
    void Push(const QByteArray& bytes, int pauseAfterMs = 0);

  private:
    struct Piece {
        QByteArray bytes;
        qsizetype done = 0;
        int pauseAfterMs = 0;
    };

    void Pump();
    void startTimer(qint64 ms);

    Sink sink_;
    qint64 bytesPerSecond_;
    std::deque<Piece> pieces_;
    QTimer timer_;
    QElapsedTimer clock_;  // origin of the current run of paced bytes
    qint64 released_ = 0;  // bytes released since clock_ started
    bool pumping_ = false;
    bool restartRun_ = false;
};

}  // namespace dc::sim
