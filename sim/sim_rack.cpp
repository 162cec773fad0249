/*
 * Runs several simulated terminals at once. Each slot pairs a pseudo-terminal channel with a
 * SimTerminal and has a symbolic link to its port in the link folder. NextSerialNumber gives each
 * newly plugged terminal its own serial number. Command turns text lines into Plug or Pull. A
 * terminal's vanished signal reaches Vanish through a queued connection, and Vanish pulls that
 * terminal. Status lines go to stdout and are flushed at once, so a driving process sees each one
 * as it happens.
 */
#include "sim/sim_rack.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace dc::sim {

// Worked cases: "SN9" gives "SN10", "A0099" gives "A0100", "ABC" gives "ABC1".
QString NextSerialNumber(const QString& serial) {
    qsizetype start = serial.size();
    while (start > 0 && serial[start - 1].isDigit()) {
        --start;
    }
    if (start == serial.size()) {
        return serial + u'1';
    }
    const QString digits = serial.mid(start);
    QString next = digits;
    for (qsizetype i = next.size() - 1; i >= 0; --i) {
        if (next[i] != u'9') {
            next[i] = QChar(next[i].unicode() + 1);
            return serial.left(start) + next;
        }
        next[i] = u'0';
    }
    // Every digit was 9 and has rolled to 0, so the number grows one digit: "X99" gives "X100".
    return serial.left(start) + u'1' + next;
}

SimRack::SimRack(const SimOptions& options, QByteArray record, QObject* parent)
    : QObject(parent), options_(options), record_(std::move(record)), nextSerial_(options.sn) {}

// The slots themselves go after this body, when slots_ is destroyed.
SimRack::~SimRack() {
    for (const Slot& s : slots_) {
        QFile::remove(s.link);
    }
}

// Names come from a counter that only grows, so a name is never reused after a pull; the counter
// advances before the link is made, so a failed link still uses up a number.
bool SimRack::Plug(QString* error) {
    Slot slot;
    slot.channel = std::make_unique<PtyChannel>();
    if (!slot.channel->Open(error)) {
        return false;
    }
    slot.name = QStringLiteral("dtu-%1").arg(++plugged_);
    slot.link = QDir(options_.linkDir).filePath(slot.name);
    // A stale link of the same name, for example from an earlier run, would make QFile::link fail.
    QFile::remove(slot.link);
    if (!QFile::link(slot.channel->Path(), slot.link)) {
        *error = QStringLiteral("cannot make the link %1").arg(slot.link);
        return false;
    }
    // Each terminal gets its own copy of the options with its own serial number; the serial
    // advances only after the port and the link are in place.
    SimOptions options = options_;
    options.sn = nextSerial_;
    nextSerial_ = NextSerialNumber(nextSerial_);
    slot.terminal = std::make_unique<SimTerminal>(options, record_, slot.channel.get());
    // Pulled once the terminal has handled the frame it vanished on.
    connect(
        slot.terminal.get(), &SimTerminal::vanished, this, [this, name = slot.name] { Vanish(name); },
        Qt::QueuedConnection);
    std::printf("plugged %s %s %s\n", slot.name.toLocal8Bit().constData(),
                slot.channel->Path().toLocal8Bit().constData(), options.sn.toLocal8Bit().constData());
    std::fflush(stdout);
    slots_.push_back(std::move(slot));
    return true;
}

bool SimRack::Pull(const QString& name) {
    // Names are unique, so the first match is the only one.
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        if (it->name != name) {
            continue;
        }
        QFile::remove(it->link);
        slots_.erase(it);  // the terminal goes, then its port: the other end hangs up
        std::printf("pulled %s\n", name.toLocal8Bit().constData());
        std::fflush(stdout);
        return true;
    }
    return false;
}

void SimRack::Vanish(const QString& name) {
    std::printf("vanished %s\n", name.toLocal8Bit().constData());
    std::fflush(stdout);
    Pull(name);
}

// simplified() collapses runs of white space, so " pull  dtu-2 " works. A blank line is ignored
// without a message, and "plug x" counts as unknown.
void SimRack::Command(const QString& line) {
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    QString error;
    if (words == QStringList{QStringLiteral("plug")}) {
        if (!Plug(&error)) {
            std::fprintf(stderr, "plug: %s\n", error.toLocal8Bit().constData());
        }
    } else if (words.size() == 2 && words[0] == QStringLiteral("pull")) {
        if (!Pull(words[1])) {
            std::fprintf(stderr, "pull: no terminal %s\n", words[1].toLocal8Bit().constData());
        }
    } else if (!words.isEmpty()) {
        std::fprintf(stderr, "unknown command: %s (plug, pull NAME)\n", line.toLocal8Bit().constData());
    }
    std::fflush(stderr);
}

}  // namespace dc::sim
