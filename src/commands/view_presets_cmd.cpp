/*
 * Adds, renames and removes view presets in the state store, turning each store failure into a
 * logged command error.
 */
#include "commands/view_presets_cmd.h"

#include "commands/commands.h"
#include "support/try.h"

namespace tw::view_presets {

CmdError vp_err(state::ShelfError e) {
  return CmdError::wrap(std::move(e), "tarnwick::view_presets", "view preset command error");
}

std::expected<AppState, CmdError> preset_add_cmd(const AppHandle& app, std::string name, ViewPresetIn preset) {
  // Filled by position, so the order must follow the fields of ViewPreset; several are strings,
  // and a swap would compile. The first two stay empty, and the name goes to the store as a
  // separate argument.
  ViewPreset p{"",
               "",
               std::move(preset.viewMode),
               std::move(preset.sortBy),
               std::move(preset.sortDir),
               std::move(preset.groupBy),
               std::move(preset.columns)};
  return map_error(state::preset_add(commands::store(app), name, p), vp_err);
}

std::expected<AppState, CmdError> preset_rename_cmd(const AppHandle& app, std::string id, std::string name) {
  return map_error(state::preset_rename(commands::store(app), id, name), vp_err);
}

std::expected<AppState, CmdError> preset_remove_cmd(const AppHandle& app, std::string id) {
  return map_error(state::preset_remove(commands::store(app), id), vp_err);
}

}  // namespace tw::view_presets
