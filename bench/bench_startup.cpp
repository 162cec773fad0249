// Start-up of the tool: wall time from process start until the window is shown with its captions
// applied (the program quits right after, --quit-when-shown), median of several runs, and the
// peak resident memory of such a run. Runs headless in a scratch working folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
    double ms = 0;
    long maxRssKb = 0;
    bool ok = false;
};

Run StartOnce(const std::string& program) {
    Run run;
    const char* argv[] = {program.c_str(), "--quit-when-shown", nullptr};
    const auto start = std::chrono::steady_clock::now();
    // The program's own diagnostics would only clutter the figures.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &quiet, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        return run;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.maxRssKb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace

int main() {
    const std::string program = DC_BINARY_DIR "/app/dualcom-conf";
    if (!std::filesystem::exists(program)) {
        std::fprintf(stderr, "bench_startup: %s is not built\n", program.c_str());
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // A scratch working folder: the tool reads caption.ini and writes dualset.ini there.
    char scratch[] = "/tmp/bench_startup_XXXXXX";
    if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) {
        std::perror("bench_startup");
        return 1;
    }

    constexpr int kRuns = 7;
    StartOnce(program);  // warm the file cache and the font cache
    std::vector<double> times;
    long peakKb = 0;
    bool ok = true;
    for (int i = 0; i < kRuns; ++i) {
        const Run r = StartOnce(program);
        ok = ok && r.ok;
        times.push_back(r.ms);
        peakKb = std::max(peakKb, r.maxRssKb);
    }
    std::filesystem::remove_all(scratch);
    if (!ok) {
        std::fprintf(stderr, "bench_startup: the program did not start and quit cleanly\n");
        return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("startup_ms: %.0f ms\n", times[times.size() / 2]);
    std::printf("startup_peak_rss_mb: %.1f MB\n", peakKb / 1024.0);
    return 0;
}
