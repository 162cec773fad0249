/*
 * Exercises reading and writing 706-byte parameter files, the factory default record, factory host
 * names loaded from defaults.ini, and the decoding of the fixed-width product info payload. File
 * tests work inside a QTemporaryDir and write raw bytes with WriteRaw, so each test controls the
 * exact size and content of its file. They then compare what ReadParameterFile or
 * WriteParameterFile produced with the bytes on disk or the ParameterRecord. Each refusal is
 * expected to carry a ParameterFileError code and a message that names the path.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "params/factory_values.h"
#include "params/ipv4.h"
#include "params/parameter_file.h"
#include "params/product_info.h"
#include "tests/support/test_util.h"

namespace dc {
namespace {

using test::Hex;

// Byte i is (i * 13 + 1) mod 256, so neighbouring bytes differ and a shift or misplaced copy
// shows. For example, i = 20 gives 261, which wraps to 5.
QByteArray Pattern(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) {
        b[i] = static_cast<char>(i * 13 + 1);
    }
    return b;
}

// Asserts inside a void helper stop only this helper, not the calling test.
void WriteRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Returns an empty array when the file cannot be opened, so a missing file compares unequal to any
// non-empty record.
QByteArray ReadRaw(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ParameterFile, WriteThenReadRoundTrips) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("params.bin"));
    // Builds a full-size record from the pattern, so every one of its 706 bytes is distinct from
    // its neighbours.
    const ParameterRecord record = ParameterRecord::FromBytes(Pattern(706));
    QString error;
    ASSERT_TRUE(WriteParameterFile(path, record, &error)) << error.toStdString();
    EXPECT_EQ(ReadRaw(path), record.ToByteArray());
    const ParameterFileResult read = ReadParameterFile(path);
    ASSERT_TRUE(read.Ok()) << read.errorText.toStdString();
    EXPECT_EQ(read.record, record);
    // A record read from a full file reports the whole 706 bytes as received.
    EXPECT_EQ(read.record.ReceivedLength(), 706u);
}

// Writing over an existing file must truncate it, not just overwrite its first 706 bytes.
TEST(ParameterFile, WritingOverALongerFileLeavesExactly706Bytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.par"));
    // Fills a 2000-byte file with 0x5A, so any leftover tail would make the comparison fail.
    WriteRaw(path, QByteArray(2000, '\x5A'));
    const ParameterRecord record = FactoryRecord(BuiltInFactoryHostNames());
    ASSERT_TRUE(WriteParameterFile(path, record, nullptr));
    EXPECT_EQ(ReadRaw(path), record.ToByteArray());
}

// A longer file is refused with its size, unless the caller takes its first 706 bytes.
TEST(ParameterFile, ALongerFileIsRefusedUnlessItsStartIsAskedFor) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("firmware.bin"));
    WriteRaw(path, Pattern(102400));
    // By default a file longer than 706 bytes is refused, and its actual size is still reported.
    const ParameterFileResult refused = ReadParameterFile(path);
    EXPECT_EQ(refused.error, ParameterFileError::TooLong);
    EXPECT_EQ(refused.size, 102400);
    EXPECT_EQ(refused.errorText, path + ": The file holds 102400 bytes; a parameter file has 706 bytes.");
    // LongerFile::FirstRecord accepts the same file and keeps only its first 706 bytes.
    const ParameterFileResult taken = ReadParameterFile(path, LongerFile::FirstRecord);
    ASSERT_TRUE(taken.Ok());
    EXPECT_EQ(taken.size, 102400);
    EXPECT_EQ(taken.record.ToByteArray(), Pattern(706));
}

TEST(ParameterFile, RefusalsSayWhy) {
    QTemporaryDir dir;
    const QString shortFile = dir.filePath(QStringLiteral("short"));
    WriteRaw(shortFile, Pattern(705));
    const QString emptyFile = dir.filePath(QStringLiteral("empty"));
    // An empty file counts as too short, not as missing.
    WriteRaw(emptyFile, {});
    struct Case {
        QString path;
        ParameterFileError error;
    };
    for (const Case& c :
         {Case{shortFile, ParameterFileError::TooShort}, Case{emptyFile, ParameterFileError::TooShort},
          Case{dir.filePath(QStringLiteral("missing")), ParameterFileError::NotFound},
          Case{dir.path(), ParameterFileError::CannotOpen}}) {
        const ParameterFileResult read = ReadParameterFile(c.path);
        EXPECT_EQ(read.error, c.error) << c.path.toStdString();
        EXPECT_FALSE(read.Ok());
        EXPECT_TRUE(read.errorText.contains(c.path)) << read.errorText.toStdString();
    }
    // The too-short message includes the actual size, 705.
    EXPECT_TRUE(ReadParameterFile(shortFile).errorText.contains(QStringLiteral("705")));
}

TEST(ParameterFile, UnwritablePathIsReported) {
    QTemporaryDir dir;
    QString error;
    // The parent directories do not exist, so the write fails and the error names the file.
    EXPECT_FALSE(
        WriteParameterFile(dir.filePath(QStringLiteral("no/such/dir/p.bin")), ParameterRecord(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("p.bin"))) << error.toStdString();
    // Writing over a directory fails and leaves it alone.
    EXPECT_FALSE(WriteParameterFile(dir.path(), ParameterRecord(), &error));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

TEST(FactoryRecord, HoldsTheFactoryValues) {
    // The two host names fill the center1 and manager host-name fields. center2_hostname stays
    // empty.
    const ParameterRecord r =
        FactoryRecord({QStringLiteral("dc1.example.org"), QStringLiteral("mgr.example.org")});
    const QByteArray b = r.ToByteArray();
    // Little-endian decoding: 00 E1 00 00 is 57600, followed by 8 data bits, 1 stop bit and parity
    // 0. Then 00 04 is 1024, 2C 01 is 300, and the last byte 00 means transparent.
    EXPECT_EQ(b.mid(0, 12), Hex("00 E1 00 00 08 01 00 00 04 2C 01 00"));  // 57600 8N1, 1024, 300, transparent
    // The second UART block repeats the first block's 12 bytes.
    EXPECT_EQ(b.mid(12, 12), b.mid(0, 12));
    EXPECT_EQ(r.report_mode(), 2);
    EXPECT_EQ(r.access_point(), QStringLiteral("cmnet"));
    // The access point is stored at offset 25 in a 64-byte array, with zero padding after "cmnet".
    EXPECT_EQ(b.mid(25, 64), QByteArray("cmnet") + QByteArray(59, '\0'));
    EXPECT_EQ(r.ppp_user(), QString());
    EXPECT_EQ(r.ppp_password(), QString());
    for (RecordField ip : {RecordField::dns_primary, RecordField::dns_secondary, RecordField::ping_address,
                           RecordField::center1_ip, RecordField::center2_ip, RecordField::manager_ip}) {
        // Every IPv4 field starts as all zeros. Each failure names the field's layout name.
        EXPECT_EQ(Ipv4TextFromField(r.Number(ip)), QStringLiteral("0.0.0.0")) << LayoutOf(ip).name;
    }
    EXPECT_EQ(r.ping_period(), 0);
    EXPECT_EQ(r.center1_port(), 51001);
    EXPECT_EQ(r.center1_type(), 1);
    EXPECT_EQ(r.center1_hostname(), QStringLiteral("dc1.example.org"));
    EXPECT_EQ(r.center2_port(), 40002);
    EXPECT_EQ(r.center2_type(), 0);
    EXPECT_EQ(r.center2_hostname(), QString());
    EXPECT_EQ(r.net_protocol(), 0);
    EXPECT_EQ(b.mid(455, 54), QByteArray(54, '\0'));  // no ID insert, both heartbeats off and empty
    EXPECT_EQ(r.operating_mode(), 0);
    EXPECT_EQ(r.idle_time(), 300);
    EXPECT_EQ(r.reconnect_time(), 10);
    EXPECT_EQ(r.sms_forward(), 0);
    EXPECT_EQ(b.mid(549, 6), QByteArray("++++++"));
    EXPECT_EQ(r.auto_connect_interval(), 1440);
    EXPECT_EQ(r.manager_port(), 6000);
    EXPECT_EQ(r.manager_hostname(), QStringLiteral("mgr.example.org"));
    EXPECT_EQ(r.manager_reconnect_interval(), 60);
    EXPECT_EQ(b.mid(635, 71), QByteArray(71, '\0'));  // alarms, alarm text, AUTO, one-to-one
}

TEST(FactoryHostNames, ReadFromDefaultsIniWithFallbacks) {
    QTemporaryDir dir;
    // With no defaults.ini in the directory, the built-in names are used.
    EXPECT_EQ(LoadFactoryHostNames(dir.path()).center1_hostname, BuiltInFactoryHostNames().center1_hostname);

    // Only the [factory] section counts. The comment line is skipped and spaces around the value
    // are trimmed.
    WriteRaw(dir.filePath(QStringLiteral("defaults.ini")),
             "[other]\ncenter1_hostname=wrong\n[factory]\n; comment\ncenter1_hostname = a.example.net \n");
    // A directory path ending in a slash is accepted as well.
    const FactoryHostNames names = LoadFactoryHostNames(dir.path() + QLatin1Char('/'));
    EXPECT_EQ(names.center1_hostname, QStringLiteral("a.example.net"));
    // A key missing from the file falls back to its built-in value on its own.
    EXPECT_EQ(names.manager_hostname, BuiltInFactoryHostNames().manager_hostname);

    // The shipped file names both hosts.
    const FactoryHostNames shipped = LoadFactoryHostNames(QStringLiteral(DC_SOURCE_DIR "/resources"));
    EXPECT_FALSE(shipped.center1_hostname.isEmpty());
    EXPECT_FALSE(shipped.manager_hostname.isEmpty());
}

TEST(ProductInfo, DecodesFixedTextFields) {
    // Builds a 49-byte payload that is zero everywhere the test does not write.
    QByteArray p(49, '\0');
    p.replace(0, 4, "DTU1");  // fills its width: no terminator
    p.replace(4, 5, "M30-D");
    p.replace(16, 3, "232");
    p.replace(20, 3, "CN1");
    p.replace(23, 4, "C042");
    p.replace(33, 16, "SN00112233445566");  // all 16 bytes
    const auto* d = reinterpret_cast<const std::uint8_t*>(p.constData());
    // Each field is read as text up to its first zero byte or to the end of its width.
    const ProductInfo full = ProductInfo::Decode(d, 49);
    EXPECT_EQ(full.product_kind, QStringLiteral("DTU1"));
    EXPECT_EQ(full.model_name, QStringLiteral("M30-D"));
    EXPECT_EQ(full.uart_kind, QStringLiteral("232"));
    EXPECT_EQ(full.sales_channel, QStringLiteral("CN1"));
    EXPECT_EQ(full.customer_number, QStringLiteral("C042"));
    EXPECT_EQ(full.serial_no, QStringLiteral("SN00112233445566"));

    // A payload that ends inside the serial number fills the fields before it only.
    const ProductInfo cut = ProductInfo::Decode(d, 40);
    EXPECT_EQ(cut.customer_number, QStringLiteral("C042"));
    EXPECT_EQ(cut.serial_no, QString());
    // Three bytes do not cover even the 4-byte product kind, so it stays empty.
    const ProductInfo tiny = ProductInfo::Decode(d, 3);
    EXPECT_EQ(tiny.product_kind, QString());
    // A field that starts with a zero byte is empty.
    p[4] = '\0';
    EXPECT_EQ(ProductInfo::Decode(reinterpret_cast<const std::uint8_t*>(p.constData()), 49).model_name,
              QString());
}

}  // namespace
}  // namespace dc
