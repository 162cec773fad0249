/*
 * Maps the [serial] section of a settings file to and from ConnectionSettings, and formats those
 * settings as one summary line. Reading uses IniFile lookups and takes every missing or unparsable
 * value from a default-constructed ConnectionSettings. Each stored index is turned back into its
 * list text through the fixed lists below, so a position in a list and the number in the file must
 * stay in step.
 */
#include "config/connection_settings.h"

#include <QDir>

#include "config/ini_file.h"

namespace dc {

QString ConnectionSummary(const ConnectionSettings& settings) {
    // The texts are joined as stored, so an unselected list gives an empty field, e.g.
    // ",115200--1, 无-++++++" when the port and data bits are empty.
    return settings.com + u',' + settings.baudrateText + u'-' + settings.databitText + u'-' +
           settings.stopbitText + QStringLiteral(", ") + settings.paritybitText + u'-' + settings.conf;
}

namespace {

const QString kSection = QStringLiteral("serial");
const QString kComKey = QStringLiteral("com");
const QString kBaudrateKey = QStringLiteral("baudrate");
const QString kDatabitKey = QStringLiteral("databit");
const QString kStopbitKey = QStringLiteral("stopbit");
const QString kParitybitKey = QStringLiteral("paritybit");
const QString kConfKey = QStringLiteral("conf");

// The index when it lies inside the list, -1 (no selection) otherwise; *text is its list text.
int Select(const QStringList& texts, int index, QString* text) {
    // A hand-edited file can hold any integer, e.g. baudrate=12. That gives -1 with an empty text
    // rather than an out-of-range lookup.
    if (index < 0 || index >= texts.size()) {
        text->clear();
        return -1;
    }
    *text = texts.at(index);
    return index;
}

}  // namespace

const QStringList& BaudRateTexts() {
    // The order fixes the meaning of the stored index: index 0 is "115200", which is why a default
    // baudrate of 0 means 115200.
    static const QStringList texts = {"115200", "57600", "38400", "19200", "9600",
                                      "4800",   "2400",  "1200",  "600",   "300"};
    return texts;
}

const QStringList& DataBitTexts() {
    static const QStringList texts = {"7", "8"};
    return texts;
}

const QStringList& StopBitTexts() {
    static const QStringList texts = {"2", "1"};
    return texts;
}

const QStringList& ParityTexts() {
    static const QStringList texts = {QString::fromUtf8("无"), QString::fromUtf8("奇"),
                                      QString::fromUtf8("偶")};
    return texts;
}

QString DefaultPortName() {
#ifdef Q_OS_WIN
    return QStringLiteral("COM1");
#else
    return QStringLiteral("ttyS0");
#endif
}

QString SettingsFilePath() {
    return QDir::current().absoluteFilePath(QLatin1String(kSettingsFileName));
}

ConnectionSettings ReadConnectionSettings(const QString& path, const QString& defaultPort) {
    // The defaults for the four indexes and the switch command come from the struct's member
    // initializers, so changing those initializers changes what a missing key reads as.
    const ConnectionSettings defaults;
    const IniFile ini(path);
    ConnectionSettings s;
    s.com = ini.ReadString(kSection, kComKey, defaultPort);
    s.baudrate =
        Select(BaudRateTexts(), ini.ReadInteger(kSection, kBaudrateKey, defaults.baudrate), &s.baudrateText);
    s.databit =
        Select(DataBitTexts(), ini.ReadInteger(kSection, kDatabitKey, defaults.databit), &s.databitText);
    s.stopbit =
        Select(StopBitTexts(), ini.ReadInteger(kSection, kStopbitKey, defaults.stopbit), &s.stopbitText);
    s.paritybit =
        Select(ParityTexts(), ini.ReadInteger(kSection, kParitybitKey, defaults.paritybit), &s.paritybitText);
    s.conf = ini.ReadString(kSection, kConfKey, defaults.conf);
    return s;
}

bool WriteConnectionSettings(const QString& path, const ConnectionSettings& settings, QString* error) {
    IniFile ini(path);
    ini.WriteString(kSection, kComKey, settings.com);
    // Indexes are written as they are, including -1, which reads back as no selection.
    ini.WriteInteger(kSection, kBaudrateKey, settings.baudrate);
    ini.WriteInteger(kSection, kDatabitKey, settings.databit);
    ini.WriteInteger(kSection, kStopbitKey, settings.stopbit);
    ini.WriteInteger(kSection, kParitybitKey, settings.paritybit);
    ini.WriteString(kSection, kConfKey, settings.conf);
    return ini.Save(error);
}

}  // namespace dc
