/*
 * Runs the remote commands: an address is parsed, its name is looked up among the saved
 * connections, and its kind selects the back end that does the work. Helpers return `RemoteResult`
 * so that `TRY` can leave at the first failure, and the command bodies convert the outcome to
 * `CmdError` once, at the end. Changing or removing a saved connection also drops its pooled one,
 * in that order, so later calls do not go on using the old settings.
 */
#include "commands/remote_cmd.h"

#include <algorithm>
#include <chrono>

#include "commands/commands.h"
#include "files/fs_ops.h"
#include "remote/open_dir.h"
#include "remote/sftp.h"
#include "store/state_remote.h"
#include "support/log.h"
#include "support/os.h"
#include "support/text.h"
#include "support/try.h"

namespace tw {

// Accepts a string and nothing else. The error names the kind of the wrong value but not the
// value, so a secret sent as a number is not echoed back.
std::string dispatch::ArgType<SecretText>::read(json::Source& s) {
  const char* kind = "map";
  switch (s.peek()) {
    case json::Kind::String: return s.take_string();
    case json::Kind::Null: kind = "null"; break;
    case json::Kind::Bool: kind = "boolean"; break;
    // The number has to be taken from the source to see its tag, which decides between the two
    // names.
    case json::Kind::Number: kind = s.take_number().tag == json::Number::Tag::F64 ? "floating point" : "integer"; break;
    case json::Kind::Array: kind = "sequence"; break;
    case json::Kind::Object: break;
  }
  s.fail(std::string("invalid type: ") + kind + ", expected a string");
}

}  // namespace tw

namespace tw::remote_cmd {

namespace {

constexpr std::string_view kTarget = "tarnwick::remote_cmd";

// Last step of the commands that run through a helper; the void case has no value to move out.
template <class T>
std::expected<T, CmdError> to_cmd(RemoteResult<T> r) {
  if (!r) return std::unexpected(CmdError::from(std::move(r).error()));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*r);
}

// A null `b` is treated as a set with no back ends, so callers need no check. The empty set is
// static because a reference to it is returned.
const RemoteBackends& backends_of(const Backends& b) {
  static const RemoteBackends none;
  return b ? *b : none;
}

// Looks up by the connection's name, not its id, since the name is what an address carries.
RemoteResult<RemoteConn> resolve(const StateStore& store, const std::string& name) {
  auto conn = state::remote_find_by_name(store, name);
  if (!conn) return remote_fail("connNotFound", "conn: " + name);
  return std::move(*conn);
}

// The saved connection an address names, with the back end its prefix selects.
struct Target {
  remote::RemoteUri uri;
  RemoteConn conn;
  // Shared ownership keeps the back end alive for as long as the target is in use.
  std::shared_ptr<const RemoteBackend> backend;
};

// The cheap checks come first: a malformed address or unknown name fails before a back end is
// chosen, and no request is sent from here.
RemoteResult<Target> target_of(const StateStore& store, const Backends& backends, std::string_view address) {
  auto uri = TRY(remote::parse_uri(address));
  auto conn = TRY(resolve(store, uri.name));
  auto backend = TRY(backends_of(backends).backend_for(uri.kind));
  return Target{std::move(uri), std::move(conn), std::move(backend)};
}

std::vector<RemoteConn> conns_of(const AppState& s) { return s.remoteConns; }

// Drops the pooled connection of `id` from the SFTP pool, then the FTP pool.
void invalidate(const Backends& backends, const std::string& id) {
  const auto& b = backends_of(backends);
  // An id does not tell which pool holds the connection, so both are asked; a back end that is not
  // set is skipped.
  for (const auto* slot : {&b.sftp, &b.ftp})
    if (*slot) (*slot)->invalidate(id);
}

// Tests a saved connection and replies with the host key it presented. With no key saved yet, the
// presented one is stored; a saved key is left as it is even when the presented one differs, and
// the caller gets the new one to compare.
RemoteResult<std::string> test_saved(const StateStore& store, const Backends& backends, const std::string& name,
                                     std::optional<std::string> password) {
  auto conn = TRY(resolve(store, name));
  auto backend = TRY(backends_of(backends).backend_for(conn.kind));
  auto presented = TRY(backend->test(conn, std::move(password)));
  // Without a presented key the reply is the saved one, which may be empty.
  if (!presented) return conn.knownHostKey;
  // A failure to store the key fails the whole test, although the connection itself worked.
  if (conn.knownHostKey.empty()) TRY(state::remote_set_host_key(store, conn.id, *presented));
  return std::move(*presented);
}

RemoteResult<Listing> list(const StateStore& store, const Backends& backends, const std::string& uri, bool show_hidden,
                           const std::string& sort_by, const std::string& sort_dir) {
  auto t = TRY(target_of(store, backends, uri));
  // The clock starts after the address is resolved, so `readMs` covers the back end's listing, the
  // sorting and the recent-folder update.
  auto started = std::chrono::steady_clock::now();
  auto rows = TRY(t.backend->list(t.conn, t.uri.path, show_hidden));
  Listing out;
  out.entries.reserve(rows.size());
  for (const auto& r : rows) out.entries.push_back(to_entry(r));
  // Filters here as well, so hidden rows a back end still returned are dropped before `total` is
  // counted: 10 rows with 3 hidden give a total of 7.
  filter_and_sort(out.entries, show_hidden, sort_by, sort_dir);
  // The listing is already in hand, so failing to record the recent folder costs a warning and not
  // the reply.
  if (auto r = state::push_recent(store, uri); !r)
    log::warn(kTarget, "push_recent failed (remote)", {{"err", r.error()}});
  // Rebuilt from the parsed parts, so the reply's path may be spelled differently from the address
  // received.
  out.path = remote::make_uri(t.uri.kind, t.uri.name, t.uri.path);
  out.total = out.entries.size();
  out.truncated = false;
  out.readMs = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return out;
}

// The name a download writes: the text after the last "/".
std::string file_name_of(std::string_view path) {
  // "/docs/a.txt" gives "a.txt", a path without a slash is returned whole, and one ending in a
  // slash gives an empty name.
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Exactly one side must be remote: a remote source is downloaded, a remote destination is uploaded
// to. The reply is the path the back end reports as written.
RemoteResult<std::string> transfer(const StateStore& store, const Backends& backends, const std::string& src,
                                   const std::string& dest_dir, const std::string& action) {
  const bool move = action == "move";
  const bool src_remote = remote::is_remote(src), dest_remote = remote::is_remote(dest_dir);
  std::string written;
  if (src_remote && !dest_remote) {
    auto t = TRY(target_of(store, backends, src));
    written = TRY(t.backend->download(t.conn, t.uri.path, false, dest_dir));
    // The source goes last, once the download has succeeded, so a failed download leaves it in
    // place. If this removal fails, the downloaded copy stays, the command reports the error and
    // no log record is added.
    if (move) TRY(t.backend->remove(t.conn, t.uri.path, false));
  } else if (!src_remote && dest_remote) {
    auto t = TRY(target_of(store, backends, dest_dir));
    written = TRY(t.backend->upload(t.conn, src, t.uri.path));
    // The same order for uploads: when the local file cannot be removed, both copies remain and
    // the error names the file.
    if (move)
      if (auto gone = os::unlink_at(AT_FDCWD, src); !gone)
        return remote_fail("io", "remove " + src + ": " + os::error_text(gone.error()));
  } else {
    // Reached when both sides are local or both are remote, before any connection is looked up.
    return remote_fail("unsupported", "remote_transfer 仅支持 远程 ↔ 本地 之间；跨远程介质暂不支持");
  }
  // Reached after the transfer and any removal succeeded; it records the addresses as received,
  // not the written path.
  store.append_log("remote", action, src + " -> " + dest_dir);
  return written;
}

}  // namespace

// Maps a back end's row to the local listing's type so that both kinds share sorting and display.
// Fields a remote row does not supply get fixed values: `readonly` false and `createdMs` 0.
Entry to_entry(const RemoteEntry& e) {
  Entry out;
  out.name = e.name;
  out.path = e.path;
  out.isDir = e.is_dir;
  out.isHidden = e.hidden;
  out.readonly = false;
  out.createdMs = 0;
  out.size = e.size;
  out.mtimeMs = e.mtime;
  return out;
}

void filter_and_sort(std::vector<Entry>& rows, bool show_hidden, const std::string& sort_by,
                     const std::string& sort_dir) {
  // Hidden rows are erased before sorting, so they take no part in it.
  if (!show_hidden) std::erase_if(rows, [](const Entry& e) { return e.isHidden; });
  // The local listing's order, so both panes of the window agree.
  fscore::sort_entries(rows, fscore::sort_key(sort_by), sort_dir == "desc");
}

std::vector<RemoteConn> remote_conn_list_cmd(const AppHandle& app) { return commands::store(app).load().remoteConns; }

std::expected<std::vector<RemoteConn>, CmdError> remote_conn_add_cmd(const AppHandle& app, RemoteConn conn) {
  auto r = state::remote_add(commands::store(app), std::move(conn));
  if (!r) return std::unexpected(CmdError::from(std::move(r).error()));
  return conns_of(*r);
}

std::expected<std::vector<RemoteConn>, CmdError> remote_conn_update_cmd(const AppHandle& app, const Backends& backends,
                                                                        std::string id, RemoteConn conn) {
  auto r = state::remote_update(commands::store(app), id, std::move(conn));
  if (!r) return std::unexpected(CmdError::from(std::move(r).error()));
  // Done after the store accepted the change; a failed update returns above and keeps the pooled
  // connection.
  invalidate(backends, id);
  return conns_of(*r);
}

std::expected<std::vector<RemoteConn>, CmdError> remote_conn_remove_cmd(const AppHandle& app, const Backends& backends,
                                                                        std::string id) {
  auto r = state::remote_remove(commands::store(app), id);
  if (!r) return std::unexpected(CmdError::from(std::move(r).error()));
  invalidate(backends, id);
  // The connection is already gone from the store, so a password that cannot be deleted is logged
  // and the command still succeeds.
  if (auto d = sftp::password_delete(id); !d)
    log::warn(kTarget, "saved password not deleted", {{"code", d.error().code}, {"e", d.error().text()}});
  return conns_of(*r);
}

std::expected<void, CmdError> remote_password_set_cmd(std::string connId, std::string password) {
  auto r = to_cmd(sftp::password_set(connId, password));
  std::fill(password.begin(), password.end(), '\0');
  return r;
}

std::expected<void, CmdError> remote_password_delete_cmd(std::string connId) {
  return to_cmd(sftp::password_delete(connId));
}

std::expected<std::string, CmdError> remote_conn_test_cmd(const AppHandle& app, const Backends& backends,
                                                          std::string name, std::optional<std::string> password) {
  return to_cmd(test_saved(commands::store(app), backends, name, std::move(password)));
}

// Tests the values of a form that need not be saved. It takes no store, so unlike the test by name
// it cannot record the host key and just replies with it.
std::expected<std::string, CmdError> remote_conn_test_form_cmd(const Backends& backends, std::string kind,
                                                               std::string host, uint16_t port, std::string username,
                                                               std::string auth, std::optional<std::string> keyPath,
                                                               std::optional<std::string> password) {
  RemoteConn conn;
  conn.kind = std::move(kind);
  conn.host = std::move(host);
  conn.port = port;
  conn.username = std::move(username);
  conn.auth = std::move(auth);
  // A missing key path and an empty one look the same to the back end.
  conn.keyPath = keyPath.value_or("");
  auto backend = backends_of(backends).backend_for(conn.kind);
  if (!backend) return std::unexpected(CmdError::from(std::move(backend).error()));
  auto r = (*backend)->test(conn, std::move(password));
  if (!r) return std::unexpected(CmdError::from(std::move(r).error()));
  // An empty reply means the test passed but the back end presented no host key.
  return r->value_or("");
}

std::expected<Listing, CmdError> remote_list_cmd(const AppHandle& app, const Backends& backends, std::string uri,
                                                 bool showHidden, std::string sortBy, std::string sortDir) {
  return to_cmd(list(commands::store(app), backends, uri, showHidden, sortBy, sortDir));
}

std::optional<std::string> remote_parent_cmd(std::string uri) { return remote::parent_uri(uri); }

std::expected<void, CmdError> remote_open_cmd(const AppHandle& app, const Backends& backends, std::string uri) {
  // The steps run in a lambda because `TRY` returns from the enclosing function, and here its
  // error type is that of `RemoteResult`, not `CmdError`.
  auto downloaded = [&]() -> RemoteResult<std::string> {
    auto t = TRY(target_of(commands::store(app), backends, uri));
    auto dir = TRY(remote::open_download_dir(t.uri.name));
    // An earlier copy would make the download refuse its target.
    std::string name = file_name_of(t.uri.path);
    // A path ending in a slash leaves no name, so nothing is removed then. The result is ignored
    // because usually there is no earlier copy; one that could not be removed shows up as the
    // download's own error.
    if (!name.empty()) (void)os::unlink_at(AT_FDCWD, os::join_path(dir, name));
    return t.backend->download(t.conn, t.uri.path, false, dir);
  }();
  if (!downloaded) return std::unexpected(CmdError::from(std::move(downloaded).error()));
  // Opens the downloaded copy, not the remote file, with `reveal` off. A failure here leaves the
  // copy in the download folder.
  auto opened = fscore::open_path(*downloaded, false);
  if (!opened) return std::unexpected(CmdError::from(std::move(opened).error()));
  return {};
}

std::expected<std::string, CmdError> remote_rename_cmd(const AppHandle& app, const Backends& backends,
                                                       std::string parentUri, std::string oldName,
                                                       std::string newName) {
  auto r = [&]() -> RemoteResult<std::string> {
    // The address names the parent folder; the old and new names go to the back end separately,
    // and it replies with the renamed entry's path.
    auto t = TRY(target_of(commands::store(app), backends, parentUri));
    return t.backend->rename(t.conn, t.uri.path, oldName, newName);
  }();
  return to_cmd(std::move(r));
}

std::expected<std::string, CmdError> remote_transfer_cmd(const AppHandle& app, const Backends& backends,
                                                         std::string src, std::string destDir, std::string action) {
  return to_cmd(transfer(commands::store(app), backends, src, destDir, action));
}

}  // namespace tw::remote_cmd
