#include "cli/dualcom.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <cstdio>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/parameter_io.h"
#include "cli/port_runner.h"
#include "cli/ports_command.h"
#include "cli/report.h"
#include "cli/station_command.h"
#include "cli/terminal_jobs.h"
#include "params/editor_model.h"
#include "params/factory_values.h"
#include "params/record_compare.h"

namespace dc::cli {

namespace {

// The text's lines, each shown as ShownText shows it.
void PrintTo(std::FILE* stream, const QString& text) {
    QStringList lines = text.split(u'\n');
    if (lines.size() > 1 && lines.last().isEmpty()) {
        lines.removeLast();
    }
    QString shown;
    for (const QString& line : lines) {
        shown += ShownText(line) + u'\n';
    }
    WriteStream(stream, shown.toUtf8());
}

// Each line of the problem on its own line of standard error.
int Fail(ExitStatus status, const QString& text) {
    for (const QString& line : text.split(u'\n')) {
        PrintTo(stderr, QStringLiteral("dualcom: ") + line);
    }
    return Code(status);
}

// Refuses an output file whose folder does not exist, before anything is done.
QString CheckOutputPath(const QString& path) {
    if (path == QStringLiteral("-")) {
        return {};
    }
    const QFileInfo info(path);
    if (info.isDir()) {
        return QStringLiteral("%1: is a folder").arg(path);
    }
    if (!info.dir().exists()) {
        return QStringLiteral("%1: no such folder: %2")
            .arg(path, QDir::toNativeSeparators(info.dir().path()));
    }
    return {};
}

int RunFactory(const Invocation& inv) {
    if (const QString problem = CheckOutputPath(inv.output); !problem.isEmpty()) {
        return Fail(ExitStatus::Usage, problem);
    }
    const ParameterRecord record =
        FactoryRecord(LoadFactoryHostNames(QCoreApplication::applicationDirPath()));
    QString error;
    if (!SaveParameters(inv.output, record, inv.showSecrets, &error)) {
        return Fail(ExitStatus::Failed, error);
    }
    return Code(ExitStatus::Ok);
}

// On standard error, each field whose value changes on the way from the file to the terminal, as
// write names it: the text form's GLXP rule (the set shown or converted holds its values) and the
// window's collection. A value the window refuses leaves only the rule's changes to name.
void NameChangesOnTheWay(const LoadedParameters& loaded) {
    QStringList refused;
    const std::optional<ParameterRecord> sent = AsTheWindowSends(*loaded.record, &refused);
    const QStringList lines = ChangesOnTheWay(*loaded.asWritten, sent ? *sent : *loaded.record);
    if (!lines.isEmpty()) {
        PrintTo(stderr, lines.join(u'\n'));
    }
}

int RunShow(const Invocation& inv) {
    const LoadedParameters loaded = LoadParameters(inv.positional[0]);
    if (!loaded.record) {
        return Fail(ExitStatus::Usage, loaded.partial
                                           ? inv.positional[0] + QStringLiteral(": a partial profile; "
                                                                                "convert it with --base FILE")
                                           : loaded.error);
    }
    NameChangesOnTheWay(loaded);
    WriteStream(stdout, PrintedTextForm(*loaded.record, inv.showSecrets));
    return Code(ExitStatus::Ok);
}

int RunConvert(const Invocation& inv) {
    const QString& in = inv.positional[0];
    const QString& out = inv.positional[1];
    if (const QString problem = CheckOutputPath(out); !problem.isEmpty()) {
        return Fail(ExitStatus::Usage, problem);
    }
    std::optional<ParameterRecord> base;
    if (!inv.base.isEmpty()) {
        LoadedParameters b = LoadParameters(inv.base);
        if (!b.record) {
            return Fail(ExitStatus::Usage,
                        b.partial ? inv.base + QStringLiteral(": a base must be a whole set") : b.error);
        }
        base = b.record;
    }
    const LoadedParameters loaded = LoadParameters(in, base ? &*base : nullptr);
    if (!loaded.record) {
        return Fail(ExitStatus::Usage, loaded.partial
                                           ? in + QStringLiteral(": a partial profile needs --base FILE")
                                           : loaded.error);
    }
    NameChangesOnTheWay(loaded);
    QString error;
    if (!SaveParameters(out, *loaded.record, inv.showSecrets, &error)) {
        return Fail(ExitStatus::Failed, error);
    }
    return Code(ExitStatus::Ok);
}

int RunCommand(const QStringList& arguments) {
    const ParseOutcome parsed = ParseCommandLine(arguments);
    if (!parsed.invocation) {
        PrintTo(parsed.status == ExitStatus::Ok ? stdout : stderr, parsed.text);
        return Code(parsed.status);
    }
    const Invocation& inv = *parsed.invocation;
    switch (inv.command) {
        case Command::Ports:
            return RunPorts(inv.json);
        case Command::Factory:
            return RunFactory(inv);
        case Command::Show:
            return RunShow(inv);
        case Command::Convert:
            return RunConvert(inv);
        case Command::Station:
            return RunStation(inv);
        case Command::Journal:
            return RunJournal(inv);
        default:
            break;
    }
    // The commands that talk to terminals: every input is checked before any port is opened.
    QString problem;
    std::optional<TerminalWork> work = PrepareTerminalWork(inv, &problem);
    if (!work) {
        if (inv.json) {
            // As a run over ports reports, with no port reached.
            QJsonObject failure = JsonFailure(inv.commandName, ExitStatus::Usage, problem);
            failure.insert(QStringLiteral("ports"), QJsonArray());
            WriteStream(stdout, JsonText(failure));
        }
        return Fail(ExitStatus::Usage, problem);
    }
    return RunTerminalWork(*work);
}

}  // namespace

int RunDualcom(const QStringList& arguments) {
    return WithLostOutput(RunCommand(arguments));
}

}  // namespace dc::cli
