/*
 * Reads and writes parameter files in two forms: the 706-byte binary record and, for ".ini" names,
 * a text form parsed and formatted by ParseTextForm and FormatTextForm. Binary reading goes from
 * ReadParameterFile to ParseParameterFile, which checks the size against the record.
 * LoadParameterFile picks the form by name and gathers each failure into error, errors and why,
 * leaving the record at base. Every write goes through SaveBytes to SaveFile, whose failure
 * CannotWrite turns into a Phrase.
 */
#include "params/parameter_file.h"

#include <QFile>
#include <QFileInfo>

#include "config/save_file.h"
#include "params/text_form.h"

namespace dc {

namespace {

Phrase SizeRefusal(qint64 size) {
    // A negative size means the length is unknown, so the sentence reads "holds more than 706
    // bytes"; a known size is a part holding just the number, with no key to translate, filling %2
    // after the record size in %1.
    const Phrase holds = size < 0
                             ? Say("why_more_than", "more than %1", {QString::number(kParameterRecordSize)})
                             : Phrase{{}, QString::number(size), {}, {}};
    return Say("why_file_size", "The file holds %2 bytes; a parameter file has %1 bytes.",
               {QString::number(kParameterRecordSize)}, {holds});
}

// Sets a failed result's reason.
void Refuse(ParameterFileResult& result, ParameterFileError error, Phrase why) {
    result.error = error;
    // errorText is said in English before why is moved into the result.
    result.errorText = why.Say();
    result.why = std::move(why);
}

}  // namespace

ParameterFileResult ParseParameterFile(QByteArrayView content, LongerFile longer) {
    ParameterFileResult result;
    result.size = content.size();
    if (content.size() < kParameterRecordSize ||
        (content.size() > kParameterRecordSize && longer == LongerFile::Refused)) {
        Refuse(result,
               content.size() < kParameterRecordSize ? ParameterFileError::TooShort
                                                     : ParameterFileError::TooLong,
               SizeRefusal(content.size()));
        return result;
    }
    // Only the first 706 bytes become the record, so an accepted longer content gives the same
    // record as its first 706 bytes, while result.size still keeps the whole length.
    result.record = ParameterRecord::FromBytes(content.first(kParameterRecordSize));
    return result;
}

ParameterFileResult ReadParameterFile(const QString& path, LongerFile longer) {
    ParameterFileResult result;
    QFile file(path);
    if (!QFileInfo::exists(path)) {
        Refuse(result, ParameterFileError::NotFound,
               Say("why_no_file", "The file %1 does not exist.", {path}));
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Refuse(result, ParameterFileError::CannotOpen,
               Say("why_cannot_open", "Cannot open %1: %2", {path, file.errorString()}));
        return result;
    }
    // One byte beyond a record tells a longer file; how long it is, the file system says.
    const QByteArray content = file.read(kParameterRecordSize + 1);
    if (file.error() != QFileDevice::NoError) {
        Refuse(result, ParameterFileError::CannotRead,
               Say("why_cannot_read", "Cannot read %1: %2", {path, file.errorString()}));
        return result;
    }
    // Only 707 bytes were read, so for a longer file ParseParameterFile reports 707; the real size
    // replaces it and a refusal is reworded with it: a 2000-byte file is refused as holding 2000
    // bytes.
    result = ParseParameterFile(content, longer);
    if (content.size() > kParameterRecordSize) {
        // A sequential device has no size to ask, and a size below what was already read cannot be
        // the file's length, so both give -1, said as "more than 706".
        result.size = file.isSequential() || file.size() < content.size() ? -1 : file.size();
        if (!result.Ok()) {
            Refuse(result, result.error, SizeRefusal(result.size));
        }
    }
    if (!result.Ok()) {
        // Every refusal, of whatever kind, is wrapped once more so the path leads the message; the
        // inner reason is a part, said in the same language.
        Refuse(result, result.error, Say("why_in_file", "%1: %2", {path}, {result.why}));
    }
    return result;
}

namespace {

// error and why are written only on failure, and either may be null.
bool SaveBytes(const QString& path, const QByteArray& bytes, QString* error, Phrase* why = nullptr) {
    const FileSaveResult saved = SaveFile(path, bytes);
    if (!saved.Ok()) {
        if (error != nullptr) {
            *error = saved.errorText;
        }
        if (why != nullptr) {
            *why = CannotWrite(saved);
        }
    }
    return saved.Ok();
}

}  // namespace

Phrase CannotWrite(const FileSaveResult& saved) {
    // Without a step the reason follows the path directly.
    if (saved.step.isEmpty()) {
        return Say("why_cannot_write", "Cannot write %1: %2", {saved.path, saved.reason});
    }
    // The step's key: "syncing its folder" is why_step_syncing_its_folder.
    QString stepKey = QStringLiteral("why_step_") + saved.step;
    // Blanks become underscores so the step can be looked up as a caption key; its English is the
    // step text itself, filling %3, and the English pattern puts it between path and reason.
    stepKey.replace(u' ', u'_');
    return Phrase{QStringLiteral("why_cannot_write_step"),
                  QStringLiteral("Cannot write %1: %3: %2"),
                  {saved.path, saved.reason},
                  {Phrase{stepKey, saved.step, {}, {}}}};
}

bool WriteParameterFile(const QString& path, const ParameterRecord& record, QString* error) {
    return SaveBytes(path, record.ToByteArray(), error);
}

bool IsTextFormPath(const QString& path) {
    // Only the suffix after the last dot counts: "a.INI" is text, while "a.ini.bak" and a bare
    // "ini" are binary.
    return QFileInfo(path).suffix().compare(QStringLiteral("ini"), Qt::CaseInsensitive) == 0;
}

LoadedParameterFile LoadParameterFile(const QString& path, const ParameterRecord& base) {
    LoadedParameterFile loaded;
    // Both start as base, so every failure return below leaves the record and asWritten at base.
    loaded.record = base;
    loaded.asWritten = base;
    if (!IsTextFormPath(path)) {
        const ParameterFileResult file = ReadParameterFile(path);
        loaded.error = file.error;
        if (!file.Ok()) {
            loaded.errors.append(file.errorText);
            loaded.why = file.why;
            return loaded;
        }
        loaded.record = file.record;
        loaded.asWritten = file.record;
        // A binary file sets every field, so every field id is named.
        for (const FieldLayout& l : kRecordLayout) {
            loaded.named.push_back(l.id);
        }
        return loaded;
    }
    QFile file(path);
    if (!QFileInfo::exists(path)) {
        loaded.error = ParameterFileError::NotFound;
        loaded.why = Say("why_no_file", "The file %1 does not exist.", {path});
        loaded.errors.append(loaded.why.Say());
        return loaded;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.error = ParameterFileError::CannotOpen;
        loaded.why = Say("why_cannot_open", "Cannot open %1: %2", {path, file.errorString()});
        loaded.errors.append(loaded.why.Say());
        return loaded;
    }
    // A text form is small; a file far larger than any is not one.
    constexpr qint64 kLargestTextForm = 1 << 20;
    // One byte beyond the limit is enough to tell a larger file without reading it all.
    const QByteArray content = file.read(kLargestTextForm + 1);
    if (file.error() != QFileDevice::NoError) {
        loaded.error = ParameterFileError::CannotRead;
        loaded.why = Say("why_cannot_read", "Cannot read %1: %2", {path, file.errorString()});
        loaded.errors.append(loaded.why.Say());
        return loaded;
    }
    if (content.size() > kLargestTextForm) {
        loaded.error = ParameterFileError::Invalid;
        loaded.why = Say("why_text_too_large",
                         "%1: the file is larger than 1 MiB; it is not a parameter text", {path});
        loaded.errors.append(loaded.why.Say());
        return loaded;
    }
    const TextFormResult text = ParseTextForm(content, path, base);
    // Each text error reaches errors whatever text.Ok() says, so loaded.Ok() is false whenever the
    // text had any, even when its record is taken.
    for (const TextFormError& e : text.errors) {
        loaded.errors.append(e.Message());
    }
    loaded.textErrors = text.errors;
    if (!text.Ok()) {
        loaded.error = ParameterFileError::Invalid;
        return loaded;
    }
    loaded.record = text.record;
    loaded.asWritten = text.asWritten;
    loaded.named = text.named;
    loaded.partial = text.Partial();
    return loaded;
}

bool SaveParameterFile(const QString& path, const ParameterRecord& record, QString* error, Phrase* why) {
    // The form follows the name, as on loading: "x.ini" gets the text form, any other name the 706
    // record bytes.
    return SaveBytes(path, IsTextFormPath(path) ? FormatTextForm(record) : record.ToByteArray(), error, why);
}

}  // namespace dc
