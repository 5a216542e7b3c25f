// The asynchronous runtime: a pool of workers for tasks and a larger pool
// for work that blocks (network and file I/O), both started on first use.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace asio {
class thread_pool;
}

namespace tw {

class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `fn` as a task on a worker thread.
  void spawn(std::function<void()> fn);
  // Runs `fn` on the blocking pool.
  void spawn_blocking(std::function<void()> fn);

 private:
  asio::thread_pool& workers();
  asio::thread_pool& blocking();
  std::once_flag workers_once_, blocking_once_;
  std::unique_ptr<asio::thread_pool> workers_, blocking_;
};

}  // namespace tw
