// Feeds arbitrary bytes, in pieces whose sizes come from the input, through the frame extractor.
// After every call the buffer's positions must agree, every frame handed out must be a valid one
// lying inside the buffer, and a call that returns none with bytes waiting must have taken some.
// A plain model that skips noise strictly one byte at a time, and looks at every later offset for
// a complete frame while the one in front is incomplete, runs beside it on the same bytes and
// must end every call in the same state with the same result.
//
// Input: a sequence of records [c0 c1 piece...]: the piece has 1 + (c0 << 8 | c1) % 1536 bytes
// (cut short at the end of the input); after it, c1 & 3 calls of ExtractFrame, or with c1 & 4 as
// many calls as return frames. At the end everything still queued is drained.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/frame.h"
#include "link/rx_buffer.h"

namespace {

class QueueSource final : public dc::ByteSource {
  public:
    std::vector<std::uint8_t> queue;
    std::size_t head = 0;

    std::size_t Waiting() const { return queue.size() - head; }
    void Append(const std::uint8_t* bytes, std::size_t n) {
        if (head == queue.size()) {
            queue.clear();
            head = 0;
        }
        queue.insert(queue.end(), bytes, bytes + n);
    }
    std::uint16_t RxBytesAvailable() override {
        return static_cast<std::uint16_t>(Waiting() > 0xFFFF ? 0xFFFF : Waiting());
    }
    std::uint16_t ReadSerial(std::uint8_t* destination, std::uint16_t n) override {
        const std::size_t got = n < Waiting() ? n : Waiting();
        std::memcpy(destination, queue.data() + head, got);
        head += got;
        return static_cast<std::uint16_t>(got);
    }
};

void Check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

void CheckInvariants(const dc::RxBuffer& rx) {
    Check(rx.RxReadPos() + rx.RxCount() == rx.RxWritePos());
    Check(rx.RxWritePos() + rx.RxFree() == dc::RxBuffer::kSize);
}

void CheckFrame(const dc::RxBuffer& rx, const dc::FrameView& f) {
    const std::uint8_t* begin = rx.Data();
    const std::uint8_t* end = begin + dc::RxBuffer::kSize;
    Check(f.data >= begin && f.data < end);
    Check(f.length >= dc::kFrameOverhead && f.length <= dc::RxBuffer::kSize);
    Check(f.length <= dc::RxBuffer::kMaxFrameLength);
    Check(f.data + f.length <= end);
    Check(f.data[0] == dc::kFrameHead);
    Check(dc::ReadU16LE(f.data + 2) == f.length);
    Check(dc::IsAcceptedCommand(f.data[1]));
    Check(dc::FrameChecksum(f.data, f.length - 2) == f.data[f.length - 2]);
    Check(f.data[f.length - 1] == dc::kFrameTail);
}

// The extractor's steps written out plainly, every disqualified byte dropped on its own.
class Model {
  public:
    static constexpr int kSize = dc::RxBuffer::kSize;
    std::uint8_t buf[kSize] = {};
    int count = 0, readPos = 0, writePos = 0, room = kSize;
    QueueSource src;

    void Reset() { count = readPos = writePos = 0, room = kSize; }
    void Compact() {
        std::memmove(buf, buf + readPos, count);
        readPos = 0, writePos = count, room = kSize - count;
    }
    void Skip() {
        if (readPos >= 100) {
            Compact();
        }
        ++readPos, --count;
    }
    void Drop(int n) {
        if (readPos >= 100 || n > 100) {
            Compact();
        }
        readPos += n, count -= n;
    }
    bool Valid(const std::uint8_t* q, int room, int& length) const {
        length = q[2] | q[3] << 8;
        return q[0] == 0xAA && length >= 6 && length <= 1500 && length <= room &&
               dc::IsAcceptedCommand(q[1]) && dc::FrameChecksum(q, length - 2) == q[length - 2] &&
               q[length - 1] == 0xBB;
    }
    int Take(int length) {
        const int at = readPos;
        count -= length;
        if (count == 0) {
            Reset();
        } else {
            readPos += length;
        }
        return at;
    }
    // The candidate in front is incomplete and nothing more is waiting: the first complete valid
    // frame behind it is taken, the bytes before it dropped.
    int Later(int& length) {
        for (int at = 1; at + 6 <= count; ++at) {
            if (Valid(buf + readPos + at, count - at, length)) {
                Drop(at);
                return Take(length);
            }
        }
        return -1;
    }
    int Read() {
        int n = src.RxBytesAvailable();
        if (n == 0) {
            return 0;
        }
        if (room == 0 && readPos > 0) {
            Compact();
        }
        n = n < room ? n : room;
        if (n == 0) {
            return 0;
        }
        n = src.ReadSerial(buf + writePos, static_cast<std::uint16_t>(n));
        writePos += n, count += n, room -= n;
        return n;
    }
    // Offset of the frame in buf and its length, or -1.
    int Extract(int& length) {
        Read();
        if (count < 6) {
            return -1;
        }
        for (;;) {
            const std::uint8_t* p = buf + readPos;
            if (count < 6) {
                if (Read() == 0) {
                    return -1;
                }
            } else if (p[0] != 0xAA) {
                Skip();
            } else if ((length = p[2] | p[3] << 8) < 6 || length > 1500) {
                Skip();
            } else if (room + count < length) {
                if (length > kSize) {
                    Skip();
                } else {
                    Compact();
                    Read();
                }
            } else if (!dc::IsAcceptedCommand(p[1])) {
                Skip();
            } else if (count < length - 1) {
                if (Read() == 0) {
                    return Later(length);
                }
            } else if (dc::FrameChecksum(p, length - 2) != p[length - 2]) {
                Skip();
            } else if (count < length) {
                if (Read() == 0) {
                    return Later(length);
                }
            } else if (p[length - 1] != 0xBB) {
                Skip();
            } else {
                return Take(length);
            }
        }
    }
};

// One call of the extractor and of the model with every check; returns whether it gave a frame.
bool ExtractChecked(dc::RxBuffer& rx, QueueSource& src, Model& model) {
    const std::size_t before = src.Waiting();
    const dc::FrameView f = rx.ExtractFrame();
    int length = 0;
    const int at = model.Extract(length);
    CheckInvariants(rx);
    Check(rx.RxReadPos() == model.readPos && rx.RxCount() == model.count && rx.RxFree() == model.room);
    Check(std::memcmp(rx.Data() + rx.RxReadPos(), model.buf + model.readPos, model.count) == 0);
    Check(src.Waiting() == model.src.Waiting());
    Check(f.Valid() == (at >= 0));
    if (f.Valid()) {
        CheckFrame(rx, f);
        Check(f.data - rx.Data() == at && f.length == length);
        return true;
    }
    Check(before == 0 || src.Waiting() < before);
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static dc::RxBuffer rx;
    static QueueSource src;
    static Model model;
    rx.ResetRxBuffer();
    rx.SetSource(&src);
    src.queue.clear();
    src.head = 0;
    model.Reset();
    model.src.queue.clear();
    model.src.head = 0;

    std::size_t at = 0;
    while (at + 2 <= size) {
        const unsigned c0 = data[at];
        const unsigned c1 = data[at + 1];
        at += 2;
        std::size_t piece = 1 + ((c0 << 8) | c1) % 1536;
        if (piece > size - at) {
            piece = size - at;
        }
        src.Append(data + at, piece);
        model.src.Append(data + at, piece);
        at += piece;
        if (c1 & 4) {
            while (ExtractChecked(rx, src, model)) {
            }
        } else {
            for (unsigned i = 0; i < (c1 & 3); ++i) {
                ExtractChecked(rx, src, model);
            }
        }
    }
    // Drain: every call gives a frame or takes bytes, so this ends.
    while (ExtractChecked(rx, src, model) || src.Waiting() > 0) {
    }
    return 0;
}
