/*
 * Checks every folder name before the watcher's state gets the list, so one bad entry leaves the
 * current watches as they were.
 */
#include "commands/watcher_cmd.h"

#include "services/watcher.h"
#include "support/os.h"

namespace tw::watcher {

std::expected<void, CmdError> watch_sync_cmd(const AppHandle& app, std::vector<std::string> dirs) {
  for (const auto& d : dirs)
    if (os::has_nul(d)) return std::unexpected(CmdError::from(FsError::of(FsError::Kind::InvalidPath)));
  if (auto state = app->try_state<WatchState>()) set_watch_targets(*state, dirs);
  return {};
}

}  // namespace tw::watcher
