/*
 * Wraps one inotify descriptor: watches are added and removed by the kernel's numbers, and read
 * waits with poll, then unpacks a single buffer of variable-length records into Event values.
 */
#include "platform/inotify.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace tw::inotify {

os::Result<Instance> Instance::create() {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return os::fail("inotify_init1");
  return Instance(os::Fd(fd));
}

os::Result<int> Instance::add_watch(const std::string& path, uint32_t mask) {
  int wd = ::inotify_add_watch(fd_.get(), path.c_str(), mask);
  if (wd < 0) return os::fail("inotify_add_watch");
  return wd;
}

// Events queued before the removal can still be read afterwards, and the kernel adds an IN_IGNORED
// event for `wd`.
os::Result<void> Instance::remove_watch(int wd) {
  if (::inotify_rm_watch(fd_.get(), wd) != 0) return os::fail("inotify_rm_watch");
  return {};
}

os::Result<std::vector<Event>> Instance::read(std::chrono::milliseconds timeout) {
  pollfd p{fd_.get(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return os::fail("poll");
  std::vector<Event> out;
  if (ready == 0) return out;

  // One read per call: a folder that keeps changing must not keep the
  // caller here. What the buffer does not take stays queued for the next call.
  alignas(inotify_event) char buf[64 * 1024];
  auto got = os::read(fd_.get(), buf, sizeof buf);
  if (!got) {
    // The descriptor is non-blocking, so a queue emptied since poll returned counts as no events,
    // not as a failure.
    if (got.error().err == EAGAIN) return out;
    return std::unexpected(got.error());
  }
  const ssize_t n = static_cast<ssize_t>(*got);
  for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
    inotify_event ev;
    std::memcpy(&ev, buf + off, sizeof ev);
    Event e{ev.wd, ev.mask, {}};
    // `len` counts the NUL padding too: "a.txt" may come with a len of 16, giving a 5-character
    // name while the offset moves on by 32.
    if (ev.len > 0) e.name.assign(buf + off + sizeof ev, ::strnlen(buf + off + sizeof ev, ev.len));
    out.push_back(std::move(e));
    off += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
  }
  return out;
}

}  // namespace tw::inotify
