// The store on one state folder: the state file, the operation log and the
// load-change-save cycle, with the value rules the record families share
// and the favourites, recent folders, preferences and workspace.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "store/records.h"
#include "support/os.h"
#include "support/record_io.h"

namespace tw {

namespace state {

// The error record of the store operations; text form "code: message".
struct ShelfError {
  std::string message;
  std::string code;
  std::string text() const { return code + ": " + message; }
  bool operator==(const ShelfError&) const = default;
};

inline constexpr std::array<const char*, 6> VIEW_COLUMNS = {"size", "mtime", "created", "type", "ext", "attrs"};
inline constexpr std::array<const char*, 4> GROUP_BY_VALUES = {"none", "kind", "date", "ext"};

// ["a", "b", "c"]: a table of allowed values as messages print it.
template <size_t N>
std::string list_form(const std::array<const char*, N>& values) {
  std::string out = "[";
  for (size_t i = 0; i < N; ++i) {
    if (i) out += ", ";
    out += '"';
    out += values[i];
    out += '"';
  }
  return out + "]";
}

std::expected<void, ShelfError> validate_sort_by(std::string_view value);
std::expected<void, ShelfError> validate_group_by(std::string_view value);
std::expected<void, ShelfError> validate_columns(const std::vector<std::string>& values);
std::expected<void, ShelfError> validate_view_mode(std::string_view value);
std::expected<void, ShelfError> validate_sort_dir(std::string_view value);

// Bounds of a stored record's texts: a path (PATH_MAX with its NUL) and any
// other text. A change that brings in a longer text is refused before
// anything is written; texts already stored longer still load and stay.
inline constexpr size_t kMaxPathBytes = 4095;
inline constexpr size_t kMaxTextBytes = 4096;

// What identifies a text over its bound: its field, size and hash.
struct OverBound {
  std::string_view field;
  size_t size = 0;
  size_t hash = 0;
  bool operator==(const OverBound&) const = default;
};
std::vector<OverBound> over_bound(const AppState& s);
// The message for the first text of `s` over its bound that is not among
// `known` (those of the state as loaded), or none.
std::optional<std::string> new_over_bound(const AppState& s, const std::vector<OverBound>& known);

// The text after the last backslash, once trailing backslashes are removed.
std::string display_name(std::string_view path);

// Reads a state file's text strictly; the error says what and where.
std::expected<AppState, std::string> read_state(std::string_view text);
// Compact JSON text of the state (also the reply form of every state command).
std::string write_state(const AppState& s);

}  // namespace state

// The comparison form of a path: trailing backslashes removed, full
// Unicode lower case independent of the process locale.
std::string path_key(std::string_view path);

// Milliseconds since 1970-01-01 UTC; 0 before 1970.
int64_t now_ms();

// One operation-log record to write after a successful change.
struct LogEntry {
  std::string section;
  std::string action;
  std::string detail;
};

struct FolderLock;

// A handle on one state folder. Cheap to open; keeps nothing between
// operations: every load reads the state file anew. Each record family's
// operations are cycles on it (store/shelf.h, ...).
class StateStore {
 public:
  // The store's own files in its folder.
  static constexpr std::string_view kStateFile = "state.json";
  static constexpr std::string_view kStateTemp = "state.json.tmp";  // the next state file while it is written
  static constexpr std::string_view kLogFile = "state-log.ndjson";
  static constexpr std::string_view kSetAsidePrefix = "state.json.corrupt-";  // damaged state files kept
  static constexpr std::string_view kTemplatesDir = "templates";

  // Whether a name in the state folder is one of the files above or a
  // journal of an unfinished batch rename (the templates folder is not:
  // its contents are the user's).
  static bool is_own_file(std::string_view name);

  // Creates the folder (and parents) when missing; a failure shows later.
  static StateStore make(std::string dir);

  const std::string& dir() const { return dir_; }
  std::string templates_dir() const;
  std::string state_path() const;
  std::string log_path() const;

  // The stored state, or the defaults when the file is missing, unreadable
  // (silently) or damaged (after a "corrupt-reset" log record).
  AppState load() const;
  // Writes the state durably, then the log record; the system's text on failure.
  // Called only inside a cycle, with the folder lock held.
  std::expected<void, std::string> save(const AppState& s, std::string_view section, std::string_view action,
                                        std::string_view detail) const;
  // Appends one record; failures are ignored.
  void append_log(std::string_view section, std::string_view action, std::string_view detail) const;
  // Newest first, at most `max`; damaged lines are skipped. Reads from the
  // end of the file, so the cost follows `max`, not the size of the log.
  std::vector<json::Value> read_log(size_t max) const;

  // One load-change-save cycle under the folder lock (in-process mutex and
  // an advisory lock on the folder shared with other processes).
  // `change(AppState&)` returns std::expected<std::optional<LogEntry>, E>:
  // an error refuses the change (nothing written), nullopt keeps the loaded
  // state without writing, a LogEntry saves with that record.
  // `save_error(std::string)` turns a failed save into E.
  template <class E, class F, class G>
  std::expected<AppState, E> cycle(F&& change, G&& save_error) const;

 private:
  struct Held;
  // `record_damage`: append the "corrupt-reset" record for a damaged file.
  AppState load_status(bool& unreadable, bool record_damage = true) const;
  std::expected<void, std::string> save_impl(const AppState& s, std::string_view section, std::string_view action,
                                             std::string_view detail, bool set_aside) const;
  std::string dir_;
  std::shared_ptr<FolderLock> lock_;
};

namespace state {
// The stored state of the folder as a load reads it, with no side effect:
// the folder is not created and a damaged file is not recorded (the
// defaults then, as for a missing one).
AppState read_stored(std::string_view dir);
}  // namespace state

// Holds the state-folder lock for one cycle.
struct StateStore::Held {
  std::shared_ptr<FolderLock> lock;
  os::Fd folder;
  Held(std::shared_ptr<FolderLock> l, const std::string& dir);
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held();
};

template <class E, class F, class G>
std::expected<AppState, E> StateStore::cycle(F&& change, G&& save_error) const {
  Held held(lock_, dir_);
  bool unreadable = false;
  AppState s = load_status(unreadable);
  const std::vector<state::OverBound> known = state::over_bound(s);
  auto entry = change(s);
  if (!entry) return std::unexpected(std::move(entry).error());
  if (!*entry) return s;
  if (auto too_long = state::new_over_bound(s, known)) {
    // Each family's own form: a plain message, or its invalid-entry error.
    if constexpr (std::is_same_v<E, std::string>) return std::unexpected(std::move(*too_long));
    else return std::unexpected(E{std::move(*too_long), "invalidEntry"});
  }
  const LogEntry& e = **entry;
  auto saved = save_impl(s, e.section, e.action, e.detail, unreadable);
  if (!saved) return std::unexpected(save_error(std::move(saved).error()));
  return s;
}

namespace state {

// Favourites, recent folders, preferences and workspace; each is one cycle
// and fails with a plain message.
std::expected<AppState, std::string> add_favorite(const StateStore& store, const std::string& path);
std::expected<AppState, std::string> remove_favorite(const StateStore& store, const std::string& path);
std::expected<AppState, std::string> push_recent(const StateStore& store, const std::string& path);
std::expected<AppState, std::string> set_prefs(const StateStore& store, std::optional<std::string> sortBy,
                                               std::optional<std::string> sortDir, std::optional<bool> showHidden,
                                               std::optional<std::string> theme, std::optional<std::string> lang,
                                               std::optional<std::string> viewMode, std::optional<std::string> keymap,
                                               std::optional<std::string> groupBy,
                                               std::optional<std::vector<std::string>> columns);
std::expected<AppState, std::string> save_workspace(const StateStore& store, const std::string& layout,
                                                    const std::vector<std::string>& panes);

}  // namespace state
}  // namespace tw
