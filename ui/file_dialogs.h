#pragma once

class QFileDialog;

namespace dc {

// Runs a file dialog modally and returns its result. Popups of the dialog (the file name's
// completion list above all) close with it: a popup left on screen would swallow the operator's
// next click on the window.
int RunFileDialog(QFileDialog* dialog);

}  // namespace dc
