#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "ui/connection_dialog.h"
#include "ui/fonts.h"
#include "ui/main_window.h"

namespace {

// Calls a function once, as soon as the window is on screen (exposed).
class OnExposed : public QObject {
  public:
    OnExposed(QWindow* window, std::function<void()> action) : window_(window), action_(std::move(action)) {
        if (window_->isExposed()) {
            QTimer::singleShot(0, this, [this] { Fire(); });
        } else {
            window_->installEventFilter(this);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == window_ && e->type() == QEvent::Expose && window_->isExposed()) {
            window_->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { Fire(); });
        }
        return false;
    }

  private:
    void Fire() {
        if (action_) {
            auto action = std::move(action_);
            action_ = nullptr;
            action();
        }
    }

    QWindow* window_;
    std::function<void()> action_;
};

// Brings each page to the front in turn and saves a picture of the window, then one of the
// connection-settings dialog. Returns false when a picture cannot be written.
bool TakeScreenshots(dc::TForm1& window, const QString& dir) {
    QDir().mkpath(dir);
    const char* menu[] = {"SpeedButton4",  "SpeedButton28", "SpeedButton27", "SpeedButton5", "SpeedButton9",
                          "SpeedButton20", "SpeedButton6",  "SpeedButton8",  "SpeedButton7"};
    bool ok = true;
    int n = 1;
    for (const char* button : menu) {
        window.ControlAs<QAbstractButton>(button)->click();
        QApplication::processEvents();
        const QString page = window.CurrentPage()->objectName();
        const QString file = QDir(dir).filePath(QString("%1-%2.png").arg(n++, 2, 10, QChar('0')).arg(page));
        ok = window.grab().save(file) && ok;
        std::printf("%s\n", qPrintable(file));
    }
    dc::TForm3* dialog = window.ConnectionDialog();
    dialog->show();
    QApplication::processEvents();
    const QString file = QDir(dir).filePath(QString("%1-TForm3.png").arg(n, 2, 10, QChar('0')));
    ok = dialog->grab().save(file) && ok;
    std::printf("%s\n", qPrintable(file));
    // The dialog with its port list open; the list is a window of its own, so the picture is
    // taken from the screen.
    auto* ports = dialog->findChild<QComboBox*>("cb_com");
    ports->showPopup();
    QApplication::processEvents();
    QRect area = dialog->frameGeometry();
    if (QWidget* popup = ports->view()->window(); popup->isVisible()) {
        area = area.united(popup->frameGeometry());
    }
    const QString listFile =
        QDir(dir).filePath(QString("%1-TForm3-cb_com.png").arg(n + 1, 2, 10, QChar('0')));
    ok =
        dialog->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(listFile) && ok;
    std::printf("%s\n", qPrintable(listFile));
    ports->hidePopup();
    dialog->hide();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName("dualcom-conf");
    QCoreApplication::setApplicationVersion("1.2.4");

    QCommandLineParser options;
    options.setApplicationDescription("Configuration tool for the dual-COM cellular data terminal.");
    const QCommandLineOption help = options.addHelpOption();
    const QCommandLineOption version = options.addVersionOption();
    const QCommandLineOption quitWhenShown("quit-when-shown",
                                           "Quit as soon as the window has been shown (start-up timing).");
    const QCommandLineOption screenshots("screenshots",
                                         "Save a picture of every page and of the connection "
                                         "dialog into <dir>, then quit.",
                                         "dir");
    const QCommandLineOption port("port",
                                  "Use this serial port for this run (for example /dev/ttyUSB0 or a "
                                  "simulator's /dev/pts/N); the settings file keeps its own port "
                                  "unless it is changed in the connection dialog.",
                                  "name");
    options.addOption(quitWhenShown);
    options.addOption(screenshots);
    options.addOption(port);

    // Help and version answer before the window system is touched, so they work without a
    // display. Options the toolkit knows (-platform, -style ...) are left to the application.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    if (options.parse(arguments)) {
        if (options.isSet(help)) {
            QString text = options.helpText();
            text.replace(QLatin1String("<executable_name>"), QCoreApplication::applicationName());
            std::fputs(qPrintable(text), stdout);
            return 0;
        }
        if (options.isSet(version)) {
            std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                        qPrintable(QCoreApplication::applicationVersion()));
            return 0;
        }
    }

    QApplication app(argc, argv);
    options.process(app);

    dc::InstallFontSubstitutions();
    dc::TForm1 window;
    if (options.isSet(port)) {
        window.SetPortForThisRun(options.value(port));
    }
    window.show();

    int result = 0;
    std::unique_ptr<OnExposed> hook;
    if (options.isSet(screenshots)) {
        const QString dir = options.value(screenshots);
        hook = std::make_unique<OnExposed>(window.windowHandle(), [&window, &result, dir] {
            result = TakeScreenshots(window, dir) ? 0 : 1;
            window.close();
        });
    } else if (options.isSet(quitWhenShown)) {
        hook = std::make_unique<OnExposed>(window.windowHandle(), [&window] { window.close(); });
    }
    const int code = app.exec();
    return result != 0 ? result : code;
}
