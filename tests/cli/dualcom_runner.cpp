#include "tests/cli/dualcom_runner.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace dc::test {

QString DualcomDir() {
    return QFileInfo(QStringLiteral(DC_DUALCOM_PATH)).absolutePath();
}

DualcomRun RunDualcom(const QStringList& arguments, int timeoutMs,
                      const std::function<void(QProcess&, const QString&)>& onOutput) {
    DualcomRun run;
    QProcess process;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QString seen;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            loop.quit();
        }
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto take = [&] {
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        run.out += out;
        run.err += QString::fromUtf8(err);
        seen += QString::fromUtf8(out) + QString::fromUtf8(err);
        if (onOutput) {
            onOutput(process, seen);
        }
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, take);
    QObject::connect(&process, &QProcess::readyReadStandardError, &loop, take);
    process.start(QStringLiteral(DC_DUALCOM_PATH), arguments);
    deadline.start(timeoutMs);
    loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        take();
        return run;
    }
    take();
    if (process.exitStatus() == QProcess::NormalExit) {
        run.exit = process.exitCode();
    }
    return run;
}

}  // namespace dc::test
