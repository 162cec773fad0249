/*
 * Reads the connect answer's version text and the write reply's acceptance from a received frame,
 * never past its payload length.
 */
#include "terminal/terminal_replies.h"

#include <algorithm>

#include "config/ansi_text.h"

namespace dc {

ConnectAnswer ParseConnectAnswer(const FrameView& frame) {
    ConnectAnswer answer;
    // An invalid or empty frame gives an empty answer.
    if (!frame.Valid() || frame.PayloadLength() <= 0) {
        return answer;
    }
    // At most kVersionSize bytes; a first zero byte cuts them shorter.
    const int length = std::min(frame.PayloadLength(), kVersionSize);
    answer.versionBytes = QByteArray(reinterpret_cast<const char*>(frame.Payload()), length);
    const qsizetype zero = answer.versionBytes.indexOf('\0');
    if (zero >= 0) {
        answer.versionBytes.truncate(zero);
    }
    answer.version = FromAnsi(answer.versionBytes);
    return answer;
}

bool WriteReplyAccepted(const FrameView& frame) {
    return frame.Valid() && frame.PayloadLength() >= 1 && frame.Payload()[0] == kWriteAccepted;
}

}  // namespace dc
