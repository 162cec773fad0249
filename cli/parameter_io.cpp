#include "cli/parameter_io.h"

#include <QFileInfo>
#include <cstdio>

#include "cli/console.h"
#include "params/editor_model.h"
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
    if (!file.ok()) {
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

std::optional<ParameterRecord> AsTheWindowSends(const ParameterRecord& record, QStringList* refused) {
    EditorState editor;
    ShowParameters(editor, record.data().data(), kParameterRecordSize);
    const CollectedParameters collected = CollectParameters(editor);
    for (const FieldRefusal& r : collected.refusals) {
        const RecordField field = r.row->field;
        const QString value =
            IsSecretField(field) ? QLatin1String(kHiddenSecret) : FormatFieldValue(record, field);
        refused->append(
            QStringLiteral("%1 = %2: %3").arg(QLatin1String(LayoutOf(field).name), value, r.check.reason));
    }
    return collected.record;
}

}  // namespace dc::cli
