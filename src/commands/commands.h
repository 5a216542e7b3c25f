// The command layer's own bodies: the store for one call, the folder
// listing, preferences, favourites, the workspace and the operation log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/cmd_error.h"
#include "files/fscore.h"
#include "services/app.h"
#include "store/state.h"

namespace tw::commands {

// The store on the per-user data folder ("." when it cannot be resolved).
StateStore store(const AppHandle& app);

// Lists a local folder; on success the listing's own path becomes the most
// recent folder (a failure there is only logged).
std::expected<Listing, CmdError> list_dir_cmd(const AppHandle& app, std::string path, bool showHidden,
                                              std::string sortBy, std::string sortDir);

AppState state_get_cmd(const AppHandle& app);
std::vector<json::Value> state_log_cmd(const AppHandle& app, std::optional<uint64_t> max);
std::expected<AppState, std::string> state_prefs_cmd(const AppHandle& app, std::optional<std::string> sortBy,
                                                     std::optional<std::string> sortDir, std::optional<bool> showHidden,
                                                     std::optional<std::string> theme, std::optional<std::string> lang,
                                                     std::optional<std::string> viewMode,
                                                     std::optional<std::string> keymap,
                                                     std::optional<std::string> groupBy,
                                                     std::optional<std::vector<std::string>> columns);
std::expected<AppState, std::string> fav_add_cmd(const AppHandle& app, std::string path);
std::expected<AppState, std::string> fav_remove_cmd(const AppHandle& app, std::string path);
std::expected<AppState, std::string> ws_save_cmd(const AppHandle& app, std::string layout,
                                                 std::vector<std::string> panes);

}  // namespace tw::commands
