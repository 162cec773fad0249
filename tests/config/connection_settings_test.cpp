/*
 * Tests reading and writing the [serial] section of the settings file through
 * ReadConnectionSettings and WriteConnectionSettings. Each numeric index is checked together with
 * the text the dialog shows for it. Missing keys and non-numbers fall back to defaults, and
 * indexes outside a list give -1 with empty text. Writing must keep every unrelated line and key,
 * and a write into a missing folder must fail with an error text.
 */
#include "config/connection_settings.h"

#include <gtest/gtest.h>

#include "tests/support/test_util.h"

namespace dc {
namespace {

// Each index is paired with the text it selects, so a case fixes both the stored number and the
// list entry it maps to.
struct Expected {
    QString com;
    int baudrate;
    QString baudrateText;
    int databit;
    QString databitText;
    int stopbit;
    QString stopbitText;
    int paritybit;
    QString paritybitText;
    QString conf;
};

// The case name is streamed into every failure so a failing field points at its case in the table.
void ExpectSettings(const ConnectionSettings& s, const Expected& e, const char* what) {
    EXPECT_EQ(s.com, e.com) << what;
    EXPECT_EQ(s.baudrate, e.baudrate) << what;
    EXPECT_EQ(s.baudrateText, e.baudrateText) << what;
    EXPECT_EQ(s.databit, e.databit) << what;
    EXPECT_EQ(s.databitText, e.databitText) << what;
    EXPECT_EQ(s.stopbit, e.stopbit) << what;
    EXPECT_EQ(s.stopbitText, e.stopbitText) << what;
    EXPECT_EQ(s.paritybit, e.paritybit) << what;
    EXPECT_EQ(s.paritybitText, e.paritybitText) << what;
    EXPECT_EQ(s.conf, e.conf) << what;
}

// Section names match in any ASCII case ("[SERIAL]"), and the value of conf loses its quotes but
// keeps the inner space. Baudrate 9 gives "300" while 10 gives -1 and empty text, so the baud list
// has indexes 0 to 9. An empty conf stays empty instead of taking the default, while an empty or
// non-numeric databit falls back to 1, "8".
TEST(ConnectionSettingsFile, ReadsSectionSerialAsTheDialogShowsIt) {
    test::ScopedWorkDir dir;
    const QString none = QString::fromUtf8("无");
    const struct {
        const char* what;
        const char* file;  // nullptr: no file
        Expected expected;
    } cases[] = {
        {"no file", nullptr, {"ttyS0", 0, "115200", 1, "8", 1, "1", 0, none, "++++++"}},
        {"other sections only",
         "[lang]\nlang=1\n",
         {"ttyS0", 0, "115200", 1, "8", 1, "1", 0, none, "++++++"}},
        {"every key",
         "[SERIAL]\ncom = /dev/ttyUSB1\nbaudrate=4\ndatabit=0\nstopbit=0\nparitybit=2\nconf=\"AT+ \"\n",
         {"/dev/ttyUSB1", 4, "9600", 0, "7", 0, "2", 2, QString::fromUtf8("偶"), "AT+ "}},
        {"indexes outside the lists",
         "[serial]\nbaudrate=10\ndatabit=-1\nstopbit=2\nparitybit=3\n",
         {"ttyS0", -1, "", -1, "", -1, "", -1, "", "++++++"}},
        {"not numbers fall back",
         "[serial]\nbaudrate=fast\ndatabit=\nconf=\n",
         {"ttyS0", 0, "115200", 1, "8", 1, "1", 0, none, ""}},
        {"last of the lists",
         "[serial]\nbaudrate=9\nparitybit=1\n",
         {"ttyS0", 9, "300", 1, "8", 1, "1", 1, QString::fromUtf8("奇"), "++++++"}},
    };
    for (const auto& c : cases) {
        // Each case gets its own file named after the case, so a file written for one case is
        // never read by the next, and the "no file" case finds nothing.
        const QString path = dir.File(QString::fromLatin1(c.what) + ".ini");
        if (c.file != nullptr) {
            test::WriteFile(path, c.file);
        }
        ExpectSettings(ReadConnectionSettings(path), c.expected, c.what);
    }
}

TEST(ConnectionSettingsFile, WriteKeepsEveryOtherLineAndReadsBack) {
    test::ScopedWorkDir dir;
    // ScopedWorkDir makes the settings file resolve to dualset.ini inside the temporary folder.
    EXPECT_EQ(SettingsFilePath(), dir.File("dualset.ini"));
    // The comment, the unknown key note and the [lang] section must survive. com is rewritten on
    // its own line, and the keys that were absent are appended at the end of [serial], before
    // [lang].
    test::WriteFile(SettingsFilePath(), "; mine\n[serial]\ncom=COM3\nnote=kept\n[lang]\nlang=1\n");
    ConnectionSettings s;
    s.com = "/dev/pts/7";
    s.baudrate = 2;
    s.databit = 0;
    s.stopbit = 0;
    // An index of -1 is written as it is and reads back as -1 with empty text.
    s.paritybit = -1;
    s.conf = "+++";
    ASSERT_TRUE(WriteConnectionSettings(SettingsFilePath(), s));
    EXPECT_EQ(test::ReadFile(SettingsFilePath()),
              "; mine\n[serial]\ncom=/dev/pts/7\nnote=kept\nbaudrate=2\ndatabit=0\nstopbit=0\nparitybit=-1\n"
              "conf=+++\n[lang]\nlang=1\n");
    // Baudrate index 2 reads back as "38400", and databit 0 and stopbit 0 give "7" and "2".
    ExpectSettings(ReadConnectionSettings(SettingsFilePath()),
                   {"/dev/pts/7", 2, "38400", 0, "7", 0, "2", -1, "", "+++"}, "read back");

    QString error;
    // The folder does not exist, so the write fails and must say why in error.
    EXPECT_FALSE(WriteConnectionSettings(dir.File("missing/dualset.ini"), s, &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace dc
