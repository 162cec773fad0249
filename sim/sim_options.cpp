/*
 * Turns the simulator's command line into one SimOptions value. ParseSimOptions registers every
 * option from a single table with QCommandLineParser. It then reads the options in a fixed order
 * through three small lambdas for numbers, texts and flags, with ParseNumber doing every range
 * check and ParseChunkRequests reading the scripted download list. --help and --version return at
 * once with only the text to print. Any other error sets *error and yields no value; a bad number
 * only clears a flag so the remaining options are still read.
 */
#include "sim/sim_options.h"

#include <QCommandLineParser>

#include "config/ansi_text.h"

namespace dc::sim {

namespace {

// A whole number in decimal or with a 0x prefix, within [min, max].
bool ParseNumber(const QString& text, qint64 min, qint64 max, qint64* value) {
    bool ok = false;
    // Base 0 takes the base from the prefix in the C way, so "0x400" reads as 1024; trimming first
    // lets " 12 " through.
    const qint64 v = text.trimmed().toLongLong(&ok, 0);
    // On failure *value is left untouched, so callers keep whatever default the field already
    // held.
    if (!ok || v < min || v > max) {
        return false;
    }
    *value = v;
    return true;
}

// Reads "OFFSET:SIZE" items separated by commas, e.g. "0:1024,0x400:16" gives {0,1024} then
// {1024,16}. Empty items from doubled or trailing commas are skipped. An item without exactly one
// colon, or with a number out of range, fails the whole list. Items appended before the failing
// one stay in *out.
bool ParseChunkRequests(const QString& text, QList<ChunkRequest>* out) {
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(u':');
        qint64 offset = 0;
        qint64 size = 0;
        // The ranges are the widths of ChunkRequest's fields, so the casts when appending cannot
        // cut a value.
        if (parts.size() != 2 || !ParseNumber(parts[0], 0, 0xFFFFFFFFLL, &offset) ||
            !ParseNumber(parts[1], 0, 0xFFFF, &size)) {
            return false;
        }
        out->append({static_cast<std::uint32_t>(offset), static_cast<std::uint16_t>(size)});
    }
    // A text holding only commas parses no item and counts as an error, so a set --fw-request
    // never leaves the script empty.
    return !out->isEmpty();
}

}  // namespace

QByteArray SwitchBytes(const QString& text) {
    QByteArray bytes = ToAnsi(text).left(6);
    // The count is zero when the text already gave six or more bytes, so the result is always
    // exactly six bytes.
    bytes.append(6 - bytes.size(), '\0');
    return bytes;
}

std::optional<SimOptions> ParseSimOptions(const QStringList& arguments, QString* error) {
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Plays the dual-COM terminal on a pseudo-terminal (or a serial device) so the "
                       "configuration tool can be used and tested without hardware."));
    p.addHelpOption();
    p.addVersionOption();
    struct Opt {
        const char* name;
        const char* value;  // nullptr: a flag
        const char* help;
    };
    // Each entry becomes one option, in help-text order; an entry with a value name takes an
    // argument, one with nullptr is a plain flag.
    static const Opt kOptions[] = {
        {"device", "path", "Serve this serial device (8N1 at --baud) instead of a pseudo-terminal."},
        {"baud", "rate", "Line rate: pace bytes in both directions at rate/10 bytes per second."},
        {"switch", "text", "Switch command text (default \"++++++\")."},
        {"firmware-version", "text", "Firmware version in the connect answer (default \"V1.0.0\")."},
        {"firmware-version-hex", "hex", "Exact payload bytes of the connect answer."},
        {"params", "file", "Load the parameter record (706 bytes) from this file."},
        {"save", "file", "Save the record to this file after every accepted write."},
        {"params-length", "n", "Send n record bytes in the read reply (cut or zero-extended)."},
        {"refuse-write", nullptr, "Answer every write with status 0 and keep the old record."},
        {"empty-write-reply", nullptr, "Answer writes with an empty payload."},
        {"store-different", nullptr,
         "Acknowledge every write but keep the record with one byte changed (center 1's port)."},
        {"product-type", "text", "Product type (4 bytes)."},
        {"model", "text", "Product model (12 bytes)."},
        {"serial-type", "text", "Serial port type (4 bytes)."},
        {"sales-channel", "text", "Sales channel (3 bytes)."},
        {"customer", "text", "Customer number (10 bytes)."},
        {"sn", "text",
         "Serial number (16 bytes). With --link-dir: the first terminal's; each further one counts up its "
         "trailing digits."},
        {"link-dir", "folder",
         "Serve several terminals, each on its own pseudo-terminal with a link NAME in this folder, and "
         "take commands on standard input, one a line: \"plug\" adds a terminal, \"pull NAME\" makes one "
         "vanish (its link goes and its port hangs up). Prints \"plugged NAME PATH SN\", "
         "\"vanished NAME\" and \"pulled NAME\"; removes its links when it ends."},
        {"count", "n", "With --link-dir: the terminals plugged in at start (default 1)."},
        {"chunk", "n", "Firmware chunk size requested (default 1024)."},
        {"chunk-beyond-end", nullptr, "Ask for a whole chunk at the end, past the image's end."},
        {"chunk-timeout", "ms", "Re-request a chunk after this many milliseconds (default 2000)."},
        {"chunk-retries", "n", "Re-requests of one chunk before giving up (default 3)."},
        {"end-with-end", nullptr, "End every download with CMD_FW_END."},
        {"firmware-out", "file", "Write the received firmware image to this file."},
        {"fw-request", "list", "Play exactly these chunk requests, OFFSET:SIZE[,OFFSET:SIZE...]."},
        {"stop-after", "n", "Fall silent after n chunk requests of a download: no request, no end frame."},
        {"end-after", "n", "Give up after n chunk requests of a download have been answered: CMD_FW_END."},
        {"burst", "n", "Send n unasked bytes (debug text) right after every connect answer."},
        {"noise", "n", "Send n random bytes before every frame."},
        {"seed", "n", "Seed of the noise bytes (default 1)."},
        {"split", "n", "Write frames in pieces of n bytes."},
        {"split-delay", "ms", "Pause between the pieces of a split frame."},
        {"foreign-frame", nullptr, "Send a valid frame of command 0x05 before every frame."},
        {"drop", "cmd", "Ignore this command code and never answer it (repeatable)."},
        {"hold", "cmd",
         "Act on frames of this command code, and answer them, only once a line arrives on standard "
         "input; each line releases every frame held so far (repeatable)."},
        {"vanish-on", "cmd",
         "Exit at once when a frame of this command code arrives, as an unplugged terminal; in a rack "
         "(--link-dir) that terminal is pulled and the others go on."},
        {"log", nullptr, "Log the frames received and sent to stderr, in hex."},
        {"exit-on-stdin-eof", nullptr, "Exit when standard input closes."},
    };
    for (const Opt& o : kOptions) {
        if (o.value) {
            p.addOption(QCommandLineOption(QString::fromLatin1(o.name), QString::fromLatin1(o.help),
                                           QString::fromLatin1(o.value)));
        } else {
            p.addOption(QCommandLineOption(QString::fromLatin1(o.name), QString::fromLatin1(o.help)));
        }
    }
    // parse, unlike process, neither prints nor exits: unknown options and missing values come
    // back as errorText for the caller to report.
    if (!p.parse(arguments)) {
        *error = p.errorText();
        return std::nullopt;
    }
    // Help and version win over every other option, even ones that would fail their checks below;
    // the returned options are defaults apart from answer.
    if (p.isSet(QStringLiteral("help")) || p.isSet(QStringLiteral("version"))) {
        SimOptions shown;
        shown.answer =
            p.isSet(QStringLiteral("help")) ? p.helpText() : QStringLiteral("dualcom-sim " DC_VERSION "\n");
        return shown;
    }
    // parse drops argv[0] itself, so any positional argument left is unwanted; only the first is
    // named.
    if (!p.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: ") + p.positionalArguments().first();
        return std::nullopt;
    }

    SimOptions o;
    bool ok = true;
    // An unset option keeps the field's default. The range is checked on a 64-bit value before the
    // cast to the field's own type, so each range is picked to fit that field, e.g. --seed up to
    // 0xFFFFFFFF for a std::uint32_t. A failure records its message and clears ok but does not
    // return, so later options are still parsed.
    auto number = [&](const char* name, qint64 min, qint64 max, auto* field) {
        const QString key = QString::fromLatin1(name);
        if (!p.isSet(key)) {
            return;
        }
        qint64 v = 0;
        if (!ParseNumber(p.value(key), min, max, &v)) {
            *error = QStringLiteral("--%1: expected a number from %2 to %3").arg(key).arg(min).arg(max);
            ok = false;
            return;
        }
        *field = static_cast<std::remove_pointer_t<decltype(field)>>(v);
    };
    // Only a given option overwrites the field, so defaults such as the model "M30-DC" survive; an
    // explicitly empty value does replace them.
    auto text = [&](const char* name, QString* field) {
        const QString key = QString::fromLatin1(name);
        if (p.isSet(key)) {
            *field = p.value(key);
        }
    };
    auto flag = [&](const char* name) { return p.isSet(QString::fromLatin1(name)); };

    text("device", &o.device);
    // baud stays 0 unless given, and 0 means an unpaced pseudo-terminal.
    number("baud", 1, 10'000'000, &o.baud);
    // A serial device without --baud runs at 115200; a pseudo-terminal without it stays unpaced.
    if (!o.device.isEmpty() && o.baud == 0) {
        o.baud = 115200;
    }
    o.switchBytes = SwitchBytes(p.isSet(QStringLiteral("switch")) ? p.value(QStringLiteral("switch"))
                                                                  : QStringLiteral("++++++"));
    // Spaces are removed first, so "56 31 2E" is accepted.
    if (p.isSet(QStringLiteral("firmware-version-hex"))) {
        const QString hex = p.value(QStringLiteral("firmware-version-hex")).remove(u' ');
        o.versionBytes = QByteArray::fromHex(hex.toLatin1());
        // fromHex skips characters that are not hex digits, so converting the bytes back and
        // comparing case-insensitively catches any such character; an odd digit count is caught
        // separately. An empty value passes both checks and gives an empty payload. Unlike the
        // text form, this payload keeps whatever length it has.
        if (hex.size() % 2 != 0 || o.versionBytes.toHex().compare(hex.toLatin1(), Qt::CaseInsensitive) != 0) {
            *error = QStringLiteral("--firmware-version-hex: expected pairs of hex digits");
            return std::nullopt;
        }
    } else {
        // The text form is fitted into 8 ANSI bytes and padded with zeros to exactly 8.
        o.versionBytes = ToAnsiFitted(p.isSet(QStringLiteral("firmware-version"))
                                          ? p.value(QStringLiteral("firmware-version"))
                                          : QStringLiteral("V1.0.0"),
                                      8);
        o.versionBytes.append(8 - o.versionBytes.size(), '\0');
    }
    text("params", &o.paramsFile);
    text("save", &o.saveFile);
    // The default is set before number() runs, so 706 stands unless --params-length overrides it;
    // the limit keeps n + 6 within 0xFFFF.
    o.paramsLength = 706;
    number("params-length", 0, 0xFFFF - 6, &o.paramsLength);
    o.refuseWrite = flag("refuse-write");
    o.emptyWriteReply = flag("empty-write-reply");
    o.storeDifferent = flag("store-different");
    text("product-type", &o.productType);
    text("model", &o.model);
    text("serial-type", &o.serialType);
    text("sales-channel", &o.salesChannel);
    text("customer", &o.customer);
    text("sn", &o.sn);
    // The limit keeps chunk + 12 within 0xFFFF.
    number("chunk", 1, 0xFFFF - 12, &o.chunk);
    o.chunkBeyondEnd = flag("chunk-beyond-end");
    number("chunk-timeout", 1, 3'600'000, &o.chunkTimeoutMs);
    number("chunk-retries", 0, 1000, &o.chunkRetries);
    o.endWithEnd = flag("end-with-end");
    text("firmware-out", &o.firmwareOut);
    // Unlike a bad number, a bad list returns at once with its own message.
    if (p.isSet(QStringLiteral("fw-request")) &&
        !ParseChunkRequests(p.value(QStringLiteral("fw-request")), &o.scriptedRequests)) {
        *error = QStringLiteral("--fw-request: expected OFFSET:SIZE[,OFFSET:SIZE...]");
        return std::nullopt;
    }
    // Both stay -1 (off) unless given. A value of 0 acts before the first request: stop-after 0
    // falls silent at once and end-after 0 ends the download at once.
    number("stop-after", 0, 1'000'000, &o.stopAfter);
    number("end-after", 0, 1'000'000, &o.endAfter);
    number("burst", 0, 100'000'000, &o.burst);
    number("noise", 0, 1'000'000, &o.noise);
    number("seed", 0, 0xFFFFFFFFLL, &o.seed);
    number("split", 0, 1'000'000, &o.split);
    number("split-delay", 0, 60'000, &o.splitDelayMs);
    o.foreignFrame = flag("foreign-frame");
    // One loop serves --drop and --hold, pairing each option name with its target set. Repeated
    // values collect in the set, and duplicates merge. The first bad code returns at once.
    for (const auto& [name, codes] : {std::pair{"drop", &o.dropped}, std::pair{"hold", &o.held}}) {
        for (const QString& v : p.values(QString::fromLatin1(name))) {
            qint64 code = 0;
            if (!ParseNumber(v, 0, 255, &code)) {
                *error =
                    QStringLiteral("--%1: expected a command code from 0 to 255").arg(QLatin1String(name));
                return std::nullopt;
            }
            codes->insert(static_cast<int>(code));
        }
    }
    number("vanish-on", 0, 255, &o.vanishOn);
    text("link-dir", &o.linkDir);
    // count 0 is allowed and starts the rack with no terminal plugged in.
    number("count", 0, 1000, &o.count);
    // isSet is tested rather than the value, so even "--count 1" without --link-dir is refused.
    if (p.isSet(QStringLiteral("count")) && o.linkDir.isEmpty()) {
        *error = QStringLiteral("--count needs --link-dir");
        return std::nullopt;
    }
    if (!o.linkDir.isEmpty() && !o.device.isEmpty()) {
        *error = QStringLiteral("--link-dir serves pseudo-terminals; it does not go with --device");
        return std::nullopt;
    }
    o.log = flag("log");
    o.exitOnStdinEof = flag("exit-on-stdin-eof");
    // A bad number is reported only here, after every other check has passed. Its message is the
    // last failing number's, unless an earlier return replaced it.
    if (!ok) {
        return std::nullopt;
    }
    return o;
}

}  // namespace dc::sim
