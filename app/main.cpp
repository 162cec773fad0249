#include <QApplication>
#include <QDir>

#include "ui/main_window.h"
#include "ui/message_text.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    dc::SetExeDir(QDir(QCoreApplication::applicationDirPath()).absolutePath() + QDir::separator());
    dc::TForm1 window;
    window.show();
    return app.exec();
}
