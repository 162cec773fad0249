#include "cli/console.h"

#include <unistd.h>

namespace dc::cli {

namespace {

// A bar is redrawn at most this often.
constexpr qint64 kBarRedrawMs = 100;

}  // namespace

Console::Console(bool prefixLines, bool stdoutIsData, QObject* parent)
    : QObject(parent), prefix_(prefixLines), log_(stdoutIsData ? stderr : stdout) {
    logIsTty_ = ::isatty(::fileno(log_)) == 1;
}

void Console::Print(std::FILE* stream, const QString& port, const QString& text) {
    ClearBar();
    const QString line =
        (prefix_ && !port.isEmpty() ? port + QStringLiteral(": ") : QString()) + text + u'\n';
    std::fputs(line.toUtf8().constData(), stream);
    std::fflush(stream);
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
    std::fflush(log_);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void Console::Progress(const QString& port, qint64 done, qint64 total) {
    if (!sinceFirst_.isValid()) {
        sinceFirst_.start();
    }
    Transfer& t = transfers_[port];
    t.done = done;
    t.total = total;
    if (!logIsTty_) {
        const int tenth = PercentDone({done, total, 0}) / 10;
        if (tenth != t.lastTenth) {
            t.lastTenth = tenth;
            Print(log_, port, QStringLiteral("upgrade ") + FormatPlainProgress({done, total, 0}));
        }
        return;
    }
    if (!sinceDraw_.isValid() || sinceDraw_.elapsed() >= kBarRedrawMs || done >= total) {
        sinceDraw_.start();
        barShown_ = true;
        DrawBar();
    }
}

void Console::ClearBar() {
    if (logIsTty_ && barShown_) {
        std::fputs("\r\033[K", log_);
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
    std::fputs(("\r\033[K" + line).toUtf8().constData(), log_);
    std::fflush(log_);
}

void Console::FinishProgress() {
    if (logIsTty_ && barShown_) {
        DrawBar();
        std::fputs("\n", log_);
        std::fflush(log_);
        barShown_ = false;
        transfers_.clear();
    }
}

}  // namespace dc::cli
