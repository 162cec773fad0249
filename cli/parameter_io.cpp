#include "cli/parameter_io.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "params/editor_model.h"
#include "params/parameter_file.h"

namespace dc::cli {

bool IsTextFormName(const QString& path) {
    return QFileInfo(path).suffix().compare(QStringLiteral("ini"), Qt::CaseInsensitive) == 0;
}

LoadedParameters LoadParameters(const QString& path, const ParameterRecord* base) {
    Q_UNUSED(base);
    LoadedParameters loaded;
    if (IsTextFormName(path)) {
        loaded.error = QStringLiteral("%1: the readable text form is not supported by this build").arg(path);
        return loaded;
    }
    ParameterFileResult file = ReadParameterFile(path);
    if (!file.ok()) {
        loaded.error = path + QStringLiteral(": ") + file.errorText;
        return loaded;
    }
    loaded.record = file.record;
    return loaded;
}

QString CheckParameters(const QString& path) {
    const LoadedParameters loaded = LoadParameters(path);
    return loaded.record || loaded.partial ? QString() : loaded.error;
}

QByteArray TextForm(const ParameterRecord& record) {
    Q_UNUSED(record);
    return {};
}

QByteArray EncodeParameters(const QString& path, const ParameterRecord& record) {
    return IsTextFormName(path) ? TextForm(record) : record.toByteArray();
}

bool SaveParameters(const QString& path, const ParameterRecord& record, QString* error) {
    if (path == QStringLiteral("-")) {
        const QByteArray bytes = EncodeParameters(path, record);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        return true;
    }
    if (IsTextFormName(path)) {
        *error = QStringLiteral("the readable text form is not supported by this build");
        return false;
    }
    return WriteParameterFile(path, record, error);
}

std::optional<ParameterRecord> AsTheWindowSends(const ParameterRecord& record, QString* invalidText) {
    EditorState editor;
    ShowParameters(editor, record.data().data(), kParameterRecordSize);
    CollectedParameters collected = CollectParameters(editor);
    if (!collected.record) {
        *invalidText = collected.invalidText;
    }
    return collected.record;
}

}  // namespace dc::cli
