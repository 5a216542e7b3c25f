// The application handle: shared objects looked up by type, the per-user
// folders, event emission to every page, windows by label and the
// asynchronous runtime. GTK-free: the windowed application and the test
// host each plug their own shell in through `ShellPorts`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "platform/runtime.h"
#include "support/record_io.h"

namespace tw {

// A window of the shell, as commands see it. Every operation may fail with
// the shell's own text.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual std::expected<void, std::string> hide() = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> unminimize() = 0;
  virtual std::expected<void, std::string> set_focus() = 0;
  virtual std::expected<void, std::string> minimize() = 0;
  virtual std::expected<void, std::string> toggle_maximize() = 0;
  virtual std::expected<void, std::string> close() = 0;
  virtual std::expected<bool, std::string> is_maximized() = 0;
  virtual std::expected<void, std::string> start_dragging() = 0;
  struct Size {
    double width = 0, height = 0;  // physical pixels
  };
  struct Position {
    double x = 0, y = 0;  // physical pixels
  };
  virtual std::expected<Size, std::string> outer_size() = 0;
  virtual std::expected<Position, std::string> outer_position() = 0;
  virtual std::expected<double, std::string> scale_factor() = 0;
  // Logical pixels.
  virtual std::expected<void, std::string> set_size(double width, double height) = 0;
  // Physical pixels.
  virtual std::expected<void, std::string> set_position(double x, double y) = 0;
};

// What the shell provides; every port is optional and has a safe default.
struct ShellPorts {
  std::function<std::expected<std::string, std::string>()> app_data_dir;
  std::function<std::expected<std::string, std::string>()> app_log_dir;
  std::function<std::expected<std::string, std::string>()> app_journal_dir;
  // Delivers an event (payload as JSON text) to every page; any thread.
  std::function<void(std::string_view event, std::string payload_json)> emit;
  std::function<std::shared_ptr<Window>(std::string_view label)> window;
  std::function<void(int status)> exit;
  std::function<void()> restart;
  // Queues a task for a later turn of the main thread's event loop.
  std::function<std::expected<void, std::string>(std::function<void()> task)> run_on_main;
};

class App {
 public:
  explicit App(ShellPorts ports);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Registers a shared object; registering a type twice is a fatal error.
  template <class T>
  void manage(std::shared_ptr<T> object) {
    std::lock_guard g(registry_mutex_);
    auto [it, inserted] = registry_.emplace(std::type_index(typeid(T)), std::move(object));
    if (!inserted) fatal_twice(typeid(T).name());
  }

  // The shared object of type T, or null when none is registered.
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard g(registry_mutex_);
    auto it = registry_.find(std::type_index(typeid(T)));
    if (it == registry_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // The registered shared object of type T. Start-up checks that every one
  // the services use is there (`check_registered`), so a missing one is a
  // fatal error here rather than a fresh object nobody else sees.
  template <class T>
  std::shared_ptr<T> state() const {
    auto s = try_state<T>();
    if (!s) fatal_missing(typeid(T).name());
    return s;
  }

  // Fails with a text naming the first of the types that is not registered.
  template <class... T>
  std::expected<void, std::string> check_registered() const {
    std::string missing;
    ((missing.empty() && !try_state<T>() ? void(missing = type_name(typeid(T).name())) : void()), ...);
    if (missing.empty()) return {};
    return std::unexpected("shared state " + missing + " was never registered");
  }

  // The per-user application data folder (identifier "com.tarnwick.app").
  std::expected<std::string, std::string> app_data_dir() const;
  // The per-user log folder of the application.
  std::expected<std::string, std::string> app_log_dir() const;
  // The per-user folder of the batch-rename journals.
  std::expected<std::string, std::string> app_journal_dir() const;

  void emit(std::string_view event, std::string payload_json) const;
  template <class T>
  void emit_value(std::string_view event, const T& payload) const {
    emit(event, json::write(payload));
  }

  std::shared_ptr<Window> window(std::string_view label) const;
  void exit(int status) const;
  void restart() const;
  // Queues `task` on the main thread's event loop; fails when the shell has
  // no loop to queue it on.
  std::expected<void, std::string> run_on_main(std::function<void()> task) const;

  Runtime& runtime() { return runtime_; }

 private:
  // The readable form of a type's name.
  static std::string type_name(const char* mangled);
  [[noreturn]] static void fatal_twice(const char* type);
  [[noreturn]] static void fatal_missing(const char* type);
  ShellPorts ports_;
  mutable std::mutex registry_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> registry_;
  Runtime runtime_;
};

// A cheap, cloneable handle on the application.
using AppHandle = std::shared_ptr<App>;

}  // namespace tw
