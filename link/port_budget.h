#pragma once

#include <QString>

namespace dc {

// Descriptors one port's work may hold at once: its thread's event dispatcher, the device, the
// link's wake-up, the port's locks, and a file written with its fsync of the folder.
inline constexpr int kDescriptorsPerPort = 8;
// Descriptors kept for the main thread (output, signals, the journal) while ports run.
inline constexpr int kDescriptorsKept = 8;

// How many more ports may run at once with the descriptors this process has left now: its limit
// of open files (RLIMIT_NOFILE) less those open, less kDescriptorsKept, divided by
// kDescriptorsPerPort; 0 when not even one. A port's thread that starts without them would abort
// the whole program (its event dispatcher cannot make its wake-up pipe).
int PortsThatFit();

// The process's limit of open files (ulimit -n).
qint64 OpenFilesLimit();

// Why a port does not start: "no descriptors left for this port: the limit of open files
// (ulimit -n N) is used up".
QString NoDescriptorsReason();

}  // namespace dc
