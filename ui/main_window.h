#pragma once

#include <QColor>
#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>

#include "firmware/download_frames.h"
#include "firmware/firmware_file.h"
#include "params/parameter_record.h"
#include "terminal/terminal_session.h"
#include "ui/message_log.h"
#include "ui/terminal_controller.h"

class QAction;
class QGridLayout;
class QFileDialog;
class QLabel;
class QTranslator;

namespace dc {

class ChangedFields;
class CompareVerify;
class ConnectionFlow;
class FirmwarePage;
class ParameterEditor;
class ParameterFiles;
class ScrollPage;
class TerminalController;
class TerminalModel;
class TForm3;
struct EditorField;

// The main window: banner, red strip, left menu of nine page buttons, the page area with the nine
// pages, the action bar with the log pane, and the status bar. Every control carries its form
// name as objectName; Control() finds any of them.
//
// The handlers are named after their control and event, and hand their work on: the conversation
// with the terminal to ConnectionFlow (terminal_actions.cpp: connect, disconnect, read, write), the
// fields to ParameterEditor (factory values), export and import to ParameterFiles, Compare and the
// verification after a write to CompareVerify (parameter_actions.cpp), the firmware page to
// FirmwarePage; field_rules.cpp holds the dependent show/hide/enable rules. Buttons, lists and
// check boxes are already connected to them.
class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Any named control of this window (not of the connection dialog), or nullptr.
    QWidget* Control(const QString& name) const;
    template <class T>
    T* ControlAs(const QString& name) const {
        return qobject_cast<T*>(Control(name));
    }
    MessageLog* Log() const { return RichEdit1; }
    // The action of a command (commands.h) by its objectName, or nullptr.
    QAction* Action(const QString& name) const;
    TForm3* ConnectionDialog() const { return form3_; }
    // The page in front.
    QWidget* CurrentPage() const;
    // Brings the page that holds this control to the front with its menu button down; the
    // keyboard focus does not move.
    void ShowPageOf(const QWidget* control);

    // Where the conversation with the terminal stands (see ConnectionState).
    ConnectionState State() const;
    // A terminal is connected on the port (an operation with it may run).
    bool Connected() const;
    // A firmware download runs.
    bool Downloading() const;
    // A firmware file has been read.
    bool FirmwareSelected() const;
    // The firmware page: the chosen file, its image and the download's presentation.
    const FirmwarePage& Firmware() const { return *firmware_; }
    // The terminal's firmware version and product information, and the chosen firmware file, as
    // the window presents them.
    TerminalModel* Model() const { return model_; }
    // An operation with the terminal runs and the window waits for its end (busy cursor).
    bool OperationRunning() const;
    // Whether the terminal's port was open when the last step with it ended.
    bool PortOpen() const;
    // The no-progress period of later firmware downloads (15 s unless a test shortens it).
    void SetDownloadWatchdogMs(int ms);
    // The buttons an operation with the terminal disables while it runs: those of the commands
    // it turns off (the action bar and the station) and the firmware page's Browse and Start.
    // Page switching, scrolling and the fields stay usable.
    static const QStringList& OperationControls();

    // Creation, show and close steps.
    void FormCreate();
    void FormShow();
    // Runs once, just after the window first shows: work that its first frame does not need.
    void AfterFirstShow();
    void FormClose();

    // Menu buttons: bring their page to the front and give it the keyboard focus, so no field of
    // a page behind keeps it.
    void SpeedButton4Click();   // sbDial
    void SpeedButton28Click();  // pSerial
    void SpeedButton27Click();  // pConnection
    void SpeedButton5Click();   // sbptcl
    void SpeedButton9Click();   // pIoctrl
    void SpeedButton20Click();  // sbworkmode
    void SpeedButton6Click();   // pRemote
    void SpeedButton8Click();   // pUpdate
    void SpeedButton7Click();   // pVersion

    // Wheel messages of the scroll pages: one line step per message, down for a negative delta.
    void sbDialMouseWheel(int delta);
    void sbptclMouseWheel(int delta);
    void sbworkmodeMouseWheel(int delta);

    // Action bar.
    void SpeedButton30Click();  // connection-settings dialog
    void Button4Click();        // connect
    void Button5Click();        // disconnect
    void Button1Enter();        // read parameters and product information
    void Button2Enter();        // write parameters
    void SpeedButton1Click();   // export parameters to a file
    void SpeedButton2Click();   // import parameters from a file
    void Button3Click();        // factory values
    void btCompareClick();      // compare the pages with the terminal's set, then Set or cancel
    // The production station's dialog (station_actions.cpp); off while connected.
    void btStationClick();

    // Firmware page.
    void SpeedButton3Click();      // choose a firmware file
    void Button2Click();           // start the download
    void btCancelDownloadClick();  // stop answering the terminal's requests

    // Dependent rules of lists and check boxes.
    void cb_workmodeChange();
    void cbdtuserialptclChange();
    void cbdtuserialptcl2Change();
    void cbPtcl_selectChange();
    void cbPconlinemodeChange();
    void ck_enable_heartClick();
    void ck_enable_heart_ackClick();
    void cb_insert_enableClick();

    // ---- Terminal link (terminal_actions.cpp) ---------------------------------------------
    // Shows this port name in the connection dialog for this run. Unless the operator changes
    // it, the settings file keeps the port it named before.
    void SetPortForThisRun(const QString& port);

    // Copy for support (btCopyInfo on the product page): the product information, the firmware
    // version and the connection settings as text on the clipboard.
    void btCopyInfoClick();
    QString SupportInfoText() const;

    // The log's actions (acSaveLog, acClearLog): save the log with a time stamp per line to a
    // UTF-8 text file the operator chooses; empty the log.
    void acSaveLogExecute();
    void acClearLogExecute();

    // Appends one line to the message log in its own colour, point size and style.
    void LogMessage(const QString& text, QColor colour, int pointSize, LogStyle style = {});

    // ---- Parameter editor: record <-> fields, field rules, parameter files ------------------
    // Fills the fields from n record bytes (706 for a file, the reply length from the terminal);
    // never reads r beyond n.
    void ShowParameters(const std::uint8_t* r, int n);
    // The record built from the fields; when a value is refused, shows the first refused field's
    // box and returns nullopt. Changes no field.
    std::optional<ParameterRecord> CollectParameters();
    // The caption of the menu button that brings a page to the front, as it shows now.
    QString PageCaption(const QString& page) const;
    // The fields changed since the window last showed a parameter set or wrote one; the status
    // bar panel StatusBar1Changed counts them while there are any.
    ChangedFields* Changes() const;
    // The parameter editor: fields to record and back, refusal boxes, field rules, changes.
    ParameterEditor* Editor() const { return editor_; }
    // Export and import: the file dialog OpenDialog1 and the last import.
    const ParameterFiles& Files() const { return *files_; }
    // ---- end of parameter editor ---------------------------------------------------------

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // Tab and Shift+Tab go through the page in front only, never into the pages behind it.
    bool focusNextPrevChild(bool next) override;

  private:
    void BuildWindow();
    QWidget* BuildMenu();
    // Each part is made inside its parent from the start, so it takes the fonts it shows with
    // at once instead of laying out its texts again when it is put in place.
    QWidget* BuildActionBar(QWidget* parent);
    QWidget* BuildPages(QWidget* parent);
    QWidget* BuildPage(int pageIndex, QWidget* parent);
    QWidget* BuildField(const EditorField& f, QWidget* parent);
    void BuildStatusBar();
    void IndexControls();
    void ConnectHandlers();
    void ShowPage(const QString& page, bool takeFocus);
    // A page is laid out when it first comes to the front (the start page at once): until then
    // its fields exist and take values, but nothing measures their texts, which keeps the fonts'
    // glyphs and the lists' drop-downs the first frame does not show out of the start.
    void LayOutPage(QWidget* page);
    bool LaidOut(const QWidget* w) const;
    // What needs the captions in place, for the pages laid out: within one page, or all.
    void AlignLabelColumns(const QWidget* page = nullptr);
    void ReserveBoldWidths(const QWidget* page = nullptr);
    void AdjustListsToContents(const QWidget* page = nullptr);
    // The page a widget lies on, or nullptr for widgets outside the pages.
    QWidget* PageOf(const QWidget* w) const;

    // The window's own options in dualset.ini (window_options.cpp).
    void LoadWindowOptions();
    void SaveVerifyWriteOption(bool on);

    ParameterEditor* editor_ = nullptr;
    ParameterFiles* files_ = nullptr;
    CompareVerify* compare_ = nullptr;  // made with the conversation it reads through

    MessageLog* RichEdit1 = nullptr;
    TForm3* form3_ = nullptr;
    QWidget* currentPage_ = nullptr;
    QList<QWidget*> pageList_;
    QSet<const QWidget*> laidOut_;
    QHash<const QWidget*, QWidget*> pendingContent_;  // a scroll page's fields until it is laid out
    QGridLayout* pageStack_ = nullptr;
    bool listsFollowItems_ = false;
    QHash<QString, QWidget*> controls_;
    bool shown_ = false;

    // ---- Terminal link (terminal_actions.cpp) ----
    // The conversation with the terminal and the one connection state (ConnectionFlow).
    void SetUpConnectionFlow();
    ConnectionFlow* flow_ = nullptr;
    TerminalModel* model_ = nullptr;
    // Shows the model: the firmware version (ed_ver), the product page's fields (edsn,
    // edProductModel, edSerialType, edProductType, edSaleChannel, edCustomerNo), the connection
    // panel and the firmware page's versions.
    void ShowTerminalModel();
    // Closes the window's conversation: ends what runs, sends the disconnect frame when connected.
    void EndTerminalSession();
    // Writes a collected record; once the terminal takes it, changes count from `fields` (what
    // the fields held when the record was collected) and, when the option is on, the set is read
    // back and verified. The state is busy from here until the write (and a verification after
    // it) has ended.
    void WriteRecord(const ParameterRecord& record, const QHash<QString, QString>& fields);
    // The firmware page; the window's state follows its downloads (SetUpFirmwarePage).
    void SetUpFirmwarePage();
    FirmwarePage* firmware_ = nullptr;
    void RestorePortBeforeSaving();
    QString portForThisRun_;    // the name given for this run, empty when none
    QString portFromSettings_;  // the name the settings file held

    // The window's size and the log's height from section [window] of dualset.ini, and back.
    void RestoreWindowLayout();
    void ApplySavedSplitter();
    bool SaveWindowLayout(QString* error = nullptr) const;
    int savedBarHeight_ = 0;
    // Copy for support and Qt's own texts in the captions' language (support_info.cpp).
    void SetUpCopyInfo();
    void ApplyLanguageExtras();
    QTranslator* qtChinese_ = nullptr;  // Qt's own texts in Chinese, while the captions are
    // The log's actions in its context menu (log_actions.cpp).
    void SetUpLogActions();
    // The commands: one QAction each, shown by its button (commands.cpp).
    void SetUpCommands();
    void ApplyCommandTexts();
    QHash<QString, QAction*> actions_;
    QFileDialog* saveLogDialog_ = nullptr;
};

}  // namespace dc
