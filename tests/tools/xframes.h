// A program's window under X, for the window tests and the start-up
// benchmark: the program started from exec, its first top-level window, the
// window's picture, the bands of text down a column strip (how they tell
// that rows are painted) and a binary PPM of the picture.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace tw::xframes {

// Starts the program in a session of its own, so that it and its children
// can be ended together. Call after selecting SubstructureNotify on the root
// window, or its first window may be missed.
inline pid_t start(char** program) {
  pid_t child = fork();
  if (child == 0) {
    setsid();
    execvp(program[0], program);
    std::perror("exec");
    _exit(127);
  }
  return child;
}

// The first top-level window mapped (not a pop-up, at least 100 px square),
// or 0 when none is mapped before the deadline.
inline Window first_window(Display* d, std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    if (!XPending(d)) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 5);
      continue;
    }
    XEvent ev;
    XNextEvent(d, &ev);
    XWindowAttributes a;
    if (ev.type == MapNotify && !ev.xmap.override_redirect && XGetWindowAttributes(d, ev.xmap.window, &a) &&
        a.width >= 100 && a.height >= 100)
      return ev.xmap.window;
  }
  return 0;
}

// Ends the program's session: SIGTERM, SIGKILL after a second.
inline void stop(pid_t child) {
  kill(-child, SIGTERM);
  for (int k = 0; k < 50 && waitpid(child, nullptr, WNOHANG) == 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// The window's picture, or null when it cannot be read (not viewable, gone).
inline XImage* grab(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return nullptr;
  return XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
}

// Bands of text down the column strip right of `left` (4 px in, 8 px short
// of the right edge): a pixel line is inked when a pixel differs clearly
// from the line's first one, so uniform borders do not count.
inline int text_bands(XImage* img, int left) {
  int x0 = left + 4, x1 = img->width - 8;
  if (x1 - x0 <= 8) return 0;
  int count = 0, gap = 0;
  bool inked = false;
  for (int y = 0; y < img->height; ++y) {
    unsigned long first = XGetPixel(img, x0, y);
    int r0 = (first >> 16) & 0xff, g0 = (first >> 8) & 0xff, b0 = first & 0xff;
    bool ink = false;
    for (int x = x0 + 1; x < x1 && !ink; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      ink = std::abs(int((p >> 16) & 0xff) - r0) + std::abs(int((p >> 8) & 0xff) - g0) + std::abs(int(p & 0xff) - b0) >
            60;
    }
    if (ink && !inked && gap >= 2) ++count;
    inked = ink;
    gap = ink ? 0 : gap + 1;
  }
  return count;
}

// The picture as a binary PPM; false when the file cannot be written.
inline bool save_ppm(XImage* img, const std::string& file) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", img->width, img->height);
  std::string line(static_cast<size_t>(img->width) * 3, '\0');
  for (int y = 0; y < img->height; ++y) {
    for (int x = 0; x < img->width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      line[x * 3] = static_cast<char>(p >> 16);
      line[x * 3 + 1] = static_cast<char>(p >> 8);
      line[x * 3 + 2] = static_cast<char>(p);
    }
    std::fwrite(line.data(), 1, line.size(), f);
  }
  return std::fclose(f) == 0;
}

}  // namespace tw::xframes
