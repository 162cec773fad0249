/*
 * Runs two commands. station checks the options into a StationPlan, then drives a StationRunner in
 * an event loop until Ctrl-C, printing its signals through StationOutput. journal opens the
 * journal to list, show or export its rows to CSV, or to release a unit's device ID. Problems go
 * through Fail to standard error, and with --json also to standard output. StationOutput picks
 * once between compact JSON lines, plain port-prefixed lines and a live table on a terminal. A
 * first Ctrl-C lets running units finish, and a second one aborts them.
 */
#include "cli/station_command.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTimer>
#include <cstdio>
#include <map>

#include "cli/port_runner.h"
#include "cli/report.h"
#include "cli/terminal_jobs.h"
#include "config/save_file.h"
#include "station/journal.h"
#include "station/station_plan.h"
#include "station/station_runner.h"

namespace dc::cli {

namespace {

using station::UnitOutcome;
using station::UnitResult;
using station::UnitStep;

// A newline is added only when missing. Each write is flushed at once so lines reach a pipe in the
// order they were made.
void Print(std::FILE* stream, const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.endsWith('\n')) {
        bytes.append('\n');
    }
    std::fputs(bytes.constData(), stream);
    std::fflush(stream);
}

// The problem on standard error; with --json also as a JSON object on standard output (for the
// station, one line among its events).
int Fail(const Invocation& inv, ExitStatus status, const QString& text) {
    // Each line of a multi-line problem gets its own "dualcom: " prefix on standard error.
    for (const QString& line : text.split(u'\n')) {
        Print(stderr, QStringLiteral("dualcom: ") + line);
    }
    if (inv.json) {
        const QJsonObject failure = JsonFailure(inv.commandName, status, text);
        // The station's standard output is a stream of one-line JSON events, so its failure is
        // printed compact and as it is. Other commands print an indented document through
        // JsonText, which also applies ShownText.
        Print(stdout, inv.command == Command::Station
                          ? QString::fromUtf8(QJsonDocument(failure).toJson(QJsonDocument::Compact))
                          : QString::fromUtf8(JsonText(failure)));
    }
    return Code(status);
}

// Everything the station needs, checked before it starts watching. The options that only the
// command line can give in conflict are checked here; the rest as the window's Station dialog does.
std::optional<station::StationPlan> PreparePlan(const Invocation& inv, QString* problem) {
    // A connection problem from ConnectionFor is passed on with the "station: " prefix.
    std::optional<PortConnection> connection = ConnectionFor(inv, problem);
    if (!connection) {
        *problem = QStringLiteral("station: ") + *problem;
        return std::nullopt;
    }
    // These three checks cover option pairs: --ids and --id-format exclude each other, and --first
    // and --id-block only apply together with --id-format.
    if (!inv.ids.isEmpty() && !inv.idFormat.isEmpty()) {
        *problem = QStringLiteral("station: --ids and --id-format both give device IDs; choose one");
        return std::nullopt;
    }
    if (inv.first && inv.idFormat.isEmpty()) {
        *problem = QStringLiteral("station: --first numbers the IDs of --id-format");
        return std::nullopt;
    }
    if (inv.idBlock && inv.idFormat.isEmpty()) {
        *problem = QStringLiteral("station: --id-block reserves IDs of --id-format");
        return std::nullopt;
    }
    station::StationChoices choices;
    choices.profile = inv.profile;
    choices.firmware = inv.firmware;
    choices.ids = inv.ids;
    choices.idFormat = inv.idFormat;
    // Numbering starts at 1 when --first is absent. Without --id-block, the default already held
    // by StationChoices is kept.
    choices.first = inv.first.value_or(1);
    choices.idBlock = inv.idBlock.value_or(choices.idBlock);
    choices.journal = inv.journal;
    choices.watch = inv.watch;
    choices.stationName = inv.stationName;
    choices.again = inv.again;
    station::StationChoiceProblem refused;
    std::optional<station::StationPlan> plan =
        station::PrepareStationPlan(choices, connection->line, connection->switchCommand, &refused);
    if (!plan) {
        // The refused choice is mapped back to its option name for the message. Texts for profile,
        // firmware and ids are used as given.
        switch (refused.choice) {
            case station::StationChoice::IdFormat:
                *problem = QStringLiteral("station: --id-format: ") + refused.text;
                break;
            case station::StationChoice::Watch:
                *problem = QStringLiteral("station: --watch ") + refused.text;
                break;
            case station::StationChoice::Journal:
                *problem = QStringLiteral("station: --journal: ") + refused.text;
                break;
            case station::StationChoice::Profile:
            case station::StationChoice::Firmware:
            case station::StationChoice::Ids:
                *problem = refused.text;  // starts with the file's name
                break;
        }
    }
    return plan;
}

// What the station prints: plain lines, JSON lines, or a live table on a console.
class StationOutput : public QObject {
  public:
    // The timer is single-shot and each event restarts it. A burst of events therefore yields one
    // Draw, 100 ms after the last of them.
    StationOutput(bool json, bool table) : json_(json), table_(table) {
        redraw_.setSingleShot(true);
        redraw_.setInterval(100);
        connect(&redraw_, &QTimer::timeout, this, [this] { Draw(); });
    }

    // Only one output applies per event. JSON mode adds the event and port keys to the fields and
    // prints a compact line. Table mode only schedules a redraw and ignores line. Plain mode
    // prints line, prefixed by the port when there is one, and prints nothing for an empty line,
    // which is the case for step events.
    void Event(const QString& port, const QString& event, QJsonObject fields, const QString& line) {
        if (json_) {
            fields.insert(QStringLiteral("event"), event);
            if (!port.isEmpty()) {
                fields.insert(QStringLiteral("port"), port);
            }
            Print(stdout, QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
        } else if (table_) {
            redraw_.start();
        } else if (!line.isEmpty()) {
            Print(stdout, port.isEmpty() ? line : port + QStringLiteral(": ") + line);
        }
    }

    void Attached(const QString& port) {
        // Any row still held under this port name is replaced by a fresh one, whose step reads
        // "connect".
        rows_[port] = Row{};
        Event(port, QStringLiteral("attached"), {}, QStringLiteral("attached"));
    }
    void Identified(const QString& port, const QString& serial) {
        // operator[] creates a row when the port has none yet, so an event arriving without a
        // prior attach still gets a row.
        rows_[port].serial = serial;
        Event(port, QStringLiteral("identified"), {{QStringLiteral("serial_number"), serial}},
              QStringLiteral("serial number ") + serial);
    }
    void Step(const QString& port, UnitStep step) {
        rows_[port].step = station::UnitStepText(step);
        Event(port, QStringLiteral("step"), {{QStringLiteral("step"), rows_[port].step}}, QString());
    }
    void Log(const QString& port, const QString& text) {
        Event(port, QStringLiteral("log"), {{QStringLiteral("text"), text}}, text);
    }
    void Progress(const QString& port, qint64 done, qint64 total) {
        Row& row = rows_[port];
        const int percent = PercentDone({done, total, 0});
        // Throttles progress to one event per tenth. The first report of a unit always passes
        // because lastTenth starts at -1. After that, 3% and 8% share tenth 0 and only the first
        // of them is shown, 12% is shown next, and 100% always passes, even when repeated.
        if (percent / 10 == row.lastTenth && percent != 100) {
            return;
        }
        row.lastTenth = percent / 10;
        row.step = QStringLiteral("upgrade %1%").arg(percent);
        Event(port, QStringLiteral("progress"),
              {{QStringLiteral("done"), done}, {QStringLiteral("total"), total}},
              QStringLiteral("upgrade %1% %2/%3 bytes").arg(percent).arg(done).arg(total));
    }
    void Finished(const QString& port, const UnitOutcome& o) {
        Row& row = rows_[port];
        // A finished unit stays in the table with step "unplug" until its port detaches.
        row.step = QStringLiteral("unplug");
        row.result = station::UnitResultText(o.result);
        // An interrupted unit is counted under failed, so the totals add up over passed, failed
        // and skipped.
        ++counts_[o.result == UnitResult::Interrupted ? UnitResult::Failed : o.result];
        QString line = row.result;
        if (!o.serialNumber.isEmpty()) {
            line = o.serialNumber + QStringLiteral(": ") + line;
        }
        if (!o.deviceId.isEmpty()) {
            line += QStringLiteral(", device ID ") + o.deviceId;
        }
        if (!o.reason.isEmpty()) {
            line += QStringLiteral(": ") + o.reason;
        }
        Event(port, QStringLiteral("unit"),
              {{QStringLiteral("serial_number"), o.serialNumber},
               {QStringLiteral("result"), row.result},
               {QStringLiteral("device_id"), o.deviceId},
               {QStringLiteral("firmware"), o.firmware},
               {QStringLiteral("reason"), o.reason},
               {QStringLiteral("journaled"), o.journaled}},
              line);
    }
    void Detached(const QString& port) {
        // Only the row is dropped; the counts keep the unit.
        rows_.erase(port);
        Event(port, QStringLiteral("detached"), {}, QStringLiteral("gone"));
    }
    // A line said once before the first unit: above the live table, or a note event.
    void Before(const QString& text) {
        // In table mode the line is printed straight out. RunStation calls Before before the
        // runner starts, when drawnLines_ is still 0, so Draw does not move back over this line.
        if (table_) {
            Print(stdout, text);
        } else {
            Event({}, QStringLiteral("note"), {{QStringLiteral("text"), text}}, text);
        }
    }
    void Note(const QString& text) {
        // In table mode a note replaces the previous one and is drawn under the counts. Otherwise
        // it becomes a note event, in JSON or plain form.
        if (table_) {
            notes_ = text;
            redraw_.start();
        } else {
            Event({}, QStringLiteral("note"), {{QStringLiteral("text"), text}}, text);
        }
    }
    // QHash::value gives 0 for a result never counted.
    QJsonObject Counts() const {
        return {{QStringLiteral("passed"), counts_.value(UnitResult::Passed)},
                {QStringLiteral("failed"), counts_.value(UnitResult::Failed)},
                {QStringLiteral("skipped"), counts_.value(UnitResult::Skipped)}};
    }
    // Zero counts are written out too, as in "passed 0, failed 0, skipped 0".
    QString CountsText() const {
        return QStringLiteral("passed %1, failed %2, skipped %3")
            .arg(counts_.value(UnitResult::Passed))
            .arg(counts_.value(UnitResult::Failed))
            .arg(counts_.value(UnitResult::Skipped));
    }
    void Draw() {
        QList<QStringList> cells{{QStringLiteral("PORT"), QStringLiteral("SERIAL NUMBER"),
                                  QStringLiteral("STEP"), QStringLiteral("RESULT")}};
        // std::map keeps the rows sorted by port name, so the order stays the same from one redraw
        // to the next.
        for (const auto& [port, row] : rows_) {
            cells.append({port, row.serial.isEmpty() ? QStringLiteral("-") : row.serial, row.step,
                          row.result.isEmpty() ? QStringLiteral("-") : row.result});
        }
        QString text = FormatTable(cells) + CountsText() + u'\n';
        if (!notes_.isEmpty()) {
            text += notes_ + u'\n';
        }
        // Back over the lines drawn last, then the table anew with each line cleared.
        QString out;
        if (drawnLines_ > 0) {
            // ESC[nF moves the cursor to the start of the line n lines up, which is the first line
            // of the previous drawing.
            out += QStringLiteral("\x1b[%1F").arg(drawnLines_);
        }
        // ESC[2K clears each screen line before it is rewritten. SkipEmptyParts drops the empty
        // piece after the final newline.
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
            out += QStringLiteral("\x1b[2K") + line + u'\n';
        }
        // ESC[J clears from the cursor to the end of the screen. This removes leftover lines when
        // the new drawing is shorter than the last one.
        out += QStringLiteral("\x1b[J");
        // Kept so the next Draw moves back over exactly the lines of this drawing.
        drawnLines_ = int(text.count(u'\n'));
        std::fputs(out.toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
    void Flush() {
        if (table_) {
            // The pending redraw is cancelled and the table drawn at once, so the final state is
            // on screen before the closing line is printed.
            redraw_.stop();
            Draw();
        }
    }

  private:
    struct Row {
        QString serial;
        // A fresh row reads "connect" until the first step arrives.
        QString step = QStringLiteral("connect");
        QString result;
        // Starts at -1 so a unit's first progress report, even at 0%, is never taken for a repeat.
        int lastTenth = -1;
    };
    bool json_;
    bool table_;
    std::map<QString, Row> rows_;
    QHash<UnitResult, int> counts_;
    QString notes_;
    QTimer redraw_;
    int drawnLines_ = 0;
};

// Only fields holding a comma, a quote, CR or LF are quoted, with inner quotes doubled: a"b
// becomes "a""b".
QString CsvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r')) {
        return text;
    }
    return u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

}  // namespace

int RunStation(const Invocation& inv) {
    QString problem;
    std::optional<station::StationPlan> plan = PreparePlan(inv, &problem);
    if (!plan) {
        return Fail(inv, ExitStatus::Usage, problem);
    }
    // Only for the default journal, with no --journal given, is its folder made here. A failure to
    // make it is a run failure, not a usage error.
    if (QString error; inv.journal.isEmpty() && !station::MakeJournalFolder(plan->journalSpec, &error)) {
        return Fail(inv, ExitStatus::Failed, error);
    }
    // The live table is used only without --json and when standard output is a terminal. Piped
    // output gets plain lines.
    StationOutput output(inv.json, !inv.json && ::isatty(STDOUT_FILENO) == 1);
    for (const QString& line : plan->changesOnTheWay) {
        output.Before(line);
    }
    station::StationRunner runner(*plan, inv.watch, true);
    QObject::connect(&runner, &station::StationRunner::attached, &output,
                     [&output](const QString& port) { output.Attached(port); });
    QObject::connect(
        &runner, &station::StationRunner::identified, &output,
        [&output](const QString& port, const QString& serial) { output.Identified(port, serial); });
    QObject::connect(&runner, &station::StationRunner::stepChanged, &output,
                     [&output](const QString& port, UnitStep step) { output.Step(port, step); });
    QObject::connect(&runner, &station::StationRunner::logLine, &output,
                     [&output](const QString& port, const Phrase& text) { output.Log(port, text.Say()); });
    QObject::connect(
        &runner, &station::StationRunner::progress, &output,
        [&output](const QString& port, qint64 done, qint64 total) { output.Progress(port, done, total); });
    // While stopping, the count of terminals still being provisioned drops as each ends.
    const auto stoppingNote = [&runner] {
        // A count of 1 takes the singular wording; any other count takes the plural.
        const int n = runner.Running();
        return n == 1 ? QStringLiteral(
                            "stopping: 1 terminal being provisioned finishes first; Ctrl-C again "
                            "stops it now")
                      : QStringLiteral(
                            "stopping: %1 terminals being provisioned finish first; Ctrl-C again "
                            "stops them now")
                            .arg(n);
    };
    bool aborted = false;
    QObject::connect(&runner, &station::StationRunner::unitFinished, &output,
                     [&output, &runner, &aborted, &stoppingNote](const QString& port, const UnitOutcome& o) {
                         output.Finished(port, o);
                         // The note is refreshed only between a first Ctrl-C and an abort, and
                         // only while units remain. When the last unit ends, the previous note
                         // stays in place.
                         if (runner.Stopping() && !aborted && runner.Running() > 0) {
                             output.Note(stoppingNote());
                         }
                     });
    QObject::connect(&runner, &station::StationRunner::detached, &output,
                     [&output](const QString& port) { output.Detached(port); });
    QObject::connect(&runner, &station::StationRunner::journalNote, &output,
                     [&output](const QString& text) { output.Note(text); });
    // A positive count means rows are spooled and waiting. Zero means the journal is back online,
    // and the note gives the total number of rows written from the spool.
    QObject::connect(&runner, &station::StationRunner::journalWaiting, &output, [&output, &runner](int rows) {
        output.Note(rows > 0 ? QStringLiteral("journal offline: %1 rows waiting").arg(rows)
                             : QStringLiteral("journal online: every row written (%1 from the spool in all)")
                                   .arg(runner.RowsFromSpool()));
    });

    QString error;
    // A failure to start is reported as a problem with the journal.
    if (!runner.Start(&error)) {
        return Fail(inv, ExitStatus::Failed, QStringLiteral("the journal: ") + error);
    }
    // Written as a note, not with Before, so in table mode it becomes the line under the table.
    output.Note(QStringLiteral("station %1: journal %2; watching for terminals (Ctrl-C stops)")
                    .arg(plan->stationName, station::Journal::DisplaySpec(plan->journalSpec)));

    QEventLoop loop;
    // The loop ends only when the runner emits stopped, after Stop or Abort.
    QObject::connect(&runner, &station::StationRunner::stopped, &loop, &QEventLoop::quit);
    Interrupts interrupts(
        [&] {
            // On the first interrupt the runner is asked to stop, with a count note if units are
            // running. On the second interrupt, while stopping, the units are aborted. Any further
            // interrupt does nothing.
            if (!runner.Stopping()) {
                if (runner.Running() > 0) {
                    output.Note(stoppingNote());
                }
                runner.Stop();
            } else if (!aborted) {
                aborted = true;
                output.Note(QStringLiteral("stopping the terminals being provisioned now"));
                runner.Abort();
            }
        },
        nullptr, false);
    loop.exec();
    output.Flush();
    // In JSON mode the output ends with a "stopped" event carrying the three counts.
    if (inv.json) {
        QJsonObject counts = output.Counts();
        counts.insert(QStringLiteral("event"), QStringLiteral("stopped"));
        Print(stdout, QString::fromUtf8(QJsonDocument(counts).toJson(QJsonDocument::Compact)));
    } else if (!output.CountsText().isEmpty()) {
        Print(stdout, QStringLiteral("station stopped: ") + output.CountsText());
    }
    // The exit is Interrupted only when a second Ctrl-C aborted the units. A single Ctrl-C that
    // let them finish exits Ok.
    return Code(aborted ? ExitStatus::Interrupted : ExitStatus::Ok);
}

int RunJournal(const Invocation& inv) {
    const QString action = inv.positional.value(0);
    // show and release take a serial number as their second argument, while list and export take
    // none. Any other action, or the wrong argument count, is a usage error.
    const bool withSerial = action == QStringLiteral("show") || action == QStringLiteral("release");
    if ((action != QStringLiteral("list") && action != QStringLiteral("show") &&
         action != QStringLiteral("export") && action != QStringLiteral("release")) ||
        inv.positional.size() != (withSerial ? 2 : 1)) {
        return Fail(inv, ExitStatus::Usage,
                    QStringLiteral(
                        "journal: usage: dualcom journal list | show SN | export --csv FILE | release SN"));
    }
    if (action == QStringLiteral("export") && inv.csv.isEmpty()) {
        return Fail(inv, ExitStatus::Usage, QStringLiteral("journal: export needs --csv FILE"));
    }
    // Without --journal the default path is used. A journal file must already exist, while a
    // Postgres spec is not checked here.
    const QString spec = inv.journal.isEmpty() ? station::DefaultJournalPath() : inv.journal;
    if (!station::Journal::IsPostgresSpec(spec) && !QFileInfo::exists(spec)) {
        return Fail(inv, ExitStatus::Usage, QStringLiteral("journal: %1: no such journal").arg(spec));
    }
    QString error;
    // Reading changes nothing, so a journal copied off the line (read-only) is read as it is.
    const bool release = action == QStringLiteral("release");
    // Only release opens the journal read-write.
    std::unique_ptr<station::Journal> journal = station::Journal::Open(
        spec, &error, release ? station::Journal::Access::ReadWrite : station::Journal::Access::ReadOnly);
    if (!journal) {
        return Fail(inv, ExitStatus::Failed, QStringLiteral("journal: ") + error);
    }
    if (release) {
        // The releasing station is the name given by --station, or else this machine's host name.
        const QString station = inv.stationName.isEmpty() ? QSysInfo::machineHostName() : inv.stationName;
        // Returns the freed device ID, or nothing with error set.
        const std::optional<QString> freed = journal->Release(inv.positional[1], station, &error);
        if (!freed) {
            return Fail(inv, ExitStatus::Failed, QStringLiteral("journal: ") + error);
        }
        const QString line = QStringLiteral("device ID %1 of %2 released").arg(*freed, inv.positional[1]);
        if (inv.json) {
            Print(stdout,
                  QString::fromUtf8(JsonText(QJsonObject{{QStringLiteral("serial_number"), inv.positional[1]},
                                                         {QStringLiteral("device_id"), *freed},
                                                         {QStringLiteral("released"), true}})));
        } else {
            Print(stdout, line);
        }
        return Code(ExitStatus::Ok);
    }
    // list and export pass an empty serial, and show passes the serial it was given.
    const QString serial = action == QStringLiteral("show") ? inv.positional[1] : QString();
    const std::optional<QList<station::UnitRow>> rows = journal->Rows(serial, &error);
    if (!rows) {
        return Fail(inv, ExitStatus::Failed, QStringLiteral("journal: ") + error);
    }
    // A show that finds no row fails, while a list or export with no rows succeeds.
    if (action == QStringLiteral("show") && rows->isEmpty()) {
        return Fail(inv, ExitStatus::Failed,
                    QStringLiteral("journal: no row for serial number %1").arg(serial));
    }
    if (action == QStringLiteral("export")) {
        // The header names the columns in the same order as the cells below. unit_values goes into
        // one field as compact JSON, and CsvField quotes it when it holds commas or quotes.
        QString text = QStringLiteral(
            "time,station,port,serial_number,model,firmware_before,firmware_after,profile_name,profile_hash,"
            "unit_values,record_hash,verify,result,reason\n");
        for (const station::UnitRow& r : *rows) {
            const QStringList cells{
                r.time.toString(Qt::ISODateWithMs),
                r.station,
                r.port,
                r.serialNumber,
                r.model,
                r.firmwareBefore,
                r.firmwareAfter,
                r.profileName,
                r.profileHash,
                QString::fromUtf8(QJsonDocument(r.unitValues).toJson(QJsonDocument::Compact)),
                r.recordHash,
                r.verify,
                r.result,
                r.reason};
            QStringList fields;
            for (const QString& c : cells) {
                fields.append(CsvField(c));
            }
            text += fields.join(u',') + u'\n';
        }
        // The whole file is saved in one call. With no rows it holds only the header.
        const FileSaveResult saved = SaveFile(inv.csv, text.toUtf8());
        if (!saved.Ok()) {
            return Fail(inv, ExitStatus::Failed, QStringLiteral("journal: ") + saved.errorText);
        }
        Print(stdout, QStringLiteral("%1 rows written to %2").arg(rows->size()).arg(inv.csv));
        return Code(ExitStatus::Ok);
    }
    // The JSON list is printed with QJsonDocument directly, not through JsonText.
    if (inv.json) {
        QJsonArray list;
        for (const station::UnitRow& r : *rows) {
            list.append(QJsonObject{{QStringLiteral("time"), r.time.toString(Qt::ISODateWithMs)},
                                    {QStringLiteral("station"), r.station},
                                    {QStringLiteral("port"), r.port},
                                    {QStringLiteral("serial_number"), r.serialNumber},
                                    {QStringLiteral("model"), r.model},
                                    {QStringLiteral("firmware_before"), r.firmwareBefore},
                                    {QStringLiteral("firmware_after"), r.firmwareAfter},
                                    {QStringLiteral("profile_name"), r.profileName},
                                    {QStringLiteral("profile_hash"), r.profileHash},
                                    {QStringLiteral("unit_values"), r.unitValues},
                                    {QStringLiteral("record_hash"), r.recordHash},
                                    {QStringLiteral("verify"), r.verify},
                                    {QStringLiteral("result"), r.result},
                                    {QStringLiteral("reason"), r.reason}});
        }
        Print(stdout, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)));
        return Code(ExitStatus::Ok);
    }
    for (const station::UnitRow& r : *rows) {
        // show prints each row in full, while list prints a one-line summary per row.
        Print(stdout, action == QStringLiteral("show") ? RowDetails(r) : RowSummary(r));
    }
    return Code(ExitStatus::Ok);
}

}  // namespace dc::cli
