#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "config/save_file.h"
#include "ui/commands.h"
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

// Qt ends the program (abort, status 134) after lines of its own when no window system can be
// reached. While the application is being made, its messages are held back: on that fatal one
// the program says in one line that no display can be opened and how to run without one, and
// ends with status 1; otherwise the held messages go out as usual once the application stands.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
bool gOpeningDisplay = false;
std::vector<HeldMessage> gHeldMessages;
QtMessageHandler gQtHandler = nullptr;

void HoldOrPass(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (!gOpeningDisplay) {
        gQtHandler(type, context, text);
        return;
    }
    if (type == QtFatalMsg) {
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        QByteArray which = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        if (!display.isEmpty() || !wayland.isEmpty()) {
            which = display.isEmpty() ? "WAYLAND_DISPLAY=" + wayland : "DISPLAY=" + display;
        }
        std::fprintf(stderr,
                     "dualcom-conf: no display can be opened (%s); to run it without a screen, start it "
                     "with QT_QPA_PLATFORM=offscreen\n",
                     which.constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    gHeldMessages.push_back({type, context.category, text});
}

void OpenDisplayQuietly() {
    gOpeningDisplay = true;
    gQtHandler = qInstallMessageHandler(HoldOrPass);
}

void DisplayOpened() {
    gOpeningDisplay = false;
    for (const HeldMessage& m : gHeldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
        gQtHandler(m.type, context, m.text);
    }
    gHeldMessages.clear();
}

// Start-up stages for the start-up benchmark: when DC_STARTUP_T0 holds the CLOCK_MONOTONIC time
// (in nanoseconds) at which the benchmark started the program, each stage prints one line
// "startup-stage NAME MS" on standard error, the milliseconds since then.
long long gStartupT0 = -1;

void StartupStage(const char* name) {
    if (gStartupT0 < 0) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = now.tv_sec * 1000000000LL + now.tv_nsec;
    std::fprintf(stderr, "startup-stage %s %.1f\n", name, double(ns - gStartupT0) / 1e6);
}

// Saves a picture as PNG through the program's one file writer.
bool SavePicture(const QPixmap& picture, const QString& file) {
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) {
        std::fprintf(stderr, "dualcom-conf: cannot make the picture %s\n", qPrintable(file));
        return false;
    }
    const dc::FileSaveResult saved = dc::SaveFile(file, png);
    if (!saved.Ok()) {
        std::fprintf(stderr, "dualcom-conf: %s\n", qPrintable(saved.errorText));
    }
    return saved.Ok();
}

// Brings each page to the front in turn and saves a picture of the window, then one of the
// connection-settings dialog. Returns false when a picture cannot be written.
bool TakeScreenshots(dc::TForm1& window, const QString& dir) {
    QDir().mkpath(dir);
    bool ok = true;
    int n = 1;
    for (const dc::Command& c : dc::Commands()) {
        if (c.page == nullptr) {
            continue;
        }
        window.ControlAs<QAbstractButton>(QLatin1String(c.button))->click();
        QApplication::processEvents();
        const QString page = window.CurrentPage()->objectName();
        const QString file = QDir(dir).filePath(QString("%1-%2.png").arg(n++, 2, 10, QChar('0')).arg(page));
        ok = SavePicture(window.grab(), file) && ok;
        std::printf("%s\n", qPrintable(file));
    }
    dc::TForm3* dialog = window.ConnectionDialog();
    dialog->show();
    QApplication::processEvents();
    const QString file = QDir(dir).filePath(QString("%1-TForm3.png").arg(n, 2, 10, QChar('0')));
    ok = SavePicture(dialog->grab(), file) && ok;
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
    ok = SavePicture(dialog->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()),
                     listFile) &&
         ok;
    std::printf("%s\n", qPrintable(listFile));
    ports->hidePopup();
    dialog->hide();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* t0 = std::getenv("DC_STARTUP_T0")) {
        gStartupT0 = std::atoll(t0);
    }
    StartupStage("main");
    QCoreApplication::setApplicationName("dualcom-conf");
    QCoreApplication::setApplicationVersion(QStringLiteral(DC_VERSION));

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

    OpenDisplayQuietly();
    QApplication app(argc, argv);
    DisplayOpened();
    options.process(app);
    StartupStage("application");

    dc::InstallFontSubstitutions();
    dc::TForm1 window;
    StartupStage("window_built");
    if (options.isSet(port)) {
        window.SetPortForThisRun(options.value(port));
    }
    window.show();
    StartupStage("window_shown");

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
    } else if (gStartupT0 >= 0) {
        hook = std::make_unique<OnExposed>(window.windowHandle(), [] { StartupStage("exposed"); });
    }
    const int code = app.exec();
    return result != 0 ? result : code;
}
