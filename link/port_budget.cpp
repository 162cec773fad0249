/*
 * Estimates how many more ports fit in the process's open-file limit by counting the entries of
 * /proc/self/fd and subtracting the reserves; the limit and the refusal text come from getrlimit.
 */
#include "link/port_budget.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace dc {

namespace {

int OpenDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    // Starting at -1 leaves out the descriptor opendir holds: a listing of 5 entries (".", "..",
    // that one and two others) gives 2 open.
    int count = -1;  // the folder's own descriptor
    while (::readdir(dir) != nullptr) {
        ++count;
    }
    ::closedir(dir);
    return count - 2;  // "." and ".."
}

}  // namespace

int PortsThatFit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        // A failed query or an unlimited limit is treated as room for any number of ports.
        return std::numeric_limits<int>::max();
    }
    const int open = OpenDescriptors();
    if (open < 0) {
        return 0;  // not even the folder of open descriptors could be read: none left
    }
    const qint64 left = qint64(limit.rlim_cur) - open - kDescriptorsKept;
    return int(std::clamp<qint64>(left / kDescriptorsPerPort, 0, std::numeric_limits<int>::max()));
}

qint64 OpenFilesLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return qint64(limit.rlim_cur);
}

QString NoDescriptorsReason() {
    return QStringLiteral(
               "no descriptors left for this port: the limit of open files (ulimit -n %1) is used up")
        .arg(OpenFilesLimit());
}

}  // namespace dc
