// Pieces shared by the files of the store operations (not a public API).
#pragma once

#include <algorithm>
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "store/state.h"

namespace tw::state::ops {

// What the change step of a cycle returns.
using Change = std::expected<std::optional<LogEntry>, ShelfError>;

// A failed save: code "io" with the save's message.
inline ShelfError save_failed(std::string message) { return {std::move(message), "io"}; }

// The same two for the operations whose errors are plain messages: the
// save's message as it is.
using MsgChange = std::expected<std::optional<LogEntry>, std::string>;
inline std::string keep_message(std::string message) { return message; }

inline std::unexpected<ShelfError> invalid(std::string message) {
  return std::unexpected(ShelfError{std::move(message), "invalidEntry"});
}

// Exact, case-sensitive membership in a table.
template <size_t N>
bool one_of(std::string_view v, const std::array<const char*, N>& table) {
  return std::ranges::any_of(table, [&](const char* t) { return v == t; });
}

}  // namespace tw::state::ops
