/*
 * Turns an Invocation into a checked TerminalWork and runs it over the ports. ConnectionFor merges
 * a settings file with the line options into line settings and a switch command.
 * PrepareTerminalWork resolves the ports, rejects duplicates and checks the command's own inputs
 * before any port is opened: read output paths, write parameter files, upgrade firmware and diff
 * sides. RunTerminalWork runs WorkOnPort on each port through PortRunner and reports each failure
 * by port. It then prints a JSON report, a summary table or the read set, or for diff hands over
 * to FinishDiff.
 */
#include "cli/terminal_jobs.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

#include "cli/console.h"
#include "cli/parameter_io.h"
#include "cli/port_runner.h"
#include "cli/report.h"
#include "config/ansi_text.h"
#include "link/line_settings.h"
#include "link/port_list.h"
#include "params/editor_model.h"
#include "params/record_compare.h"
#include "params/record_diff.h"

namespace dc::cli {

std::optional<PortConnection> ConnectionFor(const Invocation& inv, QString* problem) {
    PortConnection c;
    if (!inv.settingsFile.isEmpty()) {
        const QFileInfo info(inv.settingsFile);
        // The settings file must be a readable regular file; a folder or a missing path is
        // refused.
        if (!info.isFile() || !info.isReadable()) {
            *problem = QStringLiteral("%1: no such settings file").arg(inv.settingsFile);
            return std::nullopt;
        }
        // No port of the window's own default: dualcom opens only a port the operator named.
        ConnectionSettings s = ReadConnectionSettings(inv.settingsFile, QString());
        // A rate or a width given as an option stands for a list without a usable selection.
        if (inv.baud) {
            // The option's text replaces the file's before derivation, so only values the options
            // leave untouched can make DeriveLineSettings fail.
            s.baudrateText = QString::number(*inv.baud);
        }
        if (inv.dataBits) {
            s.databitText = QString::number(*inv.dataBits);
        }
        // DeriveLineSettings gives nothing when the rate or width it has to work with cannot be
        // used.
        const std::optional<LineSettings> line = DeriveLineSettings(s);
        if (!line) {
            *problem = QStringLiteral("%1: no usable baud rate or data bits").arg(inv.settingsFile);
            return std::nullopt;
        }
        c.com = s.com;
        c.line = *line;
        c.switchCommand = s.conf;
    }
    if (inv.baud) {
        // --baud is checked against BaudRateTexts here, after the file's settings were derived, so
        // the check applies with or without a settings file.
        if (!BaudRateTexts().contains(QString::number(*inv.baud))) {
            *problem =
                QStringLiteral("--baud: %1 is not one of %2").arg(*inv.baud).arg(BaudRateTexts().join(u' '));
            return std::nullopt;
        }
        c.line.baudRate = *inv.baud;
    }
    if (inv.dataBits) {
        // Any data bits value other than 7 gives 8 bits. Stop bits other than 2 give one stop bit.
        // Parity other than odd or even gives none.
        c.line.dataBits = *inv.dataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8;
    }
    if (inv.stopBits) {
        c.line.stopBits = *inv.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop;
    }
    if (!inv.parity.isEmpty()) {
        c.line.parity = inv.parity == QStringLiteral("odd")    ? QSerialPort::OddParity
                        : inv.parity == QStringLiteral("even") ? QSerialPort::EvenParity
                                                               : QSerialPort::NoParity;
    }
    if (inv.switchCommand) {
        c.switchCommand = *inv.switchCommand;
    }
    // The switch command, from the file or from --switch, must be non-empty. Its length is
    // measured after ToAnsi conversion and may not exceed kSwitchCommandSize.
    if (c.switchCommand.isEmpty() || ToAnsi(c.switchCommand).size() > kSwitchCommandSize) {
        *problem = QStringLiteral("--switch: '%1' is not 1 to %2 characters")
                       .arg(c.switchCommand)
                       .arg(kSwitchCommandSize);
        return std::nullopt;
    }
    return c;
}

QString OutputFor(const QString& pattern, const QString& port) {
    // Every {port} is replaced by the port's last path component: "set-{port}.ini" with
    // /dev/ttyUSB0 gives "set-ttyUSB0.ini". A pattern without {port} comes back unchanged.
    return QString(pattern).replace(QStringLiteral("{port}"), QFileInfo(port).fileName());
}

std::optional<TerminalWork> PrepareTerminalWork(const Invocation& inv, QString* problem) {
    TerminalWork work;
    work.invocation = inv;
    const QString& name = inv.commandName;
    std::optional<PortConnection> connection = ConnectionFor(inv, problem);
    if (!connection) {
        *problem = name + QStringLiteral(": ") + *problem;
        return std::nullopt;
    }

    QStringList ports = inv.ports;
    // Each of diff's two sides is either "port:NAME", which appends NAME to the ports read, or a
    // parameter file loaded now. Port sides follow any --port names, in side order.
    if (inv.command == Command::Diff) {
        for (int i = 0; i < 2; ++i) {
            const QString& side = inv.positional[i];
            work.diffSide[i] = side;
            if (side.startsWith(QStringLiteral("port:"))) {
                // "port:" alone, five characters long, names no port.
                if (side.size() == 5) {
                    *problem = QStringLiteral("diff: port: needs a port name");
                    return std::nullopt;
                }
                ports.append(side.mid(5));
                continue;
            }
            LoadedParameters loaded = LoadParameters(side);
            if (!loaded.record) {
                *problem = loaded.partial
                               ? side + QStringLiteral(": a partial profile; diff needs whole sets")
                               : loaded.error;
                return std::nullopt;
            }
            work.diffRecord[i] = loaded.record;
        }
    } else if (ports.isEmpty() && connection->com.isEmpty()) {
        *problem = name + (inv.settingsFile.isEmpty()
                               ? QStringLiteral(": no port given; use --port NAME or --settings FILE")
                               : QStringLiteral(": no port in %1 ([serial] com)").arg(inv.settingsFile));
        return std::nullopt;
    }
    // Other commands fall back to the settings file's port. Diff never does, so a diff of two
    // files reads no terminal at all.
    if (ports.isEmpty() && inv.command != Command::Diff) {
        ports.append(connection->com);
    }
    // One terminal is never worked on twice at once, whatever names reach it.
    QHash<QString, QString> seen;
    for (const QString& port : ports) {
        const QString identity = PortIdentity(port);
        // Ports are keyed by PortIdentity. A name given twice is refused, and so are two names
        // that reach the same device; the message says which case it was.
        if (const auto first = seen.constFind(identity); first != seen.cend()) {
            *problem = *first == port
                           ? QStringLiteral("%1: port %2 given twice").arg(name, port)
                           : QStringLiteral("%1: ports %2 and %3 are the same port").arg(name, *first, port);
            return std::nullopt;
        }
        seen.insert(identity, port);
    }
    work.ports = ports;
    work.line = connection->line;
    work.switchCommand = connection->switchCommand;

    switch (inv.command) {
        case Command::Read: {
            // With -o - the set goes to standard output, which cannot also carry JSON or more than
            // one set.
            if (inv.output == QStringLiteral("-") && inv.json) {
                *problem = QStringLiteral("read: -o - and --json both print on standard output; choose one");
                return std::nullopt;
            }
            if (inv.output == QStringLiteral("-") && ports.size() > 1) {
                *problem =
                    QStringLiteral("read: -o - prints one set; give -o FILE with {port} for several ports");
                return std::nullopt;
            }
            // With several ports each file name must differ, so the pattern must contain {port}.
            if (ports.size() > 1 && !inv.output.contains(QStringLiteral("{port}"))) {
                *problem = QStringLiteral(
                    "read: with several ports the output name needs {port}, e.g. -o "
                    "set-{port}.ini");
                return std::nullopt;
            }
            QHash<QString, QString> portOfPath;
            for (const QString& port : ports) {
                const QString path = OutputFor(inv.output, port);
                if (path == QStringLiteral("-")) {
                    // A single port reading to "-" has no file to check.
                    continue;
                }
                // Two ports of the same name in different folders would fill one file.
                if (const auto other = portOfPath.constFind(path); other != portOfPath.cend()) {
                    *problem = QStringLiteral("read: ports %1 and %2 would both be saved to %3")
                                   .arg(*other, port, path);
                    return std::nullopt;
                }
                portOfPath.insert(path, port);
                const QFileInfo info(path);
                // The path must not be a folder and its parent folder must exist. The file itself
                // need not exist, and this is checked before any port is read.
                if (info.isDir() || !info.dir().exists()) {
                    *problem = QStringLiteral("read: %1: %2")
                                   .arg(path, info.isDir() ? QStringLiteral("is a folder")
                                                           : QStringLiteral("no such folder"));
                    return std::nullopt;
                }
            }
            break;
        }
        case Command::Write: {
            work.parameterPath = inv.positional[0];
            LoadedParameters loaded = LoadParameters(work.parameterPath);
            // A load is usable when it gave a whole record or a partial profile. A partial profile
            // carries no record and skips the value checks.
            if (!loaded.record && !loaded.partial) {
                *problem = loaded.error;
                return std::nullopt;
            }
            work.partialProfile = loaded.partial;
            if (loaded.record) {
                // --exact sends the values the file gives as they stand, so a value the text
                // form's GLXP rule changes is refused; otherwise the window must take every value.
                QStringList refused;
                if (inv.exact) {
                    refused = ChangedByTheRule(*loaded.asWritten, *loaded.record);
                } else {
                    AsTheWindowSends(*loaded.record, &refused);
                }
                if (!refused.isEmpty()) {
                    // Every refused value is prefixed with the file name, and all of them are
                    // joined into one multi-line problem.
                    for (QString& line : refused) {
                        line.prepend(work.parameterPath + QStringLiteral(": "));
                    }
                    *problem = refused.join(u'\n');
                    return std::nullopt;
                }
                work.record = loaded.record;
                work.asWritten = loaded.asWritten;
            }
            break;
        }
        case Command::Upgrade: {
            const QString& path = inv.positional[0];
            // The firmware file is read and checked once, before any port is opened. Its image is
            // held by a shared_ptr, so copies of the work share the one loaded image.
            FirmwareFileResult firmware = ReadVersionedFirmwareFile(path);
            if (!firmware.ok) {
                *problem = path + QStringLiteral(": ") + firmware.error;
                return std::nullopt;
            }
            work.firmware = firmware.info;
            work.firmwareImage = std::make_shared<FirmwareImage>();
            work.firmwareImage->Load(work.firmware.image);
            break;
        }
        // The remaining commands need nothing beyond ports and line settings.
        default:
            break;
    }
    return work;
}

namespace {

// diff: the two sets, from files or from the terminals read; prints the differences, as lines or
// with --json as {"command": "diff", "exit", "a", "b", "differences": [{"page", "field", "a",
// "b"}, ...], "ports": [...]} (a secret field: "hidden": true in place of its values).
int FinishDiff(const TerminalWork& work, const std::vector<PortResult>& results, ExitStatus exit,
               Console& console) {
    const Invocation& inv = work.invocation;
    ParameterRecord sides[2];
    size_t next = 0;
    // File sides are used as loaded, and each port side takes the next result in order. The loop
    // runs only while exit is Ok, so an interrupted run compares nothing.
    for (int i = 0; i < 2 && exit == ExitStatus::Ok; ++i) {
        if (work.diffRecord[i]) {
            sides[i] = *work.diffRecord[i];
            continue;
        }
        const PortResult& r = results[next++];
        // A port side that was not read turns the diff into a Usage exit, and no comparison is
        // made.
        if (r.status != ExitStatus::Ok) {
            exit = ExitStatus::Usage;
            break;
        }
        sides[i] = ParameterRecord::FromBytes(r.record);
    }
    const std::vector<FieldDifference> differences =
        exit == ExitStatus::Ok ? DiffRecords(sides[0], sides[1]) : std::vector<FieldDifference>();
    // Any difference gives the Differ exit, which lets scripts tell equal sets from differing
    // ones.
    if (exit == ExitStatus::Ok && !differences.empty()) {
        exit = ExitStatus::Differ;
    }
    if (!inv.json) {
        QString text;
        // The text lines come from FieldDifferences over the record layout. The exit status and
        // the JSON list come from DiffRecords.
        for (const QString& line : FieldDifferences(sides[0], sides[1])) {
            text += ShownText(line) + u'\n';
        }
        // On Usage or Interrupted nothing goes to standard output; the port's failure was already
        // reported on the error stream.
        if (exit == ExitStatus::Ok || exit == ExitStatus::Differ) {
            console.Data(text.toUtf8());
        }
        return Code(exit);
    }
    // The JSON report is printed whatever the exit. The differences key is present only when the
    // comparison ran.
    QJsonObject report = JsonReport(inv.commandName, exit, results);
    report.insert(QStringLiteral("a"), work.diffSide[0]);
    report.insert(QStringLiteral("b"), work.diffSide[1]);
    if (exit == ExitStatus::Ok || exit == ExitStatus::Differ) {
        QJsonArray list;
        for (const FieldDifference& d : differences) {
            QJsonObject o;
            o.insert(QStringLiteral("page"), d.page);
            o.insert(QStringLiteral("field"), d.key);
            if (d.secret) {
                // The PPP password and the SIM PIN are never printed.
                o.insert(QStringLiteral("hidden"), true);
            } else {
                o.insert(QStringLiteral("a"), d.before);
                o.insert(QStringLiteral("b"), d.after);
            }
            list.append(o);
        }
        report.insert(QStringLiteral("differences"), list);
    }
    console.Data(JsonText(report));
    return Code(exit);
}

}  // namespace

int RunTerminalWork(const TerminalWork& work) {
    const Invocation& inv = work.invocation;
    const bool several = work.ports.size() > 1;
    const bool isDiff = inv.command == Command::Diff;
    // Standard output carries data under --json, for diff, and for a read to "-", and Console is
    // told so.
    const bool stdoutIsData =
        inv.json || isDiff || (inv.command == Command::Read && inv.output == QStringLiteral("-"));
    Console console(several, stdoutIsData);
    std::vector<PortResult> results;
    bool interrupted = false;
    bool leftPorts = false;
    {
        // WorkOnPort gets the port's position in work.ports, found by its name. Names are unique
        // after the identity check in PrepareTerminalWork.
        PortRunner runner(&console, work.ports, [&work](PortContext& context) {
            const int index = int(work.ports.indexOf(context.Port()));
            return WorkOnPort(work, index, context);
        });
        // A second signal hurries the ports (see PortRunner::Cancel); every port is still reported.
        Interrupts interrupts([&runner] { runner.Cancel(); }, nullptr, false);
        // The runner and the interrupt handler end with this block, before any result is printed.
        results = runner.Run();
        interrupted = runner.Interrupted();
        leftPorts = runner.LeftPorts();
    }
    console.FinishProgress();

    ExitStatus exit = ExitStatus::Ok;
    for (const PortResult& r : results) {
        // Combine folds every port's status into one exit status. Each failure that has a reason
        // is reported under its port name, and an interrupted port gets no "failed: " prefix.
        exit = Combine(exit, r.status);
        if (r.status != ExitStatus::Ok && !r.reason.isEmpty()) {
            console.Error(
                r.port,
                (r.status == ExitStatus::Interrupted ? QString() : QStringLiteral("failed: ")) + r.reason);
        }
    }
    if (isDiff) {
        // An interrupted run is passed to FinishDiff, which then skips the comparison.
        const int code =
            FinishDiff(work, results, interrupted ? ExitStatus::Interrupted : ExitStatus::Ok, console);
        if (leftPorts) {
            EndNow(code);  // threads of ports left closing still run: nothing may be torn down
        }
        return code;
    }
    if (inv.json) {
        console.Data(FormatJson(inv.commandName, exit, results));
    } else if (several) {
        // With several ports a summary table takes the place of per-port data.
        console.Data(FormatSummaryTable(results).toUtf8());
    } else if (inv.command == Command::Read && exit == ExitStatus::Ok && inv.output == QStringLiteral("-")) {
        // Only a successful single-port read to "-" prints the set's text form, with secrets shown
        // only when showSecrets is set. results holds exactly that one port.
        console.Data(PrintedTextForm(ParameterRecord::FromBytes(results.front().record), inv.showSecrets));
    }
    if (leftPorts) {
        EndNow(Code(exit));  // threads of ports left closing still run: nothing may be torn down
    }
    return Code(exit);
}

}  // namespace dc::cli
