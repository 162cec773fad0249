#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "link/frame.h"

namespace dc {

// What the terminal's replies carry, read from a received frame. Nothing past the frame's Length
// is read.

// Bytes of the version at the start of the connect answer.
inline constexpr int kVersionSize = 8;
// Status byte of a write reply when the terminal took the record.
inline constexpr std::uint8_t kWriteAccepted = 1;

struct ConnectAnswer {
    QByteArray versionBytes;  // the first 8 payload bytes up to a zero byte (what came, if fewer)
    QString version;          // the same as text
};
ConnectAnswer ParseConnectAnswer(const FrameView& frame);

// True when a write reply says "accepted"; any other status, and a reply without a status byte,
// is a refusal.
bool WriteReplyAccepted(const FrameView& frame);

}  // namespace dc
