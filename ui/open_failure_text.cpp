#include "ui/open_failure_text.h"

#include "ui/message_text.h"

namespace dc {

QString OpenFailureReasonText(const SerialLink::OpenOutcome& outcome) {
    QString text;
    switch (outcome.reason) {
        case SerialLink::OpenFailure::None:
            return {};
        case SerialLink::OpenFailure::NoSuchDevice:
            text =
                MessageTextOr(QStringLiteral("open_serial_no_device"), QString::fromUtf8("没有这个设备。"));
            break;
        case SerialLink::OpenFailure::PermissionDenied:
            if (outcome.detail.isEmpty()) {
                text = MessageTextOr(QStringLiteral("open_serial_no_permission"),
                                     QString::fromUtf8("没有权限。"));
            } else {
                // %1 is the group that owns the device.
                text = MessageTextOr(
                           QStringLiteral("open_serial_permission"),
                           QString::fromUtf8("没有权限：当前用户不在串口所属的组 %1 中。解决办法：sudo "
                                             "usermod -aG %1 $USER，然后重新登录。"))
                           .replace(QLatin1String("%1"), outcome.detail);
            }
            break;
        case SerialLink::OpenFailure::InUse:
            // %1 is the holder in brackets when known ("(minicom, pid 1234)"), else empty.
            text = MessageTextOr(
                       QStringLiteral("open_serial_in_use"),
                       QString::fromUtf8("串口正被其他程序占用%1。调制解调器管理服务（如 ModemManager）"
                                         "可能占用 USB 调制解调器。"))
                       .replace(QLatin1String("%1"), outcome.detail.isEmpty()
                                                         ? QString()
                                                         : QStringLiteral(" (%1)").arg(outcome.detail));
            break;
        case SerialLink::OpenFailure::Other:
            text = outcome.detail;
            break;
    }
    return text.isEmpty() ? text : QLatin1Char(' ') + text;
}

}  // namespace dc
