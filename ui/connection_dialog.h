#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "config/connection_settings.h"

class QComboBox;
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
    ConnectionSettings settings() const;

  private:
    void SetSwitchCommand(const QString& text);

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
