// The asynchronous runtime: a pool of workers for tasks and a larger pool
// for work that blocks (network and file I/O), both started on first use.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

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

  // Runs `fn` on the blocking pool and waits for its result.
  template <class F>
  auto block_on(F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto fut = task->get_future();
    spawn_blocking([task] { (*task)(); });
    return fut.get();
  }

 private:
  asio::thread_pool& workers();
  asio::thread_pool& blocking();
  std::once_flag workers_once_, blocking_once_;
  std::unique_ptr<asio::thread_pool> workers_, blocking_;
};

}  // namespace tw
