#include "params/factory_values.h"

#include <QDir>

#include "config/ini_file.h"
#include "params/editor_model.h"

namespace dc {

FactoryHostNames BuiltInFactoryHostNames() {
    return {QStringLiteral("center.example.com"), QStringLiteral("manage.example.com")};
}

FactoryHostNames LoadFactoryHostNames(const QString& exeDir) {
    const IniFile ini(QDir(exeDir).filePath(QStringLiteral("defaults.ini")));
    const FactoryHostNames builtIn = BuiltInFactoryHostNames();
    FactoryHostNames names;
    names.center1_hostname =
        ini.ReadString(QStringLiteral("factory"), QStringLiteral("center1_hostname"), QString());
    names.manager_hostname =
        ini.ReadString(QStringLiteral("factory"), QStringLiteral("manager_hostname"), QString());
    // A missing or empty key falls back to the built-in name.
    if (names.center1_hostname.isEmpty()) {
        names.center1_hostname = builtIn.center1_hostname;
    }
    if (names.manager_hostname.isEmpty()) {
        names.manager_hostname = builtIn.manager_hostname;
    }
    return names;
}

ParameterRecord FactoryRecord(const FactoryHostNames& names) {
    // The factory values of the field registry, put into fields of their design state and
    // collected, exactly as the factory-defaults button and a later export do.
    EditorState fields;
    ApplyFactoryValues(fields, names);
    return CollectParameters(fields).record.value_or(ParameterRecord());
}

}  // namespace dc
