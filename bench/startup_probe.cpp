// Starts one program under the current X display and times it from exec:
// when its first top-level window is mapped, and (with --rows) when a band
// of at least N text rows is painted right of --left pixels. Then it reads
// the resident and proportional memory of the program's whole process tree
// --settle ms after exec, scrolls the list under the pointer with --wheel
// wheel clicks (XTest) and reads the memory again. Prints one JSON line;
// --shot keeps the window's last picture.
//   startup_probe [--rows N] [--left PX] [--settle MS] [--wheel CLICKS] [--timeout S] [--shot FILE.ppm] [--verbose] --
//   PROGRAM ARGS...
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xframes.h"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point t0;

double ms_since_start() { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Memory {
  long rss_kib = 0, pss_kib = 0;
  int processes = 0;
};

// Rss and Pss of `root` and every process below it.
// With `verbose`, each process's figures go to standard error.
Memory tree_memory(pid_t root, bool verbose) {
  std::map<pid_t, pid_t> parent;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream st("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      if (!std::getline(st, line)) continue;
      // The command name in parentheses may hold blanks: read after its end.
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      parent[pid] = ppid;
    }
    closedir(d);
  }
  Memory m;
  for (auto [pid, ppid] : parent) {
    pid_t p = pid;
    while (p > 1 && p != root) {
      auto it = parent.find(p);
      p = it == parent.end() ? 0 : it->second;
    }
    if (p != root) continue;
    std::ifstream roll("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key, unit;
    long value, rss = 0, pss = 0;
    while (roll >> key) {
      if (key == "Rss:" && roll >> value >> unit) rss = value;
      else if (key == "Pss:" && roll >> value >> unit) pss = value;
      else roll.ignore(1 << 12, '\n');
    }
    if (verbose) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      std::fprintf(stderr, "  %-24s rss %7ld KiB  pss %7ld KiB\n", name.c_str(), rss, pss);
    }
    m.rss_kib += rss;
    m.pss_kib += pss;
    ++m.processes;
  }
  return m;
}

// Bands of text right of `left`, as the window tests count them.
int text_bands(Display* d, Window w, int left) {
  XImage* img = tw::xframes::grab(d, w);
  if (!img) return 0;
  int n = tw::xframes::text_bands(img, left);
  XDestroyImage(img);
  return n;
}

// The window's picture, to see what a run ended on.
void save_shot(Display* d, Window w, const std::string& file) {
  if (XImage* img = tw::xframes::grab(d, w)) {
    tw::xframes::save_ppm(img, file);
    XDestroyImage(img);
  }
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

void usage() {
  std::fprintf(
      stderr,
      "usage: startup_probe [--rows N] [--left PX] [--settle MS] [--wheel CLICKS] [--timeout S] [--shot FILE.ppm] [--verbose] -- PROGRAM ARGS...\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 0, left = 0, settle_ms = 3000, wheel = 0, timeout_s = 60;
  bool verbose = false;
  std::string shot;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") break;
    if (a == "--verbose") {
      verbose = true;
      continue;
    }
    if (i + 1 >= argc) usage();
    if (a == "--shot") {
      shot = argv[++i];
      continue;
    }
    int v = std::atoi(argv[++i]);
    if (a == "--rows") rows = v;
    else if (a == "--left") left = v;
    else if (a == "--settle") settle_ms = v;
    else if (a == "--wheel") wheel = v;
    else if (a == "--timeout") timeout_s = v;
    else usage();
  }
  if (i + 1 >= argc) usage();
  char** program = argv + i + 1;

  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "startup_probe: no X display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);

  t0 = Clock::now();
  const pid_t child = tw::xframes::start(program);
  auto deadline = t0 + std::chrono::seconds(timeout_s);
  auto stop = [&](int status) {
    tw::xframes::stop(child);
    return status;
  };
  const Window win = tw::xframes::first_window(d, deadline);
  if (!win) {
    std::fprintf(stderr, "startup_probe: no window within %d s\n", timeout_s);
    return stop(1);
  }
  const double mapped_ms = ms_since_start();

  double rows_ms = -1;
  if (rows > 0) {
    while (text_bands(d, win, left) < rows) {
      if (Clock::now() > deadline) {
        std::fprintf(stderr, "startup_probe: fewer than %d rows painted within %d s\n", rows, timeout_s);
        return stop(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    rows_ms = ms_since_start();
  }

  std::this_thread::sleep_until(t0 + std::chrono::milliseconds(settle_ms));
  Memory settled = tree_memory(child, verbose);

  Memory scrolled;
  if (wheel > 0) {
    // The pointer over the middle of the list, right of `left`.
    XWindowAttributes a;
    XGetWindowAttributes(d, win, &a);
    int x = 0, y = 0;
    Window unused;
    XTranslateCoordinates(d, win, root, left + (a.width - left) / 2, a.height / 2, &x, &y, &unused);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int k = 0; k < wheel; ++k) {
      XTestFakeButtonEvent(d, 5, True, CurrentTime);
      XTestFakeButtonEvent(d, 5, False, CurrentTime);
      if (k % 20 == 19) {
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
      }
    }
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    scrolled = tree_memory(child, verbose);
  }
  if (!shot.empty()) save_shot(d, win, shot);

  std::printf(
      "{\"mappedMs\":%.1f,\"rowsMs\":%.1f,\"rssKiB\":%ld,\"pssKiB\":%ld,\"processes\":%d,"
      "\"scrolledRssKiB\":%ld,\"scrolledPssKiB\":%ld}\n",
      mapped_ms, rows_ms, settled.rss_kib, settled.pss_kib, settled.processes, scrolled.rss_kib, scrolled.pss_kib);
  std::fflush(stdout);
  return stop(0);
}
