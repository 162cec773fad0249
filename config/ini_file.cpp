/*
 * Edits an INI file as a list of text lines, so every other line, comment and line break survives
 * a save. Values are looked up with SimpleIni, which parses the current text lazily. Loading picks
 * UTF-8 (with or without BOM) or, when the bytes are not valid UTF-8, GBK, and splits the text
 * into lines that keep their own breaks. Writes change or insert lines and then discard the parsed
 * reader, so the next read reparses the edited text. Save joins the lines again and encodes them
 * in the encoding found at load.
 */
#include "config/ini_file.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <limits>

// SimpleIni is header-only here; conversions are done by this file (the reader sees UTF-8).
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "config/save_file.h"

namespace dc {

struct IniFile::Reader {
    // The reader is fed the text converted to UTF-8 (see Parse), whatever the file's own encoding.
    // With multiKey off, a repeated key gives one value.
    CSimpleIniA ini{/*isUtf8=*/true, /*multiKey=*/false, /*multiLine=*/false};
};

namespace {

const char kUtf8Bom[] = "\xEF\xBB\xBF";

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString TrimBlanks(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsBlank(s[b])) {
        ++b;
    }
    while (e > b && IsBlank(s[e - 1])) {
        --e;
    }
    return s.mid(b, e - b).toString();
}

// Names compare as the reader compares them: ASCII letters without regard to case.
bool SameName(QStringView a, QStringView b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'A' && x <= u'Z') {
            x = static_cast<char16_t>(x - u'A' + u'a');
        }
        if (y >= u'A' && y <= u'Z') {
            y = static_cast<char16_t>(y - u'A' + u'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// How the reader sees one line: a section header, a key line or anything else (blank,
// comment, malformed).
struct LineKind {
    enum Kind { Other, Section, Key } kind = Other;
    QString name;
    qsizetype valueStart = 0;  // key lines: where the value text begins
};

// Mirrors the reader's view closely enough for WriteString to find headers and keys. A "[" line
// without "]", a line without "=", and a key line with an empty name all count as Other. A ';' or
// '#' only starts a comment when it is the first non-blank character.
LineKind Classify(const QString& body) {
    LineKind k;
    qsizetype i = 0;
    while (i < body.size() && IsBlank(body[i])) {
        ++i;
    }
    if (i == body.size() || body[i] == u';' || body[i] == u'#') {
        return k;
    }
    if (body[i] == u'[') {
        const qsizetype close = body.indexOf(u']', i + 1);
        if (close >= 0) {
            k.kind = LineKind::Section;
            k.name = TrimBlanks(QStringView(body).mid(i + 1, close - i - 1));
        }
        return k;
    }
    const qsizetype eq = body.indexOf(u'=', i);
    if (eq < 0) {
        return k;
    }
    k.name = TrimBlanks(QStringView(body).mid(i, eq - i));
    if (k.name.isEmpty()) {
        return k;
    }
    k.kind = LineKind::Key;
    k.valueStart = eq + 1;
    // Blanks after '=' are skipped so that WriteString keeps "key = " as written and replaces only
    // the value text.
    while (k.valueStart < body.size() && IsBlank(body[k.valueStart])) {
        ++k.valueStart;
    }
    return k;
}

// The text to put after '=' so that reading gives `value` back.
QString StoredValue(QString value) {
    // A stored value must stay on one line, so line breaks become spaces and do not read back.
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    const bool outerBlanks = !value.isEmpty() && (IsBlank(value.front()) || IsBlank(value.back()));
    const bool quoted = value.size() >= 2 && value.front() == u'"' && value.back() == u'"';
    // The reader has quote handling on (see Parse), so it strips one pair of outer quotes.
    // Wrapping keeps outer blanks, and a value such as "\"x\"" reads back with its quotes.
    if (outerBlanks || quoted) {
        return u'"' + value + u'"';
    }
    return value;
}

}  // namespace

IniFile::IniFile(const QString& path) : path_(path) {
    QFile file(path);
    if (!file.exists()) {
        return;
    }
    exists_ = true;
    if (!file.open(QIODevice::ReadOnly)) {
        readError_ = file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        readError_ = file.errorString();
        return;
    }
    Load(bytes);
}

// Treats the given bytes as the content of an existing file at path, without touching the disk.
IniFile::IniFile(const QString& path, const QByteArray& bytes) : path_(path), exists_(true) {
    Load(bytes);
}

void IniFile::Load(const QByteArray& bytes) {
    QString text;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const bool bom = bytes.startsWith(kUtf8Bom);
    // The BOM is cut off by hand so the encoding can be recorded and written back by Save.
    const QString asUtf8 = utf8.decode(QByteArrayView(bytes).sliced(bom ? 3 : 0));
    if (!utf8.hasError()) {
        text = asUtf8;
        encoding_ = bom ? Encoding::Utf8Bom : Encoding::Utf8;
    } else {
        // The whole byte array is decoded as GBK, or as Latin-1 when no GBK codec exists.
        QStringDecoder gbk("GBK");
        text = gbk.isValid() ? gbk.decode(bytes) : QString::fromLatin1(bytes);
        encoding_ = Encoding::Gbk;
    }

    // Split into lines, each keeping its own line break (\n, \r\n or a lone \r).
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n' && text[i] != u'\r') {
            continue;
        }
        // "\r\n" counts as one break of two characters. A lone "\r" or "\n" counts as one, so
        // "a\r\nb\rc" gives three lines that join back to the same text.
        const qsizetype breakLen = (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
        lines_.push_back({text.mid(start, i - start), text.mid(i, breakLen)});
        i += breakLen - 1;
        start = i + 1;
    }
    // A last line without a break keeps an empty eol, so Text() adds no break the file never had.
    if (start < text.size()) {
        lines_.push_back({text.mid(start), QString()});
    }
}

IniFile::~IniFile() = default;

QString IniFile::Text() const {
    QString out;
    for (const Line& line : lines_) {
        out += line.body;
        out += line.eol;
    }
    return out;
}

// A new line copies the file's first existing break. A file with no break at all gets the
// platform's break.
QString IniFile::NewLineBreak() const {
    for (const Line& line : lines_) {
        if (!line.eol.isEmpty()) {
            return line.eol;
        }
    }
#ifdef Q_OS_WIN
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

void IniFile::Parse() const {
    reader_ = std::make_unique<Reader>();
    reader_->ini.SetQuotes(true);
    const QByteArray utf8 = Text().toUtf8();
    reader_->ini.LoadData(utf8.constData(), static_cast<size_t>(utf8.size()));
}

// A missing section or key gives defaultValue. The parser is built on first use and again after
// any write.
QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    if (!reader_) {
        Parse();
    }
    const char* value =
        reader_->ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    return value ? QString::fromUtf8(value) : defaultValue;
}

QStringList IniFile::Keys(const QString& section) const {
    if (!reader_) {
        Parse();
    }
    CSimpleIniA::TNamesDepend keys;
    reader_->ini.GetAllKeys(section.toUtf8().constData(), keys);
    // Keys come back in file order rather than in the reader's own order.
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList out;
    for (const auto& key : keys) {
        out.append(QString::fromUtf8(key.pItem));
    }
    return out;
}

// Hex takes at most 8 digits, read as an unsigned 32-bit value and cast, so "0xFFFFFFFF" gives -1.
// Decimal accepts -2147483648 through 2147483647. *value is left untouched on failure.
bool IniFile::ParseInteger(const QString& text, Integer syntax, int* value) {
    const QString t = text.trimmed();
    if (syntax == Integer::DecimalOrHex && (t.startsWith(u"0x") || t.startsWith(u"0X"))) {
        const QStringView digits = QStringView(t).mid(2);
        if (digits.isEmpty() || digits.size() > 8) {
            return false;
        }
        quint32 v = 0;
        for (QChar c : digits) {
            const int d = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
            if (d < 0 || c.unicode() > 0x7F) {
                return false;
            }
            v = v * 16 + static_cast<quint32>(d);
        }
        *value = static_cast<int>(v);
        return true;
    }
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    if (i == t.size()) {
        return false;
    }
    qint64 v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9') {
            return false;
        }
        v = v * 10 + (c - u'0');
        // This stops as soon as the value passes 2^31, before it can grow past qint64. Exactly
        // 2^31 still goes through so that a minus sign can give INT_MIN.
        if (v > qint64(1) << 31) {
            return false;
        }
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<int>::max()) {
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue, Integer syntax) const {
    int value = defaultValue;
    // A missing key reads as an empty string, which fails to parse and so gives defaultValue, just
    // as a malformed value does.
    if (!ParseInteger(ReadString(section, key, QString()), syntax, &value)) {
        return defaultValue;
    }
    return value;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QString stored = StoredValue(value);
    // Keys before the first header belong to the unnamed section.
    bool inSection = section.isEmpty();
    bool inFirstBlock = inSection;
    bool sectionSeen = inSection;
    bool found = false;
    qsizetype insertAfter = -1;
    for (qsizetype i = 0; i < static_cast<qsizetype>(lines_.size()); ++i) {
        Line& line = lines_[static_cast<size_t>(i)];
        const LineKind k = Classify(line.body);
        if (k.kind == LineKind::Section) {
            inSection = SameName(k.name, section);
            inFirstBlock = inSection && !sectionSeen;
            if (inFirstBlock) {
                sectionSeen = true;
                insertAfter = i;
            }
        } else if (k.kind == LineKind::Key && inSection) {
            if (SameName(k.name, key)) {
                // Every matching key line in every block of the section is changed, not only the
                // first. The key's spelling and the text up to the value stay as they were.
                line.body = line.body.left(k.valueStart) + stored;
                found = true;
            } else if (inFirstBlock) {
                // New keys go after the last key of the section's first block, or directly after
                // its header when the block has no keys.
                insertAfter = i;
            }
        }
    }
    if (!found) {
        const QString eol = NewLineBreak();
        const Line keyLine{key + u'=' + stored, eol};
        if (sectionSeen) {
            // When the line to insert after is the file's last line and has no break, it gets one
            // so the new key starts its own line.
            if (insertAfter >= 0 && lines_[static_cast<size_t>(insertAfter)].eol.isEmpty()) {
                lines_[static_cast<size_t>(insertAfter)].eol = eol;
            }
            lines_.insert(lines_.begin() + (insertAfter + 1), keyLine);
        } else {
            if (!lines_.empty()) {
                if (lines_.back().eol.isEmpty()) {
                    lines_.back().eol = eol;
                }
                // A blank line is added before a new section unless the file already ends with
                // one.
                if (!TrimBlanks(lines_.back().body).isEmpty()) {
                    lines_.push_back({QString(), eol});
                }
            }
            lines_.push_back({u'[' + section + u']', eol});
            lines_.push_back(keyLine);
        }
    }
    // Drops the parsed reader so the next read sees the edited lines.
    reader_.reset();
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

bool IniFile::Save(QString* error) const {
    auto fail = [&](const QString& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    // A file that exists but could not be read is never overwritten, since its lines were not
    // loaded.
    if (!Readable()) {
        return fail(QStringLiteral("%1: %2").arg(path_, readError_));
    }
    QByteArray bytes;
    const QString all = Text();
    // Writes back in the encoding found at load. When no GBK codec exists, a GBK file is saved as
    // Latin-1, and characters outside that range are lost.
    switch (encoding_) {
        case Encoding::Utf8:
            bytes = all.toUtf8();
            break;
        case Encoding::Utf8Bom:
            bytes = QByteArray(kUtf8Bom) + all.toUtf8();
            break;
        case Encoding::Gbk: {
            QStringEncoder gbk("GBK");
            bytes = gbk.isValid() ? QByteArray(gbk.encode(all)) : all.toLatin1();
            break;
        }
    }
    const FileSaveResult saved = SaveFile(path_, bytes);
    if (!saved.Ok()) {
        return fail(saved.errorText);
    }
    return true;
}

}  // namespace dc
