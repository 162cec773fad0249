#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "cli/command_line.h"
#include "cli/port_result.h"
#include "config/connection_settings.h"
#include "firmware/firmware_file.h"
#include "link/line_settings.h"
#include "params/parameter_record.h"

namespace dc::cli {

class PortContext;

// A terminal command with every input checked: what runs on each port.
struct TerminalWork {
    Invocation invocation;
    QStringList ports;
    LineSettings line;      // the same line for every port
    QString switchCommand;  // the same switch command for every terminal

    // write: the file's set, or the partial profile's path to apply on each terminal's own set.
    QString parameterPath;
    std::optional<ParameterRecord> record;
    std::optional<ParameterRecord> asWritten;  // the file's values before a text form's GLXP rule
    bool partialProfile = false;

    // upgrade: the file and the image buffer the download serves from (shared by all ports)
    FirmwareFileInfo firmware;
    std::shared_ptr<FirmwareImage> firmwareImage;

    // diff: the two sides; a side with a port is read from that terminal.
    QString diffSide[2];
    std::optional<ParameterRecord> diffRecord[2];
};

// How every port of a command is opened and switched.
struct PortConnection {
    QString com;  // the settings file's port, empty when none
    LineSettings line;
    QString switchCommand = ConnectionSettings().conf;
};

// The line settings of a terminal command: the window's defaults, the settings file over them,
// the options given over both. Empty with *problem set when something would be refused.
std::optional<PortConnection> ConnectionFor(const Invocation& invocation, QString* problem);

// The output path of one port: {port} stands for the port's name without its folder.
QString OutputFor(const QString& pattern, const QString& port);

// Checks the options and files of a terminal command (nothing is opened yet). Empty with
// *problem set (one line) when something would be refused.
std::optional<TerminalWork> PrepareTerminalWork(const Invocation& invocation, QString* problem);

// Runs the command on every port at once and prints the results; returns the exit status.
int RunTerminalWork(const TerminalWork& work);

// The command's work on the port ports[index], in that port's own thread.
PortResult WorkOnPort(const TerminalWork& work, int index, PortContext& context);

}  // namespace dc::cli
