/*
 * Runs the built dualcom under a local event loop and collects its exit code and both output
 * streams, which every CLI test relies on. FactorySetWithSecrets builds on it: it runs dualcom
 * factory into a temporary folder and patches two secret fields into the set.
 * ProfileChangedOnTheWay starts from that set and builds a binary and a text profile, together
 * with the sets expected to be sent and the change lines expected to be printed. ChangeLines
 * filters a program's output down to those change lines, so tests can compare them against the
 * profile's lists.
 */
#include "tests/cli/dualcom_runner.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "params/parameter_record.h"
#include "params/text_form.h"
#include "tests/support/test_util.h"

namespace dc::test {

// QFileInfo::absolutePath drops the file name from the build-time program path and leaves only its
// folder.
QString DualcomDir() {
    return QFileInfo(QStringLiteral(DC_DUALCOM_PATH)).absolutePath();
}

// The result keeps exit at -1 unless the program ends normally before the deadline. On a timeout
// the program is killed, and whatever it had printed is still returned.
DualcomRun RunDualcom(const QStringList& arguments, int timeoutMs,
                      const std::function<void(QProcess&, const QString&)>& onOutput,
                      const std::function<void(QProcess&)>& prepare) {
    DualcomRun run;
    QProcess process;
    // A local loop is used instead of waitForFinished, so signals aimed at other objects
    // (simulator output, the caller's timers) are still delivered while the program runs.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QString seen;
    // A plain finished ends the loop. The process may have failed, though, so exitStatus is
    // checked afterwards.
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that fails to start never emits finished. Without this quit the loop would sit
    // until the deadline. Other errors, such as a crash, are followed by finished anyway.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            loop.quit();
        }
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Both streams are drained on either stream's signal. run.out keeps the raw bytes and run.err
    // the decoded text. seen holds both streams in the order they arrived, so onOutput can match
    // text whichever stream carried it.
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
    // prepare runs before start, so settings such as setChildProcessModifier take effect for this
    // launch.
    if (prepare) {
        prepare(process);
    }
    process.start(QStringLiteral(DC_DUALCOM_PATH), arguments);
    deadline.start(timeoutMs);
    loop.exec();
    // If the program is still running here, the deadline fired. It is killed and its last output
    // read, and exit stays at -1.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        take();
        return run;
    }
    // Some output can still be buffered when finished arrives, so it is read once more before
    // returning.
    take();
    // A crash ends with exitCode undefined for the test, so exit keeps -1 then.
    if (process.exitStatus() == QProcess::NormalExit) {
        run.exit = process.exitCode();
    }
    return run;
}

QByteArray FactorySetWithSecrets() {
    // The temporary folder and f.bin are removed when dir leaves scope, which is after ReadFile
    // has taken the bytes.
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    const DualcomRun run = RunDualcom({QStringLiteral("factory"), QStringLiteral("-o"), path});
    EXPECT_EQ(run.exit, 0) << run.err.toStdString();
    QByteArray set = ReadFile(path);
    // Each replacement is as long as the text it puts in, so the set keeps its size and every
    // other field keeps its offset.
    set.replace(153, 5, "pw-9Z");  // ppp_password
    set.replace(627, 4, "4711");   // sim_pin
    return set;
}

ChangingProfile ProfileChangedOnTheWay() {
    ChangingProfile p;
    // r is the profile as written to the files. sent, copied from r below, is what the window is
    // expected to send for it: centres of type 0 go out as 1 and 1024-byte packets go out as 992
    // under net_protocol 1.
    ParameterRecord r = ParameterRecord::FromBytes(FactorySetWithSecrets());
    r.set_report_mode(3);
    r.set_net_protocol(1);
    r.set_center1_type(0);
    r.set_center2_type(0);
    r.set_uart1_packet_len(1024);
    r.set_uart2_packet_len(1024);
    ParameterRecord sent = r;
    sent.set_center1_type(1);
    sent.set_center2_type(1);
    sent.set_uart1_packet_len(992);
    sent.set_uart2_packet_len(992);
    p.textSent = sent.ToByteArray();
    // These lines are in the order the program prints them; binaryLines below reuses them with one
    // line inserted.
    const QStringList glxpLines{
        "sent as the window sends it: [serial] uart1_packet_len: raw:1024 -> 992",
        "sent as the window sends it: [serial] uart2_packet_len: raw:1024 -> 992",
        "sent as the window sends it: [centres] center1_type: raw:0 (TCP) -> 1 (UDP)",
        "sent as the window sends it: [centres] center2_type: raw:0 (TCP) -> 1 (UDP)",
    };
    p.textLines = glxpLines;

    // The text form of the set, its protocol's values given by name as a person writes them.
    QString text = QString::fromUtf8(FormatTextForm(r, SecretValues::Shown));
    // The multiline regex matches only the one whole line that starts with the key, and rewrites
    // it with the value given by name. The secrets are printed in full (SecretValues::Shown), so a
    // write of the text is not refused over masked fields.
    for (const auto& [key, value] :
         {std::pair{"uart1_packet_len", "1024"}, std::pair{"uart2_packet_len", "1024"},
          std::pair{"center1_type", "TCP"}, std::pair{"center2_type", "TCP"}}) {
        text.replace(QRegularExpression(QStringLiteral("^%1 = .*$").arg(QLatin1String(key)),
                                        QRegularExpression::MultilineOption),
                     QStringLiteral("%1 = %2").arg(QLatin1String(key), QLatin1String(value)));
    }
    p.text = text.toUtf8();

    // The parity is changed only after the text form was taken, so the binary profile alone
    // carries it. Its line sits between the two packet-length lines, in the order the program
    // prints the changes.
    r.set_uart2_parity(5);
    sent.set_uart2_parity(255);
    p.binary = r.ToByteArray();
    p.binarySent = sent.ToByteArray();
    p.binaryLines =
        QStringList{glxpLines[0], "sent as the window sends it: [serial] uart2_parity: raw:5 -> raw:255",
                    glxpLines[1], glxpLines[2], glxpLines[3]};
    return p;
}

// Empty text yields no lines. The prefix must begin the line, so a change line quoted inside
// another line is not picked up.
QStringList ChangeLines(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(QStringLiteral("sent as the window sends it: "))) {
            lines.append(line);
        }
    }
    return lines;
}

}  // namespace dc::test
