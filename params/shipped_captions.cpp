/*
 * Serves caption texts from the two caption files built into the library as resources. Both files
 * are loaded on the first call under std::call_once and are only read after that. A resource that
 * fails to open yields an IniFile over empty bytes, whose lookups come back empty.
 */
#include "params/shipped_captions.h"

#include <QFile>
#include <memory>
#include <mutex>

#include "config/ini_file.h"

// The caption files are linked into this library as resources.
static void InitShippedCaptions() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this file-scope helper,
    // which runs before the first resource path is opened.
    Q_INIT_RESOURCE(caption_texts);
}

namespace dc {

QString ShippedCaptionText(const QString& section, const QString& key, CaptionLanguage language) {
    static std::once_flag once;
    static std::unique_ptr<IniFile> files[2];
    std::call_once(once, [] {
        InitShippedCaptions();
        const char* const paths[2] = {":/params/caption.ini", ":/params/caption.en.ini"};
        for (int i = 0; i < 2; ++i) {
            QFile file(QString::fromLatin1(paths[i]));
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            files[i] = std::make_unique<IniFile>(QString::fromLatin1(paths[i]), bytes);
            files[i]->ReadString(QStringLiteral("built_in"), QString(), QString());  // parsed once, here
        }
    });
    // Any language other than English selects the Chinese file at index 0.
    return files[language == CaptionLanguage::English ? 1 : 0]->ReadString(section, key, QString());
}

QString ShippedMessageText(const QString& key, CaptionLanguage language) {
    return ShippedCaptionText(QStringLiteral("built_in"), key, language);
}

}  // namespace dc
