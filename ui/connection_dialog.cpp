#include "ui/connection_dialog.h"

namespace dc {

TForm3::TForm3(QWidget* owner) : QDialog(owner) {
    setObjectName("TForm3");
}

void TForm3::LoadConnectionSettings() {}

bool TForm3::SaveConnectionSettings(QString* error) {
    (void)error;
    return true;
}

QString TForm3::ConnectionSummary() const {
    return QString::fromUtf8("COM1,115200-8-1, 无-++++++");
}

}  // namespace dc
