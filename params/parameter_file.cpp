#include "params/parameter_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace dc {

ParameterFileResult ParseParameterFile(QByteArrayView content) {
    ParameterFileResult result;
    if (content.size() < kParameterRecordSize) {
        result.error = ParameterFileError::TooShort;
        result.errorText = QStringLiteral("The file holds %1 bytes; a parameter file has %2 bytes.")
                               .arg(content.size())
                               .arg(kParameterRecordSize);
        return result;
    }
    result.record = ParameterRecord::FromBytes(content.first(kParameterRecordSize));
    return result;
}

ParameterFileResult ReadParameterFile(const QString& path) {
    ParameterFileResult result;
    QFile file(path);
    if (!QFileInfo::exists(path)) {
        result.error = ParameterFileError::NotFound;
        result.errorText = QStringLiteral("The file %1 does not exist.").arg(path);
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = ParameterFileError::CannotOpen;
        result.errorText = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return result;
    }
    const QByteArray content = file.read(kParameterRecordSize);
    if (file.error() != QFileDevice::NoError) {
        result.error = ParameterFileError::CannotRead;
        result.errorText = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return result;
    }
    result = ParseParameterFile(content);
    if (!result.ok()) {
        result.errorText = QStringLiteral("%1: %2").arg(path, result.errorText);
    }
    return result;
}

bool WriteParameterFile(const QString& path, const ParameterRecord& record, QString* error) {
    QSaveFile file(path);
    const QByteArray bytes = record.toByteArray();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error != nullptr) {
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        }
        return false;
    }
    return true;
}

}  // namespace dc
