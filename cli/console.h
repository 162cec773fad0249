#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <cstdio>

#include "cli/report.h"

namespace dc::cli {

// Writes bytes to standard output or standard error and flushes them; false when they did not all
// go. A stream that failed once (its reader went away, as in `dualcom upgrade ... | head -2`,
// with SIGPIPE ignored; a full disk) is written no more, and the failure is kept: the run goes on
// to its end and cleans up, and its exit status tells of the lost output. Main thread only.
bool WriteStream(std::FILE* stream, const QByteArray& bytes);
// The first failed stream and why ("standard output: Broken pipe"); empty while none failed.
QString LostOutput();
// The exit status of a run that ended with `code`: when output was lost on the way, says so on
// standard error and combines the code with ExitStatus::Failed.
int WithLostOutput(int code);

// Everything dualcom prints goes through here, on the main thread.
//
// Log lines of the ports go to standard output, or to standard error when standard output
// carries data (JSON, -o -). With several ports each line starts with "PORT: ". Transfer
// progress is a bar redrawn in place when the log stream is a terminal (with several ports, the
// bytes of all ports together), and a plain line per tenth of the transfer otherwise.
class Console : public QObject {
    Q_OBJECT

  public:
    Console(bool prefixLines, bool stdoutIsData, QObject* parent = nullptr);

    void Line(const QString& port, const QString& text);
    void Error(const QString& port, const QString& text);
    void Progress(const QString& port, qint64 done, qint64 total);
    // Raw bytes for standard output (data, JSON, tables); clears a bar first.
    void Data(const QByteArray& bytes);
    // Ends the bar line, if any.
    void FinishProgress();

  private:
    void Print(std::FILE* stream, const QString& port, const QString& text);
    void ClearBar();
    void DrawBar();

    bool prefix_;
    std::FILE* log_;
    bool logIsTty_;
    bool barShown_ = false;
    struct Transfer {
        qint64 done = 0;
        qint64 total = 0;
        int lastTenth = -1;
    };
    QHash<QString, Transfer> transfers_;
    QElapsedTimer sinceFirst_;
    QElapsedTimer sinceDraw_;
};

}  // namespace dc::cli
