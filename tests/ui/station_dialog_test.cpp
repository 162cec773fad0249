// The window's Station dialog against simulated terminals plugged into a folder of links: slots,
// colours and counts follow the station, the journal gets a row per terminal, a refused choice is
// named, and closing while a terminal is being provisioned lets it finish first.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QSpinBox>
#include <QTest>
#include <memory>

#include "params/factory_values.h"
#include "params/parameter_record.h"
#include "station/journal.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/test_util.h"
#include "tests/support/window_fixture.h"
#include "ui/main_window.h"
#include "ui/station_dialog.h"

namespace dc {
namespace {

constexpr int kWaitMs = 60000;
const QString kPassword = QStringLiteral("pw-9Z");

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// What a slot shows.
struct SlotView {
    QString port;
    QString state;
    QColor colour;
    QString serial;
    QString result;
};

bool Greenish(const QColor& c) {
    return c.green() > c.red() + 40 && c.green() > c.blue() + 40;
}
bool Reddish(const QColor& c) {
    return c.red() > c.green() + 40 && c.red() > c.blue() + 40;
}

QList<station::UnitRow> JournalRows(const QString& spec) {
    QString error;
    auto journal = station::Journal::Open(spec, &error);
    EXPECT_TRUE(journal) << error.toStdString();
    return journal ? journal->Rows({}, &error).value_or(QList<station::UnitRow>())
                   : QList<station::UnitRow>();
}

class StationDialogTest : public test::WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ParameterRecord profile = FactoryRecord(BuiltInFactoryHostNames());
        profile.SetText(RecordField::ppp_password, kPassword);
        profile.SetText(RecordField::sim_pin, QStringLiteral("4711"));
        test::WriteFile(work_.File("profile.bin"), profile.ToByteArray());
        journal_ = work_.File("journal.sqlite");
        ShowWindow();
    }

    // Opens the dialog with a click on the window's Station button.
    StationDialog* Open() {
        auto* button = Button("btStation");
        EXPECT_TRUE(button != nullptr && button->isEnabled());
        button->click();
        auto* dialog = window_->findChild<StationDialog*>("StationDialog");
        EXPECT_TRUE(dialog != nullptr && dialog->isVisible() && dialog->isModal());
        QApplication::setActiveWindow(dialog);
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        return dialog;
    }
    template <class T = QWidget>
    T* In(StationDialog* dialog, const char* name) {
        auto* w = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void Type(StationDialog* dialog, const char* field, const QString& text) {
        In<QLineEdit>(dialog, field)->setText(text);
    }
    // Profile, pattern DTU{n:04} from `first`, the journal, the rack's links and no other port.
    void Choose(StationDialog* dialog, const test::SimRack& rack, int first = 1) {
        Type(dialog, "edStationProfile", work_.File("profile.bin"));
        Type(dialog, "edStationFirmware", QString());
        Type(dialog, "edStationIdFormat", QStringLiteral("DTU{n:04}"));
        In<QSpinBox>(dialog, "sbStationFirst")->setValue(first);
        Type(dialog, "edStationJournal", journal_);
        Type(dialog, "edStationWatch", rack.Glob());
        In<QCheckBox>(dialog, "ckStationUsbPorts")->setChecked(false);
        Type(dialog, "edStationName", QStringLiteral("line-ui"));
    }
    QList<SlotView> Slots(StationDialog* dialog) {
        QList<SlotView> views;
        for (QWidget* s : dialog->findChildren<QWidget*>("StationSlot")) {
            views.append({s->property("port").toString(), s->property("state").toString(),
                          s->palette().color(QPalette::Window), s->findChild<QLabel*>("lbSlotSerial")->text(),
                          s->findChild<QLabel*>("lbSlotResult")->text()});
        }
        return views;
    }
    bool WaitForStates(StationDialog* dialog, const QStringList& states) {
        return QTest::qWaitFor(
            [&] {
                QStringList now;
                for (const SlotView& v : Slots(dialog)) {
                    now.append(v.state);
                }
                now.sort();
                return now == states;
            },
            kWaitMs);
    }
    QString CaptionOf(StationDialog* dialog, const char* name) {
        if (auto* label = dialog->findChild<QLabel*>(QLatin1String(name))) {
            return label->text();
        }
        return In<QAbstractButton>(dialog, name)->text();
    }
    QString Count(StationDialog* dialog, const char* label) { return In<QLabel>(dialog, label)->text(); }
    QString LinkDir(const QString& name) {
        QDir(work_.Path()).mkpath(name);
        return work_.File(name);
    }

    QString journal_;
};

// Two terminals plugged in: each slot ends passed on green with its serial number and its own
// ID, the counts say 2 and 0, the journal has both with distinct IDs, and no secret shows.
TEST_F(StationDialogTest, ProvisionsEachTerminalPluggedInOnceWithItsOwnId) {
    test::SimRack rack(LinkDir("links"), 2, QStringLiteral("SNU0001"));
    StationDialog* dialog = Open();
    Choose(dialog, rack, 5);
    In<QAbstractButton>(dialog, "btStationStart")->click();
    EXPECT_TRUE(dialog->Running());
    EXPECT_FALSE(In(dialog, "edStationProfile")->isEnabled());
    EXPECT_FALSE(In(dialog, "btStationStart")->isEnabled());
    ASSERT_TRUE(WaitForStates(dialog, {"passed", "passed"}))
        << In<QLabel>(dialog, "lbStationMessage")->text().toStdString();

    QHash<QString, QString> slotOf;  // serial number -> what its slot shows
    for (const SlotView& v : Slots(dialog)) {
        EXPECT_TRUE(Greenish(v.colour)) << v.colour.name().toStdString();
        EXPECT_TRUE(v.port == rack.Link(1) || v.port == rack.Link(2)) << v.port.toStdString();
        slotOf.insert(v.serial, v.result);
    }
    EXPECT_EQ(QSet<QString>(slotOf.keyBegin(), slotOf.keyEnd()), (QSet<QString>{"SNU0001", "SNU0002"}));
    EXPECT_EQ(Count(dialog, "lbStationPassed"), "2");
    EXPECT_EQ(Count(dialog, "lbStationFailed"), "0");

    const QList<station::UnitRow> rows = JournalRows(journal_);
    ASSERT_EQ(rows.size(), 2);
    QSet<QString> ids;
    for (const station::UnitRow& r : rows) {
        const QString id = r.unitValues.value("device_id").toString();
        ids.insert(id);
        EXPECT_EQ(r.result, QLatin1String(station::kResultPassed));
        EXPECT_EQ(r.station, QStringLiteral("line-ui"));
        EXPECT_TRUE(slotOf.value(r.serialNumber).contains(id)) << slotOf.value(r.serialNumber).toStdString();
        EXPECT_FALSE(r.recordText.contains(kPassword));
    }
    EXPECT_EQ(ids, (QSet<QString>{"DTU0005", "DTU0006"}));
    EXPECT_FALSE(In<QPlainTextEdit>(dialog, "teStationLog")->toPlainText().contains(kPassword));

    // Nothing runs: Close stops the station and closes at once; the window may connect again.
    In<QAbstractButton>(dialog, "btStationClose")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->Running());
    EXPECT_TRUE(Get("btStation")->isEnabled());
    EXPECT_TRUE(Get("SpeedButton10")->isEnabled());
}

// A terminal that vanishes during the parameter write: its slot ends failed on red with the
// reason the journal keeps, said in the window's language, says it is gone, and the counts say 0
// and 1.
TEST_F(StationDialogTest, ATerminalPulledDuringTheWriteEndsFailedWithItsReason) {
    test::SimRack rack(LinkDir("links"), 1, QStringLiteral("SNV0001"), {"--vanish-on", "4"});
    StationDialog* dialog = Open();
    Choose(dialog, rack);
    In<QAbstractButton>(dialog, "btStationStart")->click();
    ASSERT_TRUE(WaitForStates(dialog, {"failed"}));
    const SlotView slot = Slots(dialog).constFirst();
    EXPECT_TRUE(Reddish(slot.colour)) << slot.colour.name().toStdString();
    EXPECT_EQ(slot.serial, "SNV0001");
    EXPECT_EQ(Count(dialog, "lbStationPassed"), "0");
    EXPECT_EQ(Count(dialog, "lbStationFailed"), "1");
    const QList<station::UnitRow> rows = JournalRows(journal_);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_NE(rows[0].result, QLatin1String(station::kResultPassed));
    EXPECT_EQ(rows[0].reason,
              "port lost during the parameter write; the terminal may hold the new set or its "
              "earlier one");
    EXPECT_EQ(slot.result, U("失败, DTU0001: 写入参数时串口断开；终端中可能是新参数，也可能是原来的参数"));
    QWidget* slotWidget = dialog->findChild<QWidget*>("StationSlot");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return slotWidget->findChild<QLabel*>("lbSlotStep")->text() == U("已拔出"); }, kWaitMs))
        << slotWidget->findChild<QLabel*>("lbSlotStep")->text().toStdString();
}

// The window's language for the station's own words: the progress lines of a unit, and the reason
// a unit done before is skipped, which names the dialog's "provision again" box, never the command
// line's option.
TEST_F(StationDialogTest, SaysProgressAndReasonsInTheWindowsLanguage) {
    StationDialog* dialog = Open();
    auto* log = In<QPlainTextEdit>(dialog, "teStationLog");
    {
        test::SimRack rack(LinkDir("links1"), 1, QStringLiteral("SNZ0001"));
        Choose(dialog, rack);
        In<QAbstractButton>(dialog, "btStationStart")->click();
        ASSERT_TRUE(WaitForStates(dialog, {"passed"}));
        EXPECT_TRUE(log->toPlainText().contains(U("dtu-1: 已连接，固件版本 V1.0.0\ndtu-1: 设备ID DTU0001\n")))
            << log->toPlainText().toStdString();
        EXPECT_TRUE(log->toPlainText().contains(U("dtu-1: 校验：终端中的参数与写入的一致")));
        EXPECT_EQ(dialog->findChild<QLabel*>("lbSlotStep")->text(), U("完成，请拔出"));  // still plugged
        In<QAbstractButton>(dialog, "btStationStop")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, kWaitMs));
    }
    // The same unit plugged in again.
    test::SimRack rack(LinkDir("links2"), 1, QStringLiteral("SNZ0001"));
    Choose(dialog, rack);
    In<QAbstractButton>(dialog, "btStationStart")->click();
    ASSERT_TRUE(WaitForStates(dialog, {"skipped"}));
    const QString result = Slots(dialog).constFirst().result;
    EXPECT_EQ(result, U("跳过, DTU0001: 此前已配置（dualcom journal show SNZ0001）；如需再次配置，请勾选“") +
                          CaptionOf(dialog, "ckStationAgain") + U("”"));
    EXPECT_FALSE(log->toPlainText().contains("--again"));
    EXPECT_FALSE(log->toPlainText().contains("connected"));
}

// Two terminals being upgraded when Stop is pressed: the message counts them, and the count drops
// as each ends, a failed one too. Links of one name in two watched folders show their folders.
TEST_F(StationDialogTest, StoppingCountsTheTerminalsStillRunning) {
    QByteArray firmware("V2.0.0\0\0", 8);
    firmware.append(test::Pattern(16384, 5));
    test::WriteFile(work_.File("fw.bin"), firmware);
    test::SimRack a(LinkDir("a"), 1, QStringLiteral("SNS0001"), {"--baud", "9600"});
    test::SimRack b(LinkDir("b"), 1, QStringLiteral("SNS0002"), {"--baud", "9600"});
    StationDialog* dialog = Open();
    Choose(dialog, a);
    Type(dialog, "edStationFirmware", work_.File("fw.bin"));
    Type(dialog, "edStationWatch", a.Glob() + u' ' + b.Glob());
    In<QAbstractButton>(dialog, "btStationStart")->click();
    const auto upgrading = [&] {
        int n = 0;
        for (QLabel* step : dialog->findChildren<QLabel*>("lbSlotStep")) {
            n += step->text().startsWith(U("固件升级 ")) ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return upgrading() == 2; }, kWaitMs));
    QStringList titles;
    for (QLabel* title : dialog->findChildren<QLabel*>("lbSlotPort")) {
        titles.append(title->text());
    }
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"a/dtu-1", "b/dtu-1"}));

    auto* message = In<QLabel>(dialog, "lbStationMessage");
    In<QAbstractButton>(dialog, "btStationStop")->click();
    EXPECT_TRUE(message->text().startsWith(U("正在停止：2 台"))) << message->text().toStdString();
    // It names the button, which now says "stop now".
    EXPECT_TRUE(message->text().contains(U("按“") + CaptionOf(dialog, "btStationStop") + U("”")))
        << message->text().toStdString();
    b.Command("pull dtu-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Count(dialog, "lbStationFailed") == "1"; }, kWaitMs));
    EXPECT_TRUE(message->text().startsWith(U("正在停止：1 台"))) << message->text().toStdString();
    In<QAbstractButton>(dialog, "btStationStop")->click();  // stop now
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, kWaitMs));
    EXPECT_EQ(Count(dialog, "lbStationFailed"), "2");
}

// Close while a terminal is being upgraded: the dialog stays until the upgrade, the write and the
// journal row are done, then closes; the terminal is not left half-upgraded.
TEST_F(StationDialogTest, ClosingWhileRunningLetsTheTerminalFinishFirst) {
    QByteArray firmware("V2.0.0\0\0", 8);
    firmware.append(test::Pattern(16384, 3));
    test::WriteFile(work_.File("fw.bin"), firmware);
    test::SimRack rack(LinkDir("links"), 1, QStringLiteral("SNW0001"), {"--baud", "57600"});
    StationDialog* dialog = Open();
    Choose(dialog, rack);
    Type(dialog, "edStationFirmware", work_.File("fw.bin"));
    In<QAbstractButton>(dialog, "btStationStart")->click();
    auto* log = In<QPlainTextEdit>(dialog, "teStationLog");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log->toPlainText().contains(U("固件升级：V1.0.0 升级到 V2.0.0")); }, kWaitMs))
        << log->toPlainText().toStdString();

    In<QAbstractButton>(dialog, "btStationClose")->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->Running());
    EXPECT_TRUE(In(dialog, "btStationStop")->isEnabled());  // to stop it now instead
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, kWaitMs));
    EXPECT_FALSE(dialog->Running());
    const QList<station::UnitRow> rows = JournalRows(journal_);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].result, QLatin1String(station::kResultPassed));
    EXPECT_EQ(rows[0].firmwareAfter, QStringLiteral("V2.0.0"));
}

// A choice that cannot work is refused before any port is watched: the message names the field
// (its caption) and what is wrong, and the field gets the focus.
TEST_F(StationDialogTest, RefusesABadChoiceNamingItsField) {
    test::WriteFile(work_.File("ids.csv"), "serial_number,device_id\nSN1,DTU-00000000000001\n");
    test::WriteFile(work_.File("short.bin"), "V2");
    test::WriteFile(work_.File("noversion.bin"), QByteArray(8, '\0') + test::Pattern(64, 1));
    const test::SimRack rack(LinkDir("links"), 1, QStringLiteral("SNX0001"));
    const struct {
        const char* field;
        QString text;
        const char* caption;  // the control whose caption names the field
        const char* focus;
        const char* expected;
    } cases[] = {
        {"edStationProfile", QString(), "lbStationProfile", "edStationProfile", "未选择参数文件"},
        {"edStationProfile", work_.File("none.bin"), "lbStationProfile", "edStationProfile", "none.bin"},
        {"edStationFirmware", work_.File("short.bin"), "lbStationFirmware", "edStationFirmware",
         "short.bin：固件文件太短"},
        {"edStationFirmware", work_.File("noversion.bin"), "lbStationFirmware", "edStationFirmware",
         "noversion.bin：固件文件没有版本"},
        {"edStationIdFormat", "DTU", "rbStationIdPattern", "edStationIdFormat", "'DTU' is not an ID pattern"},
        {"edStationIdFormat", "DTU-{n:014}", "rbStationIdPattern", "edStationIdFormat", "device_id"},
        {"edStationIds", work_.File("ids.csv"), "rbStationIdsTable", "edStationIds", "ids.csv:2: device_id"},
    };
    StationDialog* dialog = Open();
    for (const auto& c : cases) {
        Choose(dialog, rack);
        if (QLatin1String(c.field) == "edStationIds") {
            In<QAbstractButton>(dialog, "rbStationIdsTable")->click();
        } else {
            In<QAbstractButton>(dialog, "rbStationIdPattern")->click();
        }
        Type(dialog, c.field, c.text);
        In<QAbstractButton>(dialog, "btStationStart")->click();
        const QString message = In<QLabel>(dialog, "lbStationMessage")->text();
        EXPECT_FALSE(dialog->Running()) << c.expected;
        EXPECT_TRUE(message.startsWith(CaptionOf(dialog, c.caption) + ": ")) << message.toStdString();
        EXPECT_TRUE(message.contains(U(c.expected))) << message.toStdString();
        EXPECT_EQ(dialog->focusWidget(), In(dialog, c.focus)) << c.expected;
    }
    EXPECT_FALSE(QFile::exists(journal_));
}

// A journal URL's password is shown masked once typed, also in the journal's refusal; the
// station still gets it, and a host changed around the mask keeps it.
TEST_F(StationDialogTest, AJournalPasswordIsShownMasked) {
    const test::SimRack rack(LinkDir("links"), 1, QStringLiteral("SNY0001"));
    StationDialog* dialog = Open();
    Choose(dialog, rack);
    const QString url = QStringLiteral("postgresql://station:s3cret@/dualcom?host=") + work_.File("nosocket");
    auto* journal = In<QLineEdit>(dialog, "edStationJournal");
    journal->setFocus();
    journal->setText(url);
    In(dialog, "edStationName")->setFocus();  // leaving the field
    ASSERT_TRUE(QTest::qWaitFor([&] { return !journal->text().contains("s3cret"); }));
    EXPECT_TRUE(journal->text().startsWith("postgresql://station:***@/dualcom"))
        << journal->text().toStdString();
    EXPECT_EQ(dialog->JournalSpec(), url);
    journal->setText(QString(journal->text()).replace("dualcom", "line2"));
    EXPECT_EQ(dialog->JournalSpec(), QString(url).replace("dualcom", "line2"));

    In<QAbstractButton>(dialog, "btStationStart")->click();
    auto* message = In<QLabel>(dialog, "lbStationMessage");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, kWaitMs));
    EXPECT_TRUE(message->text().startsWith(CaptionOf(dialog, "lbStationJournal") + ": "))
        << message->text().toStdString();
    EXPECT_TRUE(message->text().contains("***")) << message->text().toStdString();
    EXPECT_FALSE(message->text().contains("s3cret"));
    EXPECT_FALSE(journal->text().contains("s3cret"));
    EXPECT_TRUE(In(dialog, "btStationStart")->isEnabled());
}

// A profile whose values change on the way: the dialog's log names each change first, once, as
// dualcom write does, and the unit passes with the set the window sends.
TEST_F(StationDialogTest, TheLogNamesEveryChangeOnTheWayFirst) {
    ParameterRecord profile = FactoryRecord(BuiltInFactoryHostNames());
    profile.set_uart2_parity(5);
    profile.set_report_mode(3);
    profile.set_net_protocol(1);
    profile.set_center1_type(1);  // UDP: kept
    profile.set_center2_type(0);
    profile.set_uart1_packet_len(1024);
    profile.set_uart2_packet_len(1024);
    test::WriteFile(work_.File("profile.bin"), profile.ToByteArray());
    test::SimRack rack(LinkDir("links"), 1, QStringLiteral("SNZ0001"));
    StationDialog* dialog = Open();
    Choose(dialog, rack);
    In<QAbstractButton>(dialog, "btStationStart")->click();
    ASSERT_TRUE(WaitForStates(dialog, {"passed"}))
        << In<QLabel>(dialog, "lbStationMessage")->text().toStdString();
    const QStringList log = In<QPlainTextEdit>(dialog, "teStationLog")->toPlainText().split(u'\n');
    const QStringList expected{
        "sent as the window sends it: [serial] uart1_packet_len: raw:1024 -> 992",
        "sent as the window sends it: [serial] uart2_parity: raw:5 -> raw:255",
        "sent as the window sends it: [serial] uart2_packet_len: raw:1024 -> 992",
        "sent as the window sends it: [centres] center2_type: raw:0 (TCP) -> 1 (UDP)",
    };
    EXPECT_EQ(log.mid(0, 4), expected) << log.join(u'\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("sent as the window sends it: ")).size(), 4);
    In<QAbstractButton>(dialog, "btStationClose")->click();
    EXPECT_FALSE(dialog->Running());
}

}  // namespace
}  // namespace dc
