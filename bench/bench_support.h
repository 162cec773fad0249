#pragma once

// What several benchmarks share: the firmware file they upgrade with, the process's CPU time and
// percentiles of their samples.

#include <sys/resource.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdio>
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

// Writes a firmware file at path: the version in its 8-byte header (zero-filled), then the image.
// On failure prints "bench: why" on stderr and returns false.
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

// The sample at fraction p (0 to 1) of the sorted samples, nearest rank; samples must not be empty.
inline double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto i = static_cast<size_t>(p * double(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}

}  // namespace dc::bench
