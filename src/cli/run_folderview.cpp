// The folder-view family: per-folder overrides of the view settings.
#include <fmt/format.h>

#include "cli/run_families.h"
#include "store/folder_views.h"
#include "support/record_io.h"

namespace tw::cli {

namespace {

// Lists, sets and clears the view settings stored per folder. Listing prints "-" for a setting the
// folder does not override, while setting passes the optional values to the store as one
// FolderView and echoes them as typed, not as stored. or_dash returns a view into its argument, so
// that string must outlive the use, as the loaded state does in the listing.
std::string_view or_dash(const std::optional<std::string>& v) { return v ? std::string_view(*v) : "-"; }

// An option as it was read: Some("value") or None.
std::string given(const std::optional<std::string>& v) {
  return v ? "Some(" + json::debug_string(*v) + ")" : std::string("None");
}

}  // namespace

RunResult folderview_list(const StateStore& store, const FolderViewList&) {
  const AppState s = store.load();
  if (s.folderViews.empty()) out("（无文件夹视图覆盖；folderview set <path> --view ... 设置）");
  for (const auto& [key, v] : s.folderViews) {
    out(key);
    out(fmt::format("    view={} sort={}:{} group={}", or_dash(v.viewMode), or_dash(v.sortBy), or_dash(v.sortDir),
                    or_dash(v.groupBy)));
  }
  return {};
}

RunResult folderview_set(const StateStore& store, const FolderViewSet& c) {
  TRY(store_result(state::folder_view_set(store, c.path, FolderView{c.view, c.sort, c.dir, c.group})));
  // The direction is shown bare, unlike the other settings: a sort of "name" without a direction
  // prints as sort=Some("name"): with nothing after the colon.
  out(fmt::format("已设置 {}（view={} sort={}:{} group={}）", c.path, given(c.view), given(c.sort), c.dir.value_or(""),
                  given(c.group)));
  return {};
}

RunResult folderview_clear(const StateStore& store, const FolderViewClear& c) {
  return confirm(state::folder_view_clear(store, c.path), fmt::format("已清除 {} 的视图覆盖（恢复全局默认）", c.path));
}

}  // namespace tw::cli
