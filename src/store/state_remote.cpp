// The saved-connection operations of the store.
#include "store/state_remote.h"

#include <algorithm>

#include "support/text.h"

namespace tw {

namespace {

using Change = std::expected<std::optional<LogEntry>, RemoteError>;

// Applies to failed saves only; a refusal from a callback keeps its own code.
RemoteError save_failed(std::string message) { return RemoteError{std::move(message), "io"}; }

std::unexpected<RemoteError> id_not_found(const std::string& id) { return remote_fail("notFound", "conn id: " + id); }

std::unexpected<RemoteError> name_exists(const std::string& name) {
  return remote_fail("duplicateName", "conn name exists: " + name);
}

// Gives end() for an unknown id, so callers test before dereferencing. Adding or erasing
// connections may invalidate the result.
std::vector<RemoteConn>::iterator find_id(AppState& s, const std::string& id) {
  return std::ranges::find(s.remoteConns, id, &RemoteConn::id);
}

}  // namespace

std::expected<AppState, RemoteError> state::remote_add(const StateStore& store, RemoteConn conn) {
  if (auto ok = conn.validate(); !ok) return std::unexpected(ok.error());
  // Trimmed before the cycle so that the duplicate test and the stored record use the same form: "
  // nas " is compared and kept as "nas".
  conn.name = std::string(text::trim(conn.name));
  return store.cycle<RemoteError>(
      [&](AppState& s) -> Change {
        for (const auto& c : s.remoteConns)
          if (text::iequals_ascii(c.name, conn.name)) return name_exists(conn.name);
        // Replaces any id the caller passed in. The connection is then copied, not moved, because
        // the log record still reads its name and host.
        conn.id = remote::new_conn_id();
        s.remoteConns.push_back(conn);
        return LogEntry{"remote", "add", conn.name + " (" + conn.host + ")"};
      },
      save_failed);
}

std::expected<AppState, RemoteError> state::remote_update(const StateStore& store, const std::string& id,
                                                          RemoteConn conn) {
  if (auto ok = conn.validate(); !ok) return std::unexpected(ok.error());
  conn.name = std::string(text::trim(conn.name));
  return store.cycle<RemoteError>(
      [&](AppState& s) -> Change {
        auto it = find_id(s, id);
        if (it == s.remoteConns.end()) return id_not_found(id);
        // Skipping the record's own id lets a connection keep its name or change only its case, as
        // from "nas" to "NAS".
        for (const auto& c : s.remoteConns)
          if (c.id != id && text::iequals_ascii(c.name, conn.name)) return name_exists(conn.name);
        // Copied before the assignment overwrites it, since the log record shows both names, as in
        // "nas -> backup".
        std::string old = it->name;
        // The assignment below replaces the whole record, knownHostKey included, so a caller that
        // wants to keep the stored key must pass it in.
        conn.id = id;
        *it = conn;
        return LogEntry{"remote", "update", old + " -> " + conn.name};
      },
      save_failed);
}

std::expected<AppState, RemoteError> state::remote_remove(const StateStore& store, const std::string& id) {
  return store.cycle<RemoteError>(
      [&](AppState& s) -> Change {
        // The erase count doubles as the existence test: an unknown id is refused, with nothing
        // saved or logged.
        if (std::erase_if(s.remoteConns, [&](const RemoteConn& c) { return c.id == id; }) == 0) return id_not_found(id);
        return LogEntry{"remote", "remove", id};
      },
      save_failed);
}

// Works on a snapshot loaded outside any cycle, so the connection may have changed by the time it
// is used. The name is not trimmed here: " nas" does not find "nas".
std::optional<RemoteConn> state::remote_find_by_name(const StateStore& store, std::string_view name) {
  AppState s = store.load();
  for (auto& c : s.remoteConns)
    if (text::iequals_ascii(c.name, name)) return std::move(c);
  return std::nullopt;
}

std::expected<AppState, RemoteError> state::remote_set_host_key(const StateStore& store, const std::string& id,
                                                                const std::string& fingerprint) {
  return store.cycle<RemoteError>(
      [&](AppState& s) -> Change {
        auto it = find_id(s, id);
        if (it == s.remoteConns.end()) return id_not_found(id);
        // Overwrites a key already stored, unlike remote_record_first_host_key.
        it->knownHostKey = fingerprint;
        return LogEntry{"remote", "host-key", id};
      },
      save_failed);
}

std::expected<bool, RemoteError> state::remote_record_first_host_key(const StateStore& store, const std::string& id,
                                                                     const std::string& fingerprint) {
  bool written = false;
  auto r = store.cycle<RemoteError>(
      [&](AppState& s) -> Change {
        auto it = find_id(s, id);
        if (it == s.remoteConns.end()) return id_not_found(id);
        // Ends the cycle without a save or log record. The test and the write share one lock, so
        // of two callers racing to record a first key, the later one gets false and the earlier
        // key stays.
        if (!it->knownHostKey.empty()) return std::nullopt;
        it->knownHostKey = fingerprint;
        written = true;
        return LogEntry{"remote", "host-key", id};
      },
      save_failed);
  // Tested before `written`, which is already true when the save itself fails; true therefore
  // means the key was saved.
  if (!r) return std::unexpected(std::move(r).error());
  return written;
}

}  // namespace tw
