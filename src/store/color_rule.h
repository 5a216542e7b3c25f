// Colour rules: an ordered list of caller-named rules, first match wins.
#pragma once

#include <array>
#include <expected>
#include <string>

#include "store/state.h"

namespace tw::state {

inline constexpr std::array<const char*, 4> COLOR_KINDS = {"ext", "hidden", "readonly", "path"};
inline constexpr std::array<const char*, 8> COLOR_NAMES = {"red",  "orange", "amber", "green",
                                                           "blue", "purple", "teal",  "pink"};

// Kind, colour, id, then the value the kind needs; code always "invalidEntry".
std::expected<void, ShelfError> validate_color_rule(const ColorRule& rule);

std::expected<AppState, ShelfError> color_add(const StateStore& store, const ColorRule& rule);
// Checks and stores the rule under `id` (which replaces the rule's own id).
std::expected<AppState, ShelfError> color_update(const StateStore& store, const std::string& id, ColorRule rule);
std::expected<AppState, ShelfError> color_remove(const StateStore& store, const std::string& id);
std::expected<AppState, ShelfError> color_move(const StateStore& store, const std::string& id, bool up);

}  // namespace tw::state
