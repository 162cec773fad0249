// Reply latency of the link: from the moment the terminal has written the last byte of a reply
// to the moment the tool holds the extracted frame, over 1,000 read-parameter round trips.
//
// Method. The terminal is a peer thread in this process on the master side of a pseudo-terminal;
// the tool's SerialLink and RxBuffer use the slave side exactly as the window does (reset the
// buffer, write the request, WaitForFrame for CMD_READ_PARAMS). For each request the peer writes
// the whole 712-byte reply in one write() and takes the steady clock just before that write (a
// stamp after it could land after the tool has already woken up on another core); the tool
// takes the same clock when WaitForFrame returns the frame. Both stamps come from one clock in one
// process, so their difference is the latency the wait adds (event-loop wake-up, reading,
// extraction) plus the few microseconds of the write itself, without the transmission time a
// real line would add at its baud rate.
//
// Prints "name: value unit" lines; exits non-zero when a round trip goes missing.

#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "link/frame.h"
#include "link/pseudo_terminal.h"
#include "link/rx_buffer.h"
#include "link/serial_link.h"
#include "params/factory_values.h"
#include "params/parameter_record.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRoundTrips = 1000;

// Answers every read-parameters request with the record; stamps each reply's last byte.
class Peer {
  public:
    Peer(int master, QByteArray reply) : master_(master), reply_(std::move(reply)) {
        if (::pipe(stop_) != 0) {
            stop_[0] = stop_[1] = -1;
        }
        stamps_.resize(kRoundTrips);
        thread_ = std::thread([this] { Run(); });
    }
    ~Peer() {
        const char c = 0;
        [[maybe_unused]] const auto n = ::write(stop_[1], &c, 1);
        thread_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    // Stamp of the n-th reply (0-based); valid once Replies() has passed n.
    Clock::time_point Stamp(int n) const { return stamps_[size_t(n)]; }
    // Replies begun so far; a reply counts from just before its first byte is written.
    int Replies() const { return replies_.load(std::memory_order_acquire); }

  private:
    void Run() {
        const QByteArray request = dc::BuildFrame(dc::CMD_READ_PARAMS);
        QByteArray held;
        char buffer[256];
        for (;;) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) {
                return;
            }
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                continue;
            }
            held.append(buffer, n);
            qsizetype at = 0;
            while ((at = held.indexOf(request)) >= 0) {
                held.remove(0, at + request.size());
                // The reply is stamped and counted before its first byte is written: the tool may
                // hold the whole frame, and check the count, before write() has even returned here.
                const int k = replies_.load(std::memory_order_relaxed);
                if (k < kRoundTrips) {
                    stamps_[size_t(k)] = Clock::now();
                }
                replies_.store(k + 1, std::memory_order_release);  // publishes the stamp
                qsizetype written = 0;
                while (written < reply_.size()) {
                    const ssize_t w =
                        ::write(master_, reply_.constData() + written, size_t(reply_.size() - written));
                    if (w > 0) {
                        written += w;
                    }
                }
            }
        }
    }

    int master_;
    QByteArray reply_;
    int stop_[2] = {-1, -1};
    std::vector<Clock::time_point> stamps_;
    std::atomic<int> replies_{0};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    // The peer thread blocks in poll() and write(); the master stays blocking.
    dc::PseudoTerminal pty;
    QString error;
    if (!pty.Open({.nonBlocking = false}, &error)) {
        std::fprintf(stderr, "bench_link: no pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }
    const int master = pty.Master();

    dc::SerialLink link;
    if (link.Open(pty.Path(), dc::LineSettings{}).status != dc::SerialLink::OpenStatus::Opened) {
        std::fprintf(stderr, "bench_link: cannot open %s\n", qPrintable(pty.Path()));
        return 1;
    }
    dc::RxBuffer rx;
    rx.SetSource(&link);

    const QByteArray record = dc::FactoryRecord({}).ToByteArray();
    const QByteArray request = dc::BuildFrame(dc::CMD_READ_PARAMS);
    std::vector<double> latencyUs;
    latencyUs.reserve(kRoundTrips);
    {
        Peer peer(master, dc::BuildFrame(dc::CMD_READ_PARAMS, record));
        for (int i = 0; i < kRoundTrips; ++i) {
            rx.ResetRxBuffer();
            link.Write(request);
            const dc::FrameView frame = rx.WaitForFrame(dc::CMD_READ_PARAMS, 3);
            const Clock::time_point extracted = Clock::now();
            if (!frame.Valid() || frame.PayloadBytes() != record || peer.Replies() != i + 1) {
                std::fprintf(stderr, "bench_link: round trip %d failed\n", i + 1);
                return 1;
            }
            latencyUs.push_back(std::chrono::duration<double, std::micro>(extracted - peer.Stamp(i)).count());
        }
    }
    link.Close();
    pty.Close();

    std::printf("link_round_trips: %d\n", kRoundTrips);
    std::printf("link_reply_latency_median: %.0f us\n", dc::bench::Percentile(latencyUs, 0.5));
    std::printf("link_reply_latency_p99: %.0f us\n", dc::bench::Percentile(latencyUs, 0.99));
    return 0;
}
