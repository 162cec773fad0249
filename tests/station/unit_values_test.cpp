/*
 * Tests the station's per-unit values. It checks ID patterns with one {n} placeholder and the last
 * number whose ID still fits the 16-byte device ID field. It checks applying field values to a
 * factory record with checks on each value, and masking secrets in the JSON form. It also checks
 * reading a CSV table that maps serial numbers to per-unit values. Most tests run a table of cases
 * through one entry point and check either the result or that the error text names the cause.
 */
#include "station/unit_values.h"

#include <gtest/gtest.h>

#include "params/factory_values.h"
#include "params/field_registry.h"
#include "tests/support/test_util.h"

namespace dc::station {
namespace {

// Builds a fresh factory record from an empty argument on each call, so each case starts from the
// same profile.
ParameterRecord Profile() {
    return FactoryRecord({});
}

TEST(IdPatternTest, FormatsTheNumberAtItsPlaceholder) {
    const struct {
        const char* pattern;
        qint64 number;
        const char* id;
    } cases[] = {
        {"DTU{n:06}", 42, "DTU000042"},
        {"DTU{n:6}", 42, "DTU000042"},
        {"{n}-A", 7, "7-A"},
        {"L{n:03}", 12345, "L12345"},  // more digits than the width: never cut
    };
    // For example, "DTU{n:06}" with 42 pads to six digits, giving DTU000042, and a bare {n} writes
    // the number as it is.
    for (const auto& c : cases) {
        QString error;
        const auto p = IdPattern::Parse(QString::fromLatin1(c.pattern), &error);
        ASSERT_TRUE(p) << c.pattern << ": " << error.toStdString();
        EXPECT_EQ(p->Format(c.number), QLatin1String(c.id)) << c.pattern;
    }
}

TEST(IdPatternTest, RefusesPatternsWithoutExactlyOnePlaceholder) {
    // Each text has no placeholder, two of them, an unknown or malformed one, or an unbalanced
    // brace. The error must mention {n} so it shows what a pattern needs.
    for (const char* text : {"DTU", "DTU{n}{n}", "DTU{x}", "DTU{n:}", "DTU{n:0}", "{n", "a}{n}"}) {
        QString error;
        EXPECT_FALSE(IdPattern::Parse(QString::fromLatin1(text), &error)) << text;
        EXPECT_TRUE(error.contains(QStringLiteral("{n}"))) << error.toStdString();
    }
}

// A pattern ends where its width ends or where its IDs no longer fit the 16-byte device ID field.
TEST(IdPatternTest, EndsAtItsWidthOrWhereTheFieldIsFull) {
    const struct {
        const char* pattern;
        qint64 first;
        qint64 last;  // -2: refused
    } cases[] = {
        {"DTU{n:03}", 998, 999},
        {"DTU{n:03}", 1000, 999},            // used up before the first
        {"ABCDEFGHIJKL{n:04}", 9998, 9999},  // DTU10000 would be 17 bytes
        {"ABCDEFGHIJKL{n}", 1, 9999},
        {"D{n}", 1, 999999999999999},  // 15 digits fill the field
        {"D{n:06}", 7, 999999},
        {"ABCDEFGHIJKLMNOP{n}", 1, -2},  // not even the first fits
        {"\u4e2d\u6587{n:02}", 1, 99},
    };
    // Both limits count. "ABCDEFGHIJKL{n:04}" has 12 letters plus four digits, which is 16 bytes,
    // so 9999 is last. The two-character Chinese prefix leaves room in the field, but the width 02
    // stops it at 99.
    for (const auto& c : cases) {
        QString error;
        const auto p = IdPattern::Parse(QString::fromUtf8(c.pattern), &error);
        ASSERT_TRUE(p) << c.pattern;
        const std::optional<qint64> last = LastPatternNumber(*p, c.first, Profile(), &error);
        // -2 marks a pattern whose first ID is already too long: 16 letters plus one digit is 17
        // bytes. The error then starts with the field name.
        if (c.last == -2) {
            EXPECT_FALSE(last) << c.pattern;
            EXPECT_TRUE(error.startsWith(QStringLiteral("device_id"))) << error.toStdString();
        } else {
            EXPECT_EQ(last, c.last) << c.pattern << " " << error.toStdString();
        }
    }
}

TEST(UnitValuesTest, AppliesCheckedValuesAndRefusesWhatDoesNotFit) {
    const struct {
        UnitValues values;
        const char* error;  // empty: applied
    } cases[] = {
        {{{"device_id", "DTU000001"}, {"center1_port", "6001"}}, ""},
        {{{"device_id", "DTU-0000000000001"}}, "device_id"},  // 17 bytes in a 16-byte field
        {{{"center1_port", "65536"}}, "center1_port"},
        {{{"center1_port", "raw:7"}}, "raw:"},
        {{{"center1_port", "6001 ; 7"}}, "center1_port"},
        {{{"device_id", "A\nnet_protocol = 1"}}, "one line"},
        {{{"no_such_field", "1"}}, "no such field"},
    };
    // Each case either yields a new record or none plus an error naming the field or rule. 65536
    // is above the port range, the raw: form is refused, and a newline is refused so a value
    // cannot add a second line.
    for (const auto& c : cases) {
        QString error;
        const auto record = ApplyUnitValues(Profile(), c.values, &error);
        // An empty expected error means the case must apply. The port is expected to be 6001 only
        // when the case sets it; otherwise the profile's port must be unchanged.
        if (*c.error == 0) {
            ASSERT_TRUE(record) << error.toStdString();
            EXPECT_EQ(record->device_id(), c.values[0].second);
            EXPECT_EQ(record->center1_port(), c.values.size() > 1 ? 6001 : Profile().center1_port());
        } else {
            EXPECT_FALSE(record) << c.values[0].second.toStdString();
            EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        }
    }
}

TEST(UnitValuesTest, TextValuesKeepQuotesAndBackslashes) {
    QString error;
    // A quoted word and a backslash must come back exactly as given.
    const auto record = ApplyUnitValues(Profile(), {{"alarm_text", "say \"hi\" \\ bye"}}, &error);
    ASSERT_TRUE(record) << error.toStdString();
    EXPECT_EQ(record->alarm_text(), QStringLiteral("say \"hi\" \\ bye"));
}

TEST(UnitValuesTest, JsonMasksTheSecrets) {
    // Only the two secret fields are replaced by kHiddenSecret, while device_id stays readable.
    const QJsonObject json =
        UnitValuesJson({{"device_id", "DTU1"}, {"ppp_password", "pw-9Z"}, {"sim_pin", "4711"}});
    EXPECT_EQ(json.value(QStringLiteral("device_id")).toString(), QStringLiteral("DTU1"));
    EXPECT_EQ(json.value(QStringLiteral("ppp_password")).toString(), QLatin1String(kHiddenSecret));
    EXPECT_EQ(json.value(QStringLiteral("sim_pin")).toString(), QLatin1String(kHiddenSecret));
}

TEST(IdsTableTest, ReadsRowsBySerialNumber) {
    // The input starts with a UTF-8 byte order mark and uses CRLF endings. It has a blank line, a
    // serial padded with spaces, an empty trailing cell, and a quoted cell with doubled quotes and
    // no final line break.
    const QByteArray csv =
        "\xEF\xBB\xBF"
        "serial_number,device_id,alarm_text\r\n"
        "SN1,DTU1,\"door, open\"\r\n"
        "\r\n"
        " SN2 ,DTU2,\r\n"
        "SN3,DTU3,\"say \"\"hi\"\"\"";
    const IdsTable t = ParseIdsTable(csv, QStringLiteral("ids.csv"), Profile());
    ASSERT_TRUE(t.Ok()) << t.errors.join(u'\n').toStdString();
    // serial_number is the key, so columns lists only the field columns, in header order.
    EXPECT_EQ(t.columns, (QStringList{"device_id", "alarm_text"}));
    EXPECT_EQ(t.bySerial.size(), 3);
    EXPECT_EQ(t.bySerial.value("SN1"), (UnitValues{{"device_id", "DTU1"}, {"alarm_text", "door, open"}}));
    EXPECT_EQ(t.bySerial.value("SN2"),
              (UnitValues{{"device_id", "DTU2"}}));  // an empty cell keeps the profile's
    // Doubled quotes inside a quoted cell read as one quote each.
    EXPECT_EQ(t.bySerial.value("SN3").value(1).second, QStringLiteral("say \"hi\""));
}

TEST(IdsTableTest, RefusesTablesWithTheLineAndTheReason) {
    const struct {
        const char* csv;
        const char* error;
    } cases[] = {
        {"", "ids.csv:1: no header line"},
        {"device_id\nDTU1\n", "ids.csv:1: no serial_number column"},
        {"serial_number,port\nSN1,1\n", "ids.csv:1: column port names no field"},
        {"serial_number,device_id,device_id\n", "ids.csv:1: column device_id given twice"},
        {"serial_number,device_id\nSN1,DTU1,x\n", "ids.csv:2: 3 fields where the header names 2"},
        {"serial_number,device_id\nSN1,DTU1\nSN1,DTU2\n", "ids.csv:3: serial number SN1 has a row already"},
        {"serial_number,device_id\nSN1,DTU1\nSN2,DTU1\n",
         "ids.csv:3: device ID DTU1 is given to SN1 already"},
        {"serial_number,device_id\n,DTU1\n", "ids.csv:2: no serial number"},
        {"serial_number,center1_port\nSN1,65536\n", "ids.csv:2: center1_port"},
        {"serial_number,device_id\nSN1,\"DTU1\n", "ids.csv:2: a quote is never closed"},
        {"serial_number,device_id\nSN1,\"DTU1\"x\n", "ids.csv:2: text after a closing quote"},
        {"serial_number,device_id\nSN1,\xFF\n", "ids.csv:1: not UTF-8 text"},
        {"serial_number,device_id\n", "ids.csv:1: the header has no row of units under it"},
        {"serial_number,device_id\r\n\r\n\n", "ids.csv:1: the header has no row of units under it"},
    };
    for (const auto& c : cases) {
        const IdsTable t = ParseIdsTable(c.csv, QStringLiteral("ids.csv"), Profile());
        ASSERT_FALSE(t.Ok()) << c.csv;
        EXPECT_TRUE(t.errors.front().startsWith(QLatin1String(c.error))) << t.errors.front().toStdString();
    }
}

TEST(IdsTableTest, AFileThatCannotBeReadIsOneError) {
    // missing.csv is never created in the work directory, so reading fails and gives a single
    // error that starts with its path.
    const test::ScopedWorkDir dir;
    const IdsTable t = ReadIdsTable(dir.File(QStringLiteral("missing.csv")), Profile());
    ASSERT_EQ(t.errors.size(), 1);
    EXPECT_TRUE(t.errors.front().startsWith(dir.File(QStringLiteral("missing.csv"))));
}

}  // namespace
}  // namespace dc::station
