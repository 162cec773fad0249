#pragma once

class QFileDialog;
class QString;
class QWidget;

namespace dc {

class MessageLog;

// Runs a file dialog modally and returns its result. Popups of the dialog (the file name's
// completion list above all) close with it: a popup left on screen would swallow the operator's
// next click on the window.
int RunFileDialog(QFileDialog* dialog);

// A file that cannot be written or read: the message of `key` and the detail as a red line in
// the log, and in a box over `window` (objectName "FileError"), since the operator has to choose
// another file or fix the old one.
void ReportFileError(QWidget* window, MessageLog* log, const QString& key, const QString& detail);

}  // namespace dc
