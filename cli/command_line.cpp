/*
 * Turns the dualcom command line into an Invocation and builds every help text, both from two
 * constant tables: the option specs and the command specs that name them. ParseCommandLine reads
 * the first word as the command, or as a help or version switch. It accepts only the options
 * OptionsOf gives that command and stores each value in its Invocation field. The remaining words
 * become positional arguments, whose count and the command's required options are checked last.
 * Failures come back as a ParseOutcome with no invocation, a message starting "dualcom: " and
 * ExitStatus::Usage; help and version texts come back with ExitStatus::Ok.
 */
#include "cli/command_line.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <span>
#include <string_view>

namespace dc::cli {

namespace {

// One option as both the parser and the help see it: name is matched against "--name", shortName
// against the character after a single dash, and a non-null value marks an option that takes a
// value and gives the placeholder shown in help and in the "needs a value" error.
struct OptionSpec {
    const char* name;   // long name without dashes
    char shortName;     // 0: none
    const char* value;  // nullptr: a flag
    const char* help;
};

// Added by OptionsOf after a command's own options whenever its Connection is not None; for
// LineOnly commands the "port" entry is left out.
constexpr OptionSpec kConnectionOptions[] = {
    {"port", 0, "NAME",
     "Serial port of a terminal (ttyUSB0, /dev/ttyUSB0). Repeat it, or give a glob such as "
     "/dev/ttyUSB*, to work on several terminals at once."},
    {"baud", 0, "RATE",
     "Baud rate: 115200 (default), 57600, 38400, 19200, 9600, 4800, 2400, 1200, 600, 300."},
    {"data-bits", 0, "N", "Data bits: 8 (default) or 7."},
    {"stop-bits", 0, "N", "Stop bits: 1 (default) or 2."},
    {"parity", 0, "P", "Parity: none (default), odd or even."},
    {"switch", 0, "TEXT", "Switch command that puts the terminal into configuration mode (default ++++++)."},
    {"settings", 0, "FILE",
     "Take port and line settings from the window's settings file (dualset.ini, section [serial]); "
     "options given as well override it."},
};
constexpr OptionSpec kJsonOption = {"json", 0, nullptr, "Print the results as JSON on standard output."};
// This option and kFactoryOutputOption share the name "output" and the short name 'o'; each
// command lists only one of them, so the parser never sees both at once.
constexpr OptionSpec kOutputOption = {
    "output", 'o', "FILE",
    "Output file: .ini gives the readable text form, any other name the 706-byte binary; - prints the "
    "text form to standard output. With several ports, {port} in the name stands for each port's "
    "name."};
constexpr OptionSpec kFactoryOutputOption = {
    "output", 'o', "FILE",
    "Output file: .ini gives the readable text form, any other name the 706-byte binary; - prints the "
    "text form to standard output."};
constexpr OptionSpec kVerifyOption = {"verify", 0, nullptr,
                                      "Read the set back and report every byte and field that differs."};
constexpr OptionSpec kExactOption = {
    "exact", 0, nullptr,
    "Send the file's record byte for byte, as it stands (a terminal's own backup, raw: values "
    "included), instead of as the window would send it; the file's own checks still apply."};
constexpr OptionSpec kBaseOption = {"base", 0, "FILE", "Base set that a partial profile is applied on."};
// Only the help text here; the masking it describes is done by the code that prints the sets, and
// this file only sets Invocation::showSecrets.
constexpr OptionSpec kShowSecretsOption = {
    "show-secrets", 0, nullptr,
    "Print the PPP password and the SIM PIN. Without it the text form on standard output shows each as "
    "****** (an empty one as \"\"), and such a text is refused if it is read back. A file written with "
    "-o FILE always holds them."};
constexpr OptionSpec kHelpOption = {"help", 'h', nullptr, "Show this help."};
constexpr OptionSpec kProfileOption = {
    "profile", 0, "FILE",
    "Parameter set every terminal gets (706-byte binary, or the text form by its .ini extension; a text "
    "naming only some fields is applied on each terminal's own set)."};
constexpr OptionSpec kFirmwareOption = {
    "firmware", 0, "FILE",
    "Firmware file; a terminal whose version differs from the file's is upgraded first."};
constexpr OptionSpec kIdsOption = {
    "ids", 0, "FILE",
    "CSV table of the units' own values: a header line naming serial_number and fields of the text form "
    "(device_id, ...), then one row per serial number."};
constexpr OptionSpec kIdFormatOption = {
    "id-format", 0, "PATTERN",
    "Give each unit the next device ID of the pattern, e.g. 'DTU{n:06}' ({n}: the number, {n:06}: six "
    "digits). Each ID is given out once, across every station of the journal."};
constexpr OptionSpec kFirstOption = {"first", 0, "N", "First number of --id-format (default 1)."};
constexpr OptionSpec kIdBlockOption = {
    "id-block", 0, "N",
    "IDs of --id-format the station reserves in advance in a shared (postgresql://) journal, to go on "
    "with while the database cannot be reached (default 16; 0: none, units then wait for it)."};
constexpr OptionSpec kJournalOption = {
    "journal", 0, "PATH",
    "The journal: an SQLite file (default: journal.sqlite in the user's data folder), or "
    "postgresql://user@host:port/database for a journal several stations share."};
constexpr OptionSpec kWatchOption = {
    "watch", 0, "GLOB",
    "Also watch the paths this glob matches, e.g. '/dev/serial/by-id/*' (repeatable). USB serial "
    "adapters of the system's port list are always watched."};
constexpr OptionSpec kStationOption = {"station", 0, "NAME",
                                       "Name of this station in the journal (default: the host name)."};
constexpr OptionSpec kAgainOption = {"again", 0, nullptr,
                                     "Provision units the journal has as provisioned once more."};
constexpr OptionSpec kCsvOption = {"csv", 0, "FILE", "export: the file the rows are written to, as CSV."};

// Which connection options a command takes.
enum class Connection {
    None,
    Ports,     // --port and the line options
    LineOnly,  // the line options only: the ports are named in the arguments
};

// One command: its name as typed, the usage line's arguments, how many positional words it takes,
// which connection options it gets and its own extra options, plus the one-line summary for the
// program help and the description for its own help.
struct CommandSpec {
    Command command;
    const char* name;
    const char* arguments;  // the usage line's arguments
    // Exact number of positional words, checked after all options are read; -1 (journal) skips the
    // check and leaves the subcommand words to later code.
    int positionalCount;
    Connection connection;
    std::initializer_list<const OptionSpec*> extra;
    const char* summary;
    const char* description;
};

// The order of this table is the order of the command list in ProgramHelp and of the sections in
// FullHelp.
const CommandSpec kCommands[] = {
    {Command::Ports,
     "ports",
     "",
     0,
     Connection::None,
     {&kJsonOption},
     "List the serial ports.",
     "Lists the serial ports with description, manufacturer, USB VID:PID and serial number."},
    {Command::Info,
     "info",
     "",
     0,
     Connection::Ports,
     {},
     "Print a terminal's firmware version and product information.",
     "Connects, prints the firmware version and the product information, disconnects."},
    {Command::Read,
     "read",
     "-o FILE",
     0,
     Connection::Ports,
     {&kOutputOption, &kShowSecretsOption},
     "Read a terminal's parameter set into a file.",
     "Connects, reads the parameter set (and the product information) and saves the set."},
    {Command::Write,
     "write",
     "FILE",
     1,
     Connection::Ports,
     {&kVerifyOption, &kExactOption},
     "Write a parameter file to a terminal.",
     "Connects and writes the parameter set of FILE (706-byte binary, or the readable text form by its "
     ".ini extension). A text file naming only some fields is applied on top of the terminal's current "
     "set, so every terminal keeps the values the file does not name. Every value passes the window's "
     "checks: a value the window would refuse is named with its field, and nothing is sent. With --exact "
     "the record goes out byte for byte, as read from a terminal with read -o."},
    {Command::Upgrade,
     "upgrade",
     "FIRMWARE",
     1,
     Connection::Ports,
     {},
     "Upgrade a terminal's firmware.",
     "Connects and serves the terminal's firmware download from FIRMWARE (8-byte version header and "
     "image). Shows a progress bar on a terminal, plain progress lines otherwise."},
    {Command::Factory,
     "factory",
     "-o FILE",
     0,
     Connection::None,
     {&kFactoryOutputOption},
     "Save the factory parameter set.",
     "Saves the factory parameter set (the window's factory defaults) to FILE."},
    {Command::Show,
     "show",
     "FILE",
     1,
     Connection::None,
     {&kShowSecretsOption},
     "Print a parameter file in the readable text form.",
     "Prints FILE (binary or text form) in the readable text form, the PPP password and the SIM PIN "
     "hidden unless --show-secrets."},
    {Command::Convert,
     "convert",
     "IN OUT",
     2,
     Connection::None,
     {&kBaseOption, &kShowSecretsOption},
     "Convert a parameter file.",
     "Converts IN to OUT; the forms follow the extensions (.ini text, anything else binary); OUT - prints "
     "the text form. A partial profile needs --base FILE."},
    {Command::Diff,
     "diff",
     "A B",
     2,
     Connection::LineOnly,
     {},
     "List the fields in which two parameter sets differ.",
     "Compares two parameter sets field by field. A and B are files, or port:NAME for a terminal's "
     "current set. Exit status 0: equal, 1: they differ, 2: error."},
    {Command::Station,
     "station",
     "--profile FILE",
     0,
     Connection::LineOnly,
     {&kProfileOption, &kFirmwareOption, &kIdsOption, &kIdFormatOption, &kFirstOption, &kIdBlockOption,
      &kJournalOption, &kWatchOption, &kStationOption, &kAgainOption},
     "Provision every terminal that is plugged in, once, and keep a journal.",
     "Watches for serial ports appearing and provisions each newly attached terminal once: connect, product "
     "information, upgrade (with --firmware, when the versions differ), the profile with the unit's own "
     "values (its device ID and the fields of its --ids row), verify, a journal row, disconnect; then waits "
     "for the port to go away. A serial number the journal has as provisioned is skipped unless --again. "
     "Runs until Ctrl-C, which lets the terminals being provisioned finish (a second Ctrl-C stops them at "
     "once; the journal says what each holds)."},
    {Command::Journal,
     "journal",
     "list | show SN | export --csv FILE | release SN",
     -1,
     Connection::None,
     {&kJournalOption, &kCsvOption, &kStationOption, &kJsonOption},
     "Read the station journal; free a device ID that was never written.",
     "list: one line per provisioning; show SN: every row of one unit in full, with the record written "
     "(secrets masked); export --csv FILE: every row as CSV. These only read the journal (a read-only copy "
     "will do). release SN: frees the device ID reserved for SN when no row says it may have reached the "
     "terminal, and journals that (a `released` row)."},
};

// Exact, case-sensitive match on the command name; nullptr for an unknown name, which the callers
// turn into an error.
const CommandSpec* FindCommand(const QString& name) {
    for (const CommandSpec& c : kCommands) {
        if (name == QLatin1String(c.name)) {
            return &c;
        }
    }
    return nullptr;
}

// The order built here (own options, connection options, --json, --help) is the order of the
// help's option list. No command gets --json twice, because the commands that list it themselves
// (ports, journal) have Connection::None.
std::vector<const OptionSpec*> OptionsOf(const CommandSpec& c) {
    std::vector<const OptionSpec*> options;
    for (const OptionSpec* o : c.extra) {
        options.push_back(o);
    }
    if (c.connection != Connection::None) {
        for (const OptionSpec& o : kConnectionOptions) {
            // Ports commands get all connection options; LineOnly commands (diff, station) get
            // only the line options, so --port is unknown to them.
            if (c.connection == Connection::Ports || std::string_view(o.name) != "port") {
                options.push_back(&o);
            }
        }
        options.push_back(&kJsonOption);
    }
    options.push_back(&kHelpOption);
    return options;
}

// The left column of an option's help line, e.g. "-o, --output FILE" or "    --json"; the four
// spaces stand in for "-x, " so long names line up.
QString OptionColumn(const OptionSpec& o) {
    QString s = o.shortName ? QStringLiteral("-%1, ").arg(QLatin1Char(o.shortName)) : QStringLiteral("    ");
    s += QStringLiteral("--") + QLatin1String(o.name);
    if (o.value) {
        s += u' ' + QLatin1String(o.value);
    }
    return s;
}

// Help texts wrap at this many columns.
constexpr qsizetype kHelpWidth = 100;

// `head` followed by the words of `text`, wrapped; continuation lines start at column `indent`.
QString Wrap(const QString& head, const QString& text, int indent) {
    // A word joins the current line unless that would pass kHelpWidth; a word that is too long on
    // its own still goes on a line by itself. The first word always follows head, however long
    // head is.
    QString out;
    QString line = head;
    bool lineHasWord = false;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (lineHasWord && line.size() + 1 + word.size() > kHelpWidth) {
            out += line + u'\n';
            line = QString(indent, u' ');
            lineHasWord = false;
        }
        // Spaces go only between words, so head must carry its own padding; an empty text yields
        // head and a newline.
        line += (lineHasWord ? QStringLiteral(" ") : QString()) + word;
        lineHasWord = true;
    }
    return out + line + u'\n';
}

// Each command name is padded to 10 columns before its summary, which holds as long as no name is
// longer than 9 characters.
QString ProgramHelp() {
    QString text = QStringLiteral(
        "Usage: dualcom COMMAND [options] [arguments]\n"
        "Configures dual-COM cellular data terminals over their serial configuration port, one or many at "
        "once.\n\nCommands:\n");
    for (const CommandSpec& c : kCommands) {
        text += QStringLiteral("  %1%2\n")
                    .arg(QLatin1String(c.name).toString().leftJustified(10), QLatin1String(c.summary));
    }
    text += QStringLiteral(
        "\nOptions:\n  -h, --help     Show this help (dualcom COMMAND --help: the command's help).\n"
        "      --help-all Show this help and then every command's help, with all its options.\n"
        "  -v, --version  Show the program's version.\n\n");
    text += Wrap(QString(),
                 QStringLiteral("Exit status: 0 success, 1 sets differ (diff), 2 usage error or refused "
                                "input, 3 port cannot be opened, 4 no answer, 5 refused by the terminal, "
                                "6 verify mismatch, 7 port lost, 8 other failure, 130 interrupted."),
                 0);
    text +=
        u'\n' + Wrap(QString(),
                     QStringLiteral("The PPP password and the SIM PIN are never printed: a text form on "
                                    "standard output (show, read -o -, convert IN -) shows each as ****** "
                                    "and cannot be written back; --show-secrets prints them. Files written "
                                    "with -o FILE hold them."),
                     0);
    return text;
}

// The usage line shows " [--port NAME]..." only for Ports commands, and the argument text only
// when it is non-empty. The format ends with the wrapped description (which ends in a newline) and
// then "\nOptions:\n", a separator FullHelp splits on.
QString CommandHelp(const CommandSpec& c) {
    QString text =
        QStringLiteral("Usage: dualcom %1%2%3\n%4\nOptions:\n")
            .arg(QLatin1String(c.name),
                 c.connection == Connection::Ports ? QStringLiteral(" [--port NAME]...") : QString(),
                 *c.arguments ? u' ' + QLatin1String(c.arguments) : QString(),
                 Wrap(QString(), QLatin1String(c.description), 0));
    const auto options = OptionsOf(c);
    // The column is as wide as the widest left column among this command's options. E.g. with "-o,
    // --output FILE" (17 characters) the widest, each help text starts at column 2 + 17 + 2 = 21,
    // and width + 4 indents its continuation lines to the same column.
    qsizetype width = 0;
    for (const OptionSpec* o : options) {
        width = std::max(width, OptionColumn(*o).size());
    }
    for (const OptionSpec* o : options) {
        text += Wrap(QStringLiteral("  ") + OptionColumn(*o).leftJustified(width + 2), QLatin1String(o->help),
                     int(width) + 4);
    }
    return text;
}

// The program's help, then every command's help under a heading of its own: the whole of what
// --help can say, from the same tables (the manual page is made from it). Each command's usage
// and description are indented below its heading and its options follow as a paragraph, the
// layout help2man turns into a subsection with a list of options.
QString FullHelp() {
    // Uses CommandHelp's fixed layout: the part before "\nOptions:\n" is usage and description,
    // the part after it is the option lines.
    QString text = ProgramHelp();
    const QString optionsHeading = QStringLiteral("Options:\n");
    for (const CommandSpec& c : kCommands) {
        const QString help = CommandHelp(c);
        // CommandHelp always emits this separator after the description, so the index is found.
        const qsizetype options = help.indexOf(u'\n' + optionsHeading);
        text += QStringLiteral("\nCommand %1:\n").arg(QLatin1String(c.name));
        // The usage and description lines are indented by two spaces, with blank lines dropped;
        // the "Options:" heading is replaced by the blank line added below.
        for (const QString& line : help.left(options).split(u'\n', Qt::SkipEmptyParts)) {
            text += QStringLiteral("  ") + line + u'\n';
        }
        text += u'\n' + help.mid(options + 1 + optionsHeading.size());
    }
    return text;
}

// Any of these characters sends a --port value through ExpandPortGlob instead of taking it as one
// name.
bool HasGlob(const QString& s) {
    return s.contains(u'*') || s.contains(u'?') || s.contains(u'[');
}

// stat follows symbolic links, so a link to a serial device also counts as a character device.
bool IsCharacterDevice(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The paths a port glob names; a bare name (ttyUSB*) is looked up in /dev.
QStringList ExpandPortGlob(const QString& pattern) {
    // Only the file-name part is matched as a pattern; the directory part is taken literally. E.g.
    // "ttyUSB*" lists /dev and might give /dev/ttyUSB0 and /dev/ttyUSB1, in name order. No match
    // yields an empty list, which the caller reports.
    const QString full = pattern.contains(u'/') ? pattern : QStringLiteral("/dev/") + pattern;
    const QFileInfo info(full);
    QDir dir(info.path());
    QStringList found;
    const QStringList names =
        dir.entryList({info.fileName()}, QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        found.append(dir.filePath(name));
    }
    return found;
}

// Every parse failure goes through here, so all of them share the prefix and the usage exit
// status.
ParseOutcome Error(const QString& text) {
    return {std::nullopt, QStringLiteral("dualcom: ") + text, ExitStatus::Usage};
}

// Base 10 only; an empty, non-numeric or out-of-range text returns false.
bool ParseInt(const QString& text, int* value) {
    bool ok = false;
    *value = text.toInt(&ok, 10);
    return ok;
}

}  // namespace

// DC_VERSION is pasted into the literal, so it has to expand to a string literal.
QString VersionText() {
    return QStringLiteral("dualcom " DC_VERSION "\n");
}

// The list holds the words after the program name. Help and version switches are recognised only
// as the first word; anything that follows them is ignored, except the command name after "help".
ParseOutcome ParseCommandLine(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return Error(QStringLiteral("no command given; dualcom --help lists the commands"));
    }
    const QString first = arguments.first();
    if (first == QStringLiteral("--help") || first == QStringLiteral("-h") ||
        first == QStringLiteral("help")) {
        if (first == QStringLiteral("help") && arguments.size() > 1) {
            if (const CommandSpec* c = FindCommand(arguments[1])) {
                return {std::nullopt, CommandHelp(*c), ExitStatus::Ok};
            }
            return Error(
                QStringLiteral("unknown command '%1'; dualcom --help lists the commands").arg(arguments[1]));
        }
        return {std::nullopt, ProgramHelp(), ExitStatus::Ok};
    }
    if (first == QStringLiteral("--help-all")) {
        return {std::nullopt, FullHelp(), ExitStatus::Ok};
    }
    if (first == QStringLiteral("--version") || first == QStringLiteral("-v")) {
        return {std::nullopt, VersionText(), ExitStatus::Ok};
    }
    // Any other leading option is refused here, because options are looked up only in the chosen
    // command's list.
    if (first.startsWith(u'-')) {
        return Error(
            QStringLiteral("unknown option '%1'; the command comes first (dualcom --help)").arg(first));
    }
    const CommandSpec* spec = FindCommand(first);
    if (!spec) {
        return Error(QStringLiteral("unknown command '%1'; dualcom --help lists the commands").arg(first));
    }
    const auto options = OptionsOf(*spec);
    Invocation inv;
    inv.command = spec->command;
    inv.commandName = QLatin1String(spec->name);
    // True right after a --port option, and it stays true while the following words are character
    // devices. This is how "--port /dev/ttyUSB*", expanded by the shell into several words, puts
    // every device into inv.ports.
    bool lastWasPort = false;
    bool optionsEnded = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments[i];
        // A lone "-" is a positional word (e.g. convert IN -). After "--", every word is
        // positional, and a device name is no longer taken as a port.
        if (optionsEnded || arg == QStringLiteral("-") || !arg.startsWith(u'-')) {
            // A shell expands --port /dev/ttyUSB* into several words: device names that follow a
            // port are ports as well.
            if (lastWasPort && !optionsEnded && IsCharacterDevice(arg)) {
                inv.ports.append(arg);
                continue;
            }
            lastWasPort = false;
            inv.positional.append(arg);
            continue;
        }
        lastWasPort = false;
        if (arg == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        QString name;
        std::optional<QString> value;
        const OptionSpec* found = nullptr;
        // Long form: "--name=value" or "--name value". Splitting at the first '=' lets
        // "--port=ttyUSB*" reach ExpandPortGlob even when the shell would not expand it.
        if (arg.startsWith(QStringLiteral("--"))) {
            name = arg.mid(2);
            const qsizetype eq = name.indexOf(u'=');
            if (eq >= 0) {
                value = name.mid(eq + 1);
                name = name.left(eq);
            }
            // There is no break, so the last match would win; within one command's list the names
            // do not repeat.
            for (const OptionSpec* o : options) {
                if (name == QLatin1String(o->name)) {
                    found = o;
                }
            }
        } else if (arg.size() >= 2) {
            for (const OptionSpec* o : options) {
                if (o->shortName && arg[1] == QLatin1Char(o->shortName)) {
                    found = o;
                    name = QLatin1String(o->name);
                    if (arg.size() > 2) {
                        value = arg.mid(2);
                    }
                }
            }
        }
        // diff is LineOnly and has no --port spec, so it gets this specific message instead of the
        // generic unknown-option one.
        if (!found && inv.command == Command::Diff && name == QStringLiteral("port")) {
            return Error(
                QStringLiteral("diff: name terminals as port:NAME in place of a file, not with --port"));
        }
        if (!found) {
            return Error(QStringLiteral("%1: unknown option '%2'; dualcom %1 --help lists its options")
                             .arg(inv.commandName, arg));
        }
        // A flag can carry a value only as "--flag=..." or as extra characters after a short
        // letter.
        if (!found->value && value) {
            return Error(QStringLiteral("%1: option --%2 takes no value").arg(inv.commandName, name));
        }
        // The next word is taken as the value whatever it looks like: "--output --json" sets the
        // output file to "--json".
        if (found->value && !value) {
            if (i + 1 >= arguments.size()) {
                return Error(QStringLiteral("%1: option --%2 needs a value (%3)")
                                 .arg(inv.commandName, name, QLatin1String(found->value)));
            }
            value = arguments[++i];
        }
        // --help after the command returns that command's help at once, and the words after it are
        // not checked.
        if (name == QStringLiteral("help")) {
            return {std::nullopt, CommandHelp(*spec), ExitStatus::Ok};
        }
        // A flag leaves v empty. Each scalar option simply overwrites its field, so a repeated
        // --baud or --output keeps the last one; --port and --watch append instead.
        const QString v = value.value_or(QString());
        int number = 0;
        if (name == QStringLiteral("port")) {
            if (v.isEmpty()) {
                return Error(QStringLiteral("%1: --port needs a port name").arg(inv.commandName));
            }
            // A glob that matches nothing is an error; the matches are added in name order.
            if (HasGlob(v)) {
                const QStringList matched = ExpandPortGlob(v);
                if (matched.isEmpty()) {
                    return Error(QStringLiteral("%1: no port matches '%2'").arg(inv.commandName, v));
                }
                inv.ports.append(matched);
            } else {
                inv.ports.append(v);
            }
            // Arms the device-name continuation checked for the following words.
            lastWasPort = true;
        } else if (name == QStringLiteral("baud")) {
            // Only checks that the value is an integer; the list of baud rates in the help is not
            // enforced here.
            if (!ParseInt(v, &number)) {
                return Error(QStringLiteral("%1: --baud: '%2' is not a baud rate").arg(inv.commandName, v));
            }
            inv.baud = number;
        } else if (name == QStringLiteral("data-bits")) {
            if (!ParseInt(v, &number) || (number != 7 && number != 8)) {
                return Error(QStringLiteral("%1: --data-bits: '%2' is not 7 or 8").arg(inv.commandName, v));
            }
            inv.dataBits = number;
        } else if (name == QStringLiteral("stop-bits")) {
            if (!ParseInt(v, &number) || (number != 1 && number != 2)) {
                return Error(QStringLiteral("%1: --stop-bits: '%2' is not 1 or 2").arg(inv.commandName, v));
            }
            inv.stopBits = number;
        } else if (name == QStringLiteral("parity")) {
            // Lower-cased before the check and stored lower-case, so "ODD" is accepted and kept as
            // "odd".
            const QString p = v.toLower();
            if (p != QStringLiteral("none") && p != QStringLiteral("odd") && p != QStringLiteral("even")) {
                return Error(
                    QStringLiteral("%1: --parity: '%2' is not none, odd or even").arg(inv.commandName, v));
            }
            inv.parity = p;
        } else if (name == QStringLiteral("switch")) {
            inv.switchCommand = v;
        } else if (name == QStringLiteral("settings")) {
            inv.settingsFile = v;
        } else if (name == QStringLiteral("json")) {
            inv.json = true;
        } else if (name == QStringLiteral("output")) {
            if (v.isEmpty()) {
                return Error(QStringLiteral("%1: --output needs a file name").arg(inv.commandName));
            }
            inv.output = v;
        } else if (name == QStringLiteral("verify")) {
            inv.verify = true;
        } else if (name == QStringLiteral("exact")) {
            inv.exact = true;
        } else if (name == QStringLiteral("show-secrets")) {
            inv.showSecrets = true;
        } else if (name == QStringLiteral("base")) {
            inv.base = v;
        } else if (name == QStringLiteral("profile")) {
            inv.profile = v;
        } else if (name == QStringLiteral("firmware")) {
            inv.firmware = v;
        } else if (name == QStringLiteral("ids")) {
            inv.ids = v;
        } else if (name == QStringLiteral("id-format")) {
            inv.idFormat = v;
        } else if (name == QStringLiteral("first")) {
            // Parsed as 64-bit and may be 0; only negative or non-numeric text is refused.
            bool ok = false;
            const qint64 n = v.toLongLong(&ok, 10);
            if (!ok || n < 0) {
                return Error(
                    QStringLiteral("%1: --first: '%2' is not a whole number from 0").arg(inv.commandName, v));
            }
            inv.first = n;
        } else if (name == QStringLiteral("id-block")) {
            bool ok = false;
            const int n = v.toInt(&ok, 10);
            // Bounded to 0..10000; 0 is allowed and, per the option's help, means no IDs are
            // reserved in advance.
            if (!ok || n < 0 || n > 10000) {
                return Error(QStringLiteral("%1: --id-block: '%2' is not a whole number from 0 to 10000")
                                 .arg(inv.commandName, v));
            }
            inv.idBlock = n;
        } else if (name == QStringLiteral("journal")) {
            inv.journal = v;
        } else if (name == QStringLiteral("watch")) {
            inv.watch.append(v);
        } else if (name == QStringLiteral("station")) {
            inv.stationName = v;
        } else if (name == QStringLiteral("again")) {
            inv.again = true;
        } else if (name == QStringLiteral("csv")) {
            inv.csv = v;
        }
    }
    // Checked only after every option is read, so an option error is reported before a wrong
    // argument count. E.g. convert given a b c reports 'c' as unexpected, and convert given only a
    // prints "missing argument; usage: dualcom convert IN OUT".
    if (spec->positionalCount >= 0 && inv.positional.size() != spec->positionalCount) {
        if (inv.positional.size() > spec->positionalCount) {
            return Error(QStringLiteral("%1: unexpected argument '%2'")
                             .arg(inv.commandName, inv.positional[spec->positionalCount]));
        }
        return Error(QStringLiteral("%1: missing argument; usage: dualcom %1 %2")
                         .arg(inv.commandName, QLatin1String(spec->arguments)));
    }
    // station has no positional argument, so its one required option is checked here.
    if (inv.command == Command::Station && inv.profile.isEmpty()) {
        return Error(QStringLiteral("station: missing --profile FILE"));
    }
    // read and factory show "-o FILE" as their arguments but take no positional word; the file
    // arrives only through --output.
    if ((inv.command == Command::Read || inv.command == Command::Factory) && inv.output.isEmpty()) {
        return Error(QStringLiteral("%1: missing -o FILE").arg(inv.commandName));
    }
    // Success: the invocation, an empty message and ExitStatus::Ok.
    return {inv, QString(), ExitStatus::Ok};
}

}  // namespace dc::cli
