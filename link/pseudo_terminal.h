#pragma once

#include <QString>

namespace dc {

// A pseudo-terminal in raw mode (no echo, no line editing, 8 bits pass as they are): the owner
// plays the far end of the line on the master descriptor; a serial port (SerialLink, the tool,
// the simulator's peer) opens the slave by path(). Used by the simulator, the tests and the
// benchmarks. Closes what it holds when destroyed.
class PseudoTerminal {
  public:
    struct Options {
        // Reads and writes on the master return at once (EAGAIN) instead of waiting.
        bool nonBlocking = true;
        // Keeps a slave descriptor of its own open, so the master never sees a hang-up while the
        // port's user closes and reopens the device.
        bool holdSlave = false;
    };

    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Creates the pair. False, with the failing step and the system's reason in *error (when
    // given), when the system has no pseudo-terminal to give.
    bool Open(const Options& options, QString* error = nullptr);
    bool Open(QString* error = nullptr) { return Open(Options{}, error); }

    bool IsOpen() const { return master_ >= 0; }
    int Master() const { return master_; }
    // The slave device's path, e.g. "/dev/pts/3".
    const QString& Path() const { return path_; }

    // Closes the master (and the held slave): the port's user sees the line go away.
    void Close();

  private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};

}  // namespace dc
