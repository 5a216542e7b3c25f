/*
 * Each command opens the app's store, makes one change to the overrides of `path`, and replies
 * with the resulting state or an error passed through `fv_err`.
 */
#include "commands/folder_views_cmd.h"

#include "commands/commands.h"
#include "support/try.h"

namespace tw::folder_views {

CmdError fv_err(state::ShelfError e) {
  return CmdError::wrap(std::move(e), "tarnwick::folder_views", "folder view command error");
}

std::expected<AppState, CmdError> folder_view_set_cmd(const AppHandle& app, std::string path, FolderViewPatchIn patch) {
  // The initialiser is positional, so its order has to match the members of `FolderView`.
  FolderView v{std::move(patch.viewMode), std::move(patch.sortBy), std::move(patch.sortDir), std::move(patch.groupBy)};
  return map_error(state::folder_view_set(commands::store(app), path, v), fv_err);
}

std::expected<AppState, CmdError> folder_view_clear_cmd(const AppHandle& app, std::string path) {
  return map_error(state::folder_view_clear(commands::store(app), path), fv_err);
}

}  // namespace tw::folder_views
