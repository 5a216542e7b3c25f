/*
 * Lists the shortcut overrides by laying the stored map over the fixed action table, and stores a
 * new override once its combo has passed the check.
 */
#include "commands/shortcuts_cmd.h"

#include "commands/commands.h"
#include "support/try.h"

namespace tw::shortcuts {

std::vector<ShortcutEntry> entries_of(const AppState& state) {
  std::vector<ShortcutEntry> out;
  // Walking the table rather than the map fixes the order and leaves out stored keys that are not
  // in the table.
  for (const char* action : SHORTCUT_ACTIONS) {
    auto it = state.shortcuts.find(action);
    out.push_back(ShortcutEntry{action, it == state.shortcuts.end() ? std::nullopt : std::optional(it->second)});
  }
  return out;
}

CmdError sc_err(state::ShelfError e) {
  return CmdError::wrap(std::move(e), "tarnwick::shortcuts", "shortcut command error");
}

std::vector<ShortcutEntry> shortcuts_list_cmd(const AppHandle& app) { return entries_of(commands::store(app).load()); }

std::expected<AppState, CmdError> shortcuts_set_cmd(const AppHandle& app, std::string action,
                                                    std::optional<std::string> combo) {
  // Without a combo there is nothing to check, and the empty value goes to the store.
  if (combo)
    if (auto ok = state::validate_combo(*combo); !ok) return std::unexpected(sc_err(std::move(ok).error()));
  return map_error(state::shortcut_set(commands::store(app), action, combo), sc_err);
}

}  // namespace tw::shortcuts
