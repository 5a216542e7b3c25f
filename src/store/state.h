// The application state, its text form, and the store on one state folder:
// the state file, the operation log and the load-change-save cycle.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/remote.h"
#include "support/json.h"

namespace tw {

struct FavItem {
  std::string path;
  std::string name;
  int64_t addedAt = 0;
  bool operator==(const FavItem&) const = default;
};
TW_JSON_RECORD(FavItem, path, name, addedAt);

struct RecentItem {
  std::string path;
  std::string name;
  int64_t visitedAt = 0;
  bool operator==(const RecentItem&) const = default;
};
TW_JSON_RECORD(RecentItem, path, name, visitedAt);

struct ShelfItem {
  std::string path;
  std::string name;
  bool isDir = false;
  int64_t addedAt = 0;
  bool operator==(const ShelfItem&) const = default;
};
TW_JSON_RECORD(ShelfItem, path, name, isDir, addedAt);

inline std::vector<std::string> default_columns() { return {"size", "mtime", "type"}; }

struct ViewPrefs {
  std::string sortBy = "name";
  std::string sortDir = "asc";
  bool showHidden = false;
  std::string theme = "system";
  std::string lang = "en";
  std::string viewMode = "details";
  std::string keymap = "explorer";
  std::string groupBy = "none";
  std::vector<std::string> columns = default_columns();
  bool operator==(const ViewPrefs&) const = default;
};
TW_JSON_RECORD(ViewPrefs, sortBy, sortDir, showHidden, theme, lang, viewMode, keymap, groupBy, columns);

struct WorkspacePane {
  std::string path;
  bool operator==(const WorkspacePane&) const = default;
};
TW_JSON_RECORD(WorkspacePane, path);

struct Workspace {
  std::string layout = "two";
  std::vector<WorkspacePane> panes;
  bool operator==(const Workspace&) const = default;
};
TW_JSON_RECORD(Workspace, layout, panes);

struct QuickLaunchEntry {
  std::string id;
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::string scope = "both";
  bool operator==(const QuickLaunchEntry&) const = default;
};
TW_JSON_RECORD(QuickLaunchEntry, id, name, program, args, scope);

struct QuickLaunchConfig {
  std::vector<std::string> disabled;
  std::vector<QuickLaunchEntry> custom;
  bool operator==(const QuickLaunchConfig&) const = default;
};
TW_JSON_RECORD(QuickLaunchConfig, disabled, custom);

struct ColorRule {
  std::string id;
  std::string kind = "ext";
  std::string value;
  std::string color = "blue";
  bool operator==(const ColorRule&) const = default;
};
TW_JSON_RECORD(ColorRule, id, kind, value, color);

struct FolderView {
  std::optional<std::string> viewMode;
  std::optional<std::string> sortBy;
  std::optional<std::string> sortDir;
  std::optional<std::string> groupBy;
  bool operator==(const FolderView&) const = default;
};
TW_JSON_RECORD(FolderView, viewMode, sortBy, sortDir, groupBy);

struct ViewPreset {
  std::string id;
  std::string name;
  std::string viewMode = "details";
  std::string sortBy = "name";
  std::string sortDir = "asc";
  std::string groupBy = "none";
  std::vector<std::string> columns = default_columns();
  bool operator==(const ViewPreset&) const = default;
};
TW_JSON_RECORD(ViewPreset, id, name, viewMode, sortBy, sortDir, groupBy, columns);

struct SideGroupItem {
  std::string path;
  std::string name;
  bool operator==(const SideGroupItem&) const = default;
};
TW_JSON_RECORD(SideGroupItem, path, name);

struct SideGroup {
  std::string id;
  std::string name;
  std::vector<SideGroupItem> items;
  bool operator==(const SideGroup&) const = default;
};
TW_JSON_RECORD(SideGroup, id, name, items);

// The whole stored state; the maps iterate in ascending byte order of keys.
struct AppState {
  std::vector<FavItem> favorites;
  std::vector<RecentItem> recents;
  ViewPrefs prefs;
  Workspace workspace;
  std::vector<RemoteConn> remoteConns;
  std::vector<ShelfItem> shelf;
  QuickLaunchConfig quickLaunch;
  std::vector<ColorRule> colorRules;
  std::map<std::string, std::string> shortcuts;
  std::vector<SideGroup> sideGroups;
  std::map<std::string, FolderView> folderViews;
  std::vector<ViewPreset> viewPresets;
  bool operator==(const AppState&) const = default;
};
TW_JSON_RECORD(AppState, favorites, recents, prefs, workspace, remoteConns, shelf, quickLaunch, colorRules, shortcuts,
               sideGroups, folderViews, viewPresets);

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

// The text after the last backslash, once trailing backslashes are removed.
std::string display_name(std::string_view path);

// Reads a state file's text strictly; the error says what and where.
std::expected<AppState, std::string> read_state(std::string_view text);
// Compact JSON text of the state (also the reply form of every state command).
std::string write_state(const AppState& s);

// ---- quick launch (store half) ----------------------------------------------
// Checks a custom launcher: id "c-…" (at least three bytes, no trailing
// white space), a name and a program, scope dir|file|both, and only the
// placeholders {path} and {dir}. Fails with "invalidEntry".
std::expected<void, ShelfError> validate_ql_entry(const QuickLaunchEntry& entry);
// ---- end of quick launch -------------------------------------------------------
// ---- shelf (src/shelf.cpp) -------------------------------------------------

inline constexpr uint64_t SHELF_CAP = 500;

// Checks one path (trimmed, local, readable metadata following links) and
// describes it; touches the file system, not the state.
std::expected<ShelfItem, ShelfError> probe_shelf_item(std::string_view path);

// ---- side-bar groups (src/side_groups.cpp) --------------------------------

inline constexpr uint64_t GROUP_ITEM_CAP = 200;

// The trimmed name when it has 1 to 40 code points; "invalidEntry" otherwise.
std::expected<std::string, ShelfError> validate_group_name(std::string_view name);

// The next number for ids "<prefix><n>": 1 + the largest n among the ids
// whose remainder is an optional "+" and decimal digits fitting 32 bits
// unsigned, or 1 when there is none. Once the largest is 4294967295 it is
// the smallest number no such id uses, so ids stay unique.
uint32_t next_seq(const std::vector<std::string>& ids, std::string_view prefix);

// ---- folder views (src/folder_views.cpp) ----------------------------------

inline constexpr uint64_t FOLDER_VIEW_CAP = 500;

// ---- colour rules (src/color_rule.cpp) --------------------------------------

inline constexpr std::array<const char*, 4> COLOR_KINDS = {"ext", "hidden", "readonly", "path"};
inline constexpr std::array<const char*, 8> COLOR_NAMES = {"red",  "orange", "amber", "green",
                                                           "blue", "purple", "teal",  "pink"};

// Kind, colour, id, then the value the kind needs; code always "invalidEntry".
std::expected<void, ShelfError> validate_color_rule(const ColorRule& rule);

// ---- keyboard shortcuts (src/shortcuts.cpp) --------------------------------

inline constexpr std::array<const char*, 7> SHORTCUT_ACTIONS = {"rename", "refresh", "goUp",     "copy",
                                                                "cut",    "paste",   "selectAll"};
inline constexpr std::array<const char*, 4> COMBO_MODIFIERS = {"Ctrl", "Alt", "Shift", "Meta"};
inline constexpr std::array<const char*, 14> NAMED_KEYS = {"Backspace", "Delete", "Enter", "Escape", "Tab",
                                                           "Up",        "Down",   "Left",  "Right",  "Home",
                                                           "End",       "PageUp", "PageDown", "Insert"};

// The combination in normal form (modifiers in table order, then the key,
// joined by "+"), or "invalidEntry".
std::expected<std::string, ShelfError> validate_combo(std::string_view text);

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
// operations: every load reads the state file anew.
class StateStore {
 public:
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

  // Favourites, recent folders, preferences and workspace; each fails
  // with a plain message.
  std::expected<AppState, std::string> add_favorite(const std::string& path) const;
  std::expected<AppState, std::string> remove_favorite(const std::string& path) const;
  std::expected<AppState, std::string> push_recent(const std::string& path) const;
  std::expected<AppState, std::string> set_prefs(std::optional<std::string> sortBy, std::optional<std::string> sortDir,
                                                 std::optional<bool> showHidden, std::optional<std::string> theme,
                                                 std::optional<std::string> lang, std::optional<std::string> viewMode,
                                                 std::optional<std::string> keymap, std::optional<std::string> groupBy,
                                                 std::optional<std::vector<std::string>> columns) const;
  std::expected<AppState, std::string> save_workspace(const std::string& layout,
                                                      const std::vector<std::string>& panes) const;

  // ---- quick launch (store half) ---------------------------------------------
  // Each is one cycle logged under section "quickLaunch"; a failed save is
  // code "io" with the save's text.
  // Appends a checked custom launcher whose id is new ("duplicate" otherwise).
  std::expected<AppState, state::ShelfError> ql_custom_add(QuickLaunchEntry entry) const;
  // Replaces the custom launcher `id` in place by `entry` (given that id);
  // "notFound" when there is none.
  std::expected<AppState, state::ShelfError> ql_custom_update(const std::string& id, QuickLaunchEntry entry) const;
  // Drops the custom launcher `id` and the id from `disabled`; an unknown id
  // is saved and logged all the same.
  std::expected<AppState, state::ShelfError> ql_custom_remove(const std::string& id) const;
  // Adds the id to `disabled` once, or removes every occurrence; the id
  // need not name a launcher, but must not be blank.
  std::expected<AppState, state::ShelfError> ql_set_disabled(const std::string& id, bool disabled) const;
  // ---- end of quick launch -----------------------------------------------------
  // ---- shelf (src/shelf.cpp) ----
  // Appends the items whose path key is new, in order; the whole call fails
  // at an empty path or when a new item would pass the cap.
  std::expected<AppState, state::ShelfError> shelf_add(const std::vector<ShelfItem>& items) const;
  // Removes the items whose path key is one of the paths'; saves also when none matched.
  std::expected<AppState, std::string> shelf_remove(const std::vector<std::string>& paths) const;
  std::expected<AppState, std::string> shelf_clear() const;

  // ---- side-bar groups (src/side_groups.cpp) ----
  std::expected<AppState, state::ShelfError> side_group_add(std::string_view name) const;
  std::expected<AppState, state::ShelfError> side_group_rename(const std::string& id, std::string_view name) const;
  std::expected<AppState, state::ShelfError> side_group_remove(const std::string& id) const;
  // Checks the path on disk before loading; an item already in the group
  // keeps the state as it is, without writing.
  std::expected<AppState, state::ShelfError> side_group_item_add(const std::string& id, std::string_view path) const;
  std::expected<AppState, state::ShelfError> side_group_item_remove(const std::string& id,
                                                                    const std::string& path) const;

  // ---- folder views (src/folder_views.cpp) ----
  // Given fields overwrite, absent ones stay; a patch with no field removes
  // the override.
  std::expected<AppState, state::ShelfError> folder_view_set(const std::string& path, const FolderView& patch) const;
  std::expected<AppState, state::ShelfError> folder_view_clear(const std::string& path) const;

  // ---- view presets (src/view_presets.cpp) ----
  // The record's id and name are ignored: the store numbers the preset and
  // names it with the trimmed `name`.
  std::expected<AppState, state::ShelfError> preset_add(std::string_view name, const ViewPreset& preset) const;
  std::expected<AppState, state::ShelfError> preset_rename(const std::string& id, std::string_view name) const;
  std::expected<AppState, state::ShelfError> preset_remove(const std::string& id) const;

  // ---- colour rules (src/color_rule.cpp) ----
  std::expected<AppState, state::ShelfError> color_add(const ColorRule& rule) const;
  // Checks and stores the rule under `id` (which replaces the rule's own id).
  std::expected<AppState, state::ShelfError> color_update(const std::string& id, ColorRule rule) const;
  std::expected<AppState, state::ShelfError> color_remove(const std::string& id) const;
  std::expected<AppState, state::ShelfError> color_move(const std::string& id, bool up) const;

  // ---- keyboard shortcuts (src/shortcuts.cpp) ----
  // Sets the action's override to the normalised combo, or removes it when
  // none is given; a combo another action holds is refused.
  std::expected<AppState, state::ShelfError> shortcut_set(std::string_view action,
                                                          const std::optional<std::string>& combo) const;

 private:
  struct Held;
  // `record_damage`: append the "corrupt-reset" record for a damaged file.
  AppState load_status(bool& unreadable, bool record_damage = true) const;
  std::expected<void, std::string> save_impl(const AppState& s, std::string_view section, std::string_view action,
                                             std::string_view detail, bool set_aside) const;
  std::string dir_;
  std::shared_ptr<FolderLock> lock_;
};

// Holds the state-folder lock for one cycle.
struct StateStore::Held {
  std::shared_ptr<FolderLock> lock;
  int fd = -1;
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
  auto entry = change(s);
  if (!entry) return std::unexpected(std::move(entry).error());
  if (!*entry) return s;
  const LogEntry& e = **entry;
  auto saved = save_impl(s, e.section, e.action, e.detail, unreadable);
  if (!saved) return std::unexpected(save_error(std::move(saved).error()));
  return s;
}

}  // namespace tw
