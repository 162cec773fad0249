#include "ui/message_text.h"

#include <QFile>
#include <memory>
#include <mutex>

#include "config/ini_file.h"
#include "params/shipped_captions.h"

namespace dc {

namespace {
QString& ExeDirStorage() {
    static QString dir;
    return dir;
}

// The text of `key` in [built_in] of ExeDir's caption.ini, or `fallback`. The file is read again
// for every message, so an edited caption.ini counts from the next message on; only the parsing
// is kept, for as long as the file holds the same bytes.
QString LookUp(const QString& key, const QString& fallback) {
    const QString path = ExeDir() + QStringLiteral("caption.ini");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return fallback;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return fallback;
    }

    struct Parsed {
        QString path;
        QByteArray bytes;
        std::unique_ptr<IniFile> texts;
    };
    static std::mutex guard;
    static Parsed last;
    const std::lock_guard<std::mutex> lock(guard);
    if (!last.texts || last.path != path || last.bytes != bytes) {
        last.texts = std::make_unique<IniFile>(path, bytes);
        last.path = path;
        last.bytes = bytes;
    }
    return last.texts->ReadString(QStringLiteral("built_in"), key, fallback);
}
}  // namespace

void SetExeDir(const QString& dir) {
    ExeDirStorage() = dir;
}

QString ExeDir() {
    return ExeDirStorage();
}

QString MessageText(const QString& key) {
    return LookUp(key, QString());
}

QString MessageTextOr(const QString& key) {
    return LookUp(key, ShippedMessageText(key, CaptionLanguage::Chinese));
}

QString MessageTextOr(const QString& key, const QString& fallback) {
    return LookUp(key, fallback);
}

QString MessageCount(const QString& key, qsizetype n) {
    QString text;
    if (n == 1) {
        text = LookUp(key + QStringLiteral("_one"), QString());
    }
    if (text.isEmpty()) {
        text = LookUp(key, ShippedMessageText(key, CaptionLanguage::Chinese));
    }
    return text.replace(QLatin1String("%n"), QString::number(n));
}

QString SayInWindow(const Phrase& phrase) {
    return phrase.Say([](const QString& key, const QString& english) {
        if (key.isEmpty()) {
            return english;
        }
        const QString text = MessageTextOr(key, ShippedMessageText(key, CaptionLanguage::Chinese));
        return text.isEmpty() ? english : text;
    });
}

}  // namespace dc
