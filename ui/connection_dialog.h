#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include "config/connection_settings.h"
#include "link/port_list.h"

class QComboBox;
class QStandardItemModel;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dc {

// The connection-settings dialog. Its controls are the only store of the six choices
// (port, baud rate, data bits, stop bits, parity, switch command).
class TForm3 : public QDialog {
    Q_OBJECT
  public:
    // Typing into the switch-command field stops at this many characters.
    static constexpr int kSwitchCommandTypedLimit = 6;
    // While the dialog is shown its port list follows ports that come and go, looking this often.
    static constexpr int kPortPollMs = 1000;
    using PortLister = std::function<std::vector<PortDescription>()>;

    explicit TForm3(QWidget* owner);

    // The lists' texts in order.
    static const QStringList& BaudRateTexts();  // "115200" .. "300"
    static const QStringList& DataBitTexts();   // "7", "8"
    static const QStringList& StopBitTexts();   // "2", "1"
    static const QStringList& ParityTexts();    // none, odd, even as designed
    // The port name shown when the settings file names none.
    static QString DefaultPortName();

    // Reads section [serial] of ./dualset.ini into the controls (defaults for missing keys).
    void LoadConnectionSettings();
    // Writes the six choices to ./dualset.ini atomically, keeping every other line of the file.
    // Returns false (and fills *error) when the file cannot be written.
    bool SaveConnectionSettings(QString* error = nullptr);
    // "COM1,115200-8-1, 无-++++++": the texts the six controls show.
    QString ConnectionSummary() const;
    // The six choices as the controls hold them now.
    ConnectionSettings Settings() const;

    // Where the port list comes from (ListSerialPorts unless a test says otherwise).
    void SetPortLister(PortLister lister);
    // Lists the ports present now in cb_com: the name as the item, its description, maker,
    // USB id, serial number and an in-use mark beside it and in its tooltip. The text in the
    // field (typed or chosen) stays as it is. Runs when the dialog shows, when the list opens
    // and every kPortPollMs while the dialog is shown.
    void RefreshPortList();

    void setVisible(bool visible) override;

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    // The client area as designed; the dialog takes it when it first shows.
    static constexpr int kDesignWidth = 353;
    static constexpr int kDesignHeight = 278;

    void SetSwitchCommand(const QString& text);

    PortLister lister_;
    std::vector<PortDescription> ports_;
    bool portsListed_ = false;
    bool sized_ = false;
    QTimer portPoll_;
    QStandardItemModel* portModel_ = nullptr;

    QLabel* Label1;
    QComboBox* cb_com;
    QLabel* Label12;
    QComboBox* cbbaudrate;
    QLabel* Label2;
    QComboBox* cbDatabit;
    QLabel* Label14;
    QComboBox* cbParitybit;
    QLabel* Label13;
    QComboBox* cgStopbit;
    QLabel* Label16;
    QLineEdit* edSwitchChr;
    QFrame* Bevel1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
};

}  // namespace dc
