#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

namespace dc::test {

// One finished run of the dualcom program.
struct DualcomRun {
    int exit = -1;  // -1: crashed or did not end in time
    QByteArray out;
    QString err;
};

// Runs the built dualcom with these arguments. The test's event loop runs meanwhile, so the
// simulators' output keeps flowing. `started` (optional) is called once the program runs, and
// `onOutput` whenever it prints, with everything printed so far on both streams. `prepare`
// (optional) sets the process up before it starts.
DualcomRun RunDualcom(const QStringList& arguments, int timeoutMs = 60000,
                      const std::function<void(QProcess&, const QString&)>& onOutput = {},
                      const std::function<void(QProcess&)>& prepare = {});

// The folder the program lies in (with defaults.ini beside it).
QString DualcomDir();

// The factory set with a PPP password ("pw-9Z") and a SIM PIN ("4711"), as dualcom factory makes it.
QByteArray FactorySetWithSecrets();

// A profile whose values change on their way to a terminal, with the set the window sends for it
// and the lines that name each change. The binary form holds a parity no list offers (5), the
// report list's "AT" (3, sent as it stands) and, under GLXP (net_protocol 1), TCP centres and
// 1024-byte packets; the text form gives the same values by name (report_mode = 3,
// uart2_parity = 0, center2_type = TCP, packet lengths 1024).
struct ChangingProfile {
    QByteArray binary;
    QByteArray binarySent;
    QStringList binaryLines;
    QByteArray text;
    QByteArray textSent;
    QStringList textLines;
};
ChangingProfile ProfileChangedOnTheWay();

// The lines of text that start with "sent as the window sends it: ".
QStringList ChangeLines(const QString& text);

}  // namespace dc::test
