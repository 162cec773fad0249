// Where dualcom's output files go: a disk that cannot hold them, device nodes and FIFOs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

#include "tests/cli/dualcom_runner.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/test_util.h"

namespace dc::test {
namespace {

constexpr char kOld[] = "the old content\n";

// A write the disk cannot hold fails with exit 8 naming the file and the system's reason; the
// old file stays byte for byte and nothing else is left in its folder. Run with a file size limit
// of 512 bytes: a parameter set has 706.
TEST(DualcomOutputTest, FullDiskKeepsTheOldFileAndExits8) {
    if (const QString folder = FileSizeLimitedFolder(); !folder.isEmpty()) {
        SimProcess sim({});
        ASSERT_FALSE(sim.Device().isEmpty());
        struct Case {
            QStringList arguments;
            QString output;
        };
        const QString bin = folder + "/old.bin";
        const QString ini = folder + "/old.ini";
        const Case cases[] = {
            {{"factory", "-o", bin}, bin},
            {{"factory", "-o", ini}, ini},
            {{"convert", folder + "/in/set.bin", bin}, bin},
            {{"read", "--port", sim.Device(), "-o", bin}, bin},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.arguments.join(' ').toStdString());
            const DualcomRun run = RunDualcom(c.arguments);
            EXPECT_EQ(run.exit, 8);
            EXPECT_TRUE(run.err.contains("Cannot write " + c.output + ": File too large\n"))
                << run.err.toStdString();
            EXPECT_EQ(ReadFile(c.output), kOld);
        }
        // Scripts see the failure too.
        const DualcomRun run = RunDualcom({"read", "--json", "--port", sim.Device(), "-o", bin});
        EXPECT_EQ(run.exit, 8);
        const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
        EXPECT_EQ(doc["exit"].toInt(), 8) << run.out.toStdString();
        EXPECT_EQ(doc["ports"].toArray().at(0).toObject()["result"].toString(), "failed")
            << run.out.toStdString();
        return;
    }
    ScopedWorkDir work;
    ASSERT_TRUE(QDir(work.Path()).mkdir("in"));
    ASSERT_EQ(RunDualcom({"factory", "-o", work.File("in/set.bin")}).exit, 0);
    WriteFile(work.File("old.bin"), kOld);
    WriteFile(work.File("old.ini"), kOld);
    RunInFileSizeLimitedChild(work.Path(), 512);
    EXPECT_EQ(ReadFile(work.File("old.bin")), kOld);
    EXPECT_EQ(ReadFile(work.File("old.ini")), kOld);
    EXPECT_EQ(QDir(work.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"in", "old.bin", "old.ini"}));
}

// A device or a FIFO as the output is written into and stays what it is: -o /dev/null discards
// the set, a FIFO hands it to its reader.
TEST(DualcomOutputTest, DevicesAndFifosAreWrittenInto) {
    ScopedWorkDir work;
    ASSERT_EQ(RunDualcom({"factory", "-o", work.File("f.bin")}).exit, 0);
    ASSERT_EQ(RunDualcom({"factory", "-o", work.File("f.ini")}).exit, 0);
    const QString fifo = work.File("out.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    SimProcess sim({});
    ASSERT_FALSE(sim.Device().isEmpty());
    struct Case {
        QStringList arguments;
        QString output;
        QByteArray expected;  // what a FIFO's reader gets; empty for /dev/null
    };
    const Case cases[] = {
        {{"factory", "-o", "/dev/null"}, "/dev/null", {}},
        {{"read", "--port", sim.Device(), "-o", "/dev/null"}, "/dev/null", {}},
        {{"factory", "-o", fifo}, fifo, ReadFile(work.File("f.bin"))},
        {{"convert", work.File("f.ini"), fifo}, fifo, ReadFile(work.File("f.bin"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        std::optional<FifoReader> reader;
        if (!c.expected.isEmpty()) {
            reader.emplace(c.output);
        }
        const DualcomRun run = RunDualcom(c.arguments);
        const QByteArray received = reader ? reader->Finish() : QByteArray();
        EXPECT_EQ(run.exit, 0) << run.err.toStdString();
        EXPECT_EQ(received, c.expected);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(c.output).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.expected.isEmpty() ? S_IFCHR : S_IFIFO);
    }
}

}  // namespace
}  // namespace dc::test
