// Per-folder view overrides, keyed by path key, at most FOLDER_VIEW_CAP.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "store/state.h"

namespace tw::state {

inline constexpr uint64_t FOLDER_VIEW_CAP = 500;

// Given fields overwrite, absent ones stay; a patch with no field removes
// the override.
std::expected<AppState, ShelfError> folder_view_set(const StateStore& store, const std::string& path,
                                                    const FolderView& patch);
std::expected<AppState, ShelfError> folder_view_clear(const StateStore& store, const std::string& path);

}  // namespace tw::state
