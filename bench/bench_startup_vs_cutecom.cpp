// Start-up of the tool beside Debian's serial terminal cutecom and beside qt_floor (a bare Qt
// Widgets window, the floor that Qt and the system set), in one run under a virtual X server
// (Xvfb): for each program the time from process start until its main window (its first top-level
// window of at least 200 x 200 pixels) is mapped, and its peak resident memory (VmHWM) shortly
// after; medians over runs in turn (the order rotates each round), and the ratios dualcom-conf /
// cutecom against their goals. Where the memory goes is the resident size of each kind of mapping
// (fonts, Qt's libraries, other libraries, heap, the X server's shared image...), where the time
// goes are the stages the tool prints when the benchmark hands it its start time
// (DC_STARTUP_T0). The map is seen by listening on the root window for MapNotify, so no wait
// burns a core. Without cutecom, Xvfb or the X11 headers it says so on one line and skips.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef DC_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kName = "startup_vs_cutecom";

// A program found on PATH, or an empty string.
std::string OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t begin = 0;
    while (begin <= dirs.size()) {
        size_t end = dirs.find(':', begin);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string candidate = dirs.substr(begin, end - begin) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        begin = end + 1;
    }
    return {};
}

int Skip(const char* why) {
    std::printf("%s: skipped (%s)\n", kName, why);
    return 0;
}

#ifdef DC_HAVE_X11

// Time a window of the program needs to appear, and the time the memory figure is read after it.
constexpr auto kMapTimeout = 20s;
constexpr auto kSettle = 500ms;
constexpr auto kExitTimeout = 5s;
constexpr int kRuns = 9;
// The smallest width and height taken for a main window, in pixels.
constexpr int kMainWindowMin = 200;

// The environment of a started program: the virtual display, the xcb platform, a scratch home
// (both programs keep their settings there), the rest as inherited.
std::vector<std::string> ChildEnvironment(const std::string& display, const std::string& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (key == "DISPLAY" || key == "QT_QPA_PLATFORM" || key == "HOME" || key == "XDG_CONFIG_HOME" ||
            key == "WAYLAND_DISPLAY") {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    return env;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& errors = "/dev/null") {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    // The programs' own diagnostics would only clutter the figures.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    return spawned == 0 ? pid : -1;
}

// Ends a started program: SIGTERM, then SIGKILL if it has not gone within a few seconds.
void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + kExitTimeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Starts Xvfb on a display it chooses itself; returns its pid and the display name.
std::optional<std::pair<pid_t, std::string>> StartXvfb(const std::string& xvfb) {
    int fds[2];
    if (pipe(fds) != 0) {
        return std::nullopt;
    }
    const std::vector<std::string> argv = {xvfb,        "-displayfd", std::to_string(fds[1]),
                                           "-screen",   "0",          "1280x1024x24",
                                           "-nolisten", "tcp",        "-noreset"};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.push_back(*e);
    }
    const pid_t pid = Spawn(argv, env);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return std::nullopt;
    }
    // Xvfb writes the display number and a newline once it accepts clients.
    std::string number;
    const auto deadline = Clock::now() + 10s;
    while (number.empty() || number.back() != '\n') {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0 || read(fds[0], &c, 1) != 1) {
            close(fds[0]);
            Stop(pid);
            return std::nullopt;
        }
        number += c;
    }
    close(fds[0]);
    number.pop_back();
    return std::make_pair(pid, ":" + number);
}

long PeakRssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

// The kinds of mapping the resident memory is split into, in the order they are printed.
const char* const kKinds[] = {"fonts",      "qt_libraries",       "other_libraries",
                              "program",    "heap_and_anonymous", "x_shared_image",
                              "other_files"};

std::string KindOf(const std::string& path, const std::string& program) {
    if (path.empty() || path[0] == '[') {
        return "heap_and_anonymous";
    }
    if (path.find("/fonts/") != std::string::npos || path.find("fontconfig") != std::string::npos) {
        return "fonts";
    }
    if (path.find("memfd:xorg") != std::string::npos || path.find("SYSV") != std::string::npos ||
        path.rfind("/dev/shm/", 0) == 0) {
        return "x_shared_image";
    }
    if (path == program) {
        return "program";
    }
    if (path.find("/libQt") != std::string::npos || path.find("/plugins/") != std::string::npos) {
        return "qt_libraries";
    }
    if (path.find(".so") != std::string::npos) {
        return "other_libraries";
    }
    return "other_files";
}

// Resident kilobytes by kind of mapping, from /proc/PID/smaps.
std::map<std::string, double> ResidentByKind(pid_t pid, const std::string& program) {
    std::map<std::string, double> kb;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    std::string kind = "heap_and_anonymous";
    while (std::getline(smaps, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            kb[kind] += std::strtod(line.c_str() + 4, nullptr);
            continue;
        }
        // A mapping's line: "start-end perms offset dev inode [path]".
        std::istringstream words(line);
        std::string range, perms, offset, dev, inode, path;
        if (!(words >> range >> perms >> offset >> dev >> inode) || range.find('-') == std::string::npos ||
            line.find(':') < range.size()) {
            continue;
        }
        std::getline(words >> std::ws, path);
        kind = KindOf(path, program);
    }
    return kb;
}

// The stages the tool printed ("startup-stage NAME MS"), by name.
std::map<std::string, double> Stages(const std::string& file) {
    std::map<std::string, double> stages;
    std::ifstream in(file);
    std::string word, name;
    double ms = 0;
    while (in >> word) {
        if (word == "startup-stage" && in >> name >> ms) {
            stages[name] = ms;
        }
    }
    return stages;
}

// The 1-minute load average, from /proc/loadavg.
double Load() {
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

struct Run {
    double mapMs = 0;
    long peakKb = 0;
    bool ok = false;
    std::map<std::string, double> residentKb;
    std::map<std::string, double> stageMs;
};

class Bench {
  public:
    Bench(Display* display, std::string displayName, std::string home)
        : display_(display),
          displayName_(std::move(displayName)),
          home_(std::move(home)),
          wmPid_(XInternAtom(display, "_NET_WM_PID", False)) {
        XSetErrorHandler(&Bench::IgnoreGoneWindow);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }

    // Starts the program, waits until one of its top-level windows is mapped, lets it settle,
    // reads its peak memory and ends it.
    Run Once(const std::vector<std::string>& argv) {
        Run run;
        Drain();
        const std::string errors = home_ + "/stderr.txt";
        std::vector<std::string> env = ChildEnvironment(displayName_, home_);
        const auto start = Clock::now();
        // steady_clock is CLOCK_MONOTONIC, the clock the tool reads its stages from.
        env.push_back(
            "DC_STARTUP_T0=" +
            std::to_string(
                std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count()));
        const pid_t pid = Spawn(argv, env, errors);
        if (pid < 0) {
            return run;
        }
        const bool mapped = WaitForMap(pid, start + kMapTimeout);
        run.mapMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (mapped) {
            std::this_thread::sleep_for(kSettle);
            run.peakKb = PeakRssKb(pid);
            run.residentKb = ResidentByKind(pid, argv[0]);
            run.ok = run.peakKb > 0;
        }
        Stop(pid);
        run.stageMs = Stages(errors);
        return run;
    }

  private:
    // Throws away what earlier runs left in the queue.
    void Drain() {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
        }
    }

    // The pid a client put on its window, 0 when it has none, -1 when the window is gone again.
    pid_t WindowPid(Window w) {
        windowGone = false;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        if (XGetWindowProperty(display_, w, wmPid_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr) {
            if (type == XA_CARDINAL && format == 32 && count == 1) {
                pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
            }
            XFree(data);
        }
        return windowGone ? -1 : pid;
    }

    bool IsLarge(Window w) {
        XWindowAttributes a{};
        windowGone = false;
        return XGetWindowAttributes(display_, w, &a) != 0 && !windowGone && a.width >= kMainWindowMin &&
               a.height >= kMainWindowMin;
    }

    bool WaitForMap(pid_t pid, Clock::time_point deadline) {
        const int fd = ConnectionNumber(display_);
        while (Clock::now() < deadline) {
            while (XPending(display_) > 0) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type != MapNotify || e.xmap.override_redirect) {
                    continue;
                }
                // Only one program runs at a time; a window that names another pid is not its.
                // Small windows a program maps on its way (a stray field or popup) are not
                // its main window.
                const pid_t owner = WindowPid(e.xmap.window);
                if ((owner == pid || (owner == 0 && !windowGone)) && IsLarge(e.xmap.window)) {
                    return true;
                }
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                return false;  // it ended without a window
            }
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 50);
        }
        return false;
    }

    Display* display_;
    std::string displayName_;
    std::string home_;
    Atom wmPid_;
    static inline bool windowGone = false;

  public:
    // A window can be destroyed between its MapNotify and the look at its pid: that is no
    // reason to stop.
    static int IgnoreGoneWindow(Display*, XErrorEvent* e) {
        if (e->error_code == BadWindow) {
            windowGone = true;
        }
        return 0;
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

#endif  // DC_HAVE_X11

}  // namespace

int main() {
    const std::string cutecom = OnPath("cutecom");
    if (cutecom.empty()) {
        return Skip("cutecom is not installed: apt install cutecom");
    }
    const std::string xvfb = OnPath("Xvfb");
    if (xvfb.empty()) {
        return Skip("Xvfb is not installed: apt install xvfb");
    }
#ifndef DC_HAVE_X11
    return Skip("built without the X11 headers: apt install libx11-dev");
#else
    const std::string program = DC_BINARY_DIR "/app/dualcom-conf";
    if (!std::filesystem::exists(program)) {
        std::fprintf(stderr, "%s: %s is not built\n", kName, program.c_str());
        return 1;
    }

    // A scratch working folder and home: dualcom-conf writes dualset.ini into the working
    // folder, cutecom its settings under the home.
    char scratch[] = "/tmp/bench_startup_vs_cutecom_XXXXXX";
    if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) {
        std::perror(kName);
        return 1;
    }
    const auto server = StartXvfb(xvfb);
    if (!server) {
        std::filesystem::remove_all(scratch);
        return Skip("Xvfb did not start");
    }
    Display* display = XOpenDisplay(server->second.c_str());
    if (display == nullptr) {
        Stop(server->first);
        std::filesystem::remove_all(scratch);
        return Skip("cannot connect to Xvfb");
    }

    // qt_floor is built beside the benchmark; cutecom comes from Debian.
    const std::vector<std::vector<std::string>> programs = {{program}, {cutecom}, {QT_FLOOR_PATH}};
    const char* const names[] = {"dualcom_conf", "cutecom", "qt_floor"};
    const size_t count = programs.size();
    Bench bench(display, server->second, scratch);
    const double loadBefore = Load();
    // One unmeasured run each warms the file cache and the font cache and writes first settings.
    bool ok = true;
    for (const auto& p : programs) {
        ok = ok && bench.Once(p).ok;
    }
    std::vector<std::vector<Run>> runs(count);
    for (int i = 0; ok && i < kRuns; ++i) {
        // The order rotates, so no program always runs right after the same other.
        for (size_t k = 0; ok && k < count; ++k) {
            const size_t which = (k + size_t(i)) % count;
            runs[which].push_back(bench.Once(programs[which]));
            ok = runs[which].back().ok;
        }
    }
    const double loadAfter = Load();
    XCloseDisplay(display);
    Stop(server->first);
    std::filesystem::remove_all(scratch);
    if (!ok) {
        std::fprintf(stderr, "%s: a program did not map its window under Xvfb\n", kName);
        return 1;
    }

    auto median = [&runs](size_t which, auto value) {
        std::vector<double> v;
        for (const Run& r : runs[which]) {
            v.push_back(value(r));
        }
        return Median(v);
    };
    std::vector<double> ms(count), mb(count);
    for (size_t k = 0; k < count; ++k) {
        ms[k] = median(k, [](const Run& r) { return r.mapMs; });
        mb[k] = median(k, [](const Run& r) { return double(r.peakKb); }) / 1024.0;
    }
    std::printf("%s_load: %.1f to %.1f (1-minute load average over the run, %u processors)\n", kName,
                loadBefore, loadAfter, std::thread::hardware_concurrency());
    for (size_t k = 0; k < count; ++k) {
        std::printf("%s_%s_map_ms: %.0f ms\n", kName, names[k], ms[k]);
    }
    std::printf("%s_map_time_ratio: %.2f x (goal <= 0.50)\n", kName, ms[0] / ms[1]);
    std::printf(
        "%s_qt_floor_map_time_ratio: %.2f x (a bare Qt Widgets window / cutecom: the least reachable)\n",
        kName, ms[2] / ms[1]);
    for (size_t k = 0; k < count; ++k) {
        std::printf("%s_%s_peak_rss_mb: %.1f MB\n", kName, names[k], mb[k]);
    }
    std::printf("%s_peak_rss_ratio: %.2f x (goal <= 0.50)\n", kName, mb[0] / mb[1]);
    std::printf(
        "%s_qt_floor_peak_rss_ratio: %.2f x (a bare Qt Widgets window / cutecom: the least reachable)\n",
        kName, mb[2] / mb[1]);
    // Where the memory goes: the resident size of each kind of mapping, medians, all three programs.
    for (const char* kind : kKinds) {
        std::printf(
            "%s_rss_%s_mb: dualcom-conf %.1f, cutecom %.1f, qt_floor %.1f MB\n", kName, kind,
            median(0, [kind](const Run& r) { return r.residentKb.count(kind) ? r.residentKb.at(kind) : 0; }) /
                1024.0,
            median(1, [kind](const Run& r) { return r.residentKb.count(kind) ? r.residentKb.at(kind) : 0; }) /
                1024.0,
            median(2, [kind](const Run& r) { return r.residentKb.count(kind) ? r.residentKb.at(kind) : 0; }) /
                1024.0);
    }
    // Where the tool's time goes: each stage's median time since the process started.
    const char* const stages[] = {"main", "application", "window_built", "window_shown", "exposed"};
    const char* const meanings[] = {"libraries loaded and linked",
                                    "QApplication: platform plugin, X connection",
                                    "main window built: pages, captions, settings",
                                    "first show: captions, layout", "first frame painted"};
    double before = 0;
    for (size_t k = 0; k < std::size(stages); ++k) {
        const char* stage = stages[k];
        const double at =
            median(0, [stage](const Run& r) { return r.stageMs.count(stage) ? r.stageMs.at(stage) : 0; });
        std::printf("%s_dualcom_conf_stage_%s_ms: %.0f ms (+%.0f: %s)\n", kName, stage, at, at - before,
                    meanings[k]);
        before = at;
    }
    return 0;
#endif
}
