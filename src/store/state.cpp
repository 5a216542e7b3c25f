#include "store/state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "files/rename_journal.h"
#include "store/state_ops.h"
#include "support/json_value.h"
#include "support/os.h"
#include "support/text.h"

namespace tw {

// ---- value rules ---------------------------------------------------------------

namespace state {

using ops::invalid;
using ops::one_of;

std::expected<void, ShelfError> validate_view_mode(std::string_view v) {
  if (v == "details" || v == "icons" || v == "columns") return {};
  return invalid("view mode must be details|icons|columns, got: " + std::string(v));
}

std::expected<void, ShelfError> validate_sort_by(std::string_view v) {
  if (v == "name" || v == "size" || v == "mtime" || v == "type") return {};
  return invalid("sort key must be name|size|mtime|type, got: " + std::string(v));
}

std::expected<void, ShelfError> validate_sort_dir(std::string_view v) {
  if (v == "asc" || v == "desc") return {};
  return invalid("sort dir must be asc|desc, got: " + std::string(v));
}

std::expected<void, ShelfError> validate_group_by(std::string_view v) {
  if (one_of(v, GROUP_BY_VALUES)) return {};
  return invalid("group by must be one of " + list_form(GROUP_BY_VALUES));
}

std::expected<void, ShelfError> validate_columns(const std::vector<std::string>& values) {
  if (values.empty()) return invalid("columns must not be empty");
  for (const auto& v : values)
    if (!one_of(v, VIEW_COLUMNS)) return invalid("unknown column: " + v + " (one of " + list_form(VIEW_COLUMNS) + ")");
  return {};
}

std::string display_name(std::string_view path) {
  // Only backslashes cut, on Linux too: the names already stored with
  // favourites, recents, shelf and group items were made by this rule, and
  // the page shows them as stored.
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::expected<AppState, std::string> read_state(std::string_view text) { return json::read<AppState>(text); }

std::string write_state(const AppState& s) { return json::write(s); }

}  // namespace state

namespace state {

namespace {

bool is_path_field(std::string_view field) { return field == "path" || field == "keyPath" || field == "folderViews"; }

// Calls f(field, text) for every text of a record, map keys included (under
// the map's field name).
template <class T, class F>
void each_text(const T& v, std::string_view field, F& f) {
  if constexpr (std::is_same_v<T, std::string>) {
    f(field, v);
  } else if constexpr (json::is_record<T>::value) {
    std::apply([&](const auto&... fd) { (each_text(v.*(fd.member), std::string_view(fd.key), f), ...); },
               json::Record<T>::fields());
  } else if constexpr (requires {
                         typename T::key_type;
                         typename T::mapped_type;
                       }) {
    for (const auto& [k, item] : v) {
      f(field, k);
      each_text(item, field, f);
    }
  } else if constexpr (requires {
                         v.has_value();
                         *v;
                       }) {
    if (v) each_text(*v, field, f);
  } else if constexpr (requires {
                         v.begin();
                         v.end();
                       }) {
    for (const auto& item : v) each_text(item, field, f);
  }
}

template <class F>
void each_over_bound(const AppState& s, F&& f) {
  auto check = [&](std::string_view field, const std::string& text) {
    if (text.size() > (is_path_field(field) ? kMaxPathBytes : kMaxTextBytes)) f(field, text);
  };
  each_text(s, "", check);
}

OverBound identify(std::string_view field, const std::string& text) {
  return {field, text.size(), std::hash<std::string>{}(text)};
}

}  // namespace

std::vector<OverBound> over_bound(const AppState& s) {
  std::vector<OverBound> out;
  each_over_bound(s, [&](std::string_view field, const std::string& text) { out.push_back(identify(field, text)); });
  return out;
}

std::optional<std::string> new_over_bound(const AppState& s, const std::vector<OverBound>& known) {
  std::optional<std::string> out;
  each_over_bound(s, [&](std::string_view field, const std::string& text) {
    if (out || std::ranges::find(known, identify(field, text)) != known.end()) return;
    const bool path = is_path_field(field);
    out = fmt::format("{} too long: {} bytes (at most {})", path ? "path" : field, text.size(),
                      path ? kMaxPathBytes : kMaxTextBytes);
  });
  return out;
}

}  // namespace state

std::string path_key(std::string_view path) {
  // Backslashes only, on Linux too: stored keys were made so, and the page
  // forms the same key when it matches folder views.
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return text::to_lower(path);
}

int64_t now_ms() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : ms;
}

// ---- folder locks ---------------------------------------------------------------

struct FolderLock {
  std::mutex mutex;
};

namespace {

std::shared_ptr<FolderLock> lock_for(const std::string& dir) {
  static std::mutex table_mutex;
  static auto* table = new std::map<std::string, std::shared_ptr<FolderLock>>();  // lives as long as the process
  std::lock_guard g(table_mutex);
  auto& slot = (*table)[dir];
  if (!slot) slot = std::make_shared<FolderLock>();
  return slot;
}

// An empty state folder is the current one: its files go by their bare names.
std::string join(const std::string& dir, std::string_view name) {
  return dir.empty() ? std::string(name) : os::join_path(dir, name);
}

}  // namespace

StateStore::Held::Held(std::shared_ptr<FolderLock> l, const std::string& dir) : lock(std::move(l)) {
  lock->mutex.lock();
  // The advisory lock keeps cycles of other processes on this folder apart.
  if (auto opened = os::open_dir_at(AT_FDCWD, dir.empty() ? std::string(".") : dir, true)) {
    folder = std::move(*opened);
    (void)os::flock(folder.get(), LOCK_EX);
  }
}

StateStore::Held::~Held() {
  folder.reset();  // releases the flock
  lock->mutex.unlock();
}

// ---- store ---------------------------------------------------------------

StateStore StateStore::make(std::string dir) {
  (void)os::mkdirs(dir, 0777);
  StateStore s;
  s.lock_ = lock_for(dir);
  s.dir_ = std::move(dir);
  return s;
}

bool StateStore::is_own_file(std::string_view name) {
  return name == kStateFile || name == kStateTemp || name == kLogFile || name.starts_with(kSetAsidePrefix) ||
         name.starts_with(rename_journal::kPrefix);
}

std::string StateStore::templates_dir() const { return join(dir_, kTemplatesDir); }
std::string StateStore::state_path() const { return join(dir_, kStateFile); }
std::string StateStore::log_path() const { return join(dir_, kLogFile); }

namespace {

// The state in the file at `path`: the defaults when it is missing or
// cannot be read (`unreadable` set then, but for a missing one), the
// reader's error when it is damaged (`unreadable` set too).
std::expected<AppState, std::string> read_state_file(const std::string& path, bool& unreadable) {
  unreadable = false;
  auto text = os::read_file(path);
  if (!text) {
    // A file that exists but cannot be read is set aside before a save replaces it.
    unreadable = text.error().err != ENOENT;
    return AppState{};
  }
  if (!text::valid_utf8(*text)) {
    unreadable = true;
    return AppState{};
  }
  auto st = state::read_state(*text);
  if (!st) unreadable = true;
  return st;
}

}  // namespace

AppState state::read_stored(std::string_view dir) {
  bool unreadable = false;
  auto st = read_state_file(join(std::string(dir), StateStore::kStateFile), unreadable);
  return st ? std::move(*st) : AppState{};
}

AppState StateStore::load_status(bool& unreadable, bool record_damage) const {
  auto st = read_state_file(state_path(), unreadable);
  if (st) return std::move(*st);
  if (record_damage) append_log("state", "corrupt-reset", st.error());
  return AppState{};
}

AppState StateStore::load() const {
  bool unreadable = false;
  return load_status(unreadable);
}

std::expected<void, std::string> StateStore::save(const AppState& s, std::string_view section, std::string_view action,
                                                  std::string_view detail) const {
  // Public form: whether the current file is damaged is learnt afresh,
  // without a load's record: a save writes only its own.
  bool unreadable = false;
  (void)load_status(unreadable, false);
  return save_impl(s, section, action, detail, unreadable);
}

std::expected<void, std::string> StateStore::save_impl(const AppState& s, std::string_view section,
                                                       std::string_view action, std::string_view detail,
                                                       bool set_aside) const {
  const std::string target = state_path();
  const std::string text = state::write_state(s);
  os::Beside how;
  how.temp = kStateTemp;
  how.fixed = true;  // the folder lock is held
  // On disk before it replaces the state file: a crash never leaves it empty.
  how.durable = true;
  if (set_aside) {
    // Keep a damaged file beside the new one instead of discarding it.
    how.before_rename = [&] {
      std::string aside = join(dir_, kSetAsidePrefix) + std::to_string(now_ms());
      auto linked = os::link_at(AT_FDCWD, target, AT_FDCWD, aside);
      for (int n = 1; !linked && linked.error().err == EEXIST && n < 100; ++n)
        linked = os::link_at(AT_FDCWD, target, AT_FDCWD, aside + "-" + std::to_string(n));
    };
  }
  auto r = os::write_beside(AT_FDCWD, target, how, [&](int fd) { return os::write_all(fd, text); });
  if (!r) return std::unexpected(os::error_text(r.error()));
  append_log(section, action, detail);
  return {};
}

void StateStore::append_log(std::string_view section, std::string_view action, std::string_view detail) const {
  json::Writer w;
  w.raw("{\"action\":");
  w.string(action);
  w.raw(",\"detail\":");
  w.string(detail);
  w.raw(",\"section\":");
  w.string(section);
  w.raw(",\"ts\":");
  w.integer(now_ms());
  w.raw("}\n");
  auto fd = os::open(log_path(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0666);
  if (!fd) return;
  // One write per record, so lines of concurrent writers never mix.
  (void)os::write_once(fd->get(), w.out);
}

std::vector<json::Value> StateStore::read_log(size_t max) const {
  std::vector<json::Value> out;
  if (max == 0) return out;
  auto fd = os::open(log_path(), O_RDONLY);
  if (!fd) return out;
  auto st = os::fstat(fd->get());
  if (!st) return out;
  constexpr size_t kBlock = 64 * 1024;

  auto read_at = [&](std::string& into, off_t at, size_t n) {
    into.resize(n);
    auto got = os::pread_full(fd->get(), into.data(), n, at);
    return got && *got == n;
  };

  std::string block, whole;
  off_t pos = st->st_size;       // where `block` starts in the file
  off_t line_end = st->st_size;  // end of the line being looked for (its line feed, or the end of the file)
  bool stop = false;
  // The line [from, line_end): taken from the block when it lies inside it,
  // else read once on its own, so a long line costs its length, not more.
  auto take = [&](off_t from) {
    std::string_view line;
    if (line_end - pos <= static_cast<off_t>(block.size())) {
      line = std::string_view(block).substr(static_cast<size_t>(from - pos), static_cast<size_t>(line_end - from));
    } else if (!read_at(whole, from, static_cast<size_t>(line_end - from))) {
      stop = true;
      return;
    } else {
      line = whole;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A damaged line (not JSON, not UTF-8) is skipped without counting; so
    // is the empty text after a final line feed.
    if (auto v = json::parse(line)) out.push_back(std::move(*v));
    stop = out.size() >= max;
  };

  while (pos > 0) {
    size_t n = static_cast<size_t>(std::min<off_t>(pos, kBlock));
    pos -= static_cast<off_t>(n);
    if (!read_at(block, pos, n)) return out;
    std::string_view view(block);
    for (size_t nl; (nl = view.rfind('\n')) != std::string_view::npos; view = view.substr(0, nl)) {
      take(pos + static_cast<off_t>(nl) + 1);
      if (stop) return out;
      line_end = pos + static_cast<off_t>(nl);
    }
  }
  if (st->st_size > 0) take(0);
  return out;
}

}  // namespace tw

// ---- favourites, recent folders, preferences, workspace -----------------------

namespace tw {

namespace {
constexpr size_t kMaxRecents = 30;
using state::ops::keep_message;
using state::ops::MsgChange;
}  // namespace

std::expected<AppState, std::string> state::add_favorite(const StateStore& store, const std::string& path) {
  return store.cycle<std::string>(
      [&](AppState& s) -> MsgChange {
        const std::string key = path_key(path);
        for (const auto& f : s.favorites)
          if (path_key(f.path) == key) return std::nullopt;  // already there: nothing written
        s.favorites.push_back(FavItem{path, state::display_name(path), now_ms()});
        return LogEntry{"favorites", "add", path};
      },
      keep_message);
}

std::expected<AppState, std::string> state::remove_favorite(const StateStore& store, const std::string& path) {
  return store.cycle<std::string>(
      [&](AppState& s) -> MsgChange {
        const std::string key = path_key(path);
        std::erase_if(s.favorites, [&](const FavItem& f) { return path_key(f.path) == key; });
        return LogEntry{"favorites", "remove", path};
      },
      keep_message);
}

std::expected<AppState, std::string> state::push_recent(const StateStore& store, const std::string& path) {
  return store.cycle<std::string>(
      [&](AppState& s) -> MsgChange {
        const std::string key = path_key(path);
        std::erase_if(s.recents, [&](const RecentItem& r) { return path_key(r.path) == key; });
        s.recents.insert(s.recents.begin(), RecentItem{path, state::display_name(path), now_ms()});
        if (s.recents.size() > kMaxRecents) s.recents.resize(kMaxRecents);
        return LogEntry{"recents", "visit", path};
      },
      keep_message);
}

std::expected<AppState, std::string> state::set_prefs(
    const StateStore& store, std::optional<std::string> sortBy, std::optional<std::string> sortDir,
    std::optional<bool> showHidden, std::optional<std::string> theme, std::optional<std::string> lang,
    std::optional<std::string> viewMode, std::optional<std::string> keymap, std::optional<std::string> groupBy,
    std::optional<std::vector<std::string>> columns) {
  // The checks need no stored data: refuse before loading.
  if (groupBy)
    if (auto ok = state::validate_group_by(*groupBy); !ok) return std::unexpected(ok.error().message);
  if (columns)
    if (auto ok = state::validate_columns(*columns); !ok) return std::unexpected(ok.error().message);
  return store.cycle<std::string>(
      [&](AppState& s) -> MsgChange {
        ViewPrefs& p = s.prefs;
        if (sortBy) p.sortBy = *sortBy;
        if (sortDir) p.sortDir = *sortDir;
        if (showHidden) p.showHidden = *showHidden;
        if (theme) p.theme = *theme;
        if (lang) p.lang = *lang;
        if (viewMode) p.viewMode = *viewMode;
        if (keymap) p.keymap = *keymap;
        if (groupBy) p.groupBy = *groupBy;
        if (columns) p.columns = *columns;
        return LogEntry{"prefs", "set", json::write(p)};
      },
      keep_message);
}

std::expected<AppState, std::string> state::save_workspace(const StateStore& store, const std::string& layout,
                                                           const std::vector<std::string>& panes) {
  return store.cycle<std::string>(
      [&](AppState& s) -> MsgChange {
        s.workspace.layout = layout;
        s.workspace.panes.clear();
        for (const auto& p : panes) s.workspace.panes.push_back(WorkspacePane{p});
        return LogEntry{"workspace", "save", layout};
      },
      keep_message);
}

}  // namespace tw
