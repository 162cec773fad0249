#include "station/journal.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

#include "params/field_registry.h"
#include "tests/support/pg_cluster.h"

namespace dc::station {
namespace {

// Each test runs on an SQLite file and on a PostgreSQL database of a throwaway cluster.
class JournalTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (QLatin1String(GetParam()) == QLatin1String("sqlite")) {
            spec_ = dir_.filePath(QStringLiteral("journal.sqlite"));
            return;
        }
        QString why;
        test::PgCluster* cluster = test::PgCluster::Shared(&why);
        if (cluster == nullptr) {
            GTEST_SKIP() << "PostgreSQL cannot run here: " << why.toStdString();
        }
        spec_ = cluster->NewDatabase();
    }

    std::unique_ptr<Journal> Open() {
        QString error;
        std::unique_ptr<Journal> journal = Journal::Open(spec_, &error);
        EXPECT_TRUE(journal) << error.toStdString();
        return journal;
    }

    QTemporaryDir dir_;
    QString spec_;
};

UnitRow Row(const QString& serial, const char* result) {
    UnitRow r;
    r.station = QStringLiteral("line-1");
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.serialNumber = serial;
    r.model = QStringLiteral("M30-DC");
    r.firmwareBefore = QStringLiteral("V1.0.0");
    r.firmwareAfter = QStringLiteral("V1.1.0");
    r.profileName = QStringLiteral("line.ini");
    r.profileHash = QStringLiteral("ab12");
    r.unitValues = UnitValuesJson({{"device_id", "DTU7"}, {"sim_pin", "4711"}});
    r.recordHash = QStringLiteral("cd34");
    r.recordText = QStringLiteral("[format]\nname = dualcom-parameters\n");
    r.verify = QStringLiteral("same");
    r.result = QLatin1String(result);
    r.reason =
        QLatin1String(result) == QLatin1String(kResultPassed) ? QString() : QStringLiteral("no answer");
    return r;
}

TEST_P(JournalTest, KeepsEveryRowAndTellsWhichUnitsPassed) {
    auto journal = Open();
    ASSERT_TRUE(journal);
    UnitRow failed = Row(QStringLiteral("SN1"), kResultFailed);
    UnitRow passed = Row(QStringLiteral("SN1"), kResultPassed);
    UnitRow other = Row(QStringLiteral("SN2"), kResultInterrupted);
    QString error;
    for (UnitRow* r : {&failed, &passed, &other}) {
        ASSERT_TRUE(journal->Add(r, &error)) << error.toStdString();
    }
    EXPECT_EQ(journal->HasPassed(QStringLiteral("SN1"), &error), true);
    EXPECT_EQ(journal->HasPassed(QStringLiteral("SN2"), &error), false);

    // A second connection (another station) reads what the first wrote.
    auto reader = Open();
    const auto all = reader->Rows({}, &error);
    ASSERT_TRUE(all) << error.toStdString();
    ASSERT_EQ(all->size(), 3);
    const UnitRow& back = all->at(1);
    EXPECT_EQ(back.rowId, passed.rowId);
    EXPECT_EQ(back.time.toString(Qt::ISODateWithMs), passed.time.toString(Qt::ISODateWithMs));
    for (const auto& [got, want] :
         std::vector<std::pair<QString, QString>>{{back.station, passed.station},
                                                  {back.port, passed.port},
                                                  {back.serialNumber, passed.serialNumber},
                                                  {back.model, passed.model},
                                                  {back.firmwareBefore, passed.firmwareBefore},
                                                  {back.firmwareAfter, passed.firmwareAfter},
                                                  {back.profileName, passed.profileName},
                                                  {back.profileHash, passed.profileHash},
                                                  {back.recordHash, passed.recordHash},
                                                  {back.recordText, passed.recordText},
                                                  {back.verify, passed.verify},
                                                  {back.result, passed.result},
                                                  {back.reason, QString()}}) {
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(back.unitValues, passed.unitValues);
    EXPECT_EQ(back.unitValues.value(QStringLiteral("sim_pin")).toString(), QLatin1String(kHiddenSecret));
    const auto sn2 = reader->Rows(QStringLiteral("SN2"), &error);
    ASSERT_TRUE(sn2);
    ASSERT_EQ(sn2->size(), 1);
    EXPECT_EQ(sn2->front().result, QLatin1String(kResultInterrupted));
}

TEST_P(JournalTest, GivesPatternIdsInOrderOnceEachAndAUnitKeepsItsId) {
    auto journal = Open();
    ASSERT_TRUE(journal);
    QString error;
    const IdPattern pattern = *IdPattern::Parse(QStringLiteral("DTU{n:04}"), &error);
    // An ID handed out from a table is skipped by the pattern.
    EXPECT_EQ(journal->ClaimId(QStringLiteral("DTU0011"), QStringLiteral("T1"), QStringLiteral("s")).deviceId,
              QStringLiteral("DTU0011"));
    const struct {
        const char* serial;
        qint64 first;
        const char* id;
    } steps[] = {
        {"A", 10, "DTU0010"}, {"B", 10, "DTU0012"}, {"A", 10, "DTU0010"},  // asked again: the same
        {"C", 1, "DTU0013"},   // a lower first number never goes back
        {"D", 20, "DTU0020"},  // a higher one jumps ahead
        {"E", 1, "DTU0021"},
    };
    for (const auto& s : steps) {
        const IdClaim c = journal->AllocateId(pattern, s.first, QLatin1String(s.serial), QStringLiteral("s"));
        EXPECT_EQ(c.deviceId, QLatin1String(s.id)) << s.serial << ": " << c.error.toStdString();
    }
}

TEST_P(JournalTest, ATableIdGoesToOneUnitOnly) {
    auto journal = Open();
    ASSERT_TRUE(journal);
    const auto claim = [&](const char* id, const char* serial) {
        return journal->ClaimId(QLatin1String(id), QLatin1String(serial), QStringLiteral("s"));
    };
    EXPECT_TRUE(claim("X1", "SN1").Ok());
    EXPECT_TRUE(claim("X1", "SN1").Ok());  // the same unit again
    const IdClaim taken = claim("X1", "SN2");
    EXPECT_FALSE(taken.Ok());
    EXPECT_EQ(taken.error, QStringLiteral("device ID X1 is given to SN1 already"));
    const IdClaim other = claim("X2", "SN1");
    EXPECT_FALSE(other.Ok());
    EXPECT_EQ(other.error, QStringLiteral("SN1 holds device ID X1 already; the table gives it X2"));
}

TEST_P(JournalTest, ConcurrentStationsNeverGiveOneIdTwiceAndLeaveNoGap) {
    constexpr int kStations = 4;
    constexpr int kUnitsEach = 15;
    ASSERT_TRUE(Open());  // the tables exist before the stations start, as after a first run
    std::vector<QStringList> given(kStations);
    std::vector<QString> errors(kStations);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int s = 0; s < kStations; ++s) {
        threads.emplace_back(QThread::create([this, s, &given, &errors] {
            QString error;
            std::unique_ptr<Journal> journal = Journal::Open(spec_, &error);
            if (!journal) {
                errors[size_t(s)] = error;
                return;
            }
            const IdPattern pattern = *IdPattern::Parse(QStringLiteral("L{n:05}"), &error);
            for (int u = 0; u < kUnitsEach; ++u) {
                const IdClaim c = journal->AllocateId(pattern, 1, QStringLiteral("S%1-U%2").arg(s).arg(u),
                                                      QStringLiteral("station-%1").arg(s));
                if (!c.Ok()) {
                    errors[size_t(s)] = c.error;
                    return;
                }
                given[size_t(s)].append(c.deviceId);
            }
        }));
    }
    for (auto& t : threads) {
        t->start();
    }
    for (auto& t : threads) {
        t->wait();
    }
    QSet<QString> all;
    for (int s = 0; s < kStations; ++s) {
        EXPECT_TRUE(errors[size_t(s)].isEmpty()) << errors[size_t(s)].toStdString();
        for (const QString& id : given[size_t(s)]) {
            all.insert(id);
        }
    }
    QSet<QString> expected;
    for (int n = 1; n <= kStations * kUnitsEach; ++n) {
        expected.insert(QStringLiteral("L%1").arg(n, 5, 10, QLatin1Char('0')));
    }
    EXPECT_EQ(all, expected);
}

TEST(JournalOpenTest, SaysWhyItCannotOpenWithoutShowingThePassword) {
    const QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(Journal::Open(dir.filePath(QStringLiteral("no/such/folder/j.sqlite")), &error));
    EXPECT_TRUE(error.startsWith(dir.filePath(QStringLiteral("no/such/folder/j.sqlite"))))
        << error.toStdString();

    const QString url = QStringLiteral("postgresql://op:s3cret@/nodb?host=%1").arg(dir.path());
    EXPECT_FALSE(Journal::Open(url, &error));
    EXPECT_FALSE(error.contains(QStringLiteral("s3cret"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("op:***@"))) << error.toStdString();
    EXPECT_EQ(Journal::DisplaySpec(QStringLiteral("postgresql://h/db?user=op&password=s3cret")),
              QStringLiteral("postgresql://h/db?user=op&password=***"));
}

INSTANTIATE_TEST_SUITE_P(Backends, JournalTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace dc::station
