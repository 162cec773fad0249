#include "cli/parameter_io.h"

#include <QFileInfo>
#include <cstdio>

#include "cli/console.h"
#include "params/parameter_file.h"
#include "params/text_form.h"

namespace dc::cli {

namespace {

// Each refused line names the file; a reason that does not gets it in front.
QString NamingTheFile(const QString& path, const QString& message) {
    return message.contains(path) ? message : path + QStringLiteral(": ") + message;
}

}  // namespace

LoadedParameters LoadParameters(const QString& path, const ParameterRecord* base) {
    LoadedParameters loaded;
    const LoadedParameterFile file = LoadParameterFile(path, base ? *base : ParameterRecord());
    if (!file.Ok()) {
        QStringList lines;
        for (const QString& e : file.errors) {
            lines.append(NamingTheFile(path, e));
        }
        loaded.error = lines.join(QStringLiteral("\n"));
        return loaded;
    }
    loaded.partial = file.partial;
    if (!file.partial || base) {
        loaded.record = file.record;
        loaded.asWritten = file.asWritten;
    }
    return loaded;
}

QByteArray PrintedTextForm(const ParameterRecord& record, bool showSecrets) {
    return FormatTextForm(record, showSecrets ? SecretValues::Shown : SecretValues::Hidden);
}

bool SaveParameters(const QString& path, const ParameterRecord& record, bool showSecrets, QString* error) {
    if (path == QStringLiteral("-")) {
        // A failed standard output is kept and told at the end of the run.
        WriteStream(stdout, PrintedTextForm(record, showSecrets));
        return true;
    }
    return SaveParameterFile(path, record, error);
}

}  // namespace dc::cli
