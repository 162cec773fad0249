#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "link/line_settings.h"
#include "params/phrase.h"
#include "station/provisioning.h"

namespace dc::station {

// What the operator chose for a station, as typed: by `dualcom station`'s options or in the
// window's Station dialog.
struct StationChoices {
    QString profile;      // a parameter file (706 bytes) or a text form (.ini)
    QString firmware;     // empty: no upgrade
    QString ids;          // an IDs table (CSV); empty when the IDs come from the pattern or the profile
    QString idFormat;     // an ID pattern such as DTU{n:06}; empty when none
    qint64 first = 1;     // the pattern's first number
    int idBlock = 16;     // IDs of the pattern reserved in advance (StationPlan::idBlock)
    QString journal;      // an SQLite file or a postgresql:// URL; empty: DefaultJournalPath()
    QStringList watch;    // globs watched besides the system's USB serial adapters
    QString stationName;  // empty: the host name
    bool again = false;
};

// The choice a problem lies in.
enum class StationChoice { Profile, Firmware, Ids, IdFormat, Journal, Watch };

// Why a station cannot start with these choices. A file's problem starts with its path
// ("line.ini:12: ..."); others say what is wrong with the value ("'DTU' is not an ID pattern...").
struct StationChoiceProblem {
    StationChoice choice = StationChoice::Profile;
    QString text;  // one or more lines, in English
    Phrase why;    // the same, to be said in the window's language
};

// Reads and checks everything a station gives each terminal before any port is opened: the
// profile (read once, checked as the window sends it), the firmware file, the IDs table (every
// row checked against the profile), the ID pattern (its first ID must fit the device ID field),
// the watch globs. Every terminal is opened with this line and switch command. The journal is not
// opened here.
std::optional<StationPlan> PrepareStationPlan(const StationChoices& choices, const LineSettings& line,
                                              const QString& switchCommand, StationChoiceProblem* problem);

// The journal used when none is named: journal.sqlite in the data folder of `dualcom`
// (~/.local/share/dualcom), whichever program runs the station.
QString DefaultJournalPath();

// Makes the folder of an SQLite journal file when it is missing; nothing for a PostgreSQL URL.
// False with *error naming the folder when it cannot be made.
bool MakeJournalFolder(const QString& spec, QString* error);

}  // namespace dc::station
