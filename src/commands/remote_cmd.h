// The remote commands: saved connections and their passwords, connection
// tests, and listing, opening, renaming and transferring remote files.
// Every remote failure reaches the page as CmdError::from(RemoteError).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/cmd_error.h"
#include "commands/dispatch.h"
#include "files/fscore.h"
#include "remote/backend.h"
#include "remote/remote.h"
#include "services/app.h"

namespace tw {

namespace dispatch {
struct InjectBackends;
}

// A password argument: decoded like a text, but a value of the wrong type
// is described by its kind alone, so no part of it reaches an error text.
struct SecretText {};

template <>
struct dispatch::ArgType<SecretText> {
  using type = std::string;
  static std::string read(json::Source& s);
};
template <>
struct dispatch::ArgShape<SecretText> {
  static json::Value of(json::Value&) { return json::form("string"); }
};

// The remote back ends registered at start-up, handed to the remote rows.
struct dispatch::InjectBackends {
  using type = std::shared_ptr<RemoteBackends>;
};

namespace dispatch {
inline constexpr InjectBackends backends{};
inline bool decode_arg(const Ctx& ctx, const InjectBackends&, std::optional<std::shared_ptr<RemoteBackends>>& out,
                       std::string&) {
  out.emplace(ctx.app->try_state<RemoteBackends>());
  return true;
}
}  // namespace dispatch

}  // namespace tw

namespace tw::remote_cmd {

using Backends = std::shared_ptr<RemoteBackends>;

std::vector<RemoteConn> remote_conn_list_cmd(const AppHandle& app);
std::expected<std::vector<RemoteConn>, CmdError> remote_conn_add_cmd(const AppHandle& app, RemoteConn conn);
// On success drops the pooled connections of the id, so the next operation
// connects with the new settings; the saved password stays.
std::expected<std::vector<RemoteConn>, CmdError> remote_conn_update_cmd(const AppHandle& app, const Backends& backends,
                                                                        std::string id, RemoteConn conn);
// On success also drops the pooled connections and the saved password.
std::expected<std::vector<RemoteConn>, CmdError> remote_conn_remove_cmd(const AppHandle& app, const Backends& backends,
                                                                        std::string id);

std::expected<void, CmdError> remote_password_set_cmd(std::string connId, std::string password);
std::expected<void, CmdError> remote_password_delete_cmd(std::string connId);

// Tests the saved connection `name`; the presented fingerprint (recorded
// when none is saved), or the saved one when the protocol has none.
std::expected<std::string, CmdError> remote_conn_test_cmd(const AppHandle& app, const Backends& backends,
                                                          std::string name, std::optional<std::string> password);
// Tests an unsaved form, unchecked; saves nothing.
std::expected<std::string, CmdError> remote_conn_test_form_cmd(const Backends& backends, std::string kind,
                                                               std::string host, uint16_t port, std::string username,
                                                               std::string auth, std::optional<std::string> keyPath,
                                                               std::optional<std::string> password);

// Lists, filters and sorts a remote folder; records the address as the
// most recent folder (a failure there is only logged).
std::expected<Listing, CmdError> remote_list_cmd(const AppHandle& app, const Backends& backends, std::string uri,
                                                 bool showHidden, std::string sortBy, std::string sortDir);
std::optional<std::string> remote_parent_cmd(std::string uri);
// Downloads into the private download folder, then opens the copy (which
// this platform cannot do: the call then fails with that file error).
std::expected<void, CmdError> remote_open_cmd(const AppHandle& app, const Backends& backends, std::string uri);
std::expected<std::string, CmdError> remote_rename_cmd(const AppHandle& app, const Backends& backends,
                                                       std::string parentUri, std::string oldName, std::string newName);
// Remote to local (download) or local to remote (upload); "move" removes
// the source afterwards. Logged under section "remote" on success.
std::expected<std::string, CmdError> remote_transfer_cmd(const AppHandle& app, const Backends& backends,
                                                         std::string src, std::string destDir, std::string action);

// ---- pieces the commands are made of -------------------------------------------

// A listing row of a remote entry.
Entry to_entry(const RemoteEntry& e);
// The listing's filter and sorts: hidden rows dropped unless `show_hidden`,
// then the local listing's order (fscore::sort_entries) by the key
// "sortBy" names; exactly "desc" is descending.
void filter_and_sort(std::vector<Entry>& rows, bool show_hidden, const std::string& sort_by,
                     const std::string& sort_dir);

}  // namespace tw::remote_cmd
