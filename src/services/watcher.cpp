#include "services/watcher.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <set>
#include <system_error>
#include <thread>

#include "store/state.h"
#include "support/log.h"
#include "support/os.h"
#include "support/text.h"

namespace tw::watcher {

namespace {

// Changes only: opening or reading a folder (IN_OPEN, IN_ACCESS,
// IN_CLOSE_NOWRITE) must not look like a change, or listing a folder
// would report it again.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                           IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

void add_unique(std::vector<std::string>& batch, const std::string& key) {
  for (const auto& b : batch)
    if (text::iequals_ascii(b, key)) return;
  batch.push_back(key);
}

bool same_folder(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  auto sa = os::stat(a), sb = os::stat(b);
  return sa && sb && os::same_inode(*sa, *sb);
}

void pause(std::stop_token stop, std::chrono::milliseconds d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lk(m);
  cv.wait_for(lk, stop, d, [] { return false; });
}

}  // namespace

std::string normalize_watch_key(std::string_view path) { return path_key(path); }

void set_watch_targets(WatchState& state, const std::vector<std::string>& dirs) {
  WatchTargets next;
  for (const auto& d : dirs) {
    auto& spellings = next[normalize_watch_key(d)];
    if (std::find(spellings.begin(), spellings.end(), d) == spellings.end()) spellings.push_back(d);
  }
  {
    std::lock_guard g(state.mutex);
    state.targets.swap(next);
  }
  state.generation.fetch_add(1, std::memory_order_seq_cst);
}

std::pair<std::vector<std::string>, std::vector<std::string>> diff_targets(const std::vector<std::string>& first,
                                                                           const std::vector<std::string>& second) {
  std::set<std::string> a, b;
  for (const auto& p : first) a.insert(normalize_watch_key(p));
  for (const auto& p : second) b.insert(normalize_watch_key(p));
  std::vector<std::string> only_first, only_second;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_first));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_second));
  return {std::move(only_first), std::move(only_second)};
}

void match_event_dirs(const std::vector<std::string>& paths, const std::vector<std::string>& watched,
                      std::vector<std::string>& batch) {
  std::vector<std::string> lowered;
  lowered.reserve(watched.size());
  for (const auto& k : watched) lowered.push_back(text::to_lower(k));
  for (const auto& p : paths) {
    const std::string lp = text::to_lower(p);
    for (size_t i = 0; i < watched.size(); ++i)
      if (lp.starts_with(lowered[i])) add_unique(batch, watched[i]);
  }
}

// ---- the thread's state -----------------------------------------------------------

Watcher::Watcher(std::string state_dir) : state_dir_(std::move(state_dir)) {}

Watcher::Applied Watcher::apply(const WatchTargets& targets) {
  std::vector<std::string> next_keys;
  for (const auto& [k, _] : targets) next_keys.push_back(k);
  auto [to_watch, to_unwatch] = diff_targets(next_keys, keys_);
  // The same key sent with other spellings may name other folders here.
  for (const auto& [k, spellings] : targets) {
    auto it = watched_.find(k);
    if (it != watched_.end() && it->second.spellings != spellings) {
      to_watch.push_back(k);
      to_unwatch.push_back(k);
    }
  }

  if (os_) {
    for (const auto& k : to_unwatch) {
      release(k);
      watched_.erase(k);
      log::info(kTarget, "unwatching directory", {{"dir", k}});
    }
    if (to_watch.empty() && to_unwatch.empty()) return Applied::Unchanged;
  }
  if (!os_) {
    auto created = inotify::Instance::create();
    if (!created) {
      log::warn(kTarget, "watcher init failed", {{"err", os::error_text(created.error())}});
      return Applied::InitFailed;
    }
    os_.emplace(std::move(*created));
  }
  for (const auto& k : to_watch) watch(k, targets.at(k));
  keys_ = std::move(next_keys);
  return Applied::Changed;
}

void Watcher::watch(const std::string& key, const std::vector<std::string>& spellings) {
  Watch& w = watched_[key];
  w = Watch{spellings, {}};
  // Every spelling that names a folder is watched: on a volume whose names
  // are case-sensitive two of them may be two folders, each shown in a pane
  // that reloads on the key. The first failure is the one reported.
  std::string first_err;
  for (const auto& folder : spellings) {
    // A relative path would name a folder under the process's own working folder.
    if (!folder.starts_with('/')) {
      if (first_err.empty()) first_err = "not an absolute path";
      continue;
    }
    auto wd = os_->add_watch(folder, kMask);
    if (!wd) {
      if (first_err.empty()) first_err = os::error_text(wd.error());
      continue;
    }
    // "/a", "/a/" and links to it share one watch: it is counted so that
    // dropping one of its keys keeps the others watched.
    if (std::any_of(w.folders.begin(), w.folders.end(), [&](const Folder& f) { return f.wd == *wd; })) continue;
    w.folders.push_back(Folder{folder, *wd, same_folder(folder, state_dir_)});
    wd_keys_[*wd].push_back(key);
  }
  if (w.folders.empty()) log::warn(kTarget, "watch failed", {{"err", first_err}, {"dir", key}});
  else log::info(kTarget, "watching directory", {{"dir", key}});
}

void Watcher::release(const std::string& key) {
  auto it = watched_.find(key);
  if (it == watched_.end()) return;
  for (const Folder& f : it->second.folders) {
    auto users = wd_keys_.find(f.wd);
    if (users == wd_keys_.end()) continue;
    std::erase(users->second, key);
    if (users->second.empty()) {
      wd_keys_.erase(users);
      (void)os_->remove_watch(f.wd);
    }
  }
  it->second.folders.clear();
}

std::optional<inotify::Event> Watcher::next(std::chrono::milliseconds timeout) {
  if (pending_.empty()) {
    if (!os_) {
      std::this_thread::sleep_for(timeout);
      return std::nullopt;
    }
    auto events = os_->read(timeout);
    if (!events) {
      // Not expected from inotify; waiting keeps a failing read from spinning.
      std::this_thread::sleep_for(timeout);
      return std::nullopt;
    }
    if (events->empty()) return std::nullopt;
    pending_.assign(std::make_move_iterator(events->begin()), std::make_move_iterator(events->end()));
  }
  inotify::Event e = std::move(pending_.front());
  pending_.pop_front();
  return e;
}

void Watcher::handle(const inotify::Event& event, std::vector<std::string>& batch) {
  if (event.wd < 0 || (event.mask & IN_Q_OVERFLOW)) {
    // Events were lost: any watched folder may have changed.
    for (const auto& k : keys_) add_unique(batch, k);
    return;
  }
  auto it = wd_keys_.find(event.wd);
  if (it == wd_keys_.end()) return;
  if (event.mask & IN_IGNORED) {
    // The folder is gone (or its watch was removed): the descriptor is dead.
    for (const auto& k : it->second)
      std::erase_if(watched_[k].folders, [&](const Folder& f) { return f.wd == event.wd; });
    wd_keys_.erase(it);
    return;
  }
  std::vector<std::string> paths;
  for (const auto& k : it->second) {
    for (const Folder& f : watched_[k].folders) {
      if (f.wd != event.wd) continue;
      // The store's own writes would make a pane showing the state folder
      // reload itself after every change it records.
      if (f.state_dir && StateStore::is_own_file(event.name)) continue;
      paths.push_back(event.name.empty() ? f.path : os::join_path(f.path, event.name));
    }
  }
  match_event_dirs(paths, keys_, batch);
}

std::vector<std::string> Watcher::collect(std::chrono::milliseconds first, std::chrono::milliseconds drain,
                                          size_t max_more) {
  std::vector<std::string> batch;
  auto e = next(first);
  if (!e) return batch;
  handle(*e, batch);
  for (size_t i = 0; i < max_more; ++i) {
    e = next(drain);
    if (!e) break;
    handle(*e, batch);
  }
  return batch;
}

// ---- the thread ----------------------------------------------------------------

void run(const AppHandle& app, std::stop_token stop) {
  Watcher w(app->app_data_dir().value_or(""));
  uint64_t last_generation = 0;
  while (!stop.stop_requested()) {
    if (auto state = app->try_state<WatchState>(); !state) {
      last_generation = 0;
    } else if (uint64_t g = state->generation.load(std::memory_order_seq_cst); g != last_generation) {
      // Recorded first: a pass that ends early is not repeated for the same generation.
      last_generation = g;
      WatchTargets targets;
      {
        std::lock_guard lock(state->mutex);
        targets = state->targets;
      }
      if (w.apply(targets) == Watcher::Applied::InitFailed) {
        pause(stop, std::chrono::seconds(2));
        continue;
      }
    }
    for (const auto& key : w.collect(kFirstWait, kDrainWait, kMaxMore)) app->emit_value("fs-changed", FsChanged{key});
  }
}

void spawn(const AppHandle& app) {
  try {
    std::thread([app] { run(app, std::stop_token{}); }).detach();
  } catch (const std::system_error& e) {
    log::error(kTarget, "failed to spawn thread", {{"err", e.what()}});
    std::terminate();
  }
}

}  // namespace tw::watcher
