#include "ui/station_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <limits>

#include "link/line_settings.h"
#include "station/journal.h"
#include "station/station_runner.h"
#include "ui/field_widgets.h"
#include "ui/file_dialogs.h"
#include "ui/message_text.h"

namespace dc {

namespace {

using station::StationChoice;
using station::UnitResult;
using station::UnitStep;

// The dialog's texts: [built_in] station_<key> of caption.ini, the Chinese text without one.
QString Text(const char* key, const char* chinese) {
    return MessageTextOr(QStringLiteral("station_") + QLatin1String(key), QString::fromUtf8(chinese));
}

QString StepText(UnitStep step) {
    switch (step) {
        case UnitStep::Connecting:
            return Text("step_connect", "连接");
        case UnitStep::Identifying:
            return Text("step_identify", "读取产品信息");
        case UnitStep::Upgrading:
            return Text("step_upgrade", "固件升级");
        case UnitStep::Writing:
            return Text("step_write", "写入参数");
        case UnitStep::Verifying:
            return Text("step_verify", "校验");
        case UnitStep::Journaling:
            return Text("step_journal", "记录");
        case UnitStep::Finished:
            return Text("step_done", "完成，请拔出");
    }
    return {};
}

QString ResultText(UnitResult result) {
    switch (result) {
        case UnitResult::Passed:
            return Text("result_passed", "通过");
        case UnitResult::Failed:
            return Text("result_failed", "失败");
        case UnitResult::Skipped:
            return Text("result_skipped", "跳过");
        case UnitResult::Interrupted:
            return Text("result_interrupted", "中断");
    }
    return {};
}

// The mask the journal shows for a URL's password.
const QString kMasked = QStringLiteral("***");

// A journal URL as typed over the masked one shown: a password still masked is the one chosen
// before, so the operator may change the host or the database without typing it again.
QString KeepMaskedPassword(const QString& typed, const QString& before) {
    if (!station::Journal::IsPostgresSpec(typed) || !station::Journal::IsPostgresSpec(before)) {
        return typed;
    }
    QUrl url(typed);
    const QUrl old(before);
    if (url.password() == kMasked) {
        url.setPassword(old.password());
    }
    QUrlQuery query(url);
    const QUrlQuery oldQuery(old);
    if (query.queryItemValue(QStringLiteral("password")) == kMasked) {
        query.removeAllQueryItems(QStringLiteral("password"));
        query.addQueryItem(QStringLiteral("password"), oldQuery.queryItemValue(QStringLiteral("password")));
        url.setQuery(query);
    }
    return url.toString();
}

QLineEdit* NewField(const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setMinimumWidth(360);
    return field;
}

QPushButton* NewButton(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

constexpr int kSlotColumns = 4;
constexpr int kLogLines = 2000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// A slot

StationSlot::StationSlot(const QString& port, QWidget* parent) : QFrame(parent), port_(port) {
    setObjectName(QStringLiteral("StationSlot"));
    setProperty("port", port);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(230, 130);  // a long reason wraps; all of it is in the tooltip
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(2);
    name_ = NewLabel(QStringLiteral("lbSlotPort"), QFileInfo(port).fileName(), this);
    name_->setToolTip(port);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    serial_ = NewLabel(QStringLiteral("lbSlotSerial"), QString(), this);
    step_ = NewLabel(QStringLiteral("lbSlotStep"), QString(), this);
    result_ = NewLabel(QStringLiteral("lbSlotResult"), QString(), this);
    result_->setWordWrap(true);
    result_->setTextFormat(Qt::PlainText);
    for (QLabel* label : {name_, serial_, step_}) {
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
    }
    column->addWidget(result_, 1, Qt::AlignTop);
    SetState(State::Idle);
}

QString StationSlot::StateName(State state) {
    switch (state) {
        case State::Idle:
            return QStringLiteral("idle");
        case State::Working:
            return QStringLiteral("working");
        case State::Passed:
            return QStringLiteral("passed");
        case State::Failed:
            return QStringLiteral("failed");
        case State::Skipped:
            return QStringLiteral("skipped");
    }
    return {};
}

QColor StationSlot::StateColour(State state) {
    switch (state) {
        case State::Idle:
            return QColor(230, 230, 230);
        case State::Working:
            return QColor(255, 236, 160);
        case State::Passed:
            return QColor(170, 230, 170);
        case State::Failed:
            return QColor(245, 165, 165);
        case State::Skipped:
            return QColor(185, 205, 240);
    }
    return {};
}

void StationSlot::SetState(State state) {
    state_ = state;
    setProperty("state", StateName(state));
    QPalette p = palette();
    p.setColor(QPalette::Window, StateColour(state));
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
}

void StationSlot::SetTitle(const QString& title) {
    name_->setText(title);
}

void StationSlot::Attach() {
    plugged_ = true;
    serial_->clear();
    result_->clear();
    step_->setText(StepText(UnitStep::Connecting));
    SetState(State::Working);
}

void StationSlot::SetSerialNumber(const QString& serialNumber) {
    serial_->setText(serialNumber);
}

void StationSlot::SetStep(const QString& text) {
    step_->setText(text);
}

void StationSlot::Finish(State state, const QString& resultText) {
    step_->setText(plugged_ ? StepText(UnitStep::Finished) : Text("unplugged", "已拔出"));
    result_->setText(resultText);
    result_->setToolTip(resultText);
    SetState(state);
}

void StationSlot::Detach() {
    plugged_ = false;
    step_->setText(Text("unplugged", "已拔出"));
    if (state_ == State::Working) {
        SetState(State::Idle);
    }
}

// ---------------------------------------------------------------------------------------------
// The dialog

StationDialog::StationDialog(QWidget* parent) : QDialog(parent) {
    BuildDialog();
}

StationDialog::~StationDialog() {
    // A dialog destroyed while the station runs (the program ends) ends the running steps at once;
    // the runner waits for their disconnect frames and journal rows.
    delete runner_;
}

void StationDialog::BuildDialog() {
    setObjectName(QStringLiteral("StationDialog"));
    setWindowTitle(Text("title", "生产工位"));
    setSizeGripEnabled(true);
    auto* column = new QVBoxLayout(this);

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(6);
    int row = 0;
    auto addRow = [&](const char* labelName, const QString& caption, QLayout* content) {
        form->addWidget(NewLabel(QLatin1String(labelName), caption, this), row, 0);
        form->addLayout(content, row, 1);
        ++row;
    };
    auto fileRow = [&](QLineEdit* field, const char* browseName, const QString& title, const QString& filter,
                       bool forSaving) {
        auto* line = new QHBoxLayout;
        line->addWidget(field, 1);
        QPushButton* browse = NewButton(QLatin1String(browseName), QStringLiteral("…"), this);
        browse->setFixedWidth(32);
        connect(browse, &QPushButton::clicked, this,
                [this, field, title, filter, forSaving] { Browse(field, title, filter, forSaving); });
        line->addWidget(browse);
        inputs_ << field << browse;
        return line;
    };

    profile_ = NewField(QStringLiteral("edStationProfile"), this);
    addRow("lbStationProfile", Text("profile", "参数文件"),
           fileRow(profile_, "btStationProfile", Text("profile", "参数文件"),
                   Text("profile_filter", "参数文件 (*.bin *.ini);;所有文件 (*)"), false));
    firmware_ = NewField(QStringLiteral("edStationFirmware"), this);
    firmware_->setPlaceholderText(Text("firmware_none", "不升级时留空"));
    addRow("lbStationFirmware", Text("firmware", "固件文件"),
           fileRow(firmware_, "btStationFirmware", Text("firmware", "固件文件"),
                   Text("firmware_filter", "bin (*.bin);;所有文件 (*)"), false));

    // Where each unit's device ID comes from: a pattern, a table, or the profile as it is.
    auto* idsBox = new QGridLayout;
    idsBox->setHorizontalSpacing(8);
    idsPattern_ = new QRadioButton(Text("id_pattern", "ID格式"), this);
    idsPattern_->setObjectName(QStringLiteral("rbStationIdPattern"));
    idFormat_ = NewField(QStringLiteral("edStationIdFormat"), this);
    idFormat_->setMinimumWidth(160);
    idFormat_->setText(QStringLiteral("DTU{n:06}"));
    idFormat_->setToolTip(Text("id_pattern_tip", "{n} 为序号，{n:06} 为六位序号，例如 DTU{n:06}"));
    first_ = new QSpinBox(this);
    first_->setObjectName(QStringLiteral("sbStationFirst"));
    first_->setRange(0, std::numeric_limits<int>::max());
    first_->setValue(1);
    auto* patternLine = new QHBoxLayout;
    patternLine->addWidget(idFormat_, 1);
    patternLine->addWidget(NewLabel(QStringLiteral("lbStationFirst"), Text("first", "起始号"), this));
    patternLine->addWidget(first_);
    idsBox->addWidget(idsPattern_, 0, 0);
    idsBox->addLayout(patternLine, 0, 1);
    idsTable_ = new QRadioButton(Text("ids_table", "ID表 (CSV)"), this);
    idsTable_->setObjectName(QStringLiteral("rbStationIdsTable"));
    ids_ = NewField(QStringLiteral("edStationIds"), this);
    idsBox->addWidget(idsTable_, 1, 0);
    idsBox->addLayout(fileRow(ids_, "btStationIds", Text("ids_table", "ID表 (CSV)"),
                              Text("ids_filter", "CSV (*.csv);;所有文件 (*)"), false),
                      1, 1);
    idsNone_ = new QRadioButton(Text("ids_none", "使用参数文件中的设备ID"), this);
    idsNone_->setObjectName(QStringLiteral("rbStationIdsNone"));
    idsBox->addWidget(idsNone_, 2, 0, 1, 2);
    auto* idsGroup = new QButtonGroup(this);
    for (QRadioButton* b : {idsPattern_, idsTable_, idsNone_}) {
        idsGroup->addButton(b);
        inputs_ << b;
    }
    idsPattern_->setChecked(true);
    inputs_ << idFormat_ << first_;
    auto updateIds = [this] {
        idFormat_->setEnabled(idsPattern_->isChecked() && !Running());
        first_->setEnabled(idsPattern_->isChecked() && !Running());
        ids_->setEnabled(idsTable_->isChecked() && !Running());
        findChild<QPushButton*>(QStringLiteral("btStationIds"))
            ->setEnabled(idsTable_->isChecked() && !Running());
    };
    connect(idsGroup, &QButtonGroup::buttonToggled, this, updateIds);
    updateIds();
    form->addWidget(NewLabel(QStringLiteral("lbStationIds"), Text("ids", "设备ID"), this), row, 0,
                    Qt::AlignTop);
    form->addLayout(idsBox, row, 1);
    ++row;

    journal_ = NewField(QStringLiteral("edStationJournal"), this);
    journalSpec_ = station::DefaultJournalPath();
    journal_->setText(journalSpec_);
    journal_->setToolTip(
        Text("journal_tip", "SQLite 文件，或多个工位共用的 postgresql://用户@主机:端口/数据库"));
    // A URL's password is shown masked once typed.
    connect(journal_, &QLineEdit::editingFinished, this, &StationDialog::TakeJournalField);
    addRow("lbStationJournal", Text("journal", "记录数据库"),
           fileRow(journal_, "btStationJournal", Text("journal", "记录数据库"),
                   Text("journal_filter", "SQLite (*.sqlite *.db);;所有文件 (*)"), true));

    watch_ = NewField(QStringLiteral("edStationWatch"), this);
    watch_->setToolTip(Text("watch_tip", "以空格分隔的路径或通配符"));
    usbPorts_ = new QCheckBox(Text("usb_ports", "USB串口适配器"), this);
    usbPorts_->setObjectName(QStringLiteral("ckStationUsbPorts"));
    usbPorts_->setChecked(true);
    auto* watchLine = new QHBoxLayout;
    watchLine->addWidget(watch_, 1);
    watchLine->addWidget(usbPorts_);
    inputs_ << watch_ << usbPorts_;
    addRow("lbStationWatch", Text("watch", "监视端口"), watchLine);

    stationName_ = NewField(QStringLiteral("edStationName"), this);
    stationName_->setToolTip(Text("name_tip", "留空时用本机名称"));
    again_ = new QCheckBox(Text("again", "已配置过的终端再次配置"), this);
    again_->setObjectName(QStringLiteral("ckStationAgain"));
    auto* nameLine = new QHBoxLayout;
    nameLine->addWidget(stationName_, 1);
    nameLine->addWidget(again_);
    inputs_ << stationName_ << again_;
    addRow("lbStationName", Text("name", "工位名称"), nameLine);

    lineLabel_ = NewLabel(QStringLiteral("lbStationLine"), QString(), this);
    auto* lineRow = new QHBoxLayout;
    lineRow->addWidget(lineLabel_, 1);
    addRow("lbStationLineCaption", Text("line", "线路设置"), lineRow);
    form->setColumnStretch(1, 1);
    column->addLayout(form);

    // The slots, a row of kSlotColumns after another.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("saStationSlots"));
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(230);
    auto* slotArea = new QWidget(scroll);
    slotArea->setObjectName(QStringLiteral("StationSlots"));
    slotGrid_ = new QGridLayout(slotArea);
    slotGrid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    slotGrid_->setSpacing(6);
    scroll->setWidget(slotArea);
    column->addWidget(scroll, 1);

    auto* counts = new QHBoxLayout;
    auto addCount = [&](const char* captionName, const QString& caption, const char* name, QLabel** label) {
        counts->addWidget(NewLabel(QLatin1String(captionName), caption, this));
        *label = NewLabel(QLatin1String(name), QStringLiteral("0"), this);
        QFont f = (*label)->font();
        f.setBold(true);
        (*label)->setFont(f);
        counts->addWidget(*label);
        counts->addSpacing(16);
    };
    addCount("lbStationPassedCaption", Text("passed", "通过"), "lbStationPassed", &passed_);
    addCount("lbStationFailedCaption", Text("failed", "失败"), "lbStationFailed", &failed_);
    addCount("lbStationSkippedCaption", Text("skipped", "跳过"), "lbStationSkipped", &skipped_);
    counts->addStretch(1);
    column->addLayout(counts);

    message_ = NewLabel(QStringLiteral("lbStationMessage"), QString(), this);
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message_);

    log_ = new QPlainTextEdit(this);
    log_->setObjectName(QStringLiteral("teStationLog"));
    log_->setReadOnly(true);
    log_->setMaximumBlockCount(kLogLines);
    log_->setFixedHeight(90);
    column->addWidget(log_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    start_ = NewButton(QStringLiteral("btStationStart"), Text("start", "开始"), this);
    stop_ = NewButton(QStringLiteral("btStationStop"), Text("stop", "停止"), this);
    close_ = NewButton(QStringLiteral("btStationClose"), Text("close", "关闭"), this);
    stop_->setEnabled(false);
    for (QPushButton* b : {start_, stop_, close_}) {
        b->setMinimumWidth(90);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    connect(start_, &QPushButton::clicked, this, &StationDialog::btStationStartClick);
    connect(stop_, &QPushButton::clicked, this, &StationDialog::btStationStopClick);
    connect(close_, &QPushButton::clicked, this, &StationDialog::reject);
    resize(1000, 720);
}

void StationDialog::SetLineSettings(const ConnectionSettings& settings) {
    line_ = settings;
    lineLabel_->setText(QStringLiteral("%1-%2-%3, %4-%5")
                            .arg(settings.baudrateText, settings.databitText, settings.stopbitText,
                                 settings.paritybitText, settings.conf));
}

QString StationDialog::JournalSpec() const {
    return KeepMaskedPassword(journal_->text().trimmed(), journalSpec_);
}

void StationDialog::TakeJournalField() {
    journalSpec_ = JournalSpec();
    const QString shown = station::Journal::DisplaySpec(journalSpec_);
    if (journal_->text() != shown) {
        journal_->setText(shown);
    }
}

void StationDialog::Browse(QLineEdit* field, const QString& title, const QString& filter, bool forSaving) {
    QFileDialog dialog(this, title);
    dialog.setObjectName(QStringLiteral("StationFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(filter);
    dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (forSaving) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite);  // a journal is added to, never replaced
    }
    const QString current = field == journal_ ? journalSpec_ : field->text();
    if (!current.isEmpty() && !station::Journal::IsPostgresSpec(current)) {
        dialog.selectFile(current);
    }
    if (RunFileDialog(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    field->setText(dialog.selectedFiles().constFirst());
    if (field == journal_) {
        TakeJournalField();
    }
}

QString StationDialog::ChoiceCaption(StationChoice choice) const {
    switch (choice) {
        case StationChoice::Profile:
            return Text("profile", "参数文件");
        case StationChoice::Firmware:
            return Text("firmware", "固件文件");
        case StationChoice::Ids:
            return Text("ids_table", "ID表 (CSV)");
        case StationChoice::IdFormat:
            return Text("id_pattern", "ID格式");
        case StationChoice::Journal:
            return Text("journal", "记录数据库");
        case StationChoice::Watch:
            return Text("watch", "监视端口");
    }
    return {};
}

QWidget* StationDialog::ChoiceField(StationChoice choice) const {
    switch (choice) {
        case StationChoice::Profile:
            return profile_;
        case StationChoice::Firmware:
            return firmware_;
        case StationChoice::Ids:
            return ids_;
        case StationChoice::IdFormat:
            return idFormat_;
        case StationChoice::Journal:
            return journal_;
        case StationChoice::Watch:
            return watch_;
    }
    return nullptr;
}

void StationDialog::ShowMessage(const QString& text, bool problem) {
    message_->setText(text);
    message_->setStyleSheet(problem ? QStringLiteral("color: rgb(200, 0, 0);") : QString());
}

void StationDialog::ShowStopping() {
    ShowMessage(
        SayInWindow(SayCount("station_stopping", runner_->Running(),
                             "Stopping: %1 terminal being provisioned finishes first; “%2” ends it at once.",
                             "Stopping: %1 terminals being provisioned finish first; “%2” ends them at once.",
                             {}, {Say("station_stop_now", "Stop now")})),
        false);
}

void StationDialog::Refuse(StationChoice choice, const QString& text) {
    ShowMessage(ChoiceCaption(choice) + QStringLiteral(": ") + text, true);
    if (QWidget* field = ChoiceField(choice)) {
        field->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            edit->selectAll();
        }
    }
}

void StationDialog::SetInputsEnabled(bool enabled) {
    for (QWidget* w : std::as_const(inputs_)) {
        w->setEnabled(enabled);
    }
    if (enabled) {
        // The ID source's own fields follow its choice.
        idFormat_->setEnabled(idsPattern_->isChecked());
        first_->setEnabled(idsPattern_->isChecked());
        ids_->setEnabled(idsTable_->isChecked());
        findChild<QPushButton*>(QStringLiteral("btStationIds"))->setEnabled(idsTable_->isChecked());
    }
}

void StationDialog::ShowCounts() {
    passed_->setText(QString::number(passedCount_));
    failed_->setText(QString::number(failedCount_));
    skipped_->setText(QString::number(skippedCount_));
}

void StationDialog::btStationStartClick() {
    if (Running()) {
        return;
    }
    TakeJournalField();
    station::StationChoices choices;
    choices.profile = profile_->text().trimmed();
    choices.firmware = firmware_->text().trimmed();
    if (idsTable_->isChecked()) {
        choices.ids = ids_->text().trimmed();
        if (choices.ids.isEmpty()) {
            Refuse(StationChoice::Ids, Text("no_table", "请选择ID表文件"));
            return;
        }
    } else if (idsPattern_->isChecked()) {
        choices.idFormat = idFormat_->text().trimmed();
        if (choices.idFormat.isEmpty()) {
            Refuse(StationChoice::IdFormat, Text("no_pattern", "请输入ID格式，例如 DTU{n:06}"));
            return;
        }
        choices.first = first_->value();
    }
    choices.journal = journalSpec_;
    if (choices.journal.isEmpty()) {
        Refuse(StationChoice::Journal, Text("no_journal", "请输入SQLite文件或postgresql://地址"));
        return;
    }
    choices.watch = watch_->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (choices.watch.isEmpty() && !usbPorts_->isChecked()) {
        Refuse(StationChoice::Watch, Text("no_ports", "请给出要监视的路径，或选择USB串口适配器"));
        return;
    }
    choices.stationName = stationName_->text().trimmed();
    choices.again = again_->isChecked();

    // The connection dialog's choices as the line every terminal is opened with.
    const std::optional<LineSettings> line = DeriveLineSettings(line_);
    if (!line) {
        ShowMessage(Text("line", "线路设置") + QStringLiteral(": ") +
                        Text("no_line", "连接设置中的波特率或数据位无效，请在连接设置中选择。"),
                    true);
        return;
    }
    station::StationChoiceProblem problem;
    std::optional<station::StationPlan> plan =
        station::PrepareStationPlan(choices, *line, line_.conf, &problem);
    if (!plan) {
        Refuse(problem.choice, SayInWindow(problem.why));
        return;
    }
    if (QString error; plan->journalSpec == station::DefaultJournalPath() &&
                       !station::MakeJournalFolder(plan->journalSpec, &error)) {
        Refuse(StationChoice::Journal, error);
        return;
    }

    // A new run: the slots and counts of the last one go.
    for (StationSlot* slot : std::as_const(slots_)) {
        delete slot;
    }
    slots_.clear();
    lastPercent_.clear();
    passedCount_ = failedCount_ = skippedCount_ = 0;
    ShowCounts();
    log_->clear();
    for (const QString& line : std::as_const(plan->changesOnTheWay)) {
        log_->appendPlainText(line);
    }

    const QString stationName = plan->stationName;
    runner_ = new station::StationRunner(std::move(*plan), choices.watch, usbPorts_->isChecked(), this);
    connect(runner_, &station::StationRunner::started, this, &StationDialog::OnStarted);
    connect(runner_, &station::StationRunner::attached, this, &StationDialog::OnAttached);
    connect(runner_, &station::StationRunner::identified, this,
            [this](const QString& port, const QString& sn) { SlotFor(port)->SetSerialNumber(sn); });
    connect(runner_, &station::StationRunner::stepChanged, this, &StationDialog::OnStep);
    connect(runner_, &station::StationRunner::progress, this, &StationDialog::OnProgress);
    connect(runner_, &station::StationRunner::logLine, this, &StationDialog::OnLog);
    connect(runner_, &station::StationRunner::unitFinished, this, &StationDialog::OnFinished);
    connect(runner_, &station::StationRunner::detached, this, &StationDialog::OnDetached);
    connect(runner_, &station::StationRunner::stopped, this, &StationDialog::OnStopped);
    SetInputsEnabled(false);
    start_->setEnabled(false);
    stop_->setEnabled(true);
    stop_->setText(Text("stop", "停止"));
    ShowMessage(Text("opening", "正在打开记录数据库：") + station::Journal::DisplaySpec(journalSpec_), false);
    runningStation_ = stationName;
    startFailed_ = false;
    runner_->StartInBackground();
}

void StationDialog::btStationStopClick() {
    if (!Running()) {
        return;
    }
    if (!runner_->Stopping()) {
        runner_->Stop();
        if (runner_ != nullptr && runner_->Running() > 0) {
            ShowStopping();
            stop_->setText(Text("stop_now", "立即停止"));
        }
    } else {
        ShowMessage(Text("aborting", "正在立即停止正在配置的终端…"), false);
        stop_->setEnabled(false);
        runner_->Abort();
    }
}

void StationDialog::reject() {
    if (!Running()) {
        QDialog::reject();
        return;
    }
    // As Ctrl-C: the first close finishes what runs, the second ends it now; the dialog closes
    // once the station has stopped.
    closeWhenStopped_ = true;
    btStationStopClick();
}

StationSlot* StationDialog::SlotFor(const QString& port) {
    if (StationSlot* slot = slots_.value(port, nullptr)) {
        return slot;
    }
    auto* slot = new StationSlot(port, slotGrid_->parentWidget());
    const int n = int(slots_.size());
    slotGrid_->addWidget(slot, n / kSlotColumns, n % kSlotColumns);
    slots_.insert(port, slot);
    // A name seen in another folder too: each slot of that name shows its folder.
    for (StationSlot* s : std::as_const(slots_)) {
        s->SetTitle(PortName(s->Port()));
    }
    return slot;
}

QString StationDialog::PortName(const QString& port) const {
    const QFileInfo info(port);
    bool sameName = false;
    bool sameFolderName = false;
    for (auto it = slots_.cbegin(); it != slots_.cend(); ++it) {
        const QFileInfo other(it.key());
        if (it.key() != port && other.fileName() == info.fileName()) {
            sameName = true;
            sameFolderName = sameFolderName || other.dir().dirName() == info.dir().dirName();
        }
    }
    if (!sameName) {
        return info.fileName();
    }
    return sameFolderName ? port : info.dir().dirName() + u'/' + info.fileName();
}

void StationDialog::OnStarted(bool ok, const QString& error) {
    if (!ok) {
        startFailed_ = true;
        Refuse(StationChoice::Journal, error);
        return;
    }
    if (runner_->Stopping()) {
        return;  // stopped while the journal was opening: `stopped` follows at once
    }
    ShowMessage(Text("watching", "工位 %1：记录 %2；等待终端接入。")
                    .replace(QStringLiteral("%1"), runningStation_)
                    .replace(QStringLiteral("%2"), station::Journal::DisplaySpec(journalSpec_)),
                false);
}

void StationDialog::OnAttached(const QString& port) {
    SlotFor(port)->Attach();
    lastPercent_.remove(port);
}

void StationDialog::OnStep(const QString& port, UnitStep step) {
    SlotFor(port)->SetStep(StepText(step));
}

void StationDialog::OnProgress(const QString& port, qint64 done, qint64 total) {
    const int percent = total > 0 ? int(done * 100 / total) : 0;
    if (lastPercent_.value(port, -1) == percent) {
        return;
    }
    lastPercent_.insert(port, percent);
    SlotFor(port)->SetStep(QStringLiteral("%1 %2%").arg(StepText(UnitStep::Upgrading)).arg(percent));
}

void StationDialog::OnLog(const QString& port, const Phrase& text) {
    AddLogLine(port, SayInWindow(text));
}

void StationDialog::AddLogLine(const QString& port, const QString& text) {
    log_->appendPlainText(PortName(port) + QStringLiteral(": ") + text);
}

void StationDialog::OnFinished(const QString& port, const station::UnitOutcome& outcome) {
    StationSlot::State state = StationSlot::State::Failed;
    switch (outcome.result) {
        case UnitResult::Passed:
            state = StationSlot::State::Passed;
            ++passedCount_;
            break;
        case UnitResult::Skipped:
            state = StationSlot::State::Skipped;
            ++skippedCount_;
            break;
        case UnitResult::Failed:
        case UnitResult::Interrupted:
            ++failedCount_;
            break;
    }
    QString text = ResultText(outcome.result);
    if (!outcome.deviceId.isEmpty()) {
        text += QStringLiteral(", ") + outcome.deviceId;
    }
    if (!outcome.why.IsEmpty()) {
        text += QStringLiteral(": ") + SayInWindow(outcome.why);
    }
    StationSlot* slot = SlotFor(port);
    if (!outcome.serialNumber.isEmpty()) {
        slot->SetSerialNumber(outcome.serialNumber);
    }
    slot->Finish(state, text);
    ShowCounts();
    AddLogLine(
        port,
        (outcome.serialNumber.isEmpty() ? QString() : outcome.serialNumber + QStringLiteral(": ")) + text);
    // The runner has let this one go: the count of those still to finish drops.
    if (runner_ != nullptr && runner_->Stopping() && runner_->Running() > 0 && stop_->isEnabled()) {
        ShowStopping();
    }
}

void StationDialog::OnDetached(const QString& port) {
    if (StationSlot* slot = slots_.value(port, nullptr)) {
        slot->Detach();
    }
}

void StationDialog::OnStopped() {
    runner_->deleteLater();
    runner_ = nullptr;
    SetInputsEnabled(true);
    start_->setEnabled(true);
    stop_->setEnabled(false);
    stop_->setText(Text("stop", "停止"));
    if (!startFailed_) {  // else the journal's refusal stays in view
        ShowMessage(Text("stopped", "工位已停止：通过 %1，失败 %2，跳过 %3。")
                        .replace(QStringLiteral("%1"), QString::number(passedCount_))
                        .replace(QStringLiteral("%2"), QString::number(failedCount_))
                        .replace(QStringLiteral("%3"), QString::number(skippedCount_)),
                    false);
    }
    if (closeWhenStopped_) {
        closeWhenStopped_ = false;
        QDialog::reject();
    }
}

}  // namespace dc
