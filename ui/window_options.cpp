// The window's own options, kept in dualset.ini apart from the connection settings.
#include <QCheckBox>

#include "config/connection_settings.h"
#include "config/ini_file.h"
#include "ui/main_window.h"
#include "ui/message_text.h"

namespace dc {

namespace {

// Where dualset.ini keeps the window's own options, apart from the connection settings.
const QString kOptionsSection = QStringLiteral("options");
const QString kVerifyWriteKey = QStringLiteral("verify_write");

}  // namespace

void TForm1::LoadWindowOptions() {
    const IniFile ini(SettingsFilePath());
    auto* verify = ControlAs<QCheckBox>("ckVerifyWrite");
    verify->setChecked(ini.ReadInteger(kOptionsSection, kVerifyWriteKey, 0) != 0);
    connect(verify, &QCheckBox::toggled, this, &TForm1::SaveVerifyWriteOption);
}

// The option is saved as soon as it changes; every other line of the file stays as it was.
void TForm1::SaveVerifyWriteOption(bool on) {
    IniFile ini(SettingsFilePath());
    ini.WriteInteger(kOptionsSection, kVerifyWriteKey, on ? 1 : 0);
    QString error;
    if (!ini.Save(&error)) {
        LogMessage(MessageTextOr("options_save_failed") + QLatin1Char(' ') + error, kLogRed, 9);
    }
}

}  // namespace dc
