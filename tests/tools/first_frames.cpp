// Test helper: starts a program under the current X display and reads its
// first top-level window's picture again and again, from the moment it is
// mapped until at least --rows bands of text are painted right of --left
// pixels. Prints one JSON line per picture that differs from the one
// before: ms since exec, the share of dark and of light pixels, the most
// common colour and its share (1 for a picture of one colour), and the
// bands of text counted.
// With --out DIR each of those pictures is kept there as NNN.ppm.
//   first_frames --rows N [--left PX] [--timeout S] [--out DIR] -- PROGRAM ARGS...
// Exits 0 once the rows are painted, 1 when they are not within --timeout.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>

#include "xframes.h"

namespace {

namespace xframes = tw::xframes;

using Clock = std::chrono::steady_clock;

struct Summary {
  double dark = 0, light = 0;  // shares of pixels by relative luminance
  unsigned long common = 0;    // 0xRRGGBB
  double common_share = 0;
};

double luminance(unsigned long p) {
  auto lin = [](unsigned v) {
    double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin((p >> 16) & 0xff) + 0.7152 * lin((p >> 8) & 0xff) + 0.0722 * lin(p & 0xff);
}

Summary summarise(XImage* img) {
  std::unordered_map<unsigned long, long> counts;
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) ++counts[XGetPixel(img, x, y) & 0xffffff];
  const double n = static_cast<double>(img->width) * img->height;
  Summary s;
  long best = 0;
  for (auto [colour, count] : counts) {
    // Dark: below the luminance of mid grey (#777); light: above #bbb's.
    double l = luminance(colour);
    if (l < 0.18) s.dark += count / n;
    else if (l > 0.5) s.light += count / n;
    if (count > best) best = count, s.common = colour;
  }
  s.common_share = best / n;
  return s;
}

bool same(XImage* a, XImage* b) {
  if (!a || !b || a->width != b->width || a->height != b->height || a->bytes_per_line != b->bytes_per_line)
    return false;
  return std::memcmp(a->data, b->data, static_cast<size_t>(a->bytes_per_line) * a->height) == 0;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: first_frames --rows N [--left PX] [--timeout S] [--out DIR] -- PROGRAM ARGS...\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 0, left = 0, timeout_s = 120;
  std::string out;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
    if (i + 1 >= argc) usage();
    std::string a = argv[i];
    if (a == "--rows") rows = std::atoi(argv[i + 1]);
    else if (a == "--left") left = std::atoi(argv[i + 1]);
    else if (a == "--timeout") timeout_s = std::atoi(argv[i + 1]);
    else if (a == "--out") out = argv[i + 1];
    else usage();
  }
  if (rows <= 0 || i + 1 >= argc) usage();
  char** program = argv + i + 1;

  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "first_frames: no X display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);

  const auto t0 = Clock::now();
  const auto ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
  const pid_t child = xframes::start(program);
  const auto deadline = t0 + std::chrono::seconds(timeout_s);
  auto stop = [&](int status) {
    xframes::stop(child);
    return status;
  };
  const Window win = xframes::first_window(d, deadline);
  if (!win) {
    std::fprintf(stderr, "first_frames: no window within %d s\n", timeout_s);
    return stop(1);
  }

  XImage* prev = nullptr;
  int kept = 0;
  for (;;) {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "first_frames: fewer than %d rows painted within %d s\n", rows, timeout_s);
      if (prev) XDestroyImage(prev);
      return stop(1);
    }
    XImage* img = xframes::grab(d, win);
    const double at = ms();
    if (!img || same(img, prev)) {
      if (img) XDestroyImage(img);
      // A short pause between reads leaves the cores to the program.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    Summary s = summarise(img);
    std::string file;
    if (!out.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "/%03d.ppm", kept);
      file = out + name;
      if (!xframes::save_ppm(img, file)) file.clear();
    }
    ++kept;
    const int bands = xframes::text_bands(img, left);
    std::printf(
        "{\"ms\":%.1f,\"dark\":%.4f,\"light\":%.4f,\"common\":\"#%06lx\",\"commonShare\":%.4f,\"bands\":%d,"
        "\"file\":\"%s\"}\n",
        at, s.dark, s.light, s.common, s.common_share, bands, file.c_str());
    std::fflush(stdout);
    if (prev) XDestroyImage(prev);
    prev = img;
    if (bands >= rows) break;
  }
  XDestroyImage(prev);
  return stop(0);
}
