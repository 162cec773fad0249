#include "cli/port_runner.h"
#include "cli/terminal_jobs.h"

namespace dc::cli {

PortResult WorkOnPort(const TerminalWork& work, int index, PortContext& context) {
    Q_UNUSED(work);
    Q_UNUSED(index);
    Q_UNUSED(context);
    PortResult r;
    r.status = ExitStatus::Failed;
    r.reason = QStringLiteral("talking to terminals is not available in this build");
    return r;
}

}  // namespace dc::cli
