#pragma once

// What several benchmarks share: the firmware file they upgrade with, the
// process's CPU time, percentiles of their samples, and the load the loaded
// figures are measured under.

#include <sys/resource.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "config/save_file.h"

namespace dc::bench {

// Image bytes in a fixed pattern without long runs of one value.
inline QByteArray PatternImage(int length) {
    QByteArray image(length, '\0');
    for (int i = 0; i < length; ++i) {
        image[i] = static_cast<char>((i * 31 + i / 977) & 0xFF);
    }
    return image;
}

// Writes a firmware file at path: the version in its 8-byte header
// (zero-filled), then the image. On failure prints "bench: why" on stderr and
// returns false.
inline bool WriteFirmwareFile(const char* bench, const QString& path, QByteArray version,
                              const QByteArray& image) {
    version = version.left(8);
    version.append(8 - version.size(), '\0');
    if (const FileSaveResult saved = SaveFile(path, version + image); !saved.Ok()) {
        std::fprintf(stderr, "%s: %s\n", bench, qPrintable(saved.errorText));
        return false;
    }
    return true;
}

// User and system CPU time of this process so far.
inline double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One busy thread per processor while it lives: the load the loaded figures are
// measured under. Bounded: it ends with the calls it is made for.
class Load {
  public:
    Load() {
        const unsigned count = std::max(1U, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                volatile unsigned long sink = 0;
                while (!stop_.load(std::memory_order_relaxed)) {
                    for (int k = 0; k < 100000; ++k) {
                        sink = sink + static_cast<unsigned long>(k);
                    }
                }
            });
        }
    }
    ~Load() {
        stop_ = true;
        for (std::thread& t : threads_) {
            t.join();
        }
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The 1-minute load average, from /proc/loadavg.
inline double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

// The sample at fraction p (0 to 1) of the sorted samples, nearest rank;
// samples must not be empty.
inline double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto i = static_cast<size_t>(p * double(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}

}  // namespace dc::bench
