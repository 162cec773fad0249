#include "ui/file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>

namespace dc {

int RunFileDialog(QFileDialog* dialog) {
    const int result = dialog->exec();
    for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
        if (completer->popup() != nullptr && completer->popup()->isVisible()) {
            completer->popup()->hide();
        }
    }
    return result;
}

}  // namespace dc
