// The store operations on saved connections: each change is one cycle
// logged under section "remote"; a failed save is code "io" with the
// save's text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "remote/remote.h"
#include "store/state.h"

namespace tw::state {

// Validates, trims the name, refuses a name taken ignoring ASCII case
// ("duplicateName") and appends the record under a new id.
std::expected<AppState, RemoteError> remote_add(const StateStore& store, RemoteConn conn);
// Replaces the record `id` in place by `conn` (given that id).
std::expected<AppState, RemoteError> remote_update(const StateStore& store, const std::string& id, RemoteConn conn);
std::expected<AppState, RemoteError> remote_remove(const StateStore& store, const std::string& id);
// The first record whose name equals `name` ignoring ASCII case; never writes.
std::optional<RemoteConn> remote_find_by_name(const StateStore& store, std::string_view name);
// Sets the record's host-key fingerprint, whatever it held.
std::expected<AppState, RemoteError> remote_set_host_key(const StateStore& store, const std::string& id,
                                                         const std::string& fingerprint);
// Sets it only while the record has none; true when it was written.
std::expected<bool, RemoteError> remote_record_first_host_key(const StateStore& store, const std::string& id,
                                                              const std::string& fingerprint);

}  // namespace tw::state
