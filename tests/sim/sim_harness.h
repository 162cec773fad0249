#pragma once

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <memory>

#include "link/byte_source.h"
#include "link/pseudo_terminal.h"
#include "tests/support/sim_process.h"

namespace dc::test {

// Terminals plugged in as links dtu-1, dtu-2, ... in a folder (the simulator's --link-dir), serial
// numbers counting up from the first; `more` are further options for every terminal.
class SimRack {
  public:
    SimRack(const QString& linkDir, int count, const QString& firstSerial, const QStringList& more = {});
    // A command of the rack: "plug", "pull dtu-2".
    void Command(const QString& line);
    // Waits until the rack has printed text (30 s at most).
    bool WaitForLine(const QString& text);
    QString Link(int n) const { return dir_ + QStringLiteral("/dtu-%1").arg(n); }
    QString Glob() const { return dir_ + QStringLiteral("/*"); }

  private:
    SimProcess sim_;
    QString dir_;
};

// The tool's end of a pseudo-terminal: raw, 8 data bits, no parity. Received bytes are held until
// read; it also serves as the byte source of a receive buffer.
class PtyPeer final : public ByteSource {
  public:
    explicit PtyPeer(const QString& device);
    ~PtyPeer() override;

    // The master side of a new pseudo-terminal; *slavePath names the side a serial program opens.
    // The peer keeps a slave descriptor of its own, so the master never reads a hang-up.
    static std::unique_ptr<PtyPeer> OpenMaster(QString* slavePath);

    bool IsOpen() const { return fd_ >= 0; }
    void Send(const QByteArray& bytes);
    // Waits until n bytes are held or the deadline passes; returns (and removes) up to n of them.
    QByteArray Read(int n, int timeoutMs = 5000);

    std::uint16_t RxBytesAvailable() override;
    std::uint16_t ReadSerial(std::uint8_t* destination, std::uint16_t n) override;
    void WaitForBytes(int timeoutMs) override;

  private:
    PtyPeer() = default;
    void SetUp(int fd);
    void CloseFd();
    void Drain();
    bool WaitForNotifier(QSocketNotifier* notifier, int timeoutMs);

    PseudoTerminal pty_;  // open when the peer is the master side
    int fd_ = -1;         // the device, or pty_'s master
    QByteArray held_;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;
};

}  // namespace dc::test
