// The watcher's command: the page's list of the local folders its panes show.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "commands/cmd_error.h"
#include "services/app.h"

namespace tw::watcher {

// "watch_sync_cmd": replaces the watched folders when the watcher's state
// is registered, else does nothing. A folder holding a NUL is refused
// ("invalidPath"): the watch would name a shorter path.
std::expected<void, CmdError> watch_sync_cmd(const AppHandle& app, std::vector<std::string> dirs);

}  // namespace tw::watcher
