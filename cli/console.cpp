/*
 * Keeps one shared record of failed standard streams: after a write fails, WriteStream skips that
 * stream from then on and keeps the reason for the first failure, which WithLostOutput later turns
 * into a message and a Failed exit status. Console sends its log lines, errors, raw data and
 * progress through WriteStream. Each printed line first erases the progress bar and then redraws
 * it, so the bar stays on the last line of the terminal. Progress keeps counts per port and shows
 * them either as one combined bar or as plain lines.
 */
#include "cli/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dc::cli {

namespace {

// Each stream has its own flag. first holds the reason for the earliest failure only, so later
// failures do not replace it.
struct StreamFailures {
    bool stdoutFailed = false;
    bool stderrFailed = false;
    QString first;
};

// A function-local static that every Console and every caller of WriteStream share.
StreamFailures& Failures() {
    static StreamFailures failures;
    return failures;
}

// A bar is redrawn at most this often.
constexpr qint64 kBarRedrawMs = 100;

}  // namespace

bool WriteStream(std::FILE* stream, const QByteArray& bytes) {
    StreamFailures& f = Failures();
    // Any stream other than stderr is counted as standard output.
    bool& failed = stream == stderr ? f.stderrFailed : f.stdoutFailed;
    if (failed) {
        return false;
    }
    // errno is cleared so that a failure which sets no errno is reported as "write failed" rather
    // than with an old reason.
    errno = 0;
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size()) &&
        std::fflush(stream) == 0;
    if (written) {
        return true;
    }
    const int error = errno;
    failed = true;
    // The flag set above keeps this stream from being written again, even though its error
    // indicator is cleared here.
    std::clearerr(stream);
    if (f.first.isEmpty()) {
        f.first =
            (stream == stderr ? QStringLiteral("standard error") : QStringLiteral("standard output")) +
            QStringLiteral(": ") +
            (error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("write failed"));
    }
    return false;
}

QString LostOutput() {
    return Failures().first;
}

int WithLostOutput(int code) {
    const QString lost = LostOutput();
    if (lost.isEmpty()) {
        return code;
    }
    // Output that could not be written is a failure, though the work itself went on to its end.
    WriteStream(stderr, (QStringLiteral("dualcom: ") +
                         ShownText(lost + QStringLiteral("; the output from there on was lost, the run "
                                                         "went on to its end")) +
                         u'\n')
                            .toUtf8());
    // For example, code 0 (Ok) or 1 (Differ) becomes 8 (Failed), while 4 (NoAnswer) stays 4
    // because it ranks above Failed.
    return Code(Combine(ExitStatus(code), ExitStatus::Failed));
}

Console::Console(bool prefixLines, bool stdoutIsData, QObject* parent)
    : QObject(parent), prefix_(prefixLines), log_(stdoutIsData ? stderr : stdout) {
    // This decides between a bar redrawn in place and plain progress lines.
    logIsTty_ = ::isatty(::fileno(log_)) == 1;
}

void Console::Print(std::FILE* stream, const QString& port, const QString& text) {
    ClearBar();
    const QString line =
        ShownText((prefix_ && !port.isEmpty() ? port + QStringLiteral(": ") : QString()) + text) + u'\n';
    WriteStream(stream, line.toUtf8());
    DrawBar();
}

void Console::Line(const QString& port, const QString& text) {
    Print(log_, port, text);
}

void Console::Error(const QString& port, const QString& text) {
    Print(stderr, port, text);
}

void Console::Data(const QByteArray& bytes) {
    ClearBar();
    WriteStream(stdout, bytes);
}

void Console::Progress(const QString& port, qint64 done, qint64 total) {
    if (!sinceFirst_.isValid()) {
        sinceFirst_.start();
    }
    Transfer& t = transfers_[port];
    t.done = done;
    t.total = total;
    if (!logIsTty_) {
        // The percent divided by ten, so a line is printed each time it passes 10, 20 and so on.
        // Because lastTenth starts at -1, the first call for a port always prints.
        const int tenth = PercentDone({done, total, 0}) / 10;
        if (tenth != t.lastTenth) {
            t.lastTenth = tenth;
            Print(log_, port, QStringLiteral("upgrade ") + FormatPlainProgress({done, total, 0}));
        }
        return;
    }
    // Redraws at most every kBarRedrawMs, except when done reaches total, so the finished state is
    // always drawn.
    if (!sinceDraw_.isValid() || sinceDraw_.elapsed() >= kBarRedrawMs || done >= total) {
        sinceDraw_.start();
        barShown_ = true;
        DrawBar();
    }
}

void Console::ClearBar() {
    if (logIsTty_ && barShown_) {
        // A carriage return followed by the ANSI erase-to-end-of-line sequence blanks the bar in
        // place.
        WriteStream(log_, "\r\033[K");
    }
}

void Console::DrawBar() {
    if (!logIsTty_ || !barShown_ || transfers_.isEmpty()) {
        return;
    }
    cli::Progress all{0, 0, sinceFirst_.elapsed()};
    for (const Transfer& t : std::as_const(transfers_)) {
        all.done += t.done;
        all.total += t.total;
    }
    QString line = FormatProgressBar(all);
    if (transfers_.size() > 1) {
        line = QStringLiteral("%1 ports ").arg(transfers_.size()) + line;
    }
    WriteStream(log_, ("\r\033[K" + line).toUtf8());
}

void Console::FinishProgress() {
    // Clearing transfers_ lets a later transfer start from zero instead of adding to the old
    // totals.
    if (logIsTty_ && barShown_) {
        DrawBar();
        WriteStream(log_, "\n");
        barShown_ = false;
        transfers_.clear();
    }
}

}  // namespace dc::cli
