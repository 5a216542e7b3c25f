// A command harness: an application handle on a temp state folder with the
// start-up's shared objects, the real dispatcher and command table,
// captured events and log records.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatch.h"
#include "helpers/temp.h"
#include "services/app.h"
#include "services/updater.h"
#include "support/json_value.h"
#include "support/log.h"

namespace tw::test {

struct LogRecord {
  log::Level level;
  std::string target;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string field(std::string_view name) const {
    for (const auto& [k, v] : fields)
      if (k == name) return v;
    return {};
  }
};

// Captures every record emitted while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<LogRecord> records() const;
  // Records with this message.
  std::vector<LogRecord> with_message(std::string_view message) const;
  // Waits for the first record with this message (records from other
  // threads); none when `limit` passes first.
  std::optional<LogRecord> wait_for(std::string_view message,
                                    std::chrono::seconds limit = std::chrono::seconds(60)) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

class Harness {
 public:
  // The updater has no feed and installs nowhere.
  Harness();
  // The updater uses `config`.
  explicit Harness(updater::Config config);
  // Waits for tasks still holding the application to let go, so the
  // runtime is never torn down from one of its own threads.
  ~Harness();
  const std::string& data_dir() const { return data_.path(); }
  AppHandle app;

  // Calls a command with `args` (JSON text, parsed as the page's text is)
  // and waits for its answer, also when it runs as a task.
  dispatch::Reply call(std::string_view name, std::string_view args_json = "{}", std::string window = "main");
  // The reply parsed; fails the test when the call did not succeed.
  json::Value ok(std::string_view name, std::string_view args_json = "{}");
  // The rejection value parsed; fails the test when the call succeeded.
  json::Value err(std::string_view name, std::string_view args_json = "{}");

  std::vector<std::pair<std::string, std::string>> events() const;
  // Waits for the `nth` event named `name` whose parsed payload satisfies
  // `pred` (any payload when empty), counting from the first event; the
  // payload, or none when no such event came within `limit`.
  std::optional<json::Value> wait_event(std::string_view name, std::function<bool(const json::Value&)> pred = {},
                                        size_t nth = 1, std::chrono::seconds limit = std::chrono::seconds(60)) const;
  // How many times the application asked to restart.
  int restarts() const { return *restarts_; }

  // Windows that `app->window(label)` finds.
  void add_window(std::shared_ptr<Window> window);
  // Statuses the application was asked to exit with (nothing exits).
  std::vector<int> exits() const;
  // Runs the tasks queued for the main loop so far; returns how many ran.
  size_t run_main_tasks();

 private:
  TempDir data_;
  struct Shell {
    mutable std::mutex m;
    std::vector<std::shared_ptr<Window>> windows;
    std::vector<int> exits;
    std::vector<std::function<void()>> tasks;
  };
  std::shared_ptr<Shell> shell_ = std::make_shared<Shell>();
  struct Events {
    mutable std::mutex m;
    mutable std::condition_variable cv;
    std::vector<std::pair<std::string, std::string>> list;
  };
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
  std::shared_ptr<std::atomic<int>> restarts_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace tw::test
