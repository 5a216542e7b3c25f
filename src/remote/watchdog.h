// Deadlines for blocking network calls that have no time limit of their
// own: when a deadline passes, its action runs once (typically shutting
// down the socket, which wakes every call blocked on it). One thread
// serves every deadline of the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tw::remote {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // Arms `on_expire` for `at`. The action runs on the watchdog's thread and
  // must be short; it never runs after the destructor has returned.
  Deadline(Clock::time_point at, std::function<void()> on_expire);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  Clock::time_point at() const { return at_; }
  // The time has come (whether or not the action already ran).
  bool passed() const { return Clock::now() >= at_; }
  // The action ran.
  bool fired() const;

 private:
  Clock::time_point at_;
  uint64_t id_;
};

}  // namespace tw::remote
