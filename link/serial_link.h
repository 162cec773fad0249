#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <atomic>
#include <cstdint>
#include <utility>

#include "link/byte_source.h"
#include "link/line_settings.h"
#include "link/low_latency.h"
#include "link/port_list.h"
#include "link/port_lock.h"

namespace dc {

// The one serial port the tool talks to the terminal through.
//
// Reception polls: the receive buffer asks RxBytesAvailable() and ReadSerial(), which take the
// bytes from the system's input queue directly (and first whatever the port's own buffer took in
// while its thread's event loop ran between operations). WaitForBytes() blocks its thread only, in
// poll() on the port's descriptor and on a wake-up descriptor that InterruptWait() signals from any
// thread; no event loop runs inside a wait. Write() hands the whole frame to the system before it
// returns, whatever the input queue holds, and Close() lets what the system holds leave the line
// before it closes. Every wait on the line has a time limit: a line that does not drain (stopped
// output, a far end that reads nothing) never holds its thread longer.
//
// A link lives in one thread: every call but InterruptWait() comes from the thread it lives in.
class SerialLink : public QObject, public ByteSource {
    Q_OBJECT

  public:
    enum class OpenStatus {
        Opened,           // open and configured, both directions emptied
        OpenFailed,       // the device is absent, held by someone else or not accessible
        SettingsRefused,  // opened, but the line settings were refused; closed again
        AlreadyOpen,      // a port is open already; it stays open and untouched
    };
    // Why a device could not be opened, as far as the system tells.
    enum class OpenFailure {
        None,              // opened, or not an open failure
        NoSuchDevice,      // no device of that name
        PermissionDenied,  // the user may not open it (on Linux: not in the device's group)
        DeniedToRoot,      // refused although running as root: a security policy, not the mode
        LockRefused,       // the port's lock file could not be taken (the device was not tried)
        InUse,             // another program (or this one) holds it
        Other,             // anything else; detail has the system's text
    };
    struct OpenOutcome {
        OpenOutcome(OpenStatus s = OpenStatus::OpenFailed, int c = 0, OpenFailure r = OpenFailure::None,
                    QString d = {})
            : status(s), code(c), reason(r), detail(std::move(d)) {}

        OpenStatus status = OpenStatus::OpenFailed;
        // SettingsRefused: the system's error number (errno) of the refused change, or, when
        // the system gave none, the QSerialPort::SerialPortError value. OpenFailed: the same
        // kind of code for diagnostics. 0 otherwise.
        int code = 0;
        // OpenFailed: why. PermissionDenied: detail is the group owning the device ("dialout")
        // when the user is not in it, else empty; LockRefused: the lock file left in the way, or
        // empty when no lock folder will do; InUse: the holder when known ("minicom, pid 1234"),
        // else empty; Other: the system's text of the failure.
        OpenFailure reason = OpenFailure::None;
        QString detail;
        // OpenFailed: the device path the port's name led to ("/dev/ttyUSB0", "./a/tty").
        QString location;
        // InUse: the holder's process ID (0: this process, -1: not known) and program name when
        // its lock names one; detail has both for the window ("PID 1234, dualcom").
        qint64 holderPid = -1;
        QString holderProgram;
        // Opened: a line for the operator about the open, else empty: a lock left by a program
        // that has ended was taken over (see StaleLockText).
        QString note;
    };
    // Sorts a failed open of the device at `location` by the port's error, the system's error
    // number and the device itself (does it exist, who holds it, which group owns it, is its lock
    // file in the way, does this process run as root).
    static OpenOutcome ClassifyOpenFailure(const QString& location, QSerialPort::SerialPortError error,
                                           int systemError, const QString& errorText);
    // The reason of a failed open in English, one sentence or two, for the command line; empty
    // when there is none. The window takes its texts from the caption file instead.
    static QString OpenFailureText(const OpenOutcome& outcome);
    // The outcome of a port another holder has.
    static OpenOutcome InUseBy(const PortHolder& holder);

    static constexpr qint64 kInputQueueSize = 4096;
    // What the system's own output queue may hold ahead of a write, for the write's time limit.
    static constexpr qint64 kOutputQueueSize = 4096;
    // Added to every write's time limit, beyond the line time of the bytes.
    static constexpr int kWriteMarginMs = 1000;

    explicit SerialLink(QObject* parent = nullptr);
    ~SerialLink() override;

    // Takes the port's lock (PortLock: by device, across processes), then opens the port (a
    // name such as ttyUSB0, or a full device path such as /dev/ttyUSB0), exclusively, for
    // reading and writing, and sets the line's baud rate, data bits, stop bits
    // and parity; flow control stays off. Where the driver
    // supports it, the device is asked to pass received bytes on without delay (low latency).
    OpenOutcome Open(const QString& port, const LineSettings& line);
    bool IsOpen() const { return port_.isOpen(); }
    // What the driver said to the request for low latency at the last open (see
    // RequestLowLatency); Refused while closed.
    LowLatency LowLatencyOutcome() const { return lowLatency_; }
    // True from the moment the open port is found gone until the loss has closed it (portLost).
    bool Lost() const { return lost_; }
    // Lets what was written leave the line, then closes. The wait lasts at most the line time of
    // what the system still holds plus kWriteMarginMs, or limitMs when that is smaller (and not
    // negative), and ends when `stop` (when given) is set; what has not left by then is dropped.
    // Nothing happens when closed.
    void Close(qint64 limitMs = -1, const std::atomic<bool>* stop = nullptr);
    // Hands the whole frame to the system in one go and returns true once all of it is there (it
    // then leaves the line at the line rate, ahead of anything written later). False when the port
    // is closed or lost, or when the system has not taken every byte within the line time of the
    // frame and a full output queue plus kWriteMarginMs (a line that does not drain), or within
    // limitMs when that is smaller (and not negative). A wait for room in the system's queue also
    // ends, false, when InterruptWait() wakes it with `stop` (when given) set.
    bool Write(const QByteArray& bytes, const std::atomic<bool>* stop = nullptr, qint64 limitMs = -1);
    // Milliseconds the line needs for this many bytes at the opened settings (start bit, data
    // bits, parity and stop bits per byte); 0 when closed.
    qint64 LineTimeMs(qint64 bytes) const;

    // Drops every byte waiting in the input queue, the system's included. Nothing happens when
    // closed.
    void DiscardInput();

    // ByteSource
    // Low 16 bits of the bytes waiting in the input queue; 0 when closed.
    std::uint16_t RxBytesAvailable() override;
    std::uint16_t ReadSerial(std::uint8_t* destination, std::uint16_t n) override;
    // Returns at once when bytes are waiting. Otherwise blocks this thread until bytes arrive,
    // timeoutMs passes, the device goes away (then the loss is finished before it returns) or
    // InterruptWait() is called. A closed port sleeps the whole time unless interrupted.
    void WaitForBytes(int timeoutMs) override;
    // Ends the WaitForBytes sleeping now, or the next one to start, and wakes a Write waiting for
    // room (which then looks at its `stop`). Callable from any thread.
    void InterruptWait() override;
    // Closes the port of a loss that has been found but not yet finished (portLost); nothing
    // otherwise. So a loss is told before the operation that met it reports its end.
    void FinishPendingLoss() { FinishLoss(generation_); }

  signals:
    // The open port failed while in use (adapter unplugged, other end gone). The link has
    // closed the port already when this is emitted; it is emitted once per loss.
    void portLost();

  private:
    void OnError(QSerialPort::SerialPortError error, int systemError);
    bool DeviceGone(QSerialPort::SerialPortError error, int systemError) const;
    // The device was found gone by this thread's own call: the loss is finished at once.
    void LoseDevice();
    void FinishLoss(quint64 generation);
    bool Apply(bool accepted, int* code) const;
    void NoteClosed();
    // Waits until the system has sent what it holds, at most until `deadline` or `stop`; drops
    // what is left then.
    void Drain(const QDeadlineTimer& deadline, const std::atomic<bool>* stop);
    // Takes the wake-up descriptor's signal.
    void TakeWakeUp();

    QSerialPort port_{this};  // a child, so it moves with the link to another thread
    qint32 lineRate_ = 0;     // baud rate applied at open, 0 when closed
    int bitsPerByte_ = 10;    // start, data, parity and stop bits at open
    int lastSystemError_ = 0;
    bool lost_ = false;
    QString location_;        // device path of the open port, empty when closed
    quint64 generation_ = 0;  // counts opens, so a late loss report cannot touch a newer open
    int wakeFd_ = -1;         // eventfd that InterruptWait() signals
    int wakeError_ = 0;       // why the eventfd could not be made (errno), 0 when it was
    PortLock lock_;           // held from before the open until the port is closed or lost
    LowLatency lowLatency_ = LowLatency::Refused;
};

}  // namespace dc
