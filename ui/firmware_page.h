#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include "firmware/firmware_file.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QWidget;

namespace dc {

class MessageLog;
class TerminalController;
class TerminalModel;

// The firmware page: the chosen file (path, name, version, image length and checksum, kept in the
// window's TerminalModel), the image the download serves, the versions of terminal and file side
// by side, and the download's bar, log lines and closing boxes. Its controls are made with the window's other
// pages; the page finds them by name in `window`. Whether an operation may start is the window's business: it
// calls Browse() and Start() only when nothing runs, and follows the download through the signals.
class FirmwarePage : public QObject {
    Q_OBJECT
  public:
    FirmwarePage(QWidget* window, TerminalController* terminal, TerminalModel* model, MessageLog* log);

    // Lets the operator choose a firmware file and shows it; a file that is no firmware file, or
    // cannot be read, is refused with its reason and the page stays as it was.
    void Browse();
    // Starts the download of the chosen image to the connected terminal (`connected` false: a red
    // line says why nothing starts, as it does when no file is chosen).
    void Start(bool connected);
    // Ends a running download: the session stops answering the terminal's requests.
    void Cancel();
    // The download ended as the window closed: the red line of a cancel, with the percent reached.
    void LogClosedDuringDownload();
    // "Terminal: V1.0.0  File: V2.0" beside the file's version.
    void ShowVersions();

    // A firmware file has been read.
    bool Selected() const;
    // The image the download serves the terminal's chunk requests from (102,400 bytes, zero at
    // start); a selection replaces its first bytes with the chosen file's image.
    const FirmwareImage& Image() const { return image_; }

  signals:
    // The download is about to be asked for: the window is busy downloading from here.
    void downloadStarting();
    // The download has ended; its log line and any box follow this signal.
    void downloadEnded();

  private:
    // The firmware file chooser ("bin (*.bin)", objectName "OpenDialog2"); made on first use and
    // kept for the next choice.
    QFileDialog* Dialog();
    void ResetBar();
    void Log(const QString& text, const QColor& colour, int pointSize);
    // After a download interrupted by a fault: the warning box with the red line's text.
    void ReportDownloadFailure(const QString& text);

    QWidget* window_;
    TerminalController* terminal_;
    TerminalModel* model_;
    MessageLog* log_;
    QLineEdit* path_;
    QLineEdit* fileName_;
    QLineEdit* version_;
    QLineEdit* length_;
    QLineEdit* checksum_;
    QLabel* versions_;
    QProgressBar* bar_;
    QFileDialog* dialog_ = nullptr;
    FirmwareImage image_;
};

}  // namespace dc
