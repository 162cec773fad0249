/*
 * Runs file dialogs modally and reports file errors both in the message log and in a warning box
 * over the window.
 */
#include "ui/file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QMessageBox>

#include "ui/message_log.h"
#include "ui/message_text.h"

namespace dc {

int RunFileDialog(QFileDialog* dialog) {
    const int result = dialog->exec();
    // Any completer popup still visible after exec returns is hidden.
    for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
        if (completer->popup() != nullptr && completer->popup()->isVisible()) {
            completer->popup()->hide();
        }
    }
    return result;
}

void ReportFileError(QWidget* window, MessageLog* log, const QString& key, const QString& detail) {
    QStringList parts;
    // An empty message or detail is skipped, so the joined text has no stray space.
    for (const QString& part : {MessageText(key), detail}) {
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    const QString text = parts.join(' ');
    log->Append(text, kLogRed, 9);
    QMessageBox box(QMessageBox::Warning, window->windowTitle(), text, QMessageBox::Ok, window);
    box.setObjectName("FileError");
    box.exec();
}

}  // namespace dc
