/*
 * Tests the station journal, mostly on both back ends. In SetUp each parameterised test gets a
 * fresh SQLite file or a new database on a shared throwaway PostgreSQL cluster. Through Open it
 * then opens as many Journal connections to that spec as it needs, one per station it plays. The
 * tests cover unit rows (added, leased by Take, updated, put again by key, ended on restart,
 * removed), device IDs from patterns, tables and per-station blocks, the release of an ID, and an
 * older table layout brought up to date. Plain tests cover the spool's copy of a block, opening a
 * copied read-only file, and how database specs are recognised and shown without their password.
 */
#include "station/journal.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <memory>
#include <vector>

#include "params/field_registry.h"
#include "tests/support/pg_cluster.h"

namespace dc::station {
namespace {

// Each test runs on an SQLite file and on a PostgreSQL database of a throwaway cluster.
class JournalTest : public ::testing::TestWithParam<const char*> {
  protected:
    // SQLite needs only a file path in the test's own temporary folder. For PostgreSQL, Shared
    // returns null with the reason when no cluster can run, and the test is then skipped rather
    // than failed. NewDatabase gives this test a database of its own, so rows of other tests never
    // show.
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

    // Each call opens a new connection to the same spec, which lets a test play a second station.
    // EXPECT keeps the helper able to return; callers assert on the pointer.
    std::unique_ptr<Journal> Open() {
        QString error;
        std::unique_ptr<Journal> journal = Journal::Open(spec_, &error);
        EXPECT_TRUE(journal) << error.toStdString();
        return journal;
    }

    QTemporaryDir dir_;
    QString spec_;
};

// Builds a row with every field filled. The reason is empty only for a passed row and is "no
// answer" otherwise. The unit values carry a sim_pin, which the first test finds stored as the
// hidden marker.
UnitRow Row(const QString& serial, const char* result) {
    UnitRow r;
    r.station = QStringLiteral("line-1");
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.serialNumber = serial;
    r.deviceId = QStringLiteral("DTU7");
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
        // Add fills in the row's rowId and time, which the reader's copy is compared against
        // below.
        ASSERT_TRUE(journal->Add(r, &error)) << error.toStdString();
    }
    // One passed row is enough for SN1, even though an earlier row for it failed. SN2's only row
    // is interrupted.
    EXPECT_EQ(journal->HasPassed(QStringLiteral("SN1"), &error), true);
    EXPECT_EQ(journal->HasPassed(QStringLiteral("SN2"), &error), false);

    // A second connection (another station) reads what the first wrote.
    auto reader = Open();
    // An empty serial number reads every row, in the order added, so index 1 is the passed row.
    const auto all = reader->Rows({}, &error);
    ASSERT_TRUE(all) << error.toStdString();
    ASSERT_EQ(all->size(), 3);
    const UnitRow& back = all->at(1);
    EXPECT_EQ(back.rowId, passed.rowId);
    EXPECT_EQ(back.time.toString(Qt::ISODateWithMs), passed.time.toString(Qt::ISODateWithMs));
    // Every text field read back must equal what was added. The reason is compared with an empty
    // string, the value Row gives a passed row.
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
    // The sim_pin read back is the hidden marker, not 4711, and it equals the values of the added
    // row.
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
    // IDs are the pattern's number padded to four digits.
    const IdPattern pattern = *IdPattern::Parse(QStringLiteral("DTU{n:04}"), &error);
    // An ID handed out from a table is skipped by the pattern.
    EXPECT_EQ(journal->ClaimId(QStringLiteral("DTU0011"), QStringLiteral("T1"), QStringLiteral("s")).deviceId,
              QStringLiteral("DTU0011"));
    // Trace: A from 10 gets DTU0010. B from 10 finds 0010 given and 0011 claimed by the table, so
    // it gets DTU0012. A asked again keeps its ID. C from 1 gets DTU0013, since the counter
    // already stands past 12. D from 20 gets DTU0020, and E from 1 follows on with DTU0021.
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

// A spool's replay writes each row by its key: written again (the station killed between the
// database's commit and the spool's), it stays one row, holding its last state.
TEST_P(JournalTest, ARowWrittenTwiceByItsKeyStaysOneRow) {
    auto journal = Open();
    ASSERT_TRUE(journal);
    QString error;
    UnitRow row = Row(QStringLiteral("K1"), kResultProvisioning);
    // The key by which a spool's replay finds this row again. Take stores the row as provisioning
    // under it.
    row.rowKey = QStringLiteral("line-1/0001");
    ASSERT_TRUE(journal->Take(&row).taken);
    UnitRow ended = row;
    ended.result = QLatin1String(kResultPassed);
    ended.rowId = 0;  // a spool numbers its rows its own way
    // The first Put ends the keyed row as passed. The second writes the same key again and must
    // not add a row.
    ASSERT_TRUE(journal->Put(&ended, &error)) << error.toStdString();
    ASSERT_TRUE(journal->Put(&ended, &error)) << error.toStdString();
    UnitRow other = Row(QStringLiteral("K2"), kResultPassed);
    other.rowKey = QStringLiteral("line-1/0002");
    ASSERT_TRUE(journal->Put(&other, &error)) << error.toStdString();
    ASSERT_TRUE(journal->Put(&other, &error)) << error.toStdString();
    const QList<UnitRow> rows = journal->Rows({}, &error).value_or(QList<UnitRow>());
    // Two keys give two rows, each put twice. The first row holds its last state, passed, not
    // provisioning.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].rowKey, row.rowKey);
    EXPECT_EQ(rows[0].result, QLatin1String(kResultPassed));
    EXPECT_EQ(rows[1].serialNumber, QStringLiteral("K2"));
}

// A station's block is its own: the pattern's counter and other stations pass it by, a table cannot
// give its IDs, and an ID used while the database was away reaches the database once, whatever the
// unit held meanwhile.
TEST_P(JournalTest, AStationsIdBlockIsItsOwnAndEachIdIsGivenOnce) {
    auto journal = Open();
    ASSERT_TRUE(journal);
    QString error;
    const IdPattern pattern = *IdPattern::Parse(QStringLiteral("B{n:02}"), &error);
    // Reserves for a station with the pattern starting at 1. On failure the list holds the error
    // text, so a mismatch shows why.
    const auto reserve = [&](const char* station, int size) {
        return journal->ReserveBlock(pattern, 1, QLatin1String(station), size, 99, {}, &error)
            .value_or(QStringList{QStringLiteral("error: ") + error});
    };
    // s1's block is B01 to B03 and s2's the next two. Asking s1 for 3 again returns the same
    // three, because its block already holds that many unused IDs.
    EXPECT_EQ(reserve("s1", 3), (QStringList{"B01", "B02", "B03"}));
    EXPECT_EQ(reserve("s2", 2), (QStringList{"B04", "B05"}));
    EXPECT_EQ(reserve("s1", 3), (QStringList{"B01", "B02", "B03"}));  // topped up: nothing to add
    // The pattern's counter passes both blocks, so the next free number is 6.
    EXPECT_EQ(journal->AllocateId(pattern, 1, QStringLiteral("C1"), QStringLiteral("s3")).deviceId,
              QStringLiteral("B06"));
    // B02 is in s1's block, so a table cannot give it to T1.
    EXPECT_FALSE(journal->ClaimId(QStringLiteral("B02"), QStringLiteral("T1"), QStringLiteral("s3")).Ok());

    // Given online; a unit holding an ID keeps it.
    EXPECT_EQ(
        journal->GiveReserved(QStringLiteral("B01"), QStringLiteral("U1"), QStringLiteral("s1")).deviceId,
        QStringLiteral("B01"));
    // U1 already holds B01, so offering it B02 returns B01 again.
    EXPECT_EQ(
        journal->GiveReserved(QStringLiteral("B02"), QStringLiteral("U1"), QStringLiteral("s1")).deviceId,
        QStringLiteral("B01"));
    // s1 cannot give B04, which is in s2's block.
    EXPECT_FALSE(
        journal->GiveReserved(QStringLiteral("B04"), QStringLiteral("U2"), QStringLiteral("s1")).Ok());
    // Used away: replayed twice it is written once; used by a unit that holds another ID, it stays
    // out of every block.
    ASSERT_TRUE(
        journal->GiveUsedReserved(QStringLiteral("B03"), QStringLiteral("U3"), QStringLiteral("s1"), &error));
    ASSERT_TRUE(
        journal->GiveUsedReserved(QStringLiteral("B03"), QStringLiteral("U3"), QStringLiteral("s1"), &error));
    ASSERT_TRUE(
        journal->GiveUsedReserved(QStringLiteral("B02"), QStringLiteral("U1"), QStringLiteral("s1"), &error));
    // The replay recorded B03 for U3, so allocating for U3 returns it rather than a new number.
    EXPECT_EQ(journal->AllocateId(pattern, 1, QStringLiteral("U3"), QStringLiteral("s1")).deviceId,
              QStringLiteral("B03"));
    // s1's first block is now used up: B01 given, B03 used, and B02 used away by U1, which holds
    // B01 and so keeps B02 out of every block. Topping up to two takes the next numbers after B06.
    EXPECT_EQ(reserve("s1", 2), (QStringList{"B07", "B08"}));
}

// The spool's copy of the block: a unit asking again gets the ID it took; a copy kept again keeps
// the IDs used while the database was away until they are forgotten.
TEST(JournalSpoolTest, TheBlockCopyGivesEachIdOnce) {
    QTemporaryDir dir;
    QString error;
    // Opened with Access::Spool on a local SQLite file.
    auto spool = Journal::Open(dir.filePath(QStringLiteral("spool.sqlite")), &error, Journal::Access::Spool);
    ASSERT_TRUE(spool) << error.toStdString();
    const QString pattern = QStringLiteral("B{n:02}");
    ASSERT_TRUE(spool->KeepBlockCopy(pattern, {"B01", "B02"}, &error));
    EXPECT_EQ(spool->TakeFromBlockCopy(pattern, QStringLiteral("U1"), &error), QStringLiteral("B01"));
    // U1 asking again gets B01 back, not B02.
    EXPECT_EQ(spool->TakeFromBlockCopy(pattern, QStringLiteral("U1"), &error), QStringLiteral("B01"));
    // Kept again with B03 added. B01 stays marked as used by U1, so U2 gets B02.
    ASSERT_TRUE(spool->KeepBlockCopy(pattern, {"B01", "B02", "B03"}, &error));
    EXPECT_EQ(spool->TakeFromBlockCopy(pattern, QStringLiteral("U2"), &error), QStringLiteral("B02"));
    EXPECT_EQ(spool->TakeFromBlockCopy(pattern, QStringLiteral("U3"), &error), QStringLiteral("B03"));
    // An empty string means the copy has no unused ID left.
    EXPECT_EQ(spool->TakeFromBlockCopy(pattern, QStringLiteral("U4"), &error), QStringLiteral(""));
    const auto used = spool->UsedFromBlockCopy(&error);
    ASSERT_TRUE(used);
    // Used IDs come back paired with their units, in the order taken.
    EXPECT_EQ(*used, (QList<QPair<QString, QString>>{{"B01", "U1"}, {"B02", "U2"}, {"B03", "U3"}}));
    // Forgetting B01 drops it from the used list, so three become two.
    ASSERT_TRUE(spool->ForgetUsed(QStringLiteral("B01"), &error));
    EXPECT_EQ(spool->UsedFromBlockCopy(&error)->size(), 2);
}

TEST_P(JournalTest, ATableIdGoesToOneUnitOnly) {
    auto journal = Open();
    ASSERT_TRUE(journal);
    const auto claim = [&](const char* id, const char* serial) {
        return journal->ClaimId(QLatin1String(id), QLatin1String(serial), QStringLiteral("s"));
    };
    // A table ID is bound to the first unit that claims it. Conflicts are refused both ways:
    // another unit asking for X1, and SN1, which holds X1, asking for X2.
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
    // 4 stations × 15 units = 60 IDs, which must be exactly L00001 to L00060.
    constexpr int kStations = 4;
    constexpr int kUnitsEach = 15;
    // Opening once first creates the tables, so the threads do not race to create them.
    ASSERT_TRUE(Open());  // the tables exist before the stations start, as after a first run
    std::vector<QStringList> given(kStations);
    std::vector<QString> errors(kStations);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int s = 0; s < kStations; ++s) {
        // Each thread opens its own Journal, since a Qt SQL connection may be used only in the
        // thread that created it. Each thread writes only its own slot of given and errors.
        threads.emplace_back(QThread::create([this, s, &given, &errors] {
            QString error;
            std::unique_ptr<Journal> journal = Journal::Open(spec_, &error);
            if (!journal) {
                errors[size_t(s)] = error;
                return;
            }
            const IdPattern pattern = *IdPattern::Parse(QStringLiteral("L{n:05}"), &error);
            for (int u = 0; u < kUnitsEach; ++u) {
                // Every station starts from number 1. The serial names both station and unit, so
                // all 60 are distinct units.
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
    // Each station appended 15 IDs. A duplicate would leave the set with fewer than 60, and a gap
    // would leave an expected number out, so set equality checks both.
    EXPECT_EQ(all, expected);
}

// The row added before a terminal is touched is the station's lease on the serial number: a second
// station is told who holds it until the row ends.
TEST_P(JournalTest, AProvisioningRowLeasesTheSerialNumberToOneStation) {
    auto first = Open();
    auto second = Open();
    // Two connections stand for two stations.
    ASSERT_TRUE(first && second);
    UnitRow a = Row(QStringLiteral("SN1"), kResultProvisioning);
    a.station = QStringLiteral("s1");
    const Lease taken = first->Take(&a);
    ASSERT_TRUE(taken.taken) << taken.error.toStdString();
    UnitRow b = Row(QStringLiteral("SN1"), kResultProvisioning);
    b.station = QStringLiteral("s2");
    const Lease refused = second->Take(&b);
    // The refusal is not an error: taken is false, heldBy names s1, and error stays empty.
    EXPECT_FALSE(refused.taken);
    EXPECT_EQ(refused.heldBy, QStringLiteral("s1"));
    EXPECT_TRUE(refused.error.isEmpty()) << refused.error.toStdString();

    a.result = QLatin1String(kResultPassed);
    a.step = QStringLiteral("done");
    QString error;
    // Updating the row to passed ends the lease, so s2 can then take the serial number.
    ASSERT_TRUE(first->Update(a, &error)) << error.toStdString();
    EXPECT_TRUE(second->Take(&b).taken);
    const auto rows = second->Rows(QStringLiteral("SN1"), &error);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2);
    EXPECT_EQ(rows->at(0).result, QLatin1String(kResultPassed));
    EXPECT_EQ(rows->at(0).step, QStringLiteral("done"));
    // Update wrote to the row Take created and kept its device ID.
    EXPECT_EQ(rows->at(0).deviceId, a.deviceId);
    EXPECT_EQ(rows->at(1).result, QLatin1String(kResultProvisioning));
    // Take filled b.rowId. Remove deletes that row, leaving only the passed one.
    EXPECT_TRUE(second->Remove(b.rowId, &error));
    EXPECT_EQ(second->Rows(QStringLiteral("SN1"), &error)->size(), 1);
}

// A station started again ends the rows its killed run left `provisioning`, saying what the
// terminal may hold; other stations' rows stay as they are.
TEST_P(JournalTest, AStationStartedAgainEndsTheRowsItLeft) {
    auto journal = Open();
    ASSERT_TRUE(journal);
    // SN1 to SN3 were left by s1 at different steps, and each reason says what the terminal may
    // hold after that step. SN4 belongs to s2 and stays provisioning; its empty expected text
    // matches any reason.
    const struct {
        const char* serial;
        const char* station;
        const char* step;
        const char* result;  // after s1 started again
        const char* holds;
    } units[] = {
        {"SN1", "s1", "write", kResultInterrupted, "the terminal may hold the new set or its earlier one"},
        {"SN2", "s1", "upgrade", kResultInterrupted, "its firmware is unknown after the cut download"},
        {"SN3", "s1", "product info", kResultInterrupted, "the terminal holds its earlier parameter set"},
        {"SN4", "s2", "write", kResultProvisioning, ""},
    };
    for (const auto& u : units) {
        UnitRow r = Row(QLatin1String(u.serial), kResultProvisioning);
        r.station = QLatin1String(u.station);
        r.step = QLatin1String(u.step);
        ASSERT_TRUE(journal->Take(&r).taken);
    }
    QString error;
    // Three rows of s1 are ended. A second call finds none left and returns 0.
    EXPECT_EQ(journal->EndLeftRows(QStringLiteral("s1"), &error), 3) << error.toStdString();
    const auto rows = journal->Rows({}, &error);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows->at(i).result, QLatin1String(units[i].result)) << units[i].serial;
        EXPECT_TRUE(rows->at(i).reason.contains(QLatin1String(units[i].holds)))
            << rows->at(i).reason.toStdString();
        // Ending a row keeps its device ID.
        EXPECT_EQ(rows->at(i).deviceId, QStringLiteral("DTU7"));
    }
    EXPECT_EQ(journal->EndLeftRows(QStringLiteral("s1"), &error), 0);
}

// An ID is freed only while no row says it may have reached the terminal; the release is a row.
TEST_P(JournalTest, ReleasesOnlyAnIdThatWasNeverWritten) {
    auto journal = Open();
    ASSERT_TRUE(journal);
    // Expected: a failed-unchanged row, or no row at all, frees the ID. Failed-may-hold, passed
    // and interrupted rows keep it, each with its own reason in the error.
    const struct {
        const char* serial;
        const char* result;  // of its one row; nullptr: no row
        const char* error;   // empty: released
    } cases[] = {
        {"SN1", kResultFailedUnchanged, ""},
        {"SN2", nullptr, ""},
        {"SN3", kResultFailedMayHold, "device ID X3 of SN3 may be on the terminal"},
        {"SN4", kResultPassed, "a row says passed"},
        {"SN5", kResultInterrupted, "it stays reserved"},
    };
    QString error;
    int n = 0;
    for (const auto& c : cases) {
        // A table gives X1 to X5 to SN1 to SN5 in turn.
        const QString id = QStringLiteral("X%1").arg(++n);
        ASSERT_TRUE(journal->ClaimId(id, QLatin1String(c.serial), QStringLiteral("s")).Ok());
        if (c.result != nullptr) {
            UnitRow r = Row(QLatin1String(c.serial), c.result);
            ASSERT_TRUE(journal->Add(&r, &error));
        }
        const std::optional<QString> freed =
            journal->Release(QLatin1String(c.serial), QStringLiteral("desk"), &error);
        // An empty expected error marks the cases that must release.
        if (*c.error == 0) {
            EXPECT_EQ(freed, id) << error.toStdString();
            const auto rows = journal->Rows(QLatin1String(c.serial), &error);
            ASSERT_TRUE(rows && !rows->isEmpty());
            // The release itself is written as the unit's last row, with the station given to
            // Release.
            EXPECT_EQ(rows->back().result, QLatin1String(kResultReleased));
            EXPECT_EQ(rows->back().station, QStringLiteral("desk"));
            // Freed: the ID goes to another unit, this unit gets a new one.
            EXPECT_TRUE(
                journal->ClaimId(id, QStringLiteral("other-") + QLatin1String(c.serial), QStringLiteral("s"))
                    .Ok());
        } else {
            EXPECT_FALSE(freed);
            EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
            // A kept ID still cannot go to another unit.
            EXPECT_FALSE(journal->ClaimId(id, QStringLiteral("other"), QStringLiteral("s")).Ok());
        }
    }
    // SN1's ID was freed in the first case, so a second release finds nothing.
    EXPECT_FALSE(journal->Release(QStringLiteral("SN1"), QStringLiteral("desk"), &error));
    EXPECT_EQ(error, QStringLiteral("SN1 holds no device ID in the journal"));
}

// A pattern never goes past its last number, and each ID is checked before it is reserved.
TEST_P(JournalTest, APatternStopsAtItsLastIdAndChecksEachBeforeReserving) {
    auto journal = Open();
    ASSERT_TRUE(journal);
    QString error;
    const IdPattern pattern = *IdPattern::Parse(QStringLiteral("DTU{n:03}"), &error);
    // DTU{n:03} with 999 as the last number. Starting from 998, A gets DTU998 and B gets DTU999,
    // and C finds no number left.
    EXPECT_EQ(journal->AllocateId(pattern, 998, QStringLiteral("A"), QStringLiteral("s"), 999).deviceId,
              QStringLiteral("DTU998"));
    EXPECT_EQ(journal->AllocateId(pattern, 998, QStringLiteral("B"), QStringLiteral("s"), 999).deviceId,
              QStringLiteral("DTU999"));
    const IdClaim out = journal->AllocateId(pattern, 998, QStringLiteral("C"), QStringLiteral("s"), 999);
    EXPECT_EQ(out.error, QStringLiteral("the ID pattern DTU{n:03} has run out: DTU999 was its last ID"));
    // Q{n} with a check that refuses every ID: Q1 is not reserved, and the error carries the
    // check's reason.
    const IdClaim refused =
        journal->AllocateId(*IdPattern::Parse(QStringLiteral("Q{n}"), &error), 1, QStringLiteral("D"),
                            QStringLiteral("s"), IdPattern::kNoLast, [](const QString&, QString* why) {
                                *why = QStringLiteral("device_id: too long");
                                return false;
                            });
    EXPECT_EQ(refused.error, QStringLiteral("device ID Q1 is not reserved: device_id: too long"));
    // A refused ID stays free, so a table can still give Q1.
    EXPECT_TRUE(journal->ClaimId(QStringLiteral("Q1"), QStringLiteral("E"), QStringLiteral("s")).Ok());
}

// A journal of the first version: opened by a station it gains the new columns and keeps its
// rows; read-only it is read as it is.
TEST_P(JournalTest, AnOlderJournalIsBroughtUpToDateInPlace) {
    {
        // The block closes the connection and lets db go before removeDatabase, as Qt expects when
        // a connection name is removed.
        QSqlDatabase db;
        const QString name = QStringLiteral("old-journal");
        if (QLatin1String(GetParam()) == QLatin1String("sqlite")) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(spec_);
        } else {
            // A PostgreSQL spec is a URL. The database is the path after its leading slash and the
            // host is the host query item. The user comes from the URL, or else from the user
            // query item, and the port is set only when given.
            const QUrl url(spec_);
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setDatabaseName(url.path().mid(1));
            db.setHostName(QUrlQuery(url).queryItemValue(QStringLiteral("host")));
            db.setUserName(url.userName().isEmpty() ? QUrlQuery(url).queryItemValue(QStringLiteral("user"))
                                                    : url.userName());
            if (url.port() > 0) {
                db.setPort(url.port());
            }
        }
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString() << " " << spec_.toStdString();
        QSqlQuery q(db);
        const bool sqlite = QLatin1String(GetParam()) == QLatin1String("sqlite");
        // The first layout has no device ID, step, row key or firmware plan column, so the ID
        // lives only in unit_values. The row_id type differs by back end.
        ASSERT_TRUE(q.exec(
            QStringLiteral(
                "CREATE TABLE units (row_id %1, time TEXT NOT NULL, station TEXT NOT NULL,"
                " port TEXT NOT NULL, serial_number TEXT NOT NULL, model TEXT NOT NULL, firmware_before TEXT "
                "NOT "
                "NULL,"
                " firmware_after TEXT NOT NULL, profile_name TEXT NOT NULL, profile_hash TEXT NOT NULL,"
                " unit_values TEXT NOT NULL, record_hash TEXT NOT NULL, record_text TEXT NOT NULL,"
                " verify TEXT NOT NULL, result TEXT NOT NULL, reason TEXT NOT NULL)")
                .arg(sqlite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                            : QStringLiteral("BIGSERIAL PRIMARY KEY"))))
            << q.lastError().text().toStdString();
        ASSERT_TRUE(q.exec(QStringLiteral(
            "INSERT INTO units (time, station, port, serial_number, model, firmware_before, firmware_after,"
            " profile_name, profile_hash, unit_values, record_hash, record_text, verify, result, reason)"
            " VALUES ('2026-01-02T03:04:05.000Z', 'old', '/dev/ttyUSB0', 'SN0', 'M', "
            "'V1',"
            " 'V1', 'p.ini', 'ab', '{\"device_id\":\"OLD1\"}', '', '', 'not run', 'failed', 'no answer')")));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    QString error;
    // Read-only, the old row is read as it is, with its device ID OLD1 taken from the unit_values
    // text.
    auto reader = Journal::Open(spec_, &error, Journal::Access::ReadOnly);
    ASSERT_TRUE(reader) << error.toStdString();
    auto old = reader->Rows({}, &error);
    ASSERT_TRUE(old) << error.toStdString();
    ASSERT_EQ(old->size(), 1);
    EXPECT_EQ(old->front().deviceId, QStringLiteral("OLD1"));
    EXPECT_EQ(old->front().result, QLatin1String(kResultFailed));
    // Closed before a writing connection opens the same journal.
    reader.reset();

    // Opening for writing adds the new columns. The old row stays first, and the new row keeps its
    // plan and ID.
    auto journal = Open();
    ASSERT_TRUE(journal);
    UnitRow r = Row(QStringLiteral("SN1"), kResultProvisioning);
    r.deviceId = QStringLiteral("NEW1");
    r.firmwarePlan = QStringLiteral("V1.1.0");
    ASSERT_TRUE(journal->Take(&r).taken);
    const auto rows = journal->Rows({}, &error);
    ASSERT_TRUE(rows) << error.toStdString();
    ASSERT_EQ(rows->size(), 2);
    EXPECT_EQ(rows->at(0).serialNumber, QStringLiteral("SN0"));
    EXPECT_EQ(rows->at(1).firmwarePlan, QStringLiteral("V1.1.0"));
    EXPECT_EQ(rows->at(1).deviceId, QStringLiteral("NEW1"));
}

// A journal copied off the line, on a read-only file in a read-only folder, is read as it is, and
// its reader writes nothing: the file keeps its bytes and time, no file appears beside it, and a
// row added through the reader is refused (root, whom the permissions do not stop, included).
TEST(JournalOpenTest, ReadsAReadOnlyJournal) {
    const QTemporaryDir dir;
    // The journal gets its own subfolder, so that folder can be made read-only without touching
    // the temporary folder itself.
    const QString spec = dir.filePath(QStringLiteral("copy/journal.sqlite"));
    QDir(dir.path()).mkpath(QStringLiteral("copy"));
    {
        QString error;
        auto journal = Journal::Open(spec, &error);
        ASSERT_TRUE(journal) << error.toStdString();
        UnitRow r;
        r.serialNumber = QStringLiteral("SN1");
        r.result = QLatin1String(kResultPassed);
        ASSERT_TRUE(journal->Add(&r, &error));
    }
    const QString folder = dir.filePath(QStringLiteral("copy"));
    // Hidden files are listed too, so any side file created next to the journal would show.
    const auto files = [&folder] { return QDir(folder).entryList(QDir::Files | QDir::Hidden); };
    const auto bytes = [&spec] {
        QFile f(spec);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QStringList filesBefore = files();
    const QByteArray bytesBefore = bytes();
    const QDateTime timeBefore = QFileInfo(spec).lastModified();
    ASSERT_FALSE(bytesBefore.isEmpty());
    // The file is owner-read only and the folder owner read and search, so nothing can be written
    // or created there while permissions apply.
    QFile::setPermissions(spec, QFile::ReadOwner);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    QString error;
    auto reader = Journal::Open(spec, &error, Journal::Access::ReadOnly);
    const auto rows = reader ? reader->Rows({}, &error) : std::nullopt;
    UnitRow extra;
    extra.serialNumber = QStringLiteral("SN2");
    extra.result = QLatin1String(kResultPassed);
    QString addError;
    const bool added = reader && reader->Add(&extra, &addError);
    reader.reset();
    // Write permission comes back before any ASSERT can return, so QTemporaryDir can still delete
    // the folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(rows) << error.toStdString();
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->front().serialNumber, QStringLiteral("SN1"));
    EXPECT_FALSE(added);
    EXPECT_EQ(files(), filesBefore);
    EXPECT_EQ(bytes(), bytesBefore);
    EXPECT_EQ(QFileInfo(spec).lastModified(), timeBefore);
}

// Anything that starts with "postgres", in any case, is a URL or refused; no form shows the
// password, and none becomes a local file.
TEST(JournalOpenTest, TakesAPostgresSpecOnlyAsAUrlAndNeverShowsItsPassword) {
    const QTemporaryDir dir;
    // The forms with a colon but no // are refused as not being database URLs. The URL forms point
    // at the temporary folder as host, where no server runs, so Open fails for a varying reason;
    // their expected error is empty, which any text contains.
    const struct {
        QString spec;
        const char* shown;  // DisplaySpec
        const char* error;  // part of Open's error
    } cases[] = {
        {QStringLiteral("postgresql:station:sekret@dbhost"), "postgresql:station:***@dbhost",
         "not a database URL"},
        {QStringLiteral("Postgresql://station:sekret@/nodb?host=%1").arg(dir.path()),
         "Postgresql://station:***@/nodb?host=", ""},
        {QStringLiteral("POSTGRESQL://station:sekret@/nodb?host=%1").arg(dir.path()),
         "POSTGRESQL://station:***@/nodb?host=", ""},
        {QStringLiteral("postgresql:/station:sekret@dbhost/db"), "postgresql:/station:***@dbhost/db",
         "not a database URL"},
        {QStringLiteral("postgres://h/db?user=op&password=sekret"), "postgres://h/db?user=op&password=***",
         ""},
        {QStringLiteral("PostgreSQL:op:se/kret@h/db"), "PostgreSQL:op:***@h/db", "not a database URL"},
        {QStringLiteral("postgresql://op:sekret@/nodb?host=%1").arg(dir.path()), "postgresql://op:***@/nodb",
         ""},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Journal::IsPostgresSpec(c.spec)) << c.spec.toStdString();
        const QString shown = Journal::DisplaySpec(c.spec);
        EXPECT_TRUE(shown.startsWith(QLatin1String(c.shown))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("sekret"))) << shown.toStdString();
        // Checking kret also catches a password shown only in part, such as the tail after the
        // slash in se/kret.
        EXPECT_FALSE(shown.contains(QStringLiteral("kret"))) << shown.toStdString();
        QString error;
        EXPECT_FALSE(Journal::Open(c.spec, &error)) << c.spec.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("kret"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        // No spec may have been created as a local file.
        EXPECT_FALSE(QFile::exists(c.spec));
    }
    // "postgres" inside a path does not make a spec; only the start of the spec counts.
    EXPECT_FALSE(Journal::IsPostgresSpec(QStringLiteral("journals/postgres.sqlite")));
}

TEST(JournalOpenTest, SaysWhyItCannotOpenWithoutShowingThePassword) {
    const QTemporaryDir dir;
    QString error;
    // A missing folder: the error starts with the path.
    EXPECT_FALSE(Journal::Open(dir.filePath(QStringLiteral("no/such/folder/j.sqlite")), &error));
    EXPECT_TRUE(error.startsWith(dir.filePath(QStringLiteral("no/such/folder/j.sqlite"))))
        << error.toStdString();

    const QString url = QStringLiteral("postgresql://op:s3cret@/nodb?host=%1").arg(dir.path());
    // The host folder has no server, so Open fails, and the error shows the user with *** in place
    // of the password.
    EXPECT_FALSE(Journal::Open(url, &error));
    EXPECT_FALSE(error.contains(QStringLiteral("s3cret"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("op:***@"))) << error.toStdString();
    // A password given as a query item is masked too.
    EXPECT_EQ(Journal::DisplaySpec(QStringLiteral("postgresql://h/db?user=op&password=s3cret")),
              QStringLiteral("postgresql://h/db?user=op&password=***"));
}

// Names each instance after its parameter, sqlite or postgresql.
INSTANTIATE_TEST_SUITE_P(Backends, JournalTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace dc::station
