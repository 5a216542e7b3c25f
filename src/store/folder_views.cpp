/*
 * Stores view overrides per folder in a map keyed by path key. A patch is checked field by field
 * before the store cycle, then merged into the folder's entry. A patch with no field erases the
 * entry, and clearing is just such an empty patch.
 */
#include "store/folder_views.h"

#include "store/state_ops.h"

namespace tw {

namespace {
using state::ShelfError;
using namespace state::ops;

bool any_given(const FolderView& p) { return p.viewMode || p.sortBy || p.sortDir || p.groupBy; }

std::expected<void, ShelfError> check_patch(const FolderView& p) {
  if (p.viewMode)
    if (auto ok = state::validate_view_mode(*p.viewMode); !ok) return ok;
  if (p.sortBy)
    if (auto ok = state::validate_sort_by(*p.sortBy); !ok) return ok;
  if (p.sortDir)
    if (auto ok = state::validate_sort_dir(*p.sortDir); !ok) return ok;
  if (p.groupBy)
    if (auto ok = state::validate_group_by(*p.groupBy); !ok) return ok;
  return {};
}

}  // namespace

std::expected<AppState, ShelfError> state::folder_view_set(const StateStore& store, const std::string& path,
                                                           const FolderView& patch) {
  // Spellings that differ in case or in trailing backslashes share one entry: "C:\Docs\" and
  // "c:\docs" both give "c:\docs". A path of backslashes alone gives an empty key and is refused.
  const std::string key = path_key(path);
  if (key.empty()) return std::unexpected(ShelfError{"empty folder path", "invalidPath"});
  if (auto ok = check_patch(patch); !ok) return std::unexpected(ok.error());
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        if (!any_given(patch)) {
          s.folderViews.erase(key);
          return LogEntry{"folderView", "clear", key};
        }
        auto it = s.folderViews.find(key);
        if (it == s.folderViews.end()) {
          // Only a new folder counts against the cap: with 500 entries stored, an existing one can
          // still be changed.
          if (s.folderViews.size() >= state::FOLDER_VIEW_CAP)
            return std::unexpected(
                ShelfError{"folder view cap " + std::to_string(state::FOLDER_VIEW_CAP) + " reached", "folderViewFull"});
          it = s.folderViews.emplace(key, FolderView{}).first;
        }
        FolderView& v = it->second;
        // Absent means keep, so a patch cannot unset a single field; that takes clearing the whole
        // entry.
        if (patch.viewMode) v.viewMode = patch.viewMode;
        if (patch.sortBy) v.sortBy = patch.sortBy;
        if (patch.sortDir) v.sortDir = patch.sortDir;
        if (patch.groupBy) v.groupBy = patch.groupBy;
        return LogEntry{"folderView", "set " + v.viewMode.value_or(""), path};
      },
      save_failed);
}

std::expected<AppState, ShelfError> state::folder_view_clear(const StateStore& store, const std::string& path) {
  return folder_view_set(store, path, FolderView{});
}

}  // namespace tw
