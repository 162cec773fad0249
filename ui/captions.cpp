#include "ui/captions.h"

namespace dc {

void ApplyCaptions(QWidget* mainWindow, QWidget* connectionDialog) {
    (void)mainWindow;
    (void)connectionDialog;  // placeholder until the caption tables land
}

}  // namespace dc
