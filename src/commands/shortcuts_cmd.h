// Commands of the keyboard shortcut bindings and their error wrapper.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "commands/cmd_error.h"
#include "services/app.h"
#include "store/shortcuts.h"

namespace tw {

// One row of the list reply; no override is written as null.
struct ShortcutEntry {
  std::string action;
  std::optional<std::string> overrideCombo;
  bool operator==(const ShortcutEntry&) const = default;
};
TW_JSON_RECORD(ShortcutEntry, action, overrideCombo);

namespace shortcuts {

// The bindable actions, in list order (the same table as the store's).
inline constexpr const auto& SHORTCUT_ACTIONS = state::SHORTCUT_ACTIONS;

// One entry per action of the table, with its stored override if any.
std::vector<ShortcutEntry> entries_of(const AppState& state);

// Same code and message, after one "shortcut command error" warning.
CmdError sc_err(state::ShelfError e);

std::vector<ShortcutEntry> shortcuts_list_cmd(const AppHandle& app);
// Checks a given combo before the store is opened, so its error comes
// before the action's.
std::expected<AppState, CmdError> shortcuts_set_cmd(const AppHandle& app, std::string action,
                                                    std::optional<std::string> combo);

}  // namespace shortcuts
}  // namespace tw
