// The shelf: a staging list of local paths, at most SHELF_CAP items, no two
// with the same path key.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "store/state.h"

namespace tw::state {

inline constexpr uint64_t SHELF_CAP = 500;

// Checks one path (trimmed, local, readable metadata following links) and
// describes it; touches the file system, not the state.
std::expected<ShelfItem, ShelfError> probe_shelf_item(std::string_view path);

// Appends the items whose path key is new, in order; the whole call fails
// at an empty path or when a new item would pass the cap.
std::expected<AppState, ShelfError> shelf_add(const StateStore& store, const std::vector<ShelfItem>& items);
// Removes the items whose path key is one of the paths'; saves also when none matched.
std::expected<AppState, std::string> shelf_remove(const StateStore& store, const std::vector<std::string>& paths);
std::expected<AppState, std::string> shelf_clear(const StateStore& store);

}  // namespace tw::state
