// The shell context-menu command: the page's request for the system's own
// context menu on a path. This platform has none, so an accepted request
// is only recorded as a warning.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "commands/cmd_error.h"
#include "services/app.h"
#include "support/record_io.h"

namespace tw {

// One entry of the application's submenu.
struct AppAction {
  std::string label;
  std::string action;
  bool operator==(const AppAction&) const = default;
};
TW_JSON_RECORD_AS(AppAction, "AppAction", json::required("label", &AppAction::label),
                  json::required("action", &AppAction::action));

namespace shell_context {

inline constexpr std::string_view kTarget = "tarnwick::shell_context";

// "shell_context_cmd": refuses a blank path ("invalidPath", "empty path"),
// otherwise queues the menu on the main loop and answers at once.
std::expected<void, CmdError> shell_context_cmd(const AppHandle& app, std::string path, std::string submenuLabel,
                                                std::vector<AppAction> actions, int32_t paneId, bool background);

}  // namespace shell_context
}  // namespace tw
