/*
 * Turns the operator's choices into a StationPlan, reading and checking every chosen file before
 * any port is opened, and gives the default journal's place. PrepareStationPlan fills the plan in
 * a fixed order: names and journal spec, profile, firmware, IDs table, ID pattern, watch globs. It
 * stops at the first problem, filling *problem through Refuse and returning nullopt, so a plan
 * that comes back has passed every check. MakeJournalFolder makes the folder an SQLite journal
 * needs; a PostgreSQL spec needs none.
 */
#include "station/station_plan.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include "params/editor_model.h"
#include "params/parameter_file.h"
#include "params/record_compare.h"
#include "params/text_form.h"
#include "station/journal.h"

namespace dc::station {

namespace {

// A pattern must give at least this many IDs from its first number on.
constexpr qint64 kIdBlock = 16;

// Sets the choice, the English text and the phrase together, and returns nullopt so a caller can
// return its result directly; problem must not be null.
std::optional<StationPlan> Refuse(StationChoiceProblem* problem, StationChoice choice, const Phrase& why) {
    *problem = {choice, why.Say(), why};
    return std::nullopt;
}

// A refusal in words of another part of the tool, said alike in every language.
std::optional<StationPlan> Refuse(StationChoiceProblem* problem, StationChoice choice, const QString& text) {
    return Refuse(problem, choice, Phrase{{}, text, {}, {}});
}

// Phrases one a line.
Phrase Lines(const std::vector<Phrase>& lines) {
    // Folds from the last line back: for a, b, c it builds "%1\n%2" of a and ("%1\n%2" of b and
    // c), so the lines come out in order. With one line the loop does not run; lines must not be
    // empty, since back() and rbegin() + 1 need an element.
    Phrase all = lines.back();
    for (auto it = lines.rbegin() + 1; it != lines.rend(); ++it) {
        all = Phrase{{}, QStringLiteral("%1\n%2"), {}, {*it, all}};
    }
    return all;
}

}  // namespace

std::optional<StationPlan> PrepareStationPlan(const StationChoices& choices, const LineSettings& line,
                                              const QString& switchCommand, StationChoiceProblem* problem) {
    StationPlan plan;
    plan.line = line;
    plan.switchCommand = switchCommand;
    // An empty station name falls back to the host name, an empty journal to DefaultJournalPath().
    plan.stationName = choices.stationName.isEmpty() ? QSysInfo::machineHostName() : choices.stationName;
    plan.journalSpec = choices.journal.isEmpty() ? DefaultJournalPath() : choices.journal;
    plan.again = choices.again;

    // The profile: read whole, so every unit gets the same set even if the file changes meanwhile.
    if (choices.profile.isEmpty()) {
        return Refuse(problem, StationChoice::Profile, Say("station_no_profile", "no profile file chosen"));
    }
    QFile file(choices.profile);
    if (!file.open(QIODevice::ReadOnly)) {
        return Refuse(problem, StationChoice::Profile,
                      QStringLiteral("%1: %2").arg(choices.profile, file.errorString()));
    }
    // The hash is of the bytes as read, not of the parsed values, so two files giving the same
    // values but written differently hash differently.
    const QByteArray content = file.readAll();
    plan.profileName = QFileInfo(choices.profile).fileName();
    plan.profileHash =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    ParameterRecord asWritten;  // the values as the file gives them
    if (IsTextFormPath(choices.profile)) {
        // Parsed over an empty record; each error becomes one line of the refusal, in the errors'
        // order.
        const TextFormResult parsed = ParseTextForm(content, choices.profile, ParameterRecord());
        if (!parsed.Ok()) {
            std::vector<Phrase> lines;
            for (const TextFormError& e : parsed.errors) {
                lines.push_back(e.Said());
            }
            return Refuse(problem, StationChoice::Profile, Lines(lines));
        }
        plan.profile = parsed.record;
        asWritten = parsed.asWritten;
        plan.partialProfile = parsed.Partial();
        // Only a text form keeps its raw bytes in the plan.
        plan.profileText = content;
    } else {
        const ParameterFileResult parsed = ParseParameterFile(content);
        if (!parsed.Ok()) {
            return Refuse(problem, StationChoice::Profile,
                          Say("why_in_file", "%1: %2", {choices.profile}, {parsed.why}));
        }
        plan.profile = parsed.record;
        // A parameter file has no separate written form: its record is both what is written and
        // what is sent.
        asWritten = parsed.record;
    }
    // Checked as dualcom write checks it: a value the window refuses stops the station; every
    // value that changes on the way is named.
    if (plan.partialProfile) {
        // A partial profile is compared as written against the parsed record only;
        // AsTheWindowSends is not applied, so it cannot be refused here.
        plan.changesOnTheWay = ChangesOnTheWay(asWritten, plan.profile);
    } else {
        QStringList refused;
        const std::optional<ParameterRecord> sent = AsTheWindowSends(plan.profile, &refused);
        if (!sent) {
            for (QString& line : refused) {
                // Each refused line is prefixed with the profile's path, as "line.ini: ...", so
                // the problem starts with its file like the others.
                line.prepend(choices.profile + QStringLiteral(": "));
            }
            return Refuse(problem, StationChoice::Profile, refused.join(u'\n'));
        }
        plan.changesOnTheWay = ChangesOnTheWay(asWritten, *sent);
    }

    if (!choices.firmware.isEmpty()) {
        const FirmwareFileResult firmware = ReadVersionedFirmwareFile(choices.firmware);
        if (!firmware.ok) {
            return Refuse(problem, StationChoice::Firmware,
                          Say("why_in_file", "%1: %2", {choices.firmware},
                              {Phrase{FirmwareFileProblemKey(firmware.problem), firmware.error, {}, {}}}));
        }
        plan.firmware = firmware.info;
        // Held by a shared_ptr so every copy of the plan shares the one loaded image.
        auto image = std::make_shared<FirmwareImage>();
        image->Load(firmware.info.image);
        plan.firmwareImage = image;
    }

    if (!choices.ids.isEmpty()) {
        // Every row is read against the profile; all the table's errors are joined into one
        // refusal, one a line.
        auto table = std::make_shared<IdsTable>(ReadIdsTable(choices.ids, plan.profile));
        if (!table->Ok()) {
            return Refuse(problem, StationChoice::Ids, table->errors.join(u'\n'));
        }
        plan.ids = table;
        plan.idsName = QFileInfo(choices.ids).fileName();
    }
    if (!choices.idFormat.isEmpty()) {
        QString error;
        plan.idPattern = IdPattern::Parse(choices.idFormat, &error);
        if (!plan.idPattern) {
            return Refuse(problem, StationChoice::IdFormat, error);
        }
        // The first number and the block size are copied only when a pattern is chosen.
        plan.firstNumber = choices.first;
        plan.idBlock = choices.idBlock;
        // Every ID the pattern can give must fit the device ID field, as every value must; one
        // that runs out of its width (or of the field) within a block of IDs is a mistake.
        const std::optional<qint64> last =
            LastPatternNumber(*plan.idPattern, plan.firstNumber, plan.profile, &error);
        if (!last) {
            return Refuse(problem, StationChoice::IdFormat, error);
        }
        // Example: a pattern whose last number is 999999, started at 999990, gives 10 IDs, fewer
        // than 16, and is refused with "runs out after 10 units"; a count of 1 drops the plural
        // "s". The 16 is fixed here, whatever idBlock was chosen.
        const qint64 count = *last - plan.firstNumber + 1;
        if (count < kIdBlock) {
            return Refuse(problem, StationChoice::IdFormat,
                          QStringLiteral("%1 from %2 runs out after %3 unit%4")
                              .arg(choices.idFormat)
                              .arg(plan.firstNumber)
                              .arg(count)
                              .arg(count == 1 ? QString() : QStringLiteral("s")));
        }
        plan.lastNumber = *last;
    }
    // Only an empty glob is refused; one that matches nothing yet passes.
    for (const QString& glob : choices.watch) {
        if (glob.isEmpty()) {
            return Refuse(problem, StationChoice::Watch, QStringLiteral("needs a path or a glob"));
        }
    }
    return plan;
}

QString DefaultJournalPath() {
    // writableLocation can be empty; the home folder stands in, and the file lies at
    // dualcom/journal.sqlite under it.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data.isEmpty() ? QDir::homePath() : data).filePath(QStringLiteral("dualcom/journal.sqlite"));
}

bool MakeJournalFolder(const QString& spec, QString* error) {
    if (Journal::IsPostgresSpec(spec)) {
        return true;
    }
    // The folder holding the journal file; mkpath also succeeds when it already exists.
    const QString folder = QFileInfo(spec).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("%1: cannot make the folder").arg(folder);
        return false;
    }
    return true;
}

}  // namespace dc::station
