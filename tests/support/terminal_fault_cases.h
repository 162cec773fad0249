#pragma once

// The terminal faults every caller of the terminal operations is run against: the simulator's
// switches, the work asked of the terminal, and the one result every caller must give for it (the
// window, dualcom and the station's provisioning alike). A caller's test runs each case its own
// way and checks its own presentation of the same result.

#include <QByteArray>
#include <QStringList>
#include <ostream>
#include <vector>

#include "terminal/terminal_operations.h"

namespace dc::test {

enum class FaultWork {
    Read,         // read the set (and the product information)
    WriteVerify,  // write the factory set and read it back
    Upgrade,      // download the image of FaultCaseFirmware()
};

struct TerminalFaultCase {
    const char* name;
    QStringList simOptions;
    FaultWork work;
    TerminalStep failedStep;  // None: the work succeeds
    TerminalStatus status;
    const char* reason;  // the result's reason, word for word; empty when it succeeds
    const char* note;    // a line the caller shows on the way (empty: none)
    int dualcomExit;     // the exit status dualcom gives for it
};

// GoogleTest names a case by its name.
inline void PrintTo(const TerminalFaultCase& c, std::ostream* os) {
    *os << c.name;
}

// The firmware file the upgrade cases serve: version V3.1.4, a 5,000-byte image, in pieces of
// 1,000 bytes (the cases ask the simulator for them with --chunk 1000).
inline QByteArray FaultCaseFirmware() {
    QByteArray f("V3.1.4\0\0", 8);
    for (int i = 0; i < 5000; ++i) {
        f.append(char((i * 13 + 5) & 0xFF));
    }
    return f;
}

inline const std::vector<TerminalFaultCase>& TerminalFaultCases() {
    static const std::vector<TerminalFaultCase> cases = {
        // A parameter reply of another length is taken as the window's Read takes it, and said.
        {"reply_707",
         {"--params-length", "707"},
         FaultWork::Read,
         TerminalStep::None,
         TerminalStatus::Ok,
         "",
         "the terminal sent 707 bytes of parameters, not 706",
         0},
        {"reply_700",
         {"--params-length", "700"},
         FaultWork::Read,
         TerminalStep::None,
         TerminalStatus::Ok,
         "",
         "the terminal sent 700 bytes of parameters, not 706",
         0},
        // ... but a read-back of another length verifies nothing.
        {"read_back_707",
         {"--params-length", "707"},
         FaultWork::WriteVerify,
         TerminalStep::Verify,
         TerminalStatus::Ok,
         "verify: the read-back failed: 707 bytes, not 706",
         "",
         6},
        {"read_back_700",
         {"--params-length", "700"},
         FaultWork::WriteVerify,
         TerminalStep::Verify,
         TerminalStatus::Ok,
         "verify: the read-back failed: 700 bytes, not 706",
         "",
         6},
        {"refused",
         {"--refuse-write"},
         FaultWork::WriteVerify,
         TerminalStep::ParameterWrite,
         TerminalStatus::Refused,
         "the terminal refused the parameter set (status 0)",
         "",
         5},
        {"lost_port",
         {"--vanish-on", "4"},
         FaultWork::WriteVerify,
         TerminalStep::ParameterWrite,
         TerminalStatus::PortLost,
         "port lost during the parameter write",
         "",
         7},
        {"end_frame",
         {"--chunk", "1000", "--end-with-end"},
         FaultWork::Upgrade,
         TerminalStep::Download,
         TerminalStatus::EndedByTerminal,
         "The terminal ended the firmware upgrade at 80 %, before it was complete.",
         "",
         5},
        {"chunk_2048",
         {"--chunk", "2048", "--chunk-timeout", "200"},
         FaultWork::Upgrade,
         TerminalStep::Download,
         TerminalStatus::EndedByTerminal,
         "The terminal ended the firmware upgrade at 0 %, before it was complete. The terminal asked for "
         "2048 "
         "bytes at offset 0; one answer holds at most 1089 bytes, so it was not answered.",
         "",
         5},
        // The terminal falls silent: the 15 s watchdog ends it where the last piece started.
        {"stall",
         {"--chunk", "1000", "--stop-after", "3"},
         FaultWork::Upgrade,
         TerminalStep::Download,
         TerminalStatus::Stalled,
         "Firmware upgrade interrupted at 40 %: the terminal asked for nothing for 15 s.",
         "",
         4},
    };
    return cases;
}

}  // namespace dc::test
