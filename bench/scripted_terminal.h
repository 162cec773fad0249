#pragma once

// A terminal played by a thread of the benchmark on the master side of a pseudo-terminal, for the
// window (or any port user) on the slave side. It answers the switch command, then either leaves a
// parameter read unanswered or drives a firmware download chunk by chunk and times the tool's
// turnaround for each: from the request written to the whole answer read back. With a line rate,
// it waits after each exchange for as long as its bytes need on such a line, so a download takes
// the time it would over a real cable.

#include <poll.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "link/frame.h"
#include "link/pseudo_terminal.h"

namespace dc::bench {

class ScriptedTerminal {
  public:
    using Clock = std::chrono::steady_clock;

    // imageLength 0: no download, the terminal only answers the switch command and stays silent.
    ScriptedTerminal(std::uint32_t imageLength, int chunk, double lineBytesPerSecond)
        : imageLength_(imageLength), chunk_(chunk), lineBytesPerSecond_(lineBytesPerSecond) {
        ok_ = pty_.Open({.nonBlocking = true, .holdSlave = true});
        if (ok_) {
            thread_ = std::thread([this] { Run(); });
        }
    }
    ~ScriptedTerminal() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    bool Ok() const { return ok_; }
    QString Path() const { return pty_.Path(); }
    // The download ended with the completion frame sent.
    bool Done() const { return done_; }
    // Microseconds from each request written to its whole answer read; valid once done().
    const std::vector<double>& TurnaroundsUs() const { return turnaroundsUs_; }

  private:
    // Reads until n bytes have come (false when stopped first).
    bool Read(QByteArray* out, qsizetype n) {
        char buffer[4096];
        while (out->size() < n && !stop_) {
            pollfd p{pty_.Master(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            const ssize_t got =
                ::read(pty_.Master(), buffer, std::min<qsizetype>(sizeof buffer, n - out->size()));
            if (got > 0) {
                out->append(buffer, got);
            }
        }
        return out->size() >= n;
    }
    void Write(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size() && !stop_) {
            const ssize_t n = ::write(pty_.Master(), bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else {
                pollfd p{pty_.Master(), POLLOUT, 0};
                ::poll(&p, 1, 20);
            }
        }
    }
    void Pace(qsizetype bytes) const {
        if (lineBytesPerSecond_ > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(double(bytes) / lineBytesPerSecond_));
        }
    }

    void Run() {
        QByteArray in;
        if (!Read(&in, 6)) {  // the switch command
            return;
        }
        Write(BuildFrame(CMD_CONNECT, "BENCH"));
        if (imageLength_ == 0) {
            return;  // whatever comes next stays unanswered
        }
        in.clear();
        if (!Read(&in, 34)) {  // the announcement
            return;
        }
        for (std::uint32_t offset = 0; offset < imageLength_ && !stop_; offset += std::uint32_t(chunk_)) {
            const auto size =
                std::uint16_t(std::min<std::uint32_t>(std::uint32_t(chunk_), imageLength_ - offset));
            QByteArray request(6, '\0');
            WriteU32LE(reinterpret_cast<std::uint8_t*>(request.data()), offset);
            WriteU16LE(reinterpret_cast<std::uint8_t*>(request.data()) + 4, size);
            const QByteArray frame = BuildFrame(CMD_FW_DATA, request);
            const Clock::time_point asked = Clock::now();
            Write(frame);
            in.clear();
            if (!Read(&in, size + 12)) {
                return;
            }
            turnaroundsUs_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - asked).count());
            Pace(frame.size() + in.size());
        }
        Write(BuildFrame(CMD_FW_DONE));
        done_ = true;
    }

    std::uint32_t imageLength_;
    int chunk_;
    double lineBytesPerSecond_;
    PseudoTerminal pty_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::vector<double> turnaroundsUs_;
    std::thread thread_;
};

}  // namespace dc::bench
