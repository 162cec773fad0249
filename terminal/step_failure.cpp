#include "terminal/step_failure.h"

namespace dc {

QString StepFailureText(TerminalStatus status, const QString& step) {
    switch (status) {
        case TerminalStatus::NoAnswer:
            return QStringLiteral("no answer to ") + step;
        case TerminalStatus::Stalled:
            return step + QStringLiteral(": the terminal stopped asking for the image");
        case TerminalStatus::NotOpen:
        case TerminalStatus::PortLost:
            return QStringLiteral("port lost during ") + step;
        case TerminalStatus::Cancelled:
            return QStringLiteral("interrupted during ") + step;
        case TerminalStatus::NotSent:
            return step + QStringLiteral(": a frame could not be sent");
        default:
            return step + QStringLiteral(": ") + TerminalStatusText(status);
    }
}

QString PortOpenFailureText(const SerialLink::OpenOutcome& outcome) {
    if (outcome.status == SerialLink::OpenStatus::SettingsRefused) {
        return QStringLiteral("the port refused the line settings (error %1)").arg(outcome.code);
    }
    // The path the name led to, so that a name looked up where the operator did not mean is seen.
    const QString what = outcome.location.isEmpty() ? QStringLiteral("the port") : outcome.location;
    const QString why = SerialLink::OpenFailureText(outcome);
    return why.isEmpty() ? QStringLiteral("cannot open ") + what
                         : QStringLiteral("cannot open %1: %2").arg(what, why);
}

}  // namespace dc
