#include "remote/watchdog.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace tw::remote {

namespace {

class Watchdog {
 public:
  static Watchdog& get() {
    // Never destroyed: deadlines may be armed by threads that outlive main.
    static Watchdog* w = new Watchdog();
    return *w;
  }

  uint64_t arm(Deadline::Clock::time_point at, std::function<void()> fn) {
    std::lock_guard g(m_);
    uint64_t id = ++next_;
    armed_.emplace(std::make_pair(at, id), std::move(fn));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    cv_.notify_one();
    return id;
  }

  // Disarms; after it returns the action is not running and never will.
  void disarm(Deadline::Clock::time_point at, uint64_t id) {
    std::lock_guard g(m_);
    armed_.erase(std::make_pair(at, id));
    fired_.erase(id);
  }

  bool fired(uint64_t id) const {
    std::lock_guard g(m_);
    return fired_.contains(id);
  }

 private:
  Watchdog() = default;

  void run() {
    std::unique_lock lk(m_);
    for (;;) {
      if (armed_.empty()) {
        cv_.wait(lk);
        continue;
      }
      auto first = armed_.begin();
      // A copy: the entry may go while the wait has the lock released.
      const auto at = first->first.first;
      if (Deadline::Clock::now() < at) {
        cv_.wait_until(lk, at);
        continue;
      }
      // Runs under the lock, so a disarm never returns while it runs.
      uint64_t id = first->first.second;
      auto fn = std::move(first->second);
      armed_.erase(first);
      fired_.insert(id);
      if (fn) fn();
    }
  }

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::map<std::pair<Deadline::Clock::time_point, uint64_t>, std::function<void()>> armed_;
  std::set<uint64_t> fired_;
  uint64_t next_ = 0;
  std::thread thread_;
};

}  // namespace

Deadline::Deadline(Clock::time_point at, std::function<void()> on_expire)
    : at_(at), id_(Watchdog::get().arm(at, std::move(on_expire))) {}

Deadline::~Deadline() { Watchdog::get().disarm(at_, id_); }

bool Deadline::fired() const { return Watchdog::get().fired(id_); }

}  // namespace tw::remote
