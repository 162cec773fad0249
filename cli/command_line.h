#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "cli/exit_status.h"
#include "config/connection_settings.h"

namespace dc::cli {

enum class Command { Ports, Info, Read, Write, Upgrade, Factory, Show, Convert, Diff, Station, Journal };

// One parsed call of dualcom. Files named on the command line are checked later, before any
// port is opened.
struct Invocation {
    Command command = Command::Ports;
    QString commandName;
    QStringList positional;    // the command's arguments (FILE, IN OUT, A B)
    QString output;            // -o/--output
    QString base;              // convert --base
    bool verify = false;       // write --verify
    bool exact = false;        // write --exact: the file's record byte for byte
    bool showSecrets = false;  // --show-secrets: the PPP password and the SIM PIN on standard output
    bool json = false;

    // Connection: the ports (globs expanded) and the line choices given, each empty or unset
    // when not given.
    QStringList ports;
    QString settingsFile;
    std::optional<int> baud;
    std::optional<int> dataBits;
    std::optional<int> stopBits;
    QString parity;  // "none", "odd" or "even"
    std::optional<QString> switchCommand;

    // station and journal
    QString profile;              // --profile
    QString firmware;             // --firmware
    QString ids;                  // --ids
    QString idFormat;             // --id-format
    std::optional<qint64> first;  // --first
    std::optional<int> idBlock;   // --id-block
    QString journal;              // --journal: a file or a postgresql:// URL; empty: the default file
    QStringList watch;            // --watch globs
    QString stationName;          // --station
    bool again = false;           // --again
    QString csv;                  // journal export --csv
};

// The outcome of parsing: an invocation to run, or a text to print and a status to exit with
// (help and --version on standard output with status 0, a usage error on standard error).
struct ParseOutcome {
    std::optional<Invocation> invocation;
    QString text;
    ExitStatus status = ExitStatus::Ok;
};

// Parses the arguments after the program name. A --port value holding *, ? or [ is expanded
// against the file system; words after a --port value that name character devices (what a
// shell makes of --port /dev/ttyUSB*) are ports too.
ParseOutcome ParseCommandLine(const QStringList& arguments);

// The program's --version line.
QString VersionText();

}  // namespace dc::cli
