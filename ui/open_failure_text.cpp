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
        case SerialLink::OpenFailure::DeniedToRoot:
            text = MessageTextOr(
                QStringLiteral("open_serial_denied_to_root"),
                QString::fromUtf8("以 root 身份运行仍没有权限：安全策略（AppArmor、SELinux）"
                                  "或容器的设备规则拒绝了该设备。解决办法：在其中允许该设备。"));
            break;
        case SerialLink::OpenFailure::LockRefused:
            if (outcome.detail.isEmpty()) {
                text =
                    MessageTextOr(QStringLiteral("open_serial_no_lock_folder"),
                                  QString::fromUtf8("无法建立串口的锁文件：锁文件夹（/var/lock、/run/lock、"
                                                    "/tmp）都不可写。解决办法：sudo chmod 1777 /run/lock。"));
            } else {
                // %1 is the lock file in the way.
                text =
                    MessageTextOr(QStringLiteral("open_serial_stale_lock"),
                                  QString::fromUtf8("串口的锁文件 %1 由已结束的程序留下，当前用户无法替换。"
                                                    "解决办法：sudo rm %1"))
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
