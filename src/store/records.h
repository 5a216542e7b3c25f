// The records of the stored state: every family's items and the whole
// state they make up, with their JSON form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/quick_launch.h"
#include "remote/remote.h"
#include "support/record_io.h"

namespace tw {

// Plain value structs that make up the stored state, nested under one root that is read from and
// written to JSON as a whole. Each struct is followed by its field list, which the JSON code and
// the walk over text lengths both go by, so a member left out of the list is neither stored nor
// length-checked. Member initialisers give the defaults used when no state file can be read.
// Several structs are filled by position, so the order of members matters.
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

// `isDir` is what the path was when it was probed, following links; a later change on disk does
// not show here.
struct ShelfItem {
  std::string path;
  std::string name;
  bool isDir = false;
  int64_t addedAt = 0;
  bool operator==(const ShelfItem&) const = default;
};
TW_JSON_RECORD(ShelfItem, path, name, isDir, addedAt);

// Shared by the preferences and the presets, so both start with the same columns.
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

struct ColorRule {
  std::string id;
  std::string kind = "ext";
  std::string value;
  std::string color = "blue";
  bool operator==(const ColorRule&) const = default;
};
TW_JSON_RECORD(ColorRule, id, kind, value, color);

// An empty optional means the folder does not override that setting, which is why there are no
// default values here as in ViewPrefs.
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
  // Newest first: a visit moves its folder to the front, and the list is then cut to 30.
  std::vector<RecentItem> recents;
  ViewPrefs prefs;
  Workspace workspace;
  std::vector<RemoteConn> remoteConns;
  std::vector<ShelfItem> shelf;
  QuickLaunchConfig quickLaunch;
  std::vector<ColorRule> colorRules;
  // Action name to combination in normal form; the duplicate test compares these texts as they
  // are.
  std::map<std::string, std::string> shortcuts;
  std::vector<SideGroup> sideGroups;
  // Keyed by path_key, not by the path as typed. The length check knows this field by its name and
  // applies the path limit to its keys.
  std::map<std::string, FolderView> folderViews;
  std::vector<ViewPreset> viewPresets;
  bool operator==(const AppState&) const = default;
};
TW_JSON_RECORD(AppState, favorites, recents, prefs, workspace, remoteConns, shelf, quickLaunch, colorRules, shortcuts,
               sideGroups, folderViews, viewPresets);

}  // namespace tw
