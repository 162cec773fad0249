#pragma once

#include <QJsonObject>
#include <QString>

#include "cli/exit_status.h"

namespace dc::cli {

// What one command did on one port.
struct PortResult {
    QString port;
    ExitStatus status = ExitStatus::Ok;
    QString reason;  // one line saying why it failed; empty on success
    QString version;
    QString serialNumber;
    qint64 elapsedMs = 0;
    QByteArray record;    // the parameter set read, where the command needs it afterwards
    QJsonObject details;  // command-specific facts for --json (product information, differences)
};

}  // namespace dc::cli
