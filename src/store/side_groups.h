// Side-bar groups: named lists of local paths with store-given ids "sg-N",
// at most GROUP_ITEM_CAP items each.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "store/state.h"

namespace tw::state {

inline constexpr uint64_t GROUP_ITEM_CAP = 200;

// The trimmed name when it has 1 to 40 code points; "invalidEntry" otherwise.
// View presets name themselves by the same rule.
std::expected<std::string, ShelfError> validate_group_name(std::string_view name);

// The next number for ids "<prefix><n>": 1 + the largest n among the ids
// whose remainder is an optional "+" and decimal digits fitting 32 bits
// unsigned, or 1 when there is none. Once the largest is 4294967295 it is
// the smallest number no such id uses, so ids stay unique.
uint32_t next_seq(const std::vector<std::string>& ids, std::string_view prefix);

std::expected<AppState, ShelfError> side_group_add(const StateStore& store, std::string_view name);
std::expected<AppState, ShelfError> side_group_rename(const StateStore& store, const std::string& id,
                                                      std::string_view name);
std::expected<AppState, ShelfError> side_group_remove(const StateStore& store, const std::string& id);
// Checks the path on disk before loading; an item already in the group
// keeps the state as it is, without writing.
std::expected<AppState, ShelfError> side_group_item_add(const StateStore& store, const std::string& id,
                                                        std::string_view path);
std::expected<AppState, ShelfError> side_group_item_remove(const StateStore& store, const std::string& id,
                                                           const std::string& path);

}  // namespace tw::state
