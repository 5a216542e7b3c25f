// A small layer over Linux inotify: one instance, watches by path, and
// reading the queued events with a time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/os.h"

namespace tw::inotify {

struct Event {
  int wd = -1;        // -1 for a queue overflow
  uint32_t mask = 0;  // IN_* bits
  std::string name;   // the entry's name inside the watched folder; empty for the folder itself
};

class Instance {
 public:
  // A non-blocking, close-on-exec instance.
  static os::Result<Instance> create();

  // Watches `path` for `mask`. Two paths naming the same inode give the
  // same descriptor (the mask is then replaced).
  os::Result<int> add_watch(const std::string& path, uint32_t mask);
  os::Result<void> remove_watch(int wd);

  // Waits at most `timeout` for events and returns those one read takes
  // (at most 64 KiB of them; the rest stay queued); empty after a time-out.
  os::Result<std::vector<Event>> read(std::chrono::milliseconds timeout);

 private:
  explicit Instance(os::Fd fd) : fd_(std::move(fd)) {}
  os::Fd fd_;
};

}  // namespace tw::inotify
