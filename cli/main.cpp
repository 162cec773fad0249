// dualcom: the command line of the configuration tool.
#include <QCoreApplication>

#include "cli/dualcom.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dualcom"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DC_VERSION));
    return dc::cli::RunDualcom(QCoreApplication::arguments().mid(1));
}
