// Keyboard shortcut overrides: action name to a combination in normal form,
// no combination held by two actions.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "store/state.h"

namespace tw::state {

inline constexpr std::array<const char*, 7> SHORTCUT_ACTIONS = {"rename", "refresh", "goUp",     "copy",
                                                                "cut",    "paste",   "selectAll"};
inline constexpr std::array<const char*, 4> COMBO_MODIFIERS = {"Ctrl", "Alt", "Shift", "Meta"};
inline constexpr std::array<const char*, 14> NAMED_KEYS = {"Backspace", "Delete", "Enter",    "Escape", "Tab",
                                                           "Up",        "Down",   "Left",     "Right",  "Home",
                                                           "End",       "PageUp", "PageDown", "Insert"};

// The combination in normal form (modifiers in table order, then the key,
// joined by "+"), or "invalidEntry".
std::expected<std::string, ShelfError> validate_combo(std::string_view text);

// Sets the action's override to the normalised combo, or removes it when
// none is given; a combo another action holds is refused.
std::expected<AppState, ShelfError> shortcut_set(const StateStore& store, std::string_view action,
                                                 const std::optional<std::string>& combo);

}  // namespace tw::state
