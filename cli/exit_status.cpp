/*
 * Gives each exit status the short name used in summaries and JSON. Combine keeps whichever of two
 * statuses ranks as more telling.
 */
#include "cli/exit_status.h"

#include <algorithm>
#include <array>

namespace dc::cli {

QString ResultName(ExitStatus status) {
    switch (status) {
        case ExitStatus::Ok:
            return QStringLiteral("ok");
        case ExitStatus::Differ:
            return QStringLiteral("differ");
        case ExitStatus::Usage:
            return QStringLiteral("usage");
        case ExitStatus::NotOpenable:
            return QStringLiteral("not-openable");
        case ExitStatus::NoAnswer:
            return QStringLiteral("no-answer");
        case ExitStatus::Refused:
            return QStringLiteral("refused");
        case ExitStatus::VerifyMismatch:
            return QStringLiteral("verify-mismatch");
        case ExitStatus::PortLost:
            return QStringLiteral("port-lost");
        case ExitStatus::Failed:
            return QStringLiteral("failed");
        case ExitStatus::Interrupted:
            return QStringLiteral("interrupted");
    }
    // This line is reached only by a value outside the listed enumerators, such as an integer cast
    // to ExitStatus.
    return QStringLiteral("failed");
}

ExitStatus Combine(ExitStatus a, ExitStatus b) {
    // Most telling first; Ok last.
    static constexpr std::array kOrder = {
        ExitStatus::Interrupted, ExitStatus::Usage,    ExitStatus::VerifyMismatch, ExitStatus::Refused,
        ExitStatus::NoAnswer,    ExitStatus::PortLost, ExitStatus::NotOpenable,    ExitStatus::Failed,
        ExitStatus::Differ,      ExitStatus::Ok,
    };
    // The rank is the index in kOrder. A value that is not listed gets kOrder.size(), which is 10
    // and ranks below Ok.
    const auto rank = [](ExitStatus s) {
        return std::find(kOrder.begin(), kOrder.end(), s) - kOrder.begin();
    };
    // On equal rank a is kept. For example, Combine(Failed, NoAnswer) compares ranks 7 and 4 and
    // returns NoAnswer, and Combine(Ok, Differ) compares 9 and 8 and returns Differ.
    return rank(a) <= rank(b) ? a : b;
}

}  // namespace dc::cli
