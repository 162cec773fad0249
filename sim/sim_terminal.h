#pragma once

#include <QByteArray>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdint>

#include "sim/channel.h"
#include "sim/frame_scanner.h"
#include "sim/paced_queue.h"
#include "sim/sim_options.h"

namespace dc::sim {

// The product information payload the terminal reports: six fixed text fields, 49 bytes.
QByteArray ProductInfoBytes(const SimOptions& options);

// A frame in hex for the log, with the PPP password and the SIM PIN of a parameter record masked.
QString FrameForLog(const QByteArray& frame);

// The simulated terminal: waits for the switch command, then answers the tool's requests and
// drives a firmware download when the tool announces one. Everything happens in the event loop.
class SimTerminal : public QObject {
    Q_OBJECT
  public:
    // record: the parameter record the terminal starts with (706 bytes).
    SimTerminal(const SimOptions& options, const QByteArray& record, Channel* channel,
                QObject* parent = nullptr);

    // Acts on and answers the frames held back (--hold), in the order they came.
    void ReleaseHeld();
    const QByteArray& Record() const { return record_; }

  signals:
    // A frame of the --vanish-on command came, in a rack: the terminal says and sends nothing more,
    // and the rack pulls it. A terminal of its own ends the program instead.
    void vanished();

  private:
    struct Download {
        bool active = false;
        std::uint32_t length = 0;
        std::uint16_t sum = 0;
        QString version;  // the version the start frame announces
        QByteArray image;
        std::uint32_t offset = 0;     // offset of the outstanding request
        std::uint16_t requested = 0;  // size it asks for
        std::int32_t expected = 0;    // size the answer must carry; -1: no answer is right
        int retries = 0;
        qsizetype scriptIndex = 0;
        int scriptGood = 0;
        int requestsSent = 0;  // distinct chunk requests of this download
    };

    void Feed(QByteArray bytes);
    void EnterConfigurationMode();
    void AnswerConnect();
    void HandleFrame(const QByteArray& frame);
    void ActOn(const QByteArray& frame);
    void HandleWrite(const QByteArray& payload);
    void Transmit(const QByteArray& frame);
    void Log(const QString& line) const;
    bool Dropped(std::uint8_t command) const { return options_.dropped.contains(command); }

    void StartDownload(const QByteArray& frame);
    void RequestNext();
    void SendRequest();
    void ChunkTimedOut();
    void ChunkAnswered(const QByteArray& frame);
    void FinishDownload();
    void FailDownload(const QString& reason);
    void EndDownload(std::uint8_t command);

    SimOptions options_;
    QByteArray record_;
    Channel* channel_;
    PacedQueue in_;
    PacedQueue out_;
    FrameScanner scanner_;
    QByteArray window_;  // the last bytes seen outside configuration mode
    bool configMode_ = false;
    QRandomGenerator random_;
    Download download_;
    QTimer chunkTimer_;
    QList<QByteArray> held_;  // frames waiting for releaseHeld()
    bool vanished_ = false;
};

}  // namespace dc::sim
