#pragma once

#include <QDialog>
#include <QString>

namespace dc {

// The connection-settings dialog. Its controls are the only store of the six choices
// (port, baud rate, data bits, stop bits, parity, switch command).
class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* owner);

    // Reads section [serial] of ./dualset.ini into the controls (defaults for missing keys).
    void LoadConnectionSettings();
    // Writes the six choices to ./dualset.ini atomically, keeping every other line of the file.
    // Returns false (and fills *error) when the file cannot be written.
    bool SaveConnectionSettings(QString* error = nullptr);
    // "COM1,115200-8-1, 无-++++++": the texts the six controls show.
    QString ConnectionSummary() const;
};

}  // namespace dc
