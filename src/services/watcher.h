// The folder watcher: the page names the local folders its panes show, a
// background thread keeps them under inotify (not recursively) and sends
// "fs-changed" once per touched folder for each burst of file events.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/inotify.h"
#include "services/app.h"
#include "support/record_io.h"

namespace tw {

// Each watch key with the spellings of it the page sent, in order.
using WatchTargets = std::map<std::string, std::vector<std::string>>;

// The folders the page last asked for, shared between the command and the
// watcher thread. A key de-duplicates and is what gets reported and logged;
// its spellings are what gets watched, since a lower-cased path (or one with
// a trailing backslash) names another folder here, or none.
struct WatchState {
  std::mutex mutex;
  WatchTargets targets;
  std::atomic<uint64_t> generation{0};  // raised after every replacement of targets
};

// Payload of the event "fs-changed".
struct FsChanged {
  std::string path;
};
TW_JSON_RECORD(FsChanged, path);

namespace watcher {

inline constexpr std::string_view kTarget = "tarnwick::watcher";
inline constexpr auto kFirstWait = std::chrono::milliseconds(500);
inline constexpr auto kDrainWait = std::chrono::milliseconds(50);
inline constexpr size_t kMaxMore = 1001;

// The comparison form of a folder: invalid UTF-8 replaced, trailing
// backslashes removed, full Unicode lower case.
std::string normalize_watch_key(std::string_view path);

// Replaces the targets with the keys of `dirs` (equal keys collapse, each
// keeping its distinct spellings), then raises the generation. Never fails.
void set_watch_targets(WatchState& state, const std::vector<std::string>& dirs);

// The keys of `first` that `second` lacks, then those of `second` that
// `first` lacks; no defined order.
std::pair<std::vector<std::string>, std::vector<std::string>> diff_targets(const std::vector<std::string>& first,
                                                                           const std::vector<std::string>& second);

// Adds to `batch` every key of `watched` that some path begins with (text
// prefix, ignoring case), unless the batch already holds it.
void match_event_dirs(const std::vector<std::string>& paths, const std::vector<std::string>& watched,
                      std::vector<std::string>& batch);

// The watcher thread's own state: the watched folders, the inotify
// instance and its pending events. One thread uses it.
class Watcher {
 public:
  // `state_dir`: the application's data folder (may be empty).
  explicit Watcher(std::string state_dir);

  enum class Applied { Changed, Unchanged, InitFailed };
  // Brings the watches in line with `targets`: every spelling of a key
  // that names a folder is watched under that key; each watch, unwatch and
  // failure is logged once per key.
  Applied apply(const WatchTargets& targets);

  // One batch: waits at most `first` for an event, then takes further
  // events while each comes within `drain`, at most `max_more` of them.
  // Returns the touched watch keys in the order they were first hit.
  std::vector<std::string> collect(std::chrono::milliseconds first, std::chrono::milliseconds drain, size_t max_more);

  std::vector<std::string> watched_keys() const { return keys_; }
  bool has_os_watcher() const { return os_.has_value(); }
  // Distinct operating-system watches in use.
  size_t os_watch_count() const { return wd_keys_.size(); }

 private:
  // One spelling of a key that could be watched.
  struct Folder {
    std::string path;
    int wd = -1;
    bool state_dir = false;
  };
  struct Watch {
    std::vector<std::string> spellings;
    std::vector<Folder> folders;  // none when every spelling failed or went away
  };
  void watch(const std::string& key, const std::vector<std::string>& spellings);
  void release(const std::string& key);
  std::optional<inotify::Event> next(std::chrono::milliseconds timeout);
  void handle(const inotify::Event& event, std::vector<std::string>& batch);

  std::string state_dir_;
  std::optional<inotify::Instance> os_;
  std::map<std::string, Watch> watched_;
  std::vector<std::string> keys_;                    // the watched list, in key order
  std::map<int, std::vector<std::string>> wd_keys_;  // keys sharing each watch
  std::deque<inotify::Event> pending_;
};

// The thread's loop: applies target changes between batches and emits
// "fs-changed" for every touched folder, until `stop` is requested.
void run(const AppHandle& app, std::stop_token stop);

// Starts the watcher thread, detached; it runs until the process ends.
void spawn(const AppHandle& app);

}  // namespace watcher
}  // namespace tw
