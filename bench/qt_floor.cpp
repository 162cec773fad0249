// The least a Qt Widgets program does to put a window on the screen: an application, one main
// window of the tool's size with one line of Latin text, and the event loop. The start-up
// comparison runs it beside the tool and cutecom as the floor that Qt and the system set.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Qt floor"));
    window.setCentralWidget(new QLabel(QStringLiteral("Qt Widgets"), &window));
    window.resize(986, 690);
    window.show();
    return app.exec();
}
