#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace dc::sim {

// One chunk request of a scripted firmware download.
struct ChunkRequest {
    std::uint32_t offset = 0;
    std::uint16_t size = 0;
};

// Everything the simulated terminal can be told on its command line.
struct SimOptions {
    // Line
    QString device;  // empty: open a pseudo-terminal
    int baud = 0;    // 0: no line-rate throttle on a pseudo-terminal (a real device runs at 115200)

    // Connection
    QByteArray switchBytes;   // the six bytes that switch the terminal into configuration mode
    QByteArray versionBytes;  // payload of the connect answer

    // Parameters
    QString paramsFile;    // record loaded at start (706 bytes); empty: factory record
    QString saveFile;      // record saved after every accepted write
    int paramsLength = 0;  // bytes of record in the read reply (cut or zero-extended)
    bool refuseWrite = false;
    bool storeDifferent = false;  // acknowledge a write but keep a record with one byte changed
    bool emptyWriteReply = false;

    // Product information texts
    QString productType = QStringLiteral("M30");
    QString model = QStringLiteral("M30-DC");
    QString serialType = QStringLiteral("232");
    QString salesChannel = QStringLiteral("01");
    QString customer = QStringLiteral("0000000001");
    QString sn = QStringLiteral("M30DC00000000001");

    // Firmware download
    int chunk = 1024;
    bool chunkBeyondEnd = false;  // the last request asks for a whole chunk, past the image's end
    int chunkTimeoutMs = 2000;
    int chunkRetries = 3;
    bool endWithEnd = false;
    QString firmwareOut;
    QList<ChunkRequest> scriptedRequests;  // non-empty: play exactly these requests
    int stopAfter = -1;                    // >= 0: fall silent after this many chunk requests
    int endAfter = -1;                     // >= 0: end with CMD_FW_END after this many chunk requests

    // Faults
    int burst = 0;  // unasked bytes sent right after every connect answer
    int noise = 0;
    std::uint32_t seed = 1;
    int split = 0;
    int splitDelayMs = 0;
    bool foreignFrame = false;
    QSet<int> dropped;  // command codes never answered
    QSet<int> held;     // command codes acted on and answered only once a line arrives on stdin
    int vanishOn = -1;  // command code whose arrival ends the program at once (an unplugged terminal)

    // Several terminals being plugged in and pulled: links to their ports in linkDir
    QString linkDir;  // non-empty: serve `count` terminals, more on "plug", one fewer on "pull NAME"
    int count = 1;

    // Program
    bool log = false;
    bool exitOnStdinEof = false;
    // --help or --version: the text to print instead of serving a terminal.
    QString answer;
};

// Parses the program arguments (argv[0] included). On an error returns nothing and sets *error.
std::optional<SimOptions> ParseSimOptions(const QStringList& arguments, QString* error);

// The six bytes the tool writes for a switch command text: its first six ANSI bytes, or the
// shorter text followed by zero bytes.
QByteArray SwitchBytes(const QString& text);

}  // namespace dc::sim
