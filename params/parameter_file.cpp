#include "params/parameter_file.h"

#include <QFile>
#include <QFileInfo>

#include "config/save_file.h"
#include "params/text_form.h"

namespace dc {

namespace {

QString SizeRefusal(qint64 size) {
    const QString holds =
        size < 0 ? QStringLiteral("more than %1").arg(kParameterRecordSize) : QString::number(size);
    return QStringLiteral("The file holds %1 bytes; a parameter file has %2 bytes.")
        .arg(holds)
        .arg(kParameterRecordSize);
}

}  // namespace

ParameterFileResult ParseParameterFile(QByteArrayView content, LongerFile longer) {
    ParameterFileResult result;
    result.size = content.size();
    if (content.size() < kParameterRecordSize ||
        (content.size() > kParameterRecordSize && longer == LongerFile::Refused)) {
        result.error = content.size() < kParameterRecordSize ? ParameterFileError::TooShort
                                                             : ParameterFileError::TooLong;
        result.errorText = SizeRefusal(content.size());
        return result;
    }
    result.record = ParameterRecord::FromBytes(content.first(kParameterRecordSize));
    return result;
}

ParameterFileResult ReadParameterFile(const QString& path, LongerFile longer) {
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
    // One byte beyond a record tells a longer file; how long it is, the file system says.
    const QByteArray content = file.read(kParameterRecordSize + 1);
    if (file.error() != QFileDevice::NoError) {
        result.error = ParameterFileError::CannotRead;
        result.errorText = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return result;
    }
    result = ParseParameterFile(content, longer);
    if (content.size() > kParameterRecordSize) {
        result.size = file.isSequential() || file.size() < content.size() ? -1 : file.size();
        if (!result.ok()) {
            result.errorText = SizeRefusal(result.size);
        }
    }
    if (!result.ok()) {
        result.errorText = QStringLiteral("%1: %2").arg(path, result.errorText);
    }
    return result;
}

namespace {

bool SaveBytes(const QString& path, const QByteArray& bytes, QString* error) {
    const FileSaveResult saved = SaveFile(path, bytes);
    if (!saved.ok() && error != nullptr) {
        *error = saved.errorText;
    }
    return saved.ok();
}

}  // namespace

bool WriteParameterFile(const QString& path, const ParameterRecord& record, QString* error) {
    return SaveBytes(path, record.toByteArray(), error);
}

bool IsTextFormPath(const QString& path) {
    return QFileInfo(path).suffix().compare(QStringLiteral("ini"), Qt::CaseInsensitive) == 0;
}

LoadedParameterFile LoadParameterFile(const QString& path, const ParameterRecord& base) {
    LoadedParameterFile loaded;
    loaded.record = base;
    if (!IsTextFormPath(path)) {
        const ParameterFileResult file = ReadParameterFile(path);
        loaded.error = file.error;
        if (!file.ok()) {
            loaded.errors.append(file.errorText);
            return loaded;
        }
        loaded.record = file.record;
        for (const FieldLayout& l : kRecordLayout) {
            loaded.named.push_back(l.id);
        }
        return loaded;
    }
    QFile file(path);
    if (!QFileInfo::exists(path)) {
        loaded.error = ParameterFileError::NotFound;
        loaded.errors.append(QStringLiteral("The file %1 does not exist.").arg(path));
        return loaded;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.error = ParameterFileError::CannotOpen;
        loaded.errors.append(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
        return loaded;
    }
    // A text form is small; a file far larger than any is not one.
    constexpr qint64 kLargestTextForm = 1 << 20;
    const QByteArray content = file.read(kLargestTextForm + 1);
    if (file.error() != QFileDevice::NoError) {
        loaded.error = ParameterFileError::CannotRead;
        loaded.errors.append(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return loaded;
    }
    if (content.size() > kLargestTextForm) {
        loaded.error = ParameterFileError::Invalid;
        loaded.errors.append(
            QStringLiteral("%1: the file is larger than 1 MiB; it is not a parameter text").arg(path));
        return loaded;
    }
    const TextFormResult text = ParseTextForm(content, path, base);
    for (const TextFormError& e : text.errors) {
        loaded.errors.append(e.Message());
    }
    loaded.textErrors = text.errors;
    if (!text.Ok()) {
        loaded.error = ParameterFileError::Invalid;
        return loaded;
    }
    loaded.record = text.record;
    loaded.named = text.named;
    loaded.partial = text.Partial();
    return loaded;
}

bool SaveParameterFile(const QString& path, const ParameterRecord& record, QString* error) {
    return SaveBytes(path, IsTextFormPath(path) ? FormatTextForm(record) : record.toByteArray(), error);
}

}  // namespace dc
