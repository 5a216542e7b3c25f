/*
 * Builds an application whose shell callbacks only record what they are asked, and lets tests
 * drive it through the real dispatcher. The constructor hands the callbacks to App and then
 * registers the shared objects; call() sends a command and blocks until its respond callback
 * delivers the reply, and ok() and err() parse that reply. Events, windows, exits and queued tasks
 * sit in mutex-guarded blocks held by shared pointers, because the callbacks inside App may still
 * use them from other threads. Log capture works the same way through a log sink.
 */
#include "helpers/harness.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "services/lib.h"

namespace tw::test {

struct LogCapture::Shared {
  mutable std::mutex m;
  std::condition_variable cv;
  std::vector<LogRecord> records;
};

LogCapture::LogCapture() : shared_(std::make_shared<Shared>()) {
  // The sink owns a reference to the shared block, not to the LogCapture, so a record arriving
  // late still has a live mutex and list. The views are copied into strings before the lock is
  // taken, which keeps the critical section short.
  log::set_sink([s = shared_](log::Level level, std::string_view target, std::string_view message,
                              std::span<const log::Field> fields) {
    LogRecord r{level, std::string(target), std::string(message), {}};
    for (const auto& f : fields) r.fields.emplace_back(std::string(f.name), f.value);
    {
      std::lock_guard g(s->m);
      s->records.push_back(std::move(r));
    }
    s->cv.notify_all();
  });
}

LogCapture::~LogCapture() { log::set_sink(nullptr); }

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard g(shared_->m);
  return shared_->records;
}

std::vector<LogRecord> LogCapture::with_message(std::string_view message) const {
  std::vector<LogRecord> out;
  for (auto& r : records())
    if (r.message == message) out.push_back(r);
  return out;
}

std::optional<LogRecord> LogCapture::wait_for(std::string_view message, std::chrono::seconds limit) const {
  std::unique_lock g(shared_->m);
  std::optional<LogRecord> found;
  // The predicate runs once before any waiting, so a record captured earlier is found at once.
  shared_->cv.wait_for(g, limit, [&] {
    for (const auto& r : shared_->records)
      if (r.message == message) {
        found = r;
        return true;
      }
    return false;
  });
  return found;
}

Harness::Harness() : Harness(updater::Config{}) {}

Harness::Harness(updater::Config config) {
  ShellPorts ports;
  std::string dir = data_.path() + "/data";
  ports.app_data_dir = [dir]() -> std::expected<std::string, std::string> { return dir; };
  std::string logs = data_.path() + "/logs";
  ports.app_log_dir = [logs]() -> std::expected<std::string, std::string> { return logs; };
  std::string journals = data_.path() + "/journals";
  ports.app_journal_dir = [journals]() -> std::expected<std::string, std::string> { return journals; };
  // Holds the event block rather than `this`: the Harness members are destroyed before app, which
  // is declared ahead of them, and app owns this callback.
  ports.emit = [ev = events_](std::string_view event, std::string payload) {
    {
      std::lock_guard g(ev->m);
      ev->list.emplace_back(std::string(event), std::move(payload));
    }
    ev->cv.notify_all();
  };
  ports.window = [sh = shell_](std::string_view label) -> std::shared_ptr<Window> {
    std::lock_guard g(sh->m);
    for (const auto& w : sh->windows)
      if (w->label() == label) return w;
    return nullptr;
  };
  ports.exit = [sh = shell_](int status) {
    std::lock_guard g(sh->m);
    sh->exits.push_back(status);
  };
  // The task is only queued; it runs when the test calls run_main_tasks().
  ports.run_on_main = [sh = shell_](std::function<void()> task) -> std::expected<void, std::string> {
    std::lock_guard g(sh->m);
    sh->tasks.push_back(std::move(task));
    return {};
  };
  ports.restart = [r = restarts_] { ++*r; };
  app = std::make_shared<App>(std::move(ports));
  lib::register_shared(*app, std::move(config));
}

Harness::~Harness() {
  // A use count of 1 means that only this handle is left. After 60000 pauses of 1 ms, at least a
  // minute, the teardown goes on regardless.
  for (int i = 0; i < 60000 && app.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Harness::add_window(std::shared_ptr<Window> window) {
  std::lock_guard g(shell_->m);
  shell_->windows.push_back(std::move(window));
}

std::vector<int> Harness::exits() const {
  std::lock_guard g(shell_->m);
  return shell_->exits;
}

size_t Harness::run_main_tasks() {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard g(shell_->m);
    // The queue is emptied under the lock but run outside it, so a task may queue another one
    // without deadlocking. Such a task waits for the next run_main_tasks() call.
    tasks.swap(shell_->tasks);
  }
  for (auto& t : tasks) t();
  return tasks.size();
}

dispatch::Reply Harness::call(std::string_view name, std::string_view args_json, std::string window) {
  auto args = json::parse(args_json);
  EXPECT_TRUE(args.has_value()) << "bad test arguments: " << args_json;
  // A promise cannot be copied, so the callback shares it by pointer, which also keeps it alive
  // until a background command answers. It must be answered exactly once: a second set_value
  // throws.
  auto promise = std::make_shared<std::promise<dispatch::Reply>>();
  auto fut = promise->get_future();
  dispatch::Call c;
  c.name = std::string(name);
  // The arguments travel as their text, as the shell hands the page's calls on.
  c.args = std::string(args_json);
  c.window = std::move(window);
  c.respond = [promise](dispatch::Reply r) { promise->set_value(std::move(r)); };
  if (!dispatch::command_dispatcher(app, std::move(c)))
    return dispatch::Reply{false, json::quote(dispatch::not_found_text(name))};
  return fut.get();
}

json::Value Harness::ok(std::string_view name, std::string_view args_json) {
  auto r = call(name, args_json);
  EXPECT_TRUE(r.ok) << name << " failed: " << r.json;
  auto v = json::parse(r.json);
  return v ? *v : json::Value();
}

json::Value Harness::err(std::string_view name, std::string_view args_json) {
  auto r = call(name, args_json);
  EXPECT_FALSE(r.ok) << name << " succeeded: " << r.json;
  auto v = json::parse(r.json);
  return v ? *v : json::Value();
}

std::vector<std::pair<std::string, std::string>> Harness::events() const {
  std::lock_guard g(events_->m);
  return events_->list;
}

std::optional<json::Value> Harness::wait_event(std::string_view name, std::function<bool(const json::Value&)> pred,
                                               size_t nth, std::chrono::seconds limit) const {
  std::unique_lock g(events_->m);
  // Both counters outlive a single scan, so each wake-up looks only at new events and counts none
  // twice. With nth = 2, the first match raises matched to 1 and scanning goes on; the second one
  // ends the wait. An nth of 0 is never met.
  size_t seen = 0, matched = 0;
  std::optional<json::Value> found;
  auto scan = [&] {
    for (; seen < events_->list.size(); ++seen) {
      const auto& [ev, payload] = events_->list[seen];
      if (ev != name) continue;
      auto v = json::parse(payload);
      // pred runs with the event mutex held, so it must not call events() or cause an emit on this
      // thread.
      if (v && (!pred || pred(*v)) && ++matched == nth) {
        found = std::move(*v);
        ++seen;
        return true;
      }
    }
    return false;
  };
  events_->cv.wait_for(g, limit, scan);
  return found;
}

}  // namespace tw::test
