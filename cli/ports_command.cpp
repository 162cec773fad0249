/*
 * Lists the system's serial ports on standard output, either as a JSON object with a "ports" array
 * or as an aligned table. It returns 0 even when no port is found, and prints a one-line message
 * instead of a table in that case.
 */
#include "cli/ports_command.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>

#include "cli/console.h"
#include "cli/report.h"
#include "link/port_list.h"

namespace dc::cli {

int RunPorts(bool json) {
    const std::vector<PortDescription> ports = ListSerialPorts();
    QByteArray out;
    // JSON keeps every field as it is, empty strings included, with in_use as a boolean.
    if (json) {
        QJsonArray list;
        for (const PortDescription& p : ports) {
            QJsonObject o;
            o.insert(QStringLiteral("name"), p.name);
            o.insert(QStringLiteral("location"), p.location);
            o.insert(QStringLiteral("description"), p.description);
            o.insert(QStringLiteral("manufacturer"), p.manufacturer);
            o.insert(QStringLiteral("usb_id"), p.usbId);
            o.insert(QStringLiteral("serial_number"), p.serialNumber);
            o.insert(QStringLiteral("in_use"), p.inUse);
            list.append(o);
        }
        QJsonObject root;
        root.insert(QStringLiteral("ports"), list);
        out = JsonText(root);
    } else if (ports.empty()) {
        out = "no serial ports found\n";
    } else {
        QList<QStringList> rows;
        rows.append({QStringLiteral("PORT"), QStringLiteral("DESCRIPTION"), QStringLiteral("MANUFACTURER"),
                     QStringLiteral("USB ID"), QStringLiteral("SERIAL"), QStringLiteral("IN USE")});
        // An unknown value shows as a dash, not an empty cell.
        const auto cell = [](const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; };
        for (const PortDescription& p : ports) {
            // The port's location names the row when it is known, otherwise its name.
            rows.append({p.location.isEmpty() ? p.name : p.location, cell(p.description),
                         cell(p.manufacturer), cell(p.usbId), cell(p.serialNumber),
                         p.inUse ? QStringLiteral("yes") : QStringLiteral("no")});
        }
        out = FormatTable(rows).toUtf8();
    }
    WriteStream(stdout, out);
    return 0;
}

}  // namespace dc::cli
