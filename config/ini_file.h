#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace dc {

// One INI-format text file (dualset.ini, caption.ini), read once when the object is made.
//
// Encoding: a file whose bytes are valid UTF-8 is read as UTF-8 (a leading byte-order mark is
// dropped); any other file is GBK, as written on Chinese Windows systems. Saving keeps the
// encoding the file had (a GBK file stays GBK, a BOM stays); a new file is UTF-8 without BOM.
//
// Reading: section and key names match without regard to ASCII case; spaces and tabs around
// names and values are dropped; one pair of double quotes around a whole value is removed, so
// a value can keep outer spaces ("  x  "). Lines starting with ';' or '#' are comments. A
// missing file, section or key gives the caller's default; a key with an empty value gives "".
//
// Writing changes only the lines of the keys written (every line of that key in that section)
// or adds lines for new keys and sections; all other bytes of the file stay as they were. Save
// replaces the file atomically.
class IniFile {
  public:
    enum class Integer {
        Decimal,       // optional sign and decimal digits within 32 bits
        DecimalOrHex,  // also "0x"/"0X" followed by 1..8 hexadecimal digits (bit pattern of 32 bits)
    };
    enum class Encoding { Utf8, Utf8Bom, Gbk };

    explicit IniFile(const QString& path);
    // The same for the bytes of the file at `path`, already read by the caller.
    IniFile(const QString& path, const QByteArray& bytes);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const QString& Path() const { return path_; }
    bool Exists() const { return exists_; }
    // False when the file exists but could not be read; Save then refuses to replace it.
    bool Readable() const { return readError_.isEmpty(); }
    Encoding TextEncoding() const { return encoding_; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // The value as an integer of the given syntax; defaultValue when the key is missing, empty or
    // not such an integer (also when it does not fit in 32 bits). The value is trimmed first.
    int ReadInteger(const QString& section, const QString& key, int defaultValue,
                    Integer syntax = Integer::Decimal) const;

    // The keys of a section in the order of the file (each once); empty when it is missing.
    QStringList Keys(const QString& section) const;

    // Sets a value in memory; line breaks in the value become spaces. Save writes it out.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

    // Replaces the file with the current text (SaveFile). On failure the old file stays as it
    // was, *error (when given) says why, and the result is false.
    bool Save(QString* error = nullptr) const;

    // The file text as it would be saved (decoded).
    QString Text() const;

    // Parses an integer value as ReadInteger does; false when it is not one.
    static bool ParseInteger(const QString& text, Integer syntax, int* value);

  private:
    struct Line {
        QString body;  // without its line break
        QString eol;   // "\n", "\r\n", "\r" or "" for an unterminated last line
    };

    void Load(const QByteArray& bytes);  // decodes the bytes and splits them into lines
    void Parse() const;
    QString NewLineBreak() const;

    QString path_;
    bool exists_ = false;
    QString readError_;
    Encoding encoding_ = Encoding::Utf8;
    std::vector<Line> lines_;

    struct Reader;
    mutable std::unique_ptr<Reader> reader_;  // parsed view of lines_, rebuilt after writes
};

}  // namespace dc
