#include "terminal/terminal_replies.h"

#include <algorithm>

#include "config/ansi_text.h"

namespace dc {

ConnectAnswer ParseConnectAnswer(const FrameView& frame) {
    ConnectAnswer answer;
    if (!frame.valid() || frame.payloadLength() <= 0) {
        return answer;
    }
    const int length = std::min(frame.payloadLength(), kVersionSize);
    answer.versionBytes = QByteArray(reinterpret_cast<const char*>(frame.payload()), length);
    const qsizetype zero = answer.versionBytes.indexOf('\0');
    if (zero >= 0) {
        answer.versionBytes.truncate(zero);
    }
    answer.version = FromAnsi(answer.versionBytes);
    return answer;
}

bool WriteReplyAccepted(const FrameView& frame) {
    return frame.valid() && frame.payloadLength() >= 1 && frame.payload()[0] == kWriteAccepted;
}

}  // namespace dc
