/*
 * Loads the saved quick-launch settings to detect or start launchers, and passes edits to the
 * store functions. Additions and updates are validated before the store is changed. Store errors
 * go through `ql_err`, which logs them, while a failed launch is converted with `CmdError::of`.
 */
#include "commands/quick_launch_cmd.h"

#include "commands/commands.h"
#include "support/try.h"

namespace tw::quick_launch {

CmdError ql_err(state::ShelfError e) { return CmdError::wrap(std::move(e), kLogTarget, "quick launch command error"); }

namespace {
// Shared ending of the four changes: the new state passes through and an error gets its warning
// here.
std::expected<AppState, CmdError> wrapped(std::expected<AppState, state::ShelfError> r) {
  if (!r) return std::unexpected(ql_err(std::move(r).error()));
  return std::move(*r);
}
}  // namespace

std::vector<QlItem> quick_launch_detect_cmd(const AppHandle& app) {
  return detect_all(commands::store(app).load().quickLaunch);
}

std::expected<void, CmdError> quick_launch_open_cmd(const AppHandle& app, std::string path, std::string entryId) {
  return map_error(open_with_st(commands::store(app).load().quickLaunch, path, entryId), CmdError::of);
}

std::expected<AppState, CmdError> quick_launch_add_cmd(const AppHandle& app, QlEntryIn entry) {
  QuickLaunchEntry e = entry.entry();
  // Checked before the store is opened, so a rejected entry changes nothing.
  if (auto ok = state::validate_ql_entry(e); !ok) return std::unexpected(ql_err(ok.error()));
  return wrapped(state::ql_custom_add(commands::store(app), std::move(e)));
}

std::expected<AppState, CmdError> quick_launch_update_cmd(const AppHandle& app, std::string id, QlEntryIn entry) {
  QuickLaunchEntry e = entry.entry();
  // The id argument replaces whatever id the entry carried, and is set before validation so that
  // the check sees the final entry.
  e.id = id;
  if (auto ok = state::validate_ql_entry(e); !ok) return std::unexpected(ql_err(ok.error()));
  return wrapped(state::ql_custom_update(commands::store(app), id, std::move(e)));
}

std::expected<AppState, CmdError> quick_launch_remove_cmd(const AppHandle& app, std::string id) {
  return wrapped(state::ql_custom_remove(commands::store(app), id));
}

std::expected<AppState, CmdError> quick_launch_set_enabled_cmd(const AppHandle& app, std::string id, bool enabled) {
  // The store keeps the opposite flag: `enabled` true is passed on as disabled false.
  return wrapped(state::ql_set_disabled(commands::store(app), id, !enabled));
}

}  // namespace tw::quick_launch
