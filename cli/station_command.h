#pragma once

#include "cli/command_line.h"

namespace dc::cli {

// dualcom station: checks every input, then provisions the terminals attached until Ctrl-C.
int RunStation(const Invocation& invocation);

// dualcom journal list | show SN | export --csv FILE.
int RunJournal(const Invocation& invocation);

}  // namespace dc::cli
