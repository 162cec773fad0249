#pragma once

#include <QString>

#include "params/phrase.h"
#include "terminal/terminal_session.h"

namespace dc {

// One line saying why a step with the terminal failed, for logs, the command line and the
// journal: "no answer to the switch command", "port lost during the parameter write".
QString StepFailureText(TerminalStatus status, const QString& step);
// The same as a phrase, the step a phrase too, so the window says it in its language.
Phrase StepFailure(TerminalStatus status, const Phrase& step);

// One line saying why the port did not open, naming the path its name led to: "cannot open
// /dev/ttyUSB9: No such device.", "cannot open ./a/tty: No such device."
QString PortOpenFailureText(const SerialLink::OpenOutcome& outcome);
// The same as a phrase; the reason in the words the window uses for its own port (open_serial_*).
Phrase PortOpenFailure(const SerialLink::OpenOutcome& outcome);

}  // namespace dc
