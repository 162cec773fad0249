#pragma once

#include <QMainWindow>

namespace dc {

// The main window (placeholder until the pages land).
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
};

}  // namespace dc
