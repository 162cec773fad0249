#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

#include "cli/port_result.h"
#include "config/shown_text.h"

namespace dc::cli {

// Rows of cells as aligned columns: each column padded to its widest cell plus two spaces, no
// trailing spaces.
QString FormatTable(const QList<QStringList>& rows);

// The summary after a run over several ports: a header and one row per port (port, result,
// version, serial number, time, reason), columns padded to their widest cell.
QString FormatSummaryTable(const std::vector<PortResult>& results);

// The results as one JSON object for scripts:
// {"command": ..., "exit": N, "ports": [{"port", "result", "exit", "reason", "version",
//  "serial_number", "seconds", ...details}]}
QJsonObject JsonReport(const QString& command, ExitStatus exit, const std::vector<PortResult>& results);
// A JSON document as printed, every text in it shown as ShownText shows it.
QByteArray JsonText(const QJsonObject& document);
// JsonText(JsonReport(...)).
QByteArray FormatJson(const QString& command, ExitStatus exit, const std::vector<PortResult>& results);
// A command that failed before it did its work, for scripts that asked for JSON: the command and
// its exit status with the result and reason a port's failure carries:
// {"command": ..., "exit": N, "result": ..., "reason": ...}.
QJsonObject JsonFailure(const QString& command, ExitStatus exit, const QString& reason);

// Progress of a transfer of `total` bytes of which `done` have gone after elapsedMs.
struct Progress {
    qint64 done = 0;
    qint64 total = 0;
    qint64 elapsedMs = 0;
};

// The redrawn bar on a terminal: "[#########-----------]  45%  46080/102400 bytes  9.8 KB/s
// 0:05 left" (rate and time left once a second has passed and bytes have gone).
QString FormatProgressBar(const Progress& progress, int barWidth = 24);

// The plain line when the output is not a terminal: "45% 46080/102400 bytes".
QString FormatPlainProgress(const Progress& progress);

// Whole percent done, 0..100 (100 for an empty transfer).
int PercentDone(const Progress& progress);

}  // namespace dc::cli
