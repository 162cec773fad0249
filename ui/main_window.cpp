#include "ui/main_window.h"

namespace dc {

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName("TForm1");
    setWindowTitle("M30 Dual-COM Conf tool v1.2.4");
    resize(986, 690);
}

}  // namespace dc
