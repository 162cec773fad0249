#pragma once

#include <QString>

namespace dc::cli {

// The exit status of dualcom. A run over several ports exits 0 only when every port succeeded;
// otherwise it takes the most telling failure, in the order Interrupted, Usage, VerifyMismatch,
// Refused, NoAnswer, PortLost, NotOpenable, Failed.
enum class ExitStatus : int {
    Ok = 0,
    Differ = 1,          // diff: the two sets differ
    Usage = 2,           // unknown command or option, missing or refused input file
    NotOpenable = 3,     // the port cannot be opened (absent, busy, line settings refused)
    NoAnswer = 4,        // the terminal did not answer in time
    Refused = 5,         // the terminal refused the parameter set, or gave up a firmware download
    VerifyMismatch = 6,  // write --verify: the set read back differs from the set written
    PortLost = 7,        // the port went away during the operation
    Failed = 8,          // anything else (an output file or standard output that cannot be written)
    Interrupted = 130,   // Ctrl-C (SIGINT), SIGTERM or SIGHUP: the ports were closed cleanly
};

inline int Code(ExitStatus status) {
    return static_cast<int>(status);
}

// The short name of a result, as the summary table and --json show it ("ok", "no-answer", ...).
QString ResultName(ExitStatus status);

// The status a run over several ports ends with.
ExitStatus Combine(ExitStatus a, ExitStatus b);

}  // namespace dc::cli
