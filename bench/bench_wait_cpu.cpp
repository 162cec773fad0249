// CPU time the process uses while the receive buffer waits 3 seconds for a reply that never
// comes over a real serial port (the slave side of a pseudo-terminal whose master stays silent),
// as a fraction of the wall time of the wait. The wait must sleep, not poll: the goal is well
// under 1 % of one core. Prints "name: value unit" lines.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_support.h"
#include "link/frame.h"
#include "link/line_settings.h"
#include "link/pseudo_terminal.h"
#include "link/rx_buffer.h"
#include "link/serial_link.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    // The master stays silent: the terminal never answers.
    dc::PseudoTerminal pty;
    QString error;
    if (!pty.Open(&error)) {
        std::fprintf(stderr, "bench_wait_cpu: no pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }

    dc::SerialLink link;
    if (link.Open(pty.Path(), dc::LineSettings{}).status != dc::SerialLink::OpenStatus::Opened) {
        std::fprintf(stderr, "bench_wait_cpu: cannot open %s\n", qPrintable(pty.Path()));
        return 1;
    }
    dc::RxBuffer rx;
    rx.SetSource(&link);
    rx.ResetRxBuffer();
    link.Write(dc::SwitchCommandBytes(QStringLiteral("++++++")));

    constexpr int kWaitSeconds = 3;
    QElapsedTimer wall;
    const double cpuBefore = dc::bench::CpuSeconds();
    wall.start();
    const dc::FrameView frame = rx.WaitForFrame(dc::CMD_CONNECT, kWaitSeconds);
    const qint64 wallMs = wall.elapsed();
    const double cpu = dc::bench::CpuSeconds() - cpuBefore;

    link.Close();
    pty.Close();
    if (frame.Valid() || wallMs < kWaitSeconds * 1000) {
        std::fprintf(stderr, "bench_wait_cpu: the wait did not run its full time (%lld ms)\n",
                     static_cast<long long>(wallMs));
        return 1;
    }
    std::printf("wait_wall: %lld ms\n", static_cast<long long>(wallMs));
    std::printf("wait_cpu: %.2f ms\n", cpu * 1000.0);
    std::printf("wait_cpu_fraction: %.3f %%\n", 100.0 * cpu * 1000.0 / static_cast<double>(wallMs));
    return 0;
}
