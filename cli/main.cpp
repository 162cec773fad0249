// dualcom: the command line of the configuration tool.
#include <signal.h>

#include <QCoreApplication>
#include <QStringList>

#include "cli/dualcom.h"
#include "config/shown_text.h"

int main(int argc, char** argv) {
    // A reader that goes away (dualcom upgrade ... | head -2) never ends a run half-way: writes to
    // it fail instead, and the run goes on to its end and closes its ports cleanly.
    ::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dualcom"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DC_VERSION));
    // The arguments as given: a byte that is not UTF-8 (a port or file name in another encoding)
    // stays itself, so dualcom shows it as \xFF rather than as a replacement character.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(dc::TextOfBytes(argv[i]));
    }
    return dc::cli::RunDualcom(arguments);
}
