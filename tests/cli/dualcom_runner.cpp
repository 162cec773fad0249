#include "tests/cli/dualcom_runner.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/support/test_util.h"

namespace dc::test {

QString DualcomDir() {
    return QFileInfo(QStringLiteral(DC_DUALCOM_PATH)).absolutePath();
}

DualcomRun RunDualcom(const QStringList& arguments, int timeoutMs,
                      const std::function<void(QProcess&, const QString&)>& onOutput,
                      const std::function<void(QProcess&)>& prepare) {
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
    if (prepare) {
        prepare(process);
    }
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

QByteArray FactorySetWithSecrets() {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    const DualcomRun run = RunDualcom({QStringLiteral("factory"), QStringLiteral("-o"), path});
    EXPECT_EQ(run.exit, 0) << run.err.toStdString();
    QByteArray set = ReadFile(path);
    set.replace(153, 5, "pw-9Z");  // ppp_password
    set.replace(627, 4, "4711");   // sim_pin
    return set;
}

}  // namespace dc::test
