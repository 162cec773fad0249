#pragma once

#include <QString>

#include "terminal/terminal_session.h"

namespace dc {

// One line saying why a step with the terminal failed, for logs, the command line and the
// journal: "no answer to the switch command", "port lost during the parameter write".
QString StepFailureText(TerminalStatus status, const QString& step);

// One line saying why the port did not open, naming the path its name led to: "cannot open
// /dev/ttyUSB9: No such device.", "cannot open ./a/tty: No such device."
QString PortOpenFailureText(const SerialLink::OpenOutcome& outcome);

}  // namespace dc
