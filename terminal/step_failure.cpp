#include "terminal/step_failure.h"

namespace dc {

QString StepFailureText(TerminalStatus status, const QString& step) {
    return StepFailure(status, Phrase{{}, step, {}, {}}).Say();
}

Phrase StepFailure(TerminalStatus status, const Phrase& step) {
    switch (status) {
        case TerminalStatus::NoAnswer:
            return Say("step_no_answer", "no answer to %1", {}, {step});
        case TerminalStatus::Stalled:
            return Say("step_stalled", "%1: the terminal stopped asking for the image", {}, {step});
        case TerminalStatus::NotOpen:
        case TerminalStatus::PortLost:
            return Say("step_port_lost", "port lost during %1", {}, {step});
        case TerminalStatus::Cancelled:
            return Say("step_interrupted", "interrupted during %1", {}, {step});
        case TerminalStatus::NotSent:
            return Say("step_not_sent", "%1: a frame could not be sent", {}, {step});
        case TerminalStatus::Refused:
            return Say("step_refused", "%1: refused", {}, {step});
        case TerminalStatus::EndedByTerminal:
            return Say("step_ended_by_terminal", "%1: ended by the terminal", {}, {step});
        default:
            return Say("step_failed", "%2: %1", {TerminalStatusText(status)}, {step});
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
