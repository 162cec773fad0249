// dualcom-sim: plays the dual-COM terminal so the configuration tool can be used and tested
// without hardware. Prints "device: PATH" as its first line, then serves that line until it is
// interrupted (or, with --exit-on-stdin-eof, until its standard input closes). With --link-dir it
// plays several terminals being plugged in and pulled, on commands from standard input.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>

#include "params/factory_values.h"
#include "params/parameter_file.h"
#include "sim/channel.h"
#include "sim/sim_options.h"
#include "sim/sim_rack.h"
#include "sim/sim_terminal.h"

namespace {

int gSignalFds[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(gSignalFds[1], &c, 1);
}

int Fail(const QString& message) {
    std::fprintf(stderr, "dualcom-sim: %s\n", message.toLocal8Bit().constData());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString error;
    const std::optional<dc::sim::SimOptions> options = dc::sim::ParseSimOptions(app.arguments(), &error);
    if (!options) {
        return Fail(error);
    }
    if (!options->answer.isEmpty()) {
        std::printf("%s", options->answer.toLocal8Bit().constData());
        return 0;
    }

    // The factory record, with the installation's host names from defaults.ini beside the program.
    dc::ParameterRecord record =
        dc::FactoryRecord(dc::LoadFactoryHostNames(QCoreApplication::applicationDirPath()));
    if (!options->paramsFile.isEmpty()) {
        const dc::ParameterFileResult file = dc::ReadParameterFile(options->paramsFile);
        if (!file.Ok()) {
            return Fail(QStringLiteral("%1: %2").arg(options->paramsFile, file.errorText));
        }
        record = file.record;
    }

    // SIGINT, SIGTERM and SIGHUP end the event loop through a socket pair, so the program exits
    // cleanly (a rack removes its links).
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) != 0) {
        return Fail(QStringLiteral("socketpair failed"));
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    QSocketNotifier signalNotifier(gSignalFds[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    if (!options->linkDir.isEmpty()) {
        dc::sim::SimRack rack(*options, record.ToByteArray());
        std::printf("rack: %s\n", options->linkDir.toLocal8Bit().constData());
        std::fflush(stdout);
        for (int i = 0; i < options->count; ++i) {
            if (!rack.Plug(&error)) {
                return Fail(error);
            }
        }
        // Commands come one a line; the end of standard input ends the program.
        QByteArray pending;
        QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                commands.setEnabled(false);
                app.quit();
                return;
            }
            pending.append(buffer, n);
            qsizetype end = 0;
            while ((end = pending.indexOf('\n')) >= 0) {
                rack.Command(QString::fromLocal8Bit(pending.left(end)));
                pending.remove(0, end + 1);
            }
        });
        const int rc = app.exec();
        ::close(gSignalFds[0]);
        ::close(gSignalFds[1]);
        return rc;
    }

    std::unique_ptr<dc::sim::Channel> channel;
    if (options->device.isEmpty()) {
        auto pty = std::make_unique<dc::sim::PtyChannel>();
        if (!pty->Open(&error)) {
            return Fail(error);
        }
        channel = std::move(pty);
    } else {
        auto serial = std::make_unique<dc::sim::SerialChannel>();
        if (!serial->Open(options->device, options->baud, &error)) {
            return Fail(error);
        }
        channel = std::move(serial);
    }

    dc::sim::SimTerminal terminal(*options, record.ToByteArray(), channel.get());

    // Standard input: a line releases the held frames (--hold); its end ends the program
    // (--exit-on-stdin-eof).
    std::unique_ptr<QSocketNotifier> stdinNotifier;
    if (options->exitOnStdinEof || !options->held.isEmpty()) {
        stdinNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(stdinNotifier.get(), &QSocketNotifier::activated, &app,
                         [&app, &stdinNotifier, &terminal, &options] {
                             char buffer[256];
                             const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                             if (n > 0 && QByteArray(buffer, n).contains('\n')) {
                                 terminal.ReleaseHeld();
                             }
                             if (n <= 0) {
                                 stdinNotifier->setEnabled(false);
                                 if (options->exitOnStdinEof) {
                                     app.quit();
                                 }
                             }
                         });
    }

    std::printf("device: %s\n", channel->Path().toLocal8Bit().constData());
    std::fflush(stdout);

    const int rc = app.exec();
    ::close(gSignalFds[0]);
    ::close(gSignalFds[1]);
    return rc;
}
