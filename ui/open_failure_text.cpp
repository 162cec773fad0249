/*
 * Turns the reason a serial port could not be opened into the caption text that follows
 * open_serial_error on the same log line. Each failure kind picks a [built_in] key through
 * MessageTextOr, so a missing key falls back to the shipped Chinese text. The outcome's detail,
 * when present, either chooses between two keys or is put in for %1.
 */
#include "ui/open_failure_text.h"

#include "ui/message_text.h"

namespace dc {

QString OpenFailureReasonText(const SerialLink::OpenOutcome& outcome) {
    QString text;
    switch (outcome.reason) {
        case SerialLink::OpenFailure::None:
            return {};
        case SerialLink::OpenFailure::NoSuchDevice:
            text = MessageTextOr("open_serial_no_device");
            break;
        case SerialLink::OpenFailure::PermissionDenied:
            // An empty detail means no owning group is known, so a key without %1 is used instead.
            if (outcome.detail.isEmpty()) {
                text = MessageTextOr("open_serial_no_permission");
            } else {
                // %1 is the group that owns the device.
                text = MessageTextOr("open_serial_permission").replace(QLatin1String("%1"), outcome.detail);
            }
            break;
        case SerialLink::OpenFailure::DeniedToRoot:
            text = MessageTextOr("open_serial_denied_to_root");
            break;
        case SerialLink::OpenFailure::LockRefused:
            if (outcome.detail.isEmpty()) {
                text = MessageTextOr("open_serial_no_lock_folder");
            } else {
                // %1 is the lock file in the way.
                text = MessageTextOr("open_serial_stale_lock").replace(QLatin1String("%1"), outcome.detail);
            }
            break;
        case SerialLink::OpenFailure::InUse:
            // %1 is the holder in brackets when known ("(minicom, pid 1234)"), else empty.
            text = MessageTextOr("open_serial_in_use")
                       .replace(QLatin1String("%1"), outcome.detail.isEmpty()
                                                         ? QString()
                                                         : QStringLiteral(" (%1)").arg(outcome.detail));
            break;
        case SerialLink::OpenFailure::Other:
            text = outcome.detail;
            break;
    }
    // When a reason has no text, such as Other with an empty detail, the result is the empty
    // string and not a lone space.
    return text.isEmpty() ? text : QLatin1Char(' ') + text;
}

}  // namespace dc
