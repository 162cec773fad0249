#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace dc::sim {

// The terminal's receiver in configuration mode. It cuts valid frames out of the byte stream the
// way the tool's receiver does (head, length, accepted command, checksum, tail; a disqualified
// candidate costs one byte), but its buffer grows as needed: the tool's answers to chunk requests
// run up to 1,101 bytes. Between frames it also recognises the switch command, so a tool that
// comes back without having disconnected can connect again.
class FrameScanner {
  public:
    enum class Kind { None, Frame, Switch };
    struct Item {
        Kind kind = Kind::None;
        QByteArray bytes;  // the whole frame, or the six switch bytes
    };

    explicit FrameScanner(int maxFrameLength) : maxFrameLength_(maxFrameLength) {}

    // Six bytes recognised between frames; empty: none.
    void SetSwitchBytes(const QByteArray& bytes) { switchBytes_ = bytes; }
    void Append(QByteArrayView bytes) { pending_.append(bytes.data(), bytes.size()); }
    void Clear();
    // Hands back the bytes held and not yet scanned, and empties the scanner.
    QByteArray TakePending();
    // The next frame or switch command, or None when more bytes are needed (they stay held).
    Item Next();

  private:
    void Skip(qsizetype n);

    int maxFrameLength_;
    QByteArray switchBytes_;
    QByteArray pending_;
    qsizetype pos_ = 0;
};

}  // namespace dc::sim
