// The quick-launch commands of the windowed application; each opens the
// store on the per-user data folder for its one call.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "commands/cmd_error.h"
#include "files/quick_launch.h"
#include "services/app.h"
#include "store/state_quick_launch.h"

namespace tw::quick_launch {

// The store error as a command error, after one warning record.
CmdError ql_err(state::ShelfError e);

// "quick_launch_detect_cmd": every launcher; never fails.
std::vector<QlItem> quick_launch_detect_cmd(const AppHandle& app);
// "quick_launch_open_cmd": starts the launcher `entryId` on `path`.
std::expected<void, CmdError> quick_launch_open_cmd(const AppHandle& app, std::string path, std::string entryId);
// The four changes answer with the new state; a store error is logged once.
std::expected<AppState, CmdError> quick_launch_add_cmd(const AppHandle& app, QlEntryIn entry);
std::expected<AppState, CmdError> quick_launch_update_cmd(const AppHandle& app, std::string id, QlEntryIn entry);
std::expected<AppState, CmdError> quick_launch_remove_cmd(const AppHandle& app, std::string id);
std::expected<AppState, CmdError> quick_launch_set_enabled_cmd(const AppHandle& app, std::string id, bool enabled);

}  // namespace tw::quick_launch
