// Commands of the shelf and their error wrappers.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "commands/cmd_error.h"
#include "services/app.h"
#include "store/shelf.h"

namespace tw::shelf {

// Same code and message, after one "shelf command error" warning.
CmdError shelf_err(state::ShelfError e);
// Code "io" with the message, after the same warning (field `message` only).
CmdError io_err(std::string message);

// Probes every path first (the store is not opened when one fails), then adds.
std::expected<AppState, CmdError> shelf_add_cmd(const AppHandle& app, std::vector<std::string> paths);
std::expected<AppState, CmdError> shelf_remove_cmd(const AppHandle& app, std::vector<std::string> paths);
std::expected<AppState, CmdError> shelf_clear_cmd(const AppHandle& app);

}  // namespace tw::shelf
