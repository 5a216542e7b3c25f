// Commands of the side-bar groups and their error wrapper.
#pragma once

#include <expected>
#include <string>

#include "commands/cmd_error.h"
#include "services/app.h"
#include "store/side_groups.h"

namespace tw::side_groups {

// Same code and message, after one "side group command error" warning.
CmdError sg_err(state::ShelfError e);

std::expected<AppState, CmdError> side_group_add_cmd(const AppHandle& app, std::string name);
std::expected<AppState, CmdError> side_group_rename_cmd(const AppHandle& app, std::string id, std::string name);
std::expected<AppState, CmdError> side_group_remove_cmd(const AppHandle& app, std::string id);
std::expected<AppState, CmdError> side_group_item_add_cmd(const AppHandle& app, std::string id, std::string path);
std::expected<AppState, CmdError> side_group_item_remove_cmd(const AppHandle& app, std::string id, std::string path);

}  // namespace tw::side_groups
