// One table of terminal faults, run through dualcom and through the station's provisioning: every
// caller of the terminal operations gives the same result, each in its own presentation.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "config/connection_settings.h"
#include "station/provisioning.h"
#include "station/station_journal.h"
#include "station/station_plan.h"
#include "tests/cli/dualcom_runner.h"
#include "tests/support/line_8n1.h"
#include "tests/support/sim_process.h"
#include "tests/support/terminal_fault_cases.h"
#include "tests/support/test_util.h"

namespace dc::test {
namespace {

// The percent an end line names ("... at 40 %"); -1 without one.
int PercentIn(const QString& line) {
    // Takes the first " at <digits> %" in the line, so "upgrade failed at 40 %" gives 40 and a
    // reason with no percent gives -1.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(" at (\\d+) %")).match(line);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Each fault case from the shared table runs twice: once through the dualcom command line and once
// through station provisioning against its own simulated terminal.
class TerminalFaultsTest : public ::testing::TestWithParam<TerminalFaultCase> {
  protected:
    // Builds, per test, the factory image written in write cases, the firmware sent in upgrade
    // cases and the partial profile used in station read cases.
    void SetUp() override {
        ASSERT_EQ(RunDualcom({"factory", "-o", work_.File("factory.bin")}).exit, 0);
        WriteFile(work_.File("fw.bin"), FaultCaseFirmware());
        // A partial profile: the station reads each terminal's own set for it.
        WriteFile(work_.File("partial.ini"),
                  "[format]\nname = dualcom-parameters\nversion = 1\n\n"
                  "[centres]\ncenter1_port = 7001\n");
    }
    // Every file a test reads or writes is named through this directory, so cases do not see each
    // other's journals or images.
    ScopedWorkDir work_;
};

TEST_P(TerminalFaultsTest, Dualcom) {
    const TerminalFaultCase& c = GetParam();
    SimProcess sim(c.simOptions);
    ASSERT_TRUE(sim.Started()) << sim.Error().toStdString();
    QStringList arguments;
    switch (c.work) {
        case FaultWork::Read:
            arguments = {"read", "-o", work_.File("read.bin")};
            break;
        case FaultWork::WriteVerify:
            arguments = {"write", work_.File("factory.bin"), "--verify"};
            break;
        case FaultWork::Upgrade:
            arguments = {"upgrade", work_.File("fw.bin")};
            break;
    }
    // The port and JSON switches follow the work's own arguments.
    const DualcomRun run = RunDualcom(arguments + QStringList{"--port", sim.Device(), "--json"});
    // Standard output and standard error are searched together for the note and the progress
    // lines.
    const QString all = QString::fromUtf8(run.out) + run.err;
    EXPECT_EQ(run.exit, c.dualcomExit) << all.toStdString();
    // A case with no failed step must not show the word "failed" anywhere on standard error.
    if (c.failedStep == TerminalStep::None) {
        EXPECT_FALSE(run.err.contains("failed")) << all.toStdString();
    } else {
        EXPECT_TRUE(run.err.contains(QStringLiteral("failed: ") + QLatin1String(c.reason)))
            << all.toStdString();
    }
    // An empty note means the case has nothing extra to look for.
    if (*c.note != 0) {
        EXPECT_TRUE(all.contains(QLatin1String(c.note))) << all.toStdString();
    }
    // The JSON says the same: the reason word for word, the percent the end line names.
    const QByteArray json = run.out.mid(run.out.indexOf("\n{") + 1);
    // The JSON object starts after the first newline followed by "{", behind the text lines, and
    // only the first port entry is checked.
    const QJsonObject port = QJsonDocument::fromJson(json).object()[QStringLiteral("ports")][0].toObject();
    EXPECT_EQ(port[QStringLiteral("reason")].toString(), QLatin1String(c.reason)) << json.toStdString();
    if (c.work == FaultWork::Upgrade && c.failedStep != TerminalStep::None) {
        // A missing percent reads as -1, which matches PercentIn for a reason that names none.
        EXPECT_EQ(port[QStringLiteral("percent")].toInt(-1), PercentIn(c.reason)) << json.toStdString();
        // The last progress line shows the percent the end line names.
        const QStringList progress =
            all.split(u'\n').filter(QRegularExpression(QStringLiteral("^upgrade \\d+% ")));
        ASSERT_FALSE(progress.isEmpty()) << all.toStdString();
        // For example, a reason ending "at 40 %" needs the last progress line to contain "upgrade
        // 40% ".
        EXPECT_TRUE(progress.last().contains(QStringLiteral("upgrade %1% ").arg(PercentIn(c.reason))))
            << progress.last().toStdString();
    }
}

TEST_P(TerminalFaultsTest, StationProvisioning) {
    const TerminalFaultCase& c = GetParam();
    SimProcess sim(c.simOptions);
    ASSERT_TRUE(sim.Started()) << sim.Error().toStdString();
    station::StationChoices choices;
    // Read cases get the partial profile, so the station must read the terminal's own set; the
    // others write the factory image.
    choices.profile = work_.File(c.work == FaultWork::Read ? "partial.ini" : "factory.bin");
    if (c.work == FaultWork::Upgrade) {
        choices.firmware = work_.File("fw.bin");
    }
    choices.journal = work_.File("journal.sqlite");
    choices.stationName = QStringLiteral("test");
    station::StationChoiceProblem problem;
    const std::optional<station::StationPlan> plan =
        station::PrepareStationPlan(choices, Line8N1(), ConnectionSettings().conf, &problem);
    ASSERT_TRUE(plan) << problem.text.toStdString();

    QStringList log;
    // Starting at -1 keeps a run that never reports progress from matching a percent.
    qint64 done = -1;
    qint64 total = 0;
    station::UnitReport report;
    report.log = [&](const Phrase& line) { log.append(line.Say()); };
    report.progress = [&](qint64 d, qint64 t) {
        done = d;
        total = t;
    };
    station::StationJournal journal(plan->journalSpec, plan->stationName);
    station::UnitProvisioning unit(*plan, journal, sim.Device(), report);
    const station::UnitOutcome outcome = unit.Run();
    // The outcome's reason is put before the log in every failure message.
    const std::string shown = (outcome.reason + QStringLiteral("\n") + log.join(u'\n')).toStdString();
    if (*c.note != 0) {
        EXPECT_TRUE(log.join(u'\n').contains(QLatin1String(c.note))) << shown;
    }
    if (c.work == FaultWork::Read) {
        return;  // the station reads a set only on its way to writing one
    }
    if (c.failedStep == TerminalStep::None) {
        EXPECT_EQ(outcome.result, station::UnitResult::Passed) << shown;
        return;
    }
    EXPECT_EQ(outcome.result, station::UnitResult::Failed) << shown;
    // The result's words, then what the terminal holds.
    EXPECT_TRUE(outcome.reason.startsWith(QLatin1String(c.reason) + QStringLiteral("; "))) << shown;
    // A failed unit must still be recorded in the journal.
    EXPECT_TRUE(outcome.journaled) << shown;
    if (c.work == FaultWork::Upgrade) {
        ASSERT_GT(total, 0);
        // Integer division truncates: 410 of 1024 bytes gives 40.
        EXPECT_EQ(done * 100 / total, PercentIn(c.reason));
    }
}

// Each instance is named after its case, so case names must be valid and unique gtest names.
INSTANTIATE_TEST_SUITE_P(Faults, TerminalFaultsTest, ::testing::ValuesIn(TerminalFaultCases()),
                         [](const ::testing::TestParamInfo<TerminalFaultCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dc::test
