/*
 * Runs the production station in a dialog: a form of choices (profile, firmware, where device IDs
 * come from, journal, watched ports, station name), a grid of per-port slots, pass/fail/skip
 * counts, a message line, a log, and Start/Stop/Close. Start gathers the choices, checks them,
 * turns them into a plan with PrepareStationPlan and hands the plan to a StationRunner. The
 * runner's signals then drive the handlers, which find or create the slot for each port. Stop
 * works in two stages: the first click lets running units finish, the second aborts them. Closing
 * while running does the same and closes the dialog once the runner reports `stopped`.
 * journalSpec_ holds the real journal spec while the field shows it with the password masked.
 */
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

// Caption of a unit step for a slot's step line. The final empty return covers a value outside the
// enum.
QString StepText(UnitStep step) {
    switch (step) {
        case UnitStep::Connecting:
            return MessageTextOr("station_step_connect");
        case UnitStep::Identifying:
            return MessageTextOr("station_step_identify");
        case UnitStep::Upgrading:
            return MessageTextOr("station_step_upgrade");
        case UnitStep::Writing:
            return MessageTextOr("station_step_write");
        case UnitStep::Verifying:
            return MessageTextOr("station_step_verify");
        case UnitStep::Journaling:
            return MessageTextOr("station_step_journal");
        case UnitStep::Finished:
            return MessageTextOr("station_step_done");
    }
    return {};
}

// Caption of a unit's result, used as the first words of the slot's result text and of its log
// line.
QString ResultText(UnitResult result) {
    switch (result) {
        case UnitResult::Passed:
            return MessageTextOr("station_result_passed");
        case UnitResult::Failed:
            return MessageTextOr("station_result_failed");
        case UnitResult::Skipped:
            return MessageTextOr("station_result_skipped");
        case UnitResult::Interrupted:
            return MessageTextOr("station_result_interrupted");
    }
    return {};
}

// The mask the journal shows for a URL's password.
const QString kMasked = QStringLiteral("***");

// A journal URL as typed over the masked one shown: a password still masked is the one chosen
// before, so the operator may change the host or the database without typing it again.
QString KeepMaskedPassword(const QString& typed, const QString& before) {
    // Only when both the typed spec and the earlier one are database specs can a masked password
    // stand for the old one. A file path is returned exactly as typed.
    if (!station::Journal::IsPostgresSpec(typed) || !station::Journal::IsPostgresSpec(before)) {
        return typed;
    }
    QUrl url(typed);
    const QUrl old(before);
    // A user-info password typed as the mask is replaced by the old one. For example, a spec whose
    // password was p shows as ***; if the host is retyped and *** is left in place, the result
    // still holds p.
    if (url.password() == kMasked) {
        url.setPassword(old.password());
    }
    // The password may instead sit in a query item named password, which gets the same treatment.
    // QUrlQuery has no setter for one item, so the item is removed and added again, which moves it
    // to the end of the query.
    QUrlQuery query(url);
    const QUrlQuery oldQuery(old);
    if (query.queryItemValue(QStringLiteral("password")) == kMasked) {
        query.removeAllQueryItems(QStringLiteral("password"));
        query.addQueryItem(QStringLiteral("password"), oldQuery.queryItemValue(QStringLiteral("password")));
        url.setQuery(query);
    }
    return url.toString();
}

// Every text field of the form gets a minimum width of 360 so that paths and database specs stay
// readable.
QLineEdit* NewField(const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setMinimumWidth(360);
    return field;
}

// With autoDefault off, a focused button does not become the dialog's default, so Enter in a field
// stays with start_.
QPushButton* NewButton(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

// Slots per grid row: slot n goes to row n / 4, column n % 4, so the fifth slot (n = 4) opens row
// 1 at column 0.
constexpr int kSlotColumns = 4;
// The log keeps at most this many lines; QPlainTextEdit drops the oldest beyond it.
constexpr int kLogLines = 2000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// A slot

StationSlot::StationSlot(const QString& port, QWidget* parent) : QFrame(parent), port_(port) {
    // The port and the state are also kept as dynamic properties, so the slot can be picked out by
    // name, port or state without reaching into its labels.
    setObjectName(QStringLiteral("StationSlot"));
    setProperty("port", port);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(230, 130);  // a long reason wraps; all of it is in the tooltip
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(2);
    // The title is the last component of the port path; the full path is in the tooltip.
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
    // Plain text, so a port name or serial number is never read as rich text.
    for (QLabel* label : {name_, serial_, step_}) {
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
    }
    // The result label takes the spare height and stays at the top, so a wrapped reason fills the
    // slot downwards.
    column->addWidget(result_, 1, Qt::AlignTop);
    // Starts Idle, which also sets the "state" property and the palette for the first time.
    SetState(State::Idle);
}

// The value of the "state" property for each state.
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

// Background colour for each state, painted because the constructor turns on autoFillBackground.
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

// Text is forced to black so it stays readable on these light backgrounds whatever the platform
// theme.
void StationSlot::SetState(State state) {
    state_ = state;
    setProperty("state", StateName(state));
    QPalette p = palette();
    p.setColor(QPalette::Window, StateColour(state));
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
}

// Set by the dialog's SlotFor, which may lengthen the title with the folder when port names clash.
void StationSlot::SetTitle(const QString& title) {
    name_->setText(title);
}

// A new unit on this port: the previous unit's serial number and result are cleared, and plugged_
// lets Finish say the unit is done.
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

// If the unit was pulled before it finished, the step line keeps saying it was unplugged. The
// result text is repeated in the tooltip because the label may clip it.
void StationSlot::Finish(State state, const QString& resultText) {
    step_->setText(plugged_ ? StepText(UnitStep::Finished) : MessageTextOr("station_unplugged"));
    result_->setText(resultText);
    result_->setToolTip(resultText);
    SetState(state);
}

// Only a slot still working falls back to Idle. A finished slot keeps its colour and result, so
// the outcome stays visible after the unit is removed.
void StationSlot::Detach() {
    plugged_ = false;
    step_->setText(MessageTextOr("station_unplugged"));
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

// Builds the whole dialog. Object names are set throughout, so controls can be found later
// (btStationIds through findChild).
void StationDialog::BuildDialog() {
    setObjectName(QStringLiteral("StationDialog"));
    setWindowTitle(MessageTextOr("station_title"));
    setSizeGripEnabled(true);
    auto* column = new QVBoxLayout(this);

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(6);
    int row = 0;
    // Puts a caption label in column 0 and the content in column 1, then moves to the next form
    // row.
    auto addRow = [&](const char* labelName, const QString& caption, QLayout* content) {
        form->addWidget(NewLabel(QLatin1String(labelName), caption, this), row, 0);
        form->addLayout(content, row, 1);
        ++row;
    };
    // A field with a "…" browse button. Both go into inputs_, so SetInputsEnabled locks them
    // during a run; forSaving chooses a save dialog, which only the journal row uses.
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
    addRow("lbStationProfile", MessageTextOr("station_profile"),
           fileRow(profile_, "btStationProfile", MessageTextOr("station_profile"),
                   MessageTextOr("station_profile_filter"), false));
    firmware_ = NewField(QStringLiteral("edStationFirmware"), this);
    firmware_->setPlaceholderText(MessageTextOr("station_firmware_none"));
    addRow("lbStationFirmware", MessageTextOr("station_firmware"),
           fileRow(firmware_, "btStationFirmware", MessageTextOr("station_firmware"),
                   MessageTextOr("station_firmware_filter"), false));

    // Where each unit's device ID comes from: a pattern, a table, or the profile as it is.
    auto* idsBox = new QGridLayout;
    idsBox->setHorizontalSpacing(8);
    idsPattern_ = new QRadioButton(MessageTextOr("station_id_pattern"), this);
    idsPattern_->setObjectName(QStringLiteral("rbStationIdPattern"));
    idFormat_ = NewField(QStringLiteral("edStationIdFormat"), this);
    idFormat_->setMinimumWidth(160);
    // The default ID pattern, with 1 as the default first number.
    idFormat_->setText(QStringLiteral("DTU{n:06}"));
    idFormat_->setToolTip(MessageTextOr("station_id_pattern_tip"));
    first_ = new QSpinBox(this);
    first_->setObjectName(QStringLiteral("sbStationFirst"));
    // The first number runs from 0 up to the largest int.
    first_->setRange(0, std::numeric_limits<int>::max());
    first_->setValue(1);
    auto* patternLine = new QHBoxLayout;
    patternLine->addWidget(idFormat_, 1);
    patternLine->addWidget(NewLabel(QStringLiteral("lbStationFirst"), MessageTextOr("station_first"), this));
    patternLine->addWidget(first_);
    idsBox->addWidget(idsPattern_, 0, 0);
    idsBox->addLayout(patternLine, 0, 1);
    idsTable_ = new QRadioButton(MessageTextOr("station_ids_table"), this);
    idsTable_->setObjectName(QStringLiteral("rbStationIdsTable"));
    ids_ = NewField(QStringLiteral("edStationIds"), this);
    idsBox->addWidget(idsTable_, 1, 0);
    idsBox->addLayout(fileRow(ids_, "btStationIds", MessageTextOr("station_ids_table"),
                              MessageTextOr("station_ids_filter"), false),
                      1, 1);
    idsNone_ = new QRadioButton(MessageTextOr("station_ids_none"), this);
    idsNone_->setObjectName(QStringLiteral("rbStationIdsNone"));
    idsBox->addWidget(idsNone_, 2, 0, 1, 2);
    auto* idsGroup = new QButtonGroup(this);
    // The group makes the three sources exclusive; all three radios also join inputs_ so they lock
    // during a run.
    for (QRadioButton* b : {idsPattern_, idsTable_, idsNone_}) {
        idsGroup->addButton(b);
        inputs_ << b;
    }
    idsPattern_->setChecked(true);
    inputs_ << idFormat_ << first_;
    // Enables only the fields of the checked ID source, and none while the station runs. The
    // table's browse button is found by name because fileRow does not return it.
    auto updateIds = [this] {
        idFormat_->setEnabled(idsPattern_->isChecked() && !Running());
        first_->setEnabled(idsPattern_->isChecked() && !Running());
        ids_->setEnabled(idsTable_->isChecked() && !Running());
        findChild<QPushButton*>(QStringLiteral("btStationIds"))
            ->setEnabled(idsTable_->isChecked() && !Running());
    };
    // buttonToggled fires for the button losing its check and for the one gaining it; updateIds
    // gives the same result either time.
    connect(idsGroup, &QButtonGroup::buttonToggled, this, updateIds);
    updateIds();
    form->addWidget(NewLabel(QStringLiteral("lbStationIds"), MessageTextOr("station_ids"), this), row, 0,
                    Qt::AlignTop);
    form->addLayout(idsBox, row, 1);
    ++row;

    journal_ = NewField(QStringLiteral("edStationJournal"), this);
    // journalSpec_ holds the full spec, password included; the field shows its display form once
    // taken.
    journalSpec_ = station::DefaultJournalPath();
    journal_->setText(journalSpec_);
    journal_->setToolTip(MessageTextOr("station_journal_tip"));
    // A URL's password is shown masked once typed.
    connect(journal_, &QLineEdit::editingFinished, this, &StationDialog::TakeJournalField);
    addRow("lbStationJournal", MessageTextOr("station_journal"),
           fileRow(journal_, "btStationJournal", MessageTextOr("station_journal"),
                   MessageTextOr("station_journal_filter"), true));

    watch_ = NewField(QStringLiteral("edStationWatch"), this);
    watch_->setToolTip(MessageTextOr("station_watch_tip"));
    // With this unchecked and an empty port list, Start refuses because nothing would be watched.
    usbPorts_ = new QCheckBox(MessageTextOr("station_usb_ports"), this);
    usbPorts_->setObjectName(QStringLiteral("ckStationUsbPorts"));
    usbPorts_->setChecked(true);
    auto* watchLine = new QHBoxLayout;
    watchLine->addWidget(watch_, 1);
    watchLine->addWidget(usbPorts_);
    inputs_ << watch_ << usbPorts_;
    addRow("lbStationWatch", MessageTextOr("station_watch"), watchLine);

    stationName_ = NewField(QStringLiteral("edStationName"), this);
    stationName_->setToolTip(MessageTextOr("station_name_tip"));
    again_ = new QCheckBox(MessageTextOr("station_again"), this);
    again_->setObjectName(QStringLiteral("ckStationAgain"));
    auto* nameLine = new QHBoxLayout;
    nameLine->addWidget(stationName_, 1);
    nameLine->addWidget(again_);
    inputs_ << stationName_ << again_;
    addRow("lbStationName", MessageTextOr("station_name"), nameLine);

    // Shows the line settings that SetLineSettings stores.
    lineLabel_ = NewLabel(QStringLiteral("lbStationLine"), QString(), this);
    auto* lineRow = new QHBoxLayout;
    lineRow->addWidget(lineLabel_, 1);
    addRow("lbStationLineCaption", MessageTextOr("station_line"), lineRow);
    form->setColumnStretch(1, 1);
    column->addLayout(form);

    // The slots, a row of kSlotColumns after another.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("saStationSlots"));
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(230);
    // Parent of every slot; SlotFor reaches it as slotGrid_'s parent widget.
    auto* slotArea = new QWidget(scroll);
    slotArea->setObjectName(QStringLiteral("StationSlots"));
    slotGrid_ = new QGridLayout(slotArea);
    slotGrid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    slotGrid_->setSpacing(6);
    scroll->setWidget(slotArea);
    column->addWidget(scroll, 1);

    auto* counts = new QHBoxLayout;
    // Adds a caption and a bold count starting at "0", and stores the count label through the
    // pointer passed in.
    auto addCount = [&](const char* captionName, const QString& caption, const char* name, QLabel** label) {
        counts->addWidget(NewLabel(QLatin1String(captionName), caption, this));
        *label = NewLabel(QLatin1String(name), QStringLiteral("0"), this);
        QFont f = (*label)->font();
        f.setBold(true);
        (*label)->setFont(f);
        counts->addWidget(*label);
        counts->addSpacing(16);
    };
    addCount("lbStationPassedCaption", MessageTextOr("station_passed"), "lbStationPassed", &passed_);
    addCount("lbStationFailedCaption", MessageTextOr("station_failed"), "lbStationFailed", &failed_);
    addCount("lbStationSkippedCaption", MessageTextOr("station_skipped"), "lbStationSkipped", &skipped_);
    counts->addStretch(1);
    column->addLayout(counts);

    message_ = NewLabel(QStringLiteral("lbStationMessage"), QString(), this);
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    // Selectable, so a refusal or error text can be copied.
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
    start_ = NewButton(QStringLiteral("btStationStart"), MessageTextOr("station_start"), this);
    stop_ = NewButton(QStringLiteral("btStationStop"), MessageTextOr("station_stop"), this);
    close_ = NewButton(QStringLiteral("btStationClose"), MessageTextOr("station_close"), this);
    // Stop is enabled only while a run is active.
    stop_->setEnabled(false);
    start_->setDefault(true);  // Enter in a field starts the station
    for (QPushButton* b : {start_, stop_, close_}) {
        b->setMinimumWidth(90);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    connect(start_, &QPushButton::clicked, this, &StationDialog::btStationStartClick);
    connect(stop_, &QPushButton::clicked, this, &StationDialog::btStationStopClick);
    // Close goes through the overridden reject, so a close during a run stops the station first.
    connect(close_, &QPushButton::clicked, this, &StationDialog::reject);
    resize(1000, 720);
}

// Called each time the Station button opens the dialog. For example, baud "115200", data "8", stop
// "1", parity "None" and conf "X" show as "115200-8-1, None-X".
void StationDialog::SetLineSettings(const ConnectionSettings& settings) {
    line_ = settings;
    lineLabel_->setText(QStringLiteral("%1-%2-%3, %4-%5")
                            .arg(settings.baudrateText, settings.databitText, settings.stopbitText,
                                 settings.paritybitText, settings.conf));
}

// The field's trimmed text, with a masked password put back from the spec taken before.
QString StationDialog::JournalSpec() const {
    return KeepMaskedPassword(journal_->text().trimmed(), journalSpec_);
}

// Stores the real spec, then shows the display form. The text is set only when it differs, because
// QLineEdit::setText resets the cursor and the undo history.
void StationDialog::TakeJournalField() {
    journalSpec_ = JournalSpec();
    const QString shown = station::Journal::DisplaySpec(journalSpec_);
    if (journal_->text() != shown) {
        journal_->setText(shown);
    }
}

// A fresh file dialog for each browse, modelled on the field's current value.
void StationDialog::Browse(QLineEdit* field, const QString& title, const QString& filter, bool forSaving) {
    QFileDialog dialog(this, title);
    dialog.setObjectName(QStringLiteral("StationFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(filter);
    dialog.setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Opening accepts only an existing file. Saving accepts any name, so a new journal file can be
    // named.
    dialog.setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (forSaving) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite);  // a journal is added to, never replaced
    }
    // The journal field may show a masked form, so journalSpec_ is used. A database spec is not a
    // file, so nothing is preselected for it.
    const QString current = field == journal_ ? journalSpec_ : field->text();
    if (!current.isEmpty() && !station::Journal::IsPostgresSpec(current)) {
        dialog.selectFile(current);
    }
    if (RunFileDialog(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    // A chosen journal path goes through TakeJournalField, so journalSpec_ follows it at once.
    field->setText(dialog.selectedFiles().constFirst());
    if (field == journal_) {
        TakeJournalField();
    }
}

// The caption of the form row a refused choice belongs to; IdFormat uses the pattern radio's text.
QString StationDialog::ChoiceCaption(StationChoice choice) const {
    switch (choice) {
        case StationChoice::Profile:
            return MessageTextOr("station_profile");
        case StationChoice::Firmware:
            return MessageTextOr("station_firmware");
        case StationChoice::Ids:
            return MessageTextOr("station_ids_table");
        case StationChoice::IdFormat:
            return MessageTextOr("station_id_pattern");
        case StationChoice::Journal:
            return MessageTextOr("station_journal");
        case StationChoice::Watch:
            return MessageTextOr("station_watch");
    }
    return {};
}

// The field that gets the focus when its choice is refused.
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

// A problem shows in red; any other message clears the style sheet.
void StationDialog::ShowMessage(const QString& text, bool problem) {
    message_->setText(text);
    message_->setStyleSheet(problem ? QStringLiteral("color: rgb(200, 0, 0);") : QString());
}

// Tells how many terminals are still being provisioned. SayCount picks singular or plural, and %2
// names the Stop now caption that the Stop button now carries.
void StationDialog::ShowStopping() {
    ShowMessage(
        SayInWindow(SayCount("station_stopping", runner_->Running(),
                             "Stopping: %1 terminal being provisioned finishes first; “%2” ends it at once.",
                             "Stopping: %1 terminals being provisioned finish first; “%2” ends them at once.",
                             {}, {Say("station_stop_now", "Stop now")})),
        false);
}

// The message is prefixed with the row's caption; the field gets the focus with its text selected,
// ready to be retyped.
void StationDialog::Refuse(StationChoice choice, const QString& text) {
    ShowMessage(ChoiceCaption(choice) + QStringLiteral(": ") + text, true);
    if (QWidget* field = ChoiceField(choice)) {
        field->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            edit->selectAll();
        }
    }
}

// Enabling everything in inputs_ would also enable the fields of ID sources not chosen, so those
// are set again from the radios.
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

// Start checks the choices in order, name box first, and stops at the first refusal; nothing is
// changed until every check has passed.
void StationDialog::btStationStartClick() {
    if (Running()) {
        return;
    }
    // Makes journalSpec_ match whatever the journal field holds now.
    TakeJournalField();
    station::StationChoices choices;
    choices.profile = profile_->text().trimmed();
    choices.firmware = firmware_->text().trimmed();
    // Only the chosen source's value goes into choices; with no source, neither ids nor idFormat
    // is set.
    if (idsTable_->isChecked()) {
        choices.ids = ids_->text().trimmed();
        if (choices.ids.isEmpty()) {
            Refuse(StationChoice::Ids, MessageTextOr("station_no_table"));
            return;
        }
    } else if (idsPattern_->isChecked()) {
        choices.idFormat = idFormat_->text().trimmed();
        if (choices.idFormat.isEmpty()) {
            Refuse(StationChoice::IdFormat, MessageTextOr("station_no_pattern"));
            return;
        }
        choices.first = first_->value();
    }
    choices.journal = journalSpec_;
    if (choices.journal.isEmpty()) {
        Refuse(StationChoice::Journal, MessageTextOr("station_no_journal"));
        return;
    }
    // Port names are separated by spaces and empty parts are dropped, so "COM3  COM4" gives two
    // ports.
    choices.watch = watch_->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (choices.watch.isEmpty() && !usbPorts_->isChecked()) {
        Refuse(StationChoice::Watch, MessageTextOr("station_no_ports"));
        return;
    }
    choices.stationName = stationName_->text().trimmed();
    choices.again = again_->isChecked();

    // The connection dialog's choices as the line every terminal is opened with.
    const std::optional<LineSettings> line = DeriveLineSettings(line_);
    if (!line) {
        ShowMessage(MessageTextOr("station_line") + QStringLiteral(": ") + MessageTextOr("station_no_line"),
                    true);
        return;
    }
    station::StationChoiceProblem problem;
    // The plan checks the choices further; on failure, problem names the choice to refuse and the
    // reason.
    std::optional<station::StationPlan> plan =
        station::PrepareStationPlan(choices, *line, line_.conf, &problem);
    if (!plan) {
        Refuse(problem.choice, SayInWindow(problem.why));
        return;
    }
    // Only for the default journal path is the folder made here; failing to make it refuses the
    // journal.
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
    // The plan's changesOnTheWay lines start the fresh log.
    for (const QString& line : std::as_const(plan->changesOnTheWay)) {
        log_->appendPlainText(line);
    }

    // Copied before the plan is moved into the runner.
    const QString stationName = plan->stationName;
    // The runner is a child of the dialog; OnStopped releases it with deleteLater, and the
    // destructor deletes one still running.
    runner_ = new station::StationRunner(std::move(*plan), choices.watch, usbPorts_->isChecked(), this);
    connect(runner_, &station::StationRunner::started, this, &StationDialog::OnStarted);
    connect(runner_, &station::StationRunner::attached, this, &StationDialog::OnAttached);
    // A serial number read from the unit shows in its slot before the unit finishes.
    connect(runner_, &station::StationRunner::identified, this,
            [this](const QString& port, const QString& sn) { SlotFor(port)->SetSerialNumber(sn); });
    connect(runner_, &station::StationRunner::stepChanged, this, &StationDialog::OnStep);
    connect(runner_, &station::StationRunner::progress, this, &StationDialog::OnProgress);
    connect(runner_, &station::StationRunner::logLine, this, &StationDialog::OnLog);
    connect(runner_, &station::StationRunner::unitFinished, this, &StationDialog::OnFinished);
    connect(runner_, &station::StationRunner::detached, this, &StationDialog::OnDetached);
    connect(runner_, &station::StationRunner::stopped, this, &StationDialog::OnStopped);
    // The database away: the station goes on with its spool, the log says how many rows wait.
    connect(runner_, &station::StationRunner::journalWaiting, this, [this](int rows) {
        // The row count replaces %1 in the caption text.
        log_->appendPlainText(rows > 0 ? MessageTextOr(QStringLiteral("station_journal_offline"))
                                             .replace(QStringLiteral("%1"), QString::number(rows))
                                       : MessageTextOr(QStringLiteral("station_journal_online")));
    });
    SetInputsEnabled(false);
    start_->setEnabled(false);
    stop_->setEnabled(true);
    stop_->setText(MessageTextOr("station_stop"));
    ShowMessage(MessageTextOr("station_opening") + station::Journal::DisplaySpec(journalSpec_), false);
    // Kept for the watching message in OnStarted; startFailed_ is cleared so OnStopped shows its
    // summary unless the start fails again.
    runningStation_ = stationName;
    startFailed_ = false;
    // The result arrives through `started` (OnStarted), then through the per-unit signals.
    runner_->StartInBackground();
}

// The first call asks the runner to stop and lets running units finish; a call while it is already
// stopping aborts them.
void StationDialog::btStationStopClick() {
    if (!Running()) {
        return;
    }
    if (!runner_->Stopping()) {
        runner_->Stop();
        // runner_ is tested again because OnStopped, which clears it, can run before Stop()
        // returns when nothing is left running.
        if (runner_ != nullptr && runner_->Running() > 0) {
            ShowStopping();
            // The next click, reaching the Abort branch, ends the running units at once.
            stop_->setText(MessageTextOr("station_stop_now"));
        }
    } else {
        ShowMessage(MessageTextOr("station_aborting"), false);
        // Disabled, so no further click follows the abort; OnStopped leaves it disabled and
        // enables Start.
        stop_->setEnabled(false);
        runner_->Abort();
    }
}

// Escape, the Close button and the window's close box all come here. Once not running, the dialog
// just closes.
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

// Any runner signal may be the first to name a port, so the slot is created on demand at the next
// grid position.
StationSlot* StationDialog::SlotFor(const QString& port) {
    if (StationSlot* slot = slots_.value(port, nullptr)) {
        return slot;
    }
    auto* slot = new StationSlot(port, slotGrid_->parentWidget());
    // The count before insertion is the new slot's index, which gives its row and column.
    const int n = int(slots_.size());
    slotGrid_->addWidget(slot, n / kSlotColumns, n % kSlotColumns);
    slots_.insert(port, slot);
    // A name seen in another folder too: each slot of that name shows its folder.
    for (StationSlot* s : std::as_const(slots_)) {
        // A new name can clash with an existing one, so every slot's title is worked out again.
        s->SetTitle(PortName(s->Port()));
    }
    return slot;
}

// Shortest name that tells ports apart among the slots. "/dev/a/p" alone gives "p"; next to
// "/dev/b/p" it gives "a/p"; next to "/x/a/p", which has the same folder name too, the full path.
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

// A failed start means the journal could not be opened. startFailed_ keeps that refusal in view
// when `stopped` arrives.
void StationDialog::OnStarted(bool ok, const QString& error) {
    if (!ok) {
        startFailed_ = true;
        Refuse(StationChoice::Journal, error);
        return;
    }
    if (runner_->Stopping()) {
        return;  // stopped while the journal was opening: `stopped` follows at once
    }
    // %1 is the station name kept at start, %2 the journal in its display form.
    ShowMessage(MessageTextOr("station_watching")
                    .replace(QStringLiteral("%1"), runningStation_)
                    .replace(QStringLiteral("%2"), station::Journal::DisplaySpec(journalSpec_)),
                false);
}

// A new unit on the port: forgetting the last percent makes its first progress show even if it
// equals the previous unit's last value.
void StationDialog::OnAttached(const QString& port) {
    SlotFor(port)->Attach();
    lastPercent_.remove(port);
}

void StationDialog::OnStep(const QString& port, UnitStep step) {
    SlotFor(port)->SetStep(StepText(step));
}

// Example: 51200 of 204800 bytes gives 25; a total of 0 gives 0. The product is taken in qint64,
// and an unchanged percent is skipped so the step label is not reset on every chunk.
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

// An interrupted unit counts as failed and keeps the Failed colour set as the default. The text
// reads "<result>, <device ID>: <reason>", each part only when present.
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
    // The outcome may carry a serial number that `identified` never sent.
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

// A port that never had a slot gets none on detaching.
void StationDialog::OnDetached(const QString& port) {
    if (StationSlot* slot = slots_.value(port, nullptr)) {
        slot->Detach();
    }
}

// deleteLater, because this handler runs inside the runner's own signal. The controls are unlocked
// and the Stop button goes back to its first caption.
void StationDialog::OnStopped() {
    runner_->deleteLater();
    runner_ = nullptr;
    SetInputsEnabled(true);
    start_->setEnabled(true);
    stop_->setEnabled(false);
    stop_->setText(MessageTextOr("station_stop"));
    if (!startFailed_) {  // else the journal's refusal stays in view
        ShowMessage(MessageTextOr("station_stopped")
                        .replace(QStringLiteral("%1"), QString::number(passedCount_))
                        .replace(QStringLiteral("%2"), QString::number(failedCount_))
                        .replace(QStringLiteral("%3"), QString::number(skippedCount_)),
                    false);
    }
    // QDialog::reject is called directly, since the override would only stop again. The flag is
    // reset so that the next run does not close the dialog.
    if (closeWhenStopped_) {
        closeWhenStopped_ = false;
        QDialog::reject();
    }
}

}  // namespace dc
