/*
 * Runs queued functions on two thread pools, each created by the first call that needs it and
 * joined on destruction. Both spawn functions wrap their work in guarded before posting it.
 */
#include "platform/runtime.h"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "support/log.h"

namespace tw {

namespace {
// An exception escaping a task is logged and dropped: the pool survives.
std::function<void()> guarded(std::function<void()> fn) {
  // An empty `fn` throws when called, so it too ends up as a logged failure.
  return [fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& e) {
      log::error("tarnwick::runtime", "task failed", {{"error", e.what()}});
    } catch (...) {
      log::error("tarnwick::runtime", "task failed", {{"error", "unknown exception"}});
    }
  };
}
}  // namespace

Runtime::Runtime() = default;

Runtime::~Runtime() {
  // Workers go first: a task still running there may queue blocking work, even creating that pool,
  // and the second join then waits for it.
  if (workers_) workers_->join();
  if (blocking_) blocking_->join();
}

asio::thread_pool& Runtime::workers() {
  std::call_once(workers_once_, [this] {
    // hardware_concurrency may return 0 when unknown; 2 cores give 4 threads, 16 give 16.
    unsigned n = std::max(4u, std::thread::hardware_concurrency());
    workers_ = std::make_unique<asio::thread_pool>(n);
  });
  return *workers_;
}

asio::thread_pool& Runtime::blocking() {
  std::call_once(blocking_once_, [this] { blocking_ = std::make_unique<asio::thread_pool>(32); });
  return *blocking_;
}

void Runtime::spawn(std::function<void()> fn) { asio::post(workers(), guarded(std::move(fn))); }

void Runtime::spawn_blocking(std::function<void()> fn) { asio::post(blocking(), guarded(std::move(fn))); }

}  // namespace tw
