// dualcom: the command line of the configuration tool.
#include <signal.h>

#include <QCoreApplication>

#include "cli/dualcom.h"

int main(int argc, char** argv) {
    // A reader that goes away (dualcom upgrade ... | head -2) never ends a run half-way: writes to
    // it fail instead, and the run goes on to its end and closes its ports cleanly.
    ::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dualcom"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DC_VERSION));
    return dc::cli::RunDualcom(QCoreApplication::arguments().mid(1));
}
