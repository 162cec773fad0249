/*
 * Creates a raw-mode pseudo-terminal pair, optionally keeping a slave descriptor open and making
 * the master non-blocking. Open first closes any earlier pair, and any failing step closes what
 * was opened so far.
 */
#include "link/pseudo_terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dc {

PseudoTerminal::~PseudoTerminal() {
    Close();
}

bool PseudoTerminal::Open(const Options& options, QString* error) {
    Close();
    // The message reads errno before Close() runs, since close may change errno; returning false
    // lets each step end Open in one line.
    auto fail = [&](const char* step) {
        if (error != nullptr) {
            *error = QStringLiteral("%1: %2").arg(QString::fromLatin1(step),
                                                  QString::fromLocal8Bit(std::strerror(errno)));
        }
        Close();
        return false;
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        return fail("posix_openpt");
    }
    // The slave cannot be opened or named until both grantpt and unlockpt have succeeded.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return fail("grantpt/unlockpt");
    }
    const char* name = ::ptsname(master_);
    if (name == nullptr) {
        return fail("ptsname");
    }
    path_ = QString::fromLocal8Bit(name);
    if (options.holdSlave) {
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) {
            return fail("open slave");
        }
    }
    // The line settings belong to the pair; they are set through the slave where one is held.
    const int line = slave_ >= 0 ? slave_ : master_;
    termios t{};
    if (::tcgetattr(line, &t) != 0) {
        return fail("tcgetattr");
    }
    ::cfmakeraw(&t);
    if (::tcsetattr(line, TCSANOW, &t) != 0) {
        return fail("tcsetattr");
    }
    if (options.nonBlocking) {
        const int flags = ::fcntl(master_, F_GETFL);
        // O_NONBLOCK is added to the flags already set, so the others are kept.
        if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
            return fail("fcntl");
        }
    }
    return true;
}

void PseudoTerminal::Close() {
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    // Cleared so that Path() is empty whenever nothing is open.
    path_.clear();
}

}  // namespace dc
