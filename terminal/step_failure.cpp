/*
 * Builds the operator's Phrase for a failed provisioning step or for a port that would not open.
 * Each Phrase has a message key, its English text and arguments; the ...Text functions turn the
 * same Phrase into plain text through Say().
 */
#include "terminal/step_failure.h"

namespace dc {

QString StepFailureText(TerminalStatus status, const QString& step) {
    // The plain step text is wrapped in a Phrase so that it fills the step's placeholder the same
    // way the Phrase form does.
    return StepFailure(status, Phrase{{}, step, {}, {}}).Say();
}

Phrase StepFailure(TerminalStatus status, const Phrase& step) {
    switch (status) {
        case TerminalStatus::NoAnswer:
            // The step is passed as a nested phrase and fills %1.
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
            // Here the status text is the one plain argument and takes %1, so the step is %2 and
            // the line reads "<step>: <status text>".
            return Say("step_failed", "%2: %1", {TerminalStatusText(status)}, {step});
    }
}

QString PortOpenFailureText(const SerialLink::OpenOutcome& outcome) {
    return PortOpenFailure(outcome).Say();
}

Phrase PortOpenFailure(const SerialLink::OpenOutcome& outcome) {
    if (outcome.status == SerialLink::OpenStatus::SettingsRefused) {
        return Say("step_settings_refused", "the port refused the line settings (error %1)",
                   {QString::number(outcome.code)});
    }
    // The path the name led to, so that a name looked up where the operator did not mean is seen.
    const QString what = outcome.location.isEmpty() ? QStringLiteral("the port") : outcome.location;
    const QString why = SerialLink::OpenFailureText(outcome);
    // With no reason text, only the path (or "the port") is named.
    if (why.isEmpty()) {
        return Say("step_cannot_open_port", "cannot open %1", {what});
    }
    // The English is whole already; the window's text takes the detail as %1.
    QString key;
    QStringList args;
    switch (outcome.reason) {
        case SerialLink::OpenFailure::NoSuchDevice:
            key = QStringLiteral("open_serial_no_device");
            break;
        case SerialLink::OpenFailure::PermissionDenied:
            // The key depends on whether a detail exists; the detail is passed as the argument
            // either way.
            key = outcome.detail.isEmpty() ? QStringLiteral("open_serial_no_permission")
                                           : QStringLiteral("open_serial_permission");
            args = {outcome.detail};
            break;
        case SerialLink::OpenFailure::DeniedToRoot:
            key = QStringLiteral("open_serial_denied_to_root");
            break;
        case SerialLink::OpenFailure::LockRefused:
            key = outcome.detail.isEmpty() ? QStringLiteral("open_serial_no_lock_folder")
                                           : QStringLiteral("open_serial_stale_lock");
            args = {outcome.detail};
            break;
        case SerialLink::OpenFailure::InUse:
            key = QStringLiteral("open_serial_in_use");
            // The detail arrives already wrapped as " (detail)", so an empty detail leaves no
            // empty parentheses.
            args = {outcome.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(outcome.detail)};
            break;
        // None and Other leave the key empty, so the nested phrase carries only the reason text.
        case SerialLink::OpenFailure::None:
        case SerialLink::OpenFailure::Other:
            break;
    }
    // The reason goes in as a nested phrase: why as its English text, plus the key and arguments
    // the window uses.
    return Say("step_cannot_open", "cannot open %1: %2", {what}, {Phrase{key, why, args, {}}});
}

}  // namespace dc
