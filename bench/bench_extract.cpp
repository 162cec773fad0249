// Frame extraction throughput over a 16 MiB stream in which half of the bytes are noise and half
// are valid frames, handed over in pieces of 1..1024 bytes as a port delivers them; beside it a
// memchr scan for the head byte over the same bytes, the limit for any scanner. Prints one line
// per figure: "name: value unit".

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "link/frame.h"
#include "link/rx_buffer.h"

namespace {

constexpr std::size_t kStreamBytes = 16u << 20;
constexpr int kRuns = 5;

struct Stream {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> pieces;  // sizes in which the port hands the bytes over
    long frames = 0;
};

Stream MakeStream() {
    Stream s;
    s.bytes.reserve(kStreamBytes + 2048);
    std::mt19937 rng(20240611);
    const std::uint8_t commands[] = {dc::CMD_CONNECT,   dc::CMD_READ_PARAMS, dc::CMD_WRITE_PARAMS,
                                     dc::CMD_READ_INFO, dc::CMD_FW_DATA,     dc::CMD_FW_END};
    std::uniform_int_distribution<int> payloadLength(0, 706);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> command(0, std::size(commands) - 1);
    while (s.bytes.size() < kStreamBytes) {
        // As many noise bytes as the frame that follows has, so noise is half of the stream.
        const int length = payloadLength(rng) + dc::kFrameOverhead;
        for (int i = 0; i < length; ++i) {
            s.bytes.push_back(static_cast<std::uint8_t>(byte(rng)));
        }
        const std::size_t at = s.bytes.size();
        s.bytes.push_back(dc::kFrameHead);
        s.bytes.push_back(commands[command(rng)]);
        s.bytes.push_back(static_cast<std::uint8_t>(length));
        s.bytes.push_back(static_cast<std::uint8_t>(length >> 8));
        for (int i = 0; i < length - dc::kFrameOverhead; ++i) {
            s.bytes.push_back(static_cast<std::uint8_t>(byte(rng)));
        }
        s.bytes.push_back(dc::FrameChecksum(s.bytes.data() + at, length - 2));
        s.bytes.push_back(dc::kFrameTail);
        ++s.frames;
    }
    std::uniform_int_distribution<int> piece(1, 1024);
    for (std::size_t total = 0; total < s.bytes.size();) {
        const auto n = static_cast<std::uint16_t>(piece(rng));
        s.pieces.push_back(n);
        total += n;
    }
    return s;
}

// The port: each arrival puts the next piece in the input queue.
class StreamSource final : public dc::ByteSource {
  public:
    explicit StreamSource(const Stream& s) : s_(s) {}
    bool Arrive() {
        if (next_ == s_.pieces.size() || arrived_ == s_.bytes.size()) {
            return false;
        }
        arrived_ = std::min(arrived_ + s_.pieces[next_++], s_.bytes.size());
        return true;
    }
    std::uint16_t RxBytesAvailable() override {
        return static_cast<std::uint16_t>(std::min<std::size_t>(arrived_ - read_, 0xFFFF));
    }
    std::uint16_t ReadSerial(std::uint8_t* destination, std::uint16_t n) override {
        const std::size_t got = std::min<std::size_t>(n, arrived_ - read_);
        std::memcpy(destination, s_.bytes.data() + read_, got);
        read_ += got;
        return static_cast<std::uint16_t>(got);
    }

  private:
    const Stream& s_;
    std::size_t next_ = 0;
    std::size_t arrived_ = 0;
    std::size_t read_ = 0;
};

volatile std::uint32_t sink;  // keeps the measured work from being optimised away

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main() {
    const Stream stream = MakeStream();
    const double megabytes = static_cast<double>(stream.bytes.size()) / 1e6;

    double bestExtract = 1e9;
    long found = 0;
    std::uint32_t checksum = 0;
    for (int run = 0; run < kRuns; ++run) {
        dc::RxBuffer rx;
        StreamSource source(stream);
        rx.SetSource(&source);
        found = 0;
        const auto t0 = std::chrono::steady_clock::now();
        while (source.Arrive()) {
            for (dc::FrameView f = rx.ExtractFrame(); f.Valid(); f = rx.ExtractFrame()) {
                ++found;
                checksum += f.Command() + f.length;
            }
        }
        bestExtract = std::min(bestExtract, Seconds(std::chrono::steady_clock::now() - t0));
    }

    double bestMemchr = 1e9;
    long heads = 0;
    for (int run = 0; run < kRuns; ++run) {
        heads = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const std::uint8_t* p = stream.bytes.data();
        const std::uint8_t* end = p + stream.bytes.size();
        while ((p = static_cast<const std::uint8_t*>(std::memchr(p, dc::kFrameHead, end - p))) != nullptr) {
            ++heads;
            ++p;
        }
        bestMemchr = std::min(bestMemchr, Seconds(std::chrono::steady_clock::now() - t0));
    }

    const double extractRate = megabytes / bestExtract;
    const double memchrRate = megabytes / bestMemchr;
    std::printf("extract_stream_size: %.1f MB\n", megabytes);
    std::printf("extract_frames_found: %ld of %ld frames\n", found, stream.frames);
    std::printf("extract_throughput: %.0f MB/s\n", extractRate);
    std::printf("extract_memchr_throughput: %.0f MB/s\n", memchrRate);
    std::printf("extract_vs_memchr: %.1f %%\n", 100.0 * extractRate / memchrRate);
    sink = checksum + static_cast<std::uint32_t>(heads);
    return found >= stream.frames ? 0 : 1;
}
