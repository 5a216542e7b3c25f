// The SFTP module: saved passwords in the system credential store (one
// item per connection: service "tarnwick/remote", account the connection id).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "remote/remote.h"

namespace tw::sftp {

inline constexpr std::string_view kKeyringService = "tarnwick/remote";

// The saved password, none when no item exists; "io" when the store fails.
RemoteResult<std::optional<std::string>> password_get(std::string_view conn_id);
// Creates or replaces the item.
RemoteResult<void> password_set(std::string_view conn_id, std::string_view password);
// Removes the item; an absent item counts as success.
RemoteResult<void> password_delete(std::string_view conn_id);

}  // namespace tw::sftp
