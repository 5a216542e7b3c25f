// Named view presets with store-given ids "vp-N".
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "store/state.h"

namespace tw::state {

// The record's id and name are ignored: the store numbers the preset and
// names it with the trimmed `name`.
std::expected<AppState, ShelfError> preset_add(const StateStore& store, std::string_view name,
                                               const ViewPreset& preset);
std::expected<AppState, ShelfError> preset_rename(const StateStore& store, const std::string& id,
                                                  std::string_view name);
std::expected<AppState, ShelfError> preset_remove(const StateStore& store, const std::string& id);

}  // namespace tw::state
