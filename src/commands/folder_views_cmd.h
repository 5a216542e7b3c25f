// Commands of the per-folder view overrides and their error wrapper.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "commands/cmd_error.h"
#include "services/app.h"
#include "store/folder_views.h"

namespace tw {

// The `patch` argument: each key optional, a string or null (null = not given).
struct FolderViewPatchIn {
  std::optional<std::string> viewMode;
  std::optional<std::string> sortBy;
  std::optional<std::string> sortDir;
  std::optional<std::string> groupBy;
};
TW_JSON_RECORD_AS(FolderViewPatchIn, "FolderViewPatchIn", json::field("viewMode", &FolderViewPatchIn::viewMode),
                  json::field("sortBy", &FolderViewPatchIn::sortBy),
                  json::field("sortDir", &FolderViewPatchIn::sortDir),
                  json::field("groupBy", &FolderViewPatchIn::groupBy));

namespace folder_views {

// Same code and message, after one "folder view command error" warning.
CmdError fv_err(state::ShelfError e);

std::expected<AppState, CmdError> folder_view_set_cmd(const AppHandle& app, std::string path, FolderViewPatchIn patch);
std::expected<AppState, CmdError> folder_view_clear_cmd(const AppHandle& app, std::string path);

}  // namespace folder_views
}  // namespace tw
