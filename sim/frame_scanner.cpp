/*
 * Next looks at the held bytes from pos_ onward. At a head byte it tests a frame candidate field
 * by field and returns None as soon as a test needs bytes not yet held. A failed test drops one
 * byte, so a frame starting inside the candidate is still found. Elsewhere it matches the switch
 * bytes. Skip consumes bytes and compacts the buffer.
 */
#include "sim/frame_scanner.h"

#include <algorithm>
#include <cstring>

#include "link/frame.h"

namespace dc::sim {

void FrameScanner::Clear() {
    pending_.clear();
    pos_ = 0;
}

QByteArray FrameScanner::TakePending() {
    QByteArray rest = pending_.mid(pos_);
    Clear();
    return rest;
}

void FrameScanner::Skip(qsizetype n) {
    pos_ += n;
    // Consumed bytes are removed only once all are used or pos_ reaches 4096, not at every skipped
    // byte.
    if (pos_ == pending_.size() || pos_ >= 4096) {
        pending_.remove(0, pos_);
        pos_ = 0;
    }
}

FrameScanner::Item FrameScanner::Next() {
    for (;;) {
        const qsizetype held = pending_.size() - pos_;
        if (held == 0) {
            return {};
        }
        const auto* p = reinterpret_cast<const std::uint8_t*>(pending_.constData()) + pos_;
        if (p[0] == kFrameHead) {
            // The command is checked once two bytes are held, so a bad candidate is dropped before
            // its length arrives.
            if (held >= 2 && !IsAcceptedCommand(p[1])) {
                Skip(1);
                continue;
            }
            if (held < 4) {
                return {};
            }
            const int length = ReadU16LE(p + 2);
            if (length < kFrameOverhead || length > maxFrameLength_) {
                Skip(1);
                continue;
            }
            // The checksum sits at length - 2. With length 10 it covers bytes 0 to 7 and is byte
            // 8, so 9 held bytes suffice to check it before the tail arrives.
            if (held < length - 1) {
                return {};
            }
            if (FrameChecksum(p, length - 2) != p[length - 2]) {
                Skip(1);
                continue;
            }
            if (held < length) {
                return {};
            }
            if (p[length - 1] != kFrameTail) {
                Skip(1);
                continue;
            }
            Item item{Kind::Frame, pending_.mid(pos_, length)};
            Skip(length);
            return item;
        }
        if (!switchBytes_.isEmpty()) {
            const qsizetype n = std::min<qsizetype>(held, switchBytes_.size());
            if (std::memcmp(p, switchBytes_.constData(), n) == 0) {
                // Held bytes that match the start of the switch command wait for the rest.
                if (n < switchBytes_.size()) {
                    return {};
                }
                Item item{Kind::Switch, switchBytes_};
                Skip(n);
                return item;
            }
        }
        Skip(1);
    }
}

}  // namespace dc::sim
