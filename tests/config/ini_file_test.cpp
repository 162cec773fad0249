/*
 * Tests IniFile, which loads a file once, answers ReadString and ReadInteger from it, records
 * WriteString and WriteInteger, and rewrites the file only on Save. The tests pin the parsing
 * rules (case-insensitive names, trimming, quotes, comments), the detection of GBK, UTF-8 and
 * UTF-8 with BOM, and that encoding and line endings are kept on save. Save must change only the
 * written keys, and written values must read back exactly from any file layout. A failed save must
 * report an error and leave the old file in place.
 */
#include "config/ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "config/ansi_text.h"
#include "tests/support/test_util.h"

namespace dc {
namespace {

// A missing file behaves as empty, so every read returns the default given.
TEST(IniFile, MissingFileSectionOrKeyGivesDefault) {
    test::ScopedWorkDir dir;
    IniFile none(dir.File("none.ini"));
    EXPECT_FALSE(none.Exists());
    EXPECT_EQ(none.ReadString("serial", "com", "dflt"), "dflt");
    EXPECT_EQ(none.ReadInteger("serial", "baudrate", 7), 7);

    test::WriteFile(dir.File("a.ini"), "[serial]\ncom=COM3\nconf=\n");
    IniFile ini(dir.File("a.ini"));
    EXPECT_TRUE(ini.Exists());
    EXPECT_EQ(ini.ReadString("serial", "com", "dflt"), "COM3");
    EXPECT_EQ(ini.ReadString("SERIAL", "Com", "dflt"), "COM3");  // names ignore ASCII case
    // A key that is present with an empty value returns the empty string, not the default.
    EXPECT_EQ(ini.ReadString("serial", "conf", "dflt"), "");     // present but empty
    EXPECT_EQ(ini.ReadString("serial", "stopbit", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("other", "com", "dflt"), "dflt");
}

// Spaces around section names, keys and values are trimmed, and a trailing \r is dropped. One pair
// of double quotes is removed while the spaces inside it stay. Lines starting with ";" or "#" are
// comments, a line without "=" is ignored, and "=7" has an empty key, so none of them define "x".
TEST(IniFile, ValuesAreTrimmedAndUnquoted) {
    test::ScopedWorkDir dir;
    test::WriteFile(
        dir.File("a.ini"),
        "; comment = not a key\n  [ lang ]  \n  lang  =  0x100  \r\nq = \"  spaced  \"\n# x=1\nx\n=7\n");
    IniFile ini(dir.File("a.ini"));
    EXPECT_EQ(ini.ReadString("lang", "lang", ""), "0x100");
    EXPECT_EQ(ini.ReadString("lang", "q", ""), "  spaced  ");
    EXPECT_EQ(ini.ReadString("lang", "x", "none"), "none");
    // The comment line before the first section does not become a key of the unnamed section.
    EXPECT_EQ(ini.ReadString("", "comment", "none"), "none");
}

// The file is not valid UTF-8, so it is taken as GBK. A new key is appended in GBK with the file's
// own CRLF ending, and all original bytes are kept.
TEST(IniFile, GbkFileIsReadAndStaysGbk) {
    test::ScopedWorkDir dir;
    const QByteArray original =
        ToAnsi(QString::fromUtf8("; 标题\r\n[connect_setup]\r\nparitybit2_cn=奇\r\n"));
    test::WriteFile(dir.File("c.ini"), original);
    IniFile ini(dir.File("c.ini"));
    EXPECT_EQ(ini.TextEncoding(), IniFile::Encoding::Gbk);
    EXPECT_EQ(ini.ReadString("connect_setup", "paritybit2_cn", ""), QString::fromUtf8("奇"));

    ini.WriteString("connect_setup", "paritybit3_cn", QString::fromUtf8("偶"));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(test::ReadFile(dir.File("c.ini")),
              original + ToAnsi(QString::fromUtf8("paritybit3_cn=偶\r\n")));
}

// Both UTF-8 forms are detected, and Save keeps the BOM if there was one and the LF endings.
TEST(IniFile, Utf8FileWithAndWithoutBom) {
    test::ScopedWorkDir dir;
    const QByteArray body = QString::fromUtf8("[built_in]\nconnected=已连接\n").toUtf8();
    for (const bool bom : {false, true}) {
        const QByteArray bytes = (bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + body;
        test::WriteFile(dir.File("m.ini"), bytes);
        IniFile ini(dir.File("m.ini"));
        EXPECT_EQ(ini.TextEncoding(), bom ? IniFile::Encoding::Utf8Bom : IniFile::Encoding::Utf8);
        EXPECT_EQ(ini.ReadString("built_in", "connected", ""), QString::fromUtf8("已连接")) << bom;
        ini.WriteString("built_in", "busy", QString::fromUtf8("忙"));
        ASSERT_TRUE(ini.Save());
        EXPECT_EQ(test::ReadFile(dir.File("m.ini")), bytes + QString::fromUtf8("busy=忙\n").toUtf8()) << bom;
    }
}

// Decimal takes an optional sign and rejects trailing characters, hex and anything outside int.
// For example, 2147483648 falls back to 99 while -2147483648 gives INT_MIN. DecimalOrHex also
// takes a 0x or 0X prefix and reads up to 32 bits as unsigned into int, so 0xFFFFFFFF gives -1,
// while 0x100000000, a bare "0x" or a non-hex digit give the default.
TEST(IniFile, Integers) {
    struct Case {
        const char* text;
        IniFile::Integer syntax;
        int expected;  // 99 is the default
    };
    const IniFile::Integer dec = IniFile::Integer::Decimal;
    const IniFile::Integer hex = IniFile::Integer::DecimalOrHex;
    const Case cases[] = {
        {"4", dec, 4},
        {"12", dec, 12},
        {"abc", dec, 99},
        {"-1", dec, -1},
        {"+3", dec, 3},
        {"", dec, 99},
        {"4x", dec, 99},
        {"0x100", dec, 99},
        {"2147483647", dec, 2147483647},
        {"2147483648", dec, 99},
        {"-2147483648", dec, INT_MIN},
        {"0x100", hex, 256},
        {"0X1f", hex, 31},
        {"256", hex, 256},
        {"0x", hex, 99},
        {"0xFFFFFFFF", hex, -1},
        {"0x100000000", hex, 99},
        {"0xg", hex, 99},
        {"abc", hex, 99},
    };
    test::ScopedWorkDir dir;
    for (const Case& c : cases) {
        test::WriteFile(dir.File("i.ini"), QByteArray("[s]\nk=") + c.text + "\n");
        IniFile ini(dir.File("i.ini"));
        EXPECT_EQ(ini.ReadInteger("s", "k", 99, c.syntax), c.expected) << c.text;
    }
    // A missing file yields the default in hex mode too.
    IniFile none(dir.File("none.ini"));
    EXPECT_EQ(none.ReadInteger("s", "k", 99, hex), 99);
}

// The [other] section's baudrate must stay untouched although it has the same key name, while
// "[Serial]" matches "serial". A replaced value keeps the line's own " = " spacing. The new key
// conf goes after the section's last key, before the blank line and the trailing comment. A value
// with outer spaces is quoted, and a line break in a value becomes a space. The new section is
// appended after a blank line, once the unterminated "k=v" gets its CRLF.
TEST(IniFile, SaveChangesOnlyTheWrittenKeys) {
    test::ScopedWorkDir dir;
    const QByteArray original =
        "; settings of the tool\r\n"
        "[other]\r\n"
        "baudrate = 5   ; not ours\r\n"
        "\r\n"
        "[Serial]\r\n"
        "com = COM3\r\n"
        "; a note\r\n"
        "baudrate=1\r\n"
        "\r\n"
        "; trailing comment of the file\r\n"
        "[last]\r\n"
        "k=v";
    test::WriteFile(dir.File("dualset.ini"), original);
    IniFile ini(dir.File("dualset.ini"));
    ini.WriteString("serial", "com", "ttyUSB0");
    ini.WriteInteger("serial", "baudrate", -1);
    ini.WriteString("serial", "conf", "  ++ ");
    ini.WriteString("new", "x", "line\nbreak");
    // Written values are visible to reads before Save.
    EXPECT_EQ(ini.ReadString("serial", "com", ""), "ttyUSB0");
    EXPECT_EQ(ini.ReadInteger("serial", "baudrate", 0), -1);
    EXPECT_EQ(ini.ReadString("serial", "conf", ""), "  ++ ");
    ASSERT_TRUE(ini.Save());

    const QByteArray expected =
        "; settings of the tool\r\n"
        "[other]\r\n"
        "baudrate = 5   ; not ours\r\n"
        "\r\n"
        "[Serial]\r\n"
        "com = ttyUSB0\r\n"
        "; a note\r\n"
        "baudrate=-1\r\n"
        "conf=\"  ++ \"\r\n"
        "\r\n"
        "; trailing comment of the file\r\n"
        "[last]\r\n"
        "k=v\r\n"
        "\r\n"
        "[new]\r\n"
        "x=line break\r\n";
    EXPECT_EQ(test::ReadFile(dir.File("dualset.ini")), expected);
    IniFile again(dir.File("dualset.ini"));
    EXPECT_EQ(again.ReadString("serial", "conf", ""), "  ++ ");
    // A ";" after a value is not a comment: it stays part of the value.
    EXPECT_EQ(again.ReadString("other", "baudrate", ""), "5   ; not ours");
}

// Whatever the file's layout, a key written into [s] must read back exactly, and keys of [t] and
// of the unnamed section must read as before. The layouts include a section split in two blocks, a
// key before any section, CR-only endings, a header with trailing words and an unclosed header.
// Values that the reader would otherwise trim or unquote, or that hold "=", ";" or "#", must
// survive the round trip.
TEST(IniFile, WrittenValueReadsBackFromAnyFile) {
    struct Case {
        const char* file;
        const char* value;
    };
    const Case cases[] = {
        {"", "x"},
        {"[s]\nk=1\n[t]\nk=t\n[s]\nk=2\n", "x"},  // a section in two blocks
        {"k=0\n[s]\n", "x"},                      // a key before any section
        {"[s]\rk=1\r[t]\rk=t", "x"},              // old line breaks
        {"[s] trailing words\nk=1", "x"},
        {"[S]\n K = 1 ", "x"},
        {"[s\nk=1\n", "x"},  // a broken header does not open a section
        {"[s]\nk=1\n", "\"q\""},
        {"[s]\nk=1\n", " padded "},
        {"[s]\nk=1\n", ""},
        {"[s]\nk=1\n", "a=b;c#d[e]"},
    };
    test::ScopedWorkDir dir;
    for (const Case& c : cases) {
        test::WriteFile(dir.File("w.ini"), c.file);
        // Read before the write, so the other sections can be compared with what they held
        // originally.
        const IniFile before(dir.File("w.ini"));
        IniFile ini(dir.File("w.ini"));
        ini.WriteString("s", "k", c.value);
        ASSERT_TRUE(ini.Save());
        const IniFile after(dir.File("w.ini"));
        EXPECT_EQ(after.ReadString("s", "k", "<none>"), c.value) << c.file;
        EXPECT_EQ(after.ReadString("t", "k", "<none>"), before.ReadString("t", "k", "<none>")) << c.file;
        EXPECT_EQ(after.ReadString("", "k", "<none>"), before.ReadString("", "k", "<none>")) << c.file;
    }
}

// A new file gets LF endings, no BOM and no blank line before its first section.
TEST(IniFile, NewFileIsCreated) {
    test::ScopedWorkDir dir;
    IniFile ini(dir.File("dualset.ini"));
    ini.WriteString("serial", "com", "ttyS0");
    ini.WriteInteger("serial", "baudrate", 0);
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(test::ReadFile(dir.File("dualset.ini")), "[serial]\ncom=ttyS0\nbaudrate=0\n");
}

// Three ways Save can fail, each returning false with a non-empty error text.
TEST(IniFile, FailedSaveReportsAndKeepsOldFile) {
    test::ScopedWorkDir dir;
    // No such directory.
    IniFile lost(dir.File("missing/dualset.ini"));
    lost.WriteString("serial", "com", "x");
    QString error;
    EXPECT_FALSE(lost.Save(&error));
    EXPECT_FALSE(error.isEmpty());

    // The replacement cannot be put in place (its temporary name is longer than a file name
    // may be), which works even for the superuser: the old file stays as it was.
    const QString longName = dir.File(QString(250, u'a'));
    test::WriteFile(longName, "[serial]\ncom=old\n");
    IniFile ini(longName);
    ini.WriteString("serial", "com", "new");
    error.clear();
    EXPECT_FALSE(ini.Save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test::ReadFile(longName), "[serial]\ncom=old\n");

    // A path that exists but cannot be read as a file is never replaced.
    ASSERT_TRUE(QDir(dir.Path()).mkdir("dir.ini"));
    // A folder exists but is not readable as a file: reads give defaults and Save must not replace
    // it.
    IniFile notFile(dir.File("dir.ini"));
    EXPECT_FALSE(notFile.Readable());
    EXPECT_EQ(notFile.ReadString("serial", "com", "d"), "d");
    EXPECT_FALSE(notFile.Save(&error));
    EXPECT_TRUE(QFileInfo(dir.File("dir.ini")).isDir());
}

}  // namespace
}  // namespace dc
