/*
 * Formats results for people and for scripts: aligned text tables, a per-port summary, JSON
 * reports and failure objects, and progress lines. Table cells are measured and printed in their
 * ShownText form, so the column widths match the printed text. Every string of a document printed
 * through JsonText is shown the same way. FormatJson composes JsonReport with JsonText, and both
 * progress formatters take their percentage from PercentDone.
 */
#include "cli/report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <algorithm>

namespace dc::cli {

namespace {

// One decimal is kept, so 1234 ms gives "1.2 s".
QString Seconds(qint64 ms) {
    return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

// Below 1024 B/s the rate is cut to whole bytes. From 1024 B/s up it is shown in KB/s with one
// decimal, so 10035.2 gives "9.8 KB/s".
QString Rate(double bytesPerSecond) {
    if (bytesPerSecond >= 1024.0) {
        return QString::number(bytesPerSecond / 1024.0, 'f', 1) + QStringLiteral(" KB/s");
    }
    return QString::number(qint64(bytesPerSecond)) + QStringLiteral(" B/s");
}

// Minutes are not capped at 59: 125 seconds gives "2:05" and 3700 gives "61:40".
QString Clock(qint64 seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Recurses into arrays and objects so nested strings are shown too. Object keys stay as they are,
// and numbers, bools and null pass through unchanged.
QJsonValue ShownJson(const QJsonValue& value) {
    if (value.isString()) {
        return ShownText(value.toString());
    }
    if (value.isArray()) {
        QJsonArray shown;
        for (const QJsonValue& item : value.toArray()) {
            shown.append(ShownJson(item));
        }
        return shown;
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject shown;
        for (auto it = object.begin(); it != object.end(); ++it) {
            shown.insert(it.key(), ShownJson(it.value()));
        }
        return shown;
    }
    return value;
}

}  // namespace

QString FormatTable(const QList<QStringList>& rows) {
    QList<qsizetype> widths;
    for (const QStringList& row : rows) {
        // Rows may differ in length. The widths list grows to the longest row seen, and its new
        // columns start at zero.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Width is measured on the shown form, the same text that the second loop prints.
            widths[c] = std::max(widths[c], ShownText(row[c]).size());
        }
    }
    QString out;
    for (QStringList row : rows) {
        for (QString& cell : row) {
            cell = ShownText(cell);
        }
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Each cell but the row's last is padded to its column width plus two, and the last
            // cell is not padded. trimmed() then strips the trailing spaces left by empty cells at
            // the end, as well as any leading whitespace.
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        }
        out += line.trimmed() + u'\n';
    }
    return out;
}

QString FormatSummaryTable(const std::vector<PortResult>& results) {
    QList<QStringList> rows;
    rows.append({QStringLiteral("PORT"), QStringLiteral("RESULT"), QStringLiteral("VERSION"),
                 QStringLiteral("SERIAL"), QStringLiteral("TIME"), QStringLiteral("REASON")});
    for (const PortResult& r : results) {
        // An empty version or serial number shows as "-". An empty reason leaves the last column
        // blank.
        rows.append({r.port, ResultName(r.status), r.version.isEmpty() ? QStringLiteral("-") : r.version,
                     r.serialNumber.isEmpty() ? QStringLiteral("-") : r.serialNumber, Seconds(r.elapsedMs),
                     r.reason});
    }
    return FormatTable(rows);
}

QJsonObject JsonReport(const QString& command, ExitStatus exit, const std::vector<PortResult>& results) {
    QJsonArray ports;
    for (const PortResult& r : results) {
        // Because details are copied first, a details key with the name of a fixed field (port,
        // result, exit and so on) is overwritten by the fixed value.
        QJsonObject o = r.details;
        o.insert(QStringLiteral("port"), r.port);
        o.insert(QStringLiteral("result"), ResultName(r.status));
        o.insert(QStringLiteral("exit"), Code(r.status));
        o.insert(QStringLiteral("reason"), r.reason);
        o.insert(QStringLiteral("version"), r.version);
        o.insert(QStringLiteral("serial_number"), r.serialNumber);
        // The time is a fractional number, so 1500 ms becomes 1.5.
        o.insert(QStringLiteral("seconds"), double(r.elapsedMs) / 1000.0);
        ports.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("command"), command);
    root.insert(QStringLiteral("exit"), Code(exit));
    root.insert(QStringLiteral("ports"), ports);
    return root;
}

QByteArray JsonText(const QJsonObject& document) {
    // ShownJson of an object is an object, so toObject keeps every key.
    return QJsonDocument(ShownJson(document).toObject()).toJson(QJsonDocument::Indented);
}

QByteArray FormatJson(const QString& command, ExitStatus exit, const std::vector<PortResult>& results) {
    return JsonText(JsonReport(command, exit, results));
}

QJsonObject JsonFailure(const QString& command, ExitStatus exit, const QString& reason) {
    return QJsonObject{{QStringLiteral("command"), command},
                       {QStringLiteral("exit"), Code(exit)},
                       {QStringLiteral("result"), ResultName(exit)},
                       {QStringLiteral("reason"), reason}};
}

int PercentDone(const Progress& p) {
    // A total of zero or less counts as complete, so an empty transfer shows 100%.
    if (p.total <= 0) {
        return 100;
    }
    // Integer division rounds down: 46080 * 100 / 102400 gives 45. The clamp holds a done count
    // above the total at 100 and a negative one at 0.
    return int(std::clamp<qint64>(p.done * 100 / p.total, 0, 100));
}

QString FormatPlainProgress(const Progress& p) {
    return QStringLiteral("%1% %2/%3 bytes").arg(PercentDone(p)).arg(p.done).arg(p.total);
}

QString FormatProgressBar(const Progress& p, int barWidth) {
    const int percent = PercentDone(p);
    // At the default width of 24 and 45%, filled is 45 * 24 / 100 = 10, giving 10 '#' and 14 '-'.
    const int filled = percent * barWidth / 100;
    QString bar = u'[' + QString(filled, u'#') + QString(barWidth - filled, u'-') + u']';
    QString line = QStringLiteral("%1 %2%  %3/%4 bytes").arg(bar).arg(percent, 3).arg(p.done).arg(p.total);
    // The rate waits for a full second of elapsed time and at least one byte done, so it is never
    // zero when it divides the remainder. For example, 46080 bytes in 4700 ms gives about 9804
    // B/s, shown as "9.6 KB/s". The remaining 56320 bytes take 5.74 s, which is rounded to "0:06".
    if (p.elapsedMs >= 1000 && p.done > 0) {
        const double rate = double(p.done) * 1000.0 / double(p.elapsedMs);
        // Adding 0.5 before truncating rounds to the nearest second. The remainder is clamped at 0
        // when done exceeds total.
        const qint64 left = qint64(double(std::max<qint64>(p.total - p.done, 0)) / rate + 0.5);
        line +=
            QStringLiteral("  ") + Rate(rate) + QStringLiteral("  ") + Clock(left) + QStringLiteral(" left");
    }
    return line;
}

}  // namespace dc::cli
