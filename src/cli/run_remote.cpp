// The remote family: saved connections with their passwords in the system
// credential store (the same items as the windowed application's), and the
// connection test, listing and single-file transfers over SFTP. A command
// that reaches a server runs as the one task of a runtime made for it, on
// one client that lives as long as the command.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <system_error>

#include <fmt/format.h>

#include "cli/run_families.h"
#include "platform/runtime.h"
#include "remote/sftp.h"
#include "store/state_remote.h"
#include "support/os.h"
#include "support/text.h"

namespace tw::cli {

namespace {

using Client = std::shared_ptr<SftpClient>;

constexpr std::string_view kNoFolderDownload = "[unsupported] unsupported: 目录整传将在后续版本提供,请逐文件下载";
constexpr std::string_view kNoFolderUpload = "[unsupported] unsupported: 目录整传将在后续版本提供,请逐文件上传";

// "[code] code: message".
std::string remote_err(const RemoteError& e) { return fmt::format("[{}] {}", e.code, e.text()); }

template <class T>
std::expected<T, std::string> remote_result(RemoteResult<T>&& r) {
  if (!r) return std::unexpected(remote_err(r.error()));
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*r);
}

std::expected<RemoteConn, std::string> find(const StateStore& store, const std::string& name) {
  auto conn = state::remote_find_by_name(store, name);
  if (!conn) return fail("[connNotFound] 连接不存在: " + name);
  return std::move(*conn);
}

}  // namespace

RunResult remote_add(const StateStore& store, const RemoteAdd& c) {
  RemoteConn conn;
  conn.name = c.name;
  conn.host = c.host;
  conn.port = c.port;
  conn.username = c.user;
  conn.auth = c.auth;
  conn.keyPath = c.key;
  const AppState s = TRY(remote_result(state::remote_add(store, std::move(conn))));
  if (c.password) {
    // The store saved the name trimmed.
    const std::string_view saved_name = text::trim(c.name);
    auto it = std::ranges::find_if(s.remoteConns, [&](const RemoteConn& r) { return r.name == saved_name; });
    if (it == s.remoteConns.end()) return fail("internal: connection missing");
    TRY(remote_result(sftp::password_set(it->id, *c.password)));
  }
  out(fmt::format("已添加连接 {} ({}:{})", c.name, c.host, c.port));
  return {};
}

RunResult remote_list(const StateStore& store, const RemoteList&) {
  const AppState s = store.load();
  if (s.remoteConns.empty()) out("（无连接；remote add <name> <host> 新增）");
  for (const RemoteConn& r : s.remoteConns)
    out(fmt::format("{} {}@{}:{}  [{}]", pad_right(r.name, 16), r.username, r.host, r.port,
                    r.knownHostKey.empty() ? "未连接" : "已信任"));
  return {};
}

RunResult remote_show(const StateStore& store, const RemoteShow& c) {
  const RemoteConn r = TRY(find(store, c.name));
  const auto saved = TRY(remote_result(sftp::password_get(r.id)));
  out("名称:   " + r.name);
  out(fmt::format("主机:   {}:{}", r.host, r.port));
  out("用户:   " + r.username);
  out("认证:   " + r.auth + (r.auth == "key" ? "（" + r.keyPath + "）" : ""));
  out(std::string("密码:   ") + (saved ? "已保存（凭据管理器）" : "未保存"));
  out("指纹:   " + (r.knownHostKey.empty() ? std::string("（未连接过）") : r.knownHostKey));
  return {};
}

RunResult remote_update(const StateStore& store, const RemoteUpdate& c) {
  RemoteConn r = TRY(find(store, c.name));
  if (c.rename) r.name = *c.rename;
  if (c.host) r.host = *c.host;
  if (c.port) r.port = *c.port;
  if (c.user) r.username = *c.user;
  if (c.auth) r.auth = *c.auth;
  if (c.key) r.keyPath = *c.key;
  const std::string id = r.id, name = r.name;
  TRY(remote_result(state::remote_update(store, id, std::move(r))));
  if (c.clear_password) TRY(remote_result(sftp::password_delete(id)));
  else if (c.password) TRY(remote_result(sftp::password_set(id, *c.password)));
  out(fmt::format("已更新连接 {} → {}", c.name, name));
  return {};
}

RunResult remote_remove(const StateStore& store, const RemoteRemove& c) {
  const RemoteConn r = TRY(find(store, c.name));
  TRY(remote_result(state::remote_remove(store, r.id)));
  TRY(remote_result(sftp::password_delete(r.id)));
  out("已删除连接 " + c.name);
  return {};
}

namespace {

// Runs `body` as the one task of a multi-threaded runtime made for this
// command and waits for it; the runtime is gone when this returns.
template <class F>
RunResult on_runtime(F&& body) {
  try {
    std::promise<RunResult> done;
    auto result = done.get_future();
    {
      Runtime runtime;
      runtime.spawn([&] {
        try {
          done.set_value(body());
        } catch (...) {
          done.set_exception(std::current_exception());
        }
      });
    }
    return result.get();
  } catch (const std::system_error& e) {
    // The runtime's threads could not be started.
    return fail(os::error_text(e.code().value()));
  }
}

// Opens the record's client: no password for a key login; else the one
// given, or the saved one.
std::expected<Client, std::string> connect_with_password(const RemoteConn& conn, std::optional<std::string> given) {
  std::optional<std::string> password;
  if (conn.auth != "key") {
    if (given) {
      password = std::move(given);
    } else {
      auto saved = TRY(remote_result(sftp::password_get(conn.id)));
      if (!saved) return fail(fmt::format("[auth] 连接 {} 未保存密码，请用 --password 或在 GUI 保存", conn.name));
      password = std::move(saved);
    }
  }
  return remote_result(SftpClient::connect(conn, std::move(password)));
}

// Trust on first use: the key a server presented to a record without one
// is saved, unless a key was saved meanwhile. The key to show.
std::expected<std::string, std::string> record_first_key(const StateStore& store, const RemoteConn& conn,
                                                         const SftpClient& client) {
  const std::optional<std::string> presented = client.take_presented_key();
  if (!presented) return conn.knownHostKey;
  TRY(remote_result(state::remote_record_first_host_key(store, conn.id, *presented)));
  return *presented;
}

// The client of a saved record on its saved password, its first-seen key recorded.
std::expected<Client, std::string> open_saved(const StateStore& store, const RemoteConn& conn) {
  Client client = TRY(connect_with_password(conn, std::nullopt));
  TRY(record_first_key(store, conn, *client));
  return client;
}

}  // namespace

RunResult remote_test(const StateStore& store, const RemoteTest& c) {
  const RemoteConn conn = TRY(find(store, c.name));
  return on_runtime([&]() -> RunResult {
    Client client = TRY(connect_with_password(conn, c.password));
    const std::string key = TRY(record_first_key(store, conn, *client));
    client.reset();
    out(fmt::format("连接成功 {}（{}:{}）", c.name, conn.host, conn.port));
    out("服务器指纹: " + key);
    return {};
  });
}

// Stably by the key: "mtime" and "size" ascending, any other key by the
// lower-cased name byte by byte; "desc" reverses the whole list.
void order_rows(std::vector<RemoteEntry>& rows, const std::string& sort, const std::string& dir) {
  if (sort == "mtime") {
    std::ranges::stable_sort(rows, {}, &RemoteEntry::mtime);
  } else if (sort == "size") {
    std::ranges::stable_sort(rows, {}, &RemoteEntry::size);
  } else {
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) keys.emplace_back(text::to_lower(rows[i].name), i);
    std::ranges::stable_sort(keys, {}, &std::pair<std::string, size_t>::first);
    std::vector<RemoteEntry> sorted;
    sorted.reserve(rows.size());
    for (const auto& k : keys) sorted.push_back(std::move(rows[k.second]));
    rows = std::move(sorted);
  }
  if (dir == "desc") std::ranges::reverse(rows);
}

RunResult remote_ls(const StateStore& store, const RemoteLs& c) {
  const RemoteConn conn = TRY(find(store, c.name));
  return on_runtime([&]() -> RunResult {
    std::vector<RemoteEntry> rows;
    {
      const Client client = TRY(open_saved(store, conn));
      rows = TRY(remote_result(client->list(conn.name, c.path)));
    }
    if (!c.all) std::erase_if(rows, [](const RemoteEntry& e) { return e.hidden; });
    order_rows(rows, c.sort, c.dir);
    if (c.limit && *c.limit < rows.size()) rows.resize(static_cast<size_t>(*c.limit));
    out(fmt::format("{}  ({} 项)", remote::make_uri(conn.kind, conn.name, c.path), rows.size()));
    for (const RemoteEntry& e : rows)
      out(fmt::format("{} {}  {}", e.is_dir ? "<DIR>" : "     ", pad_left(size_text(e.size), 10), e.name));
    return {};
  });
}

RunResult remote_download(const StateStore& store, const RemoteDownload& c) {
  const RemoteConn conn = TRY(find(store, c.name));
  return on_runtime([&]() -> RunResult {
    const Client client = TRY(open_saved(store, conn));
    const std::optional<bool> is_dir = client->path_is_dir(c.remote_path);
    if (is_dir.value_or(false)) return fail(std::string(kNoFolderDownload));
    // Overwriting a file found on the server: the complete copy is renamed
    // over the local file, which stays whole until then. A folder there
    // cannot be overwritten by a file.
    const bool replace = c.overwrite && is_dir.has_value();
    if (replace) {
      const size_t slash = c.remote_path.rfind('/');
      const std::string target =
          os::join_path(c.local_dir, slash == std::string::npos ? c.remote_path : c.remote_path.substr(slash + 1));
      if (auto st = os::lstat(target); st && S_ISDIR(st->st_mode)) return fail(os::error_text(EISDIR));
    }
    const std::string written = TRY(remote_result(client->download_to_dir(c.remote_path, false, c.local_dir, replace)));
    out("download → " + written);
    return {};
  });
}

namespace {

// The last component of a local path, as a file name: none for "/", "."
// or a path ending in "..".
std::optional<std::string> file_name(std::string_view path) {
  std::optional<std::string> last;
  for (size_t at = 0; at <= path.size();) {
    const size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") last = std::string(part);
    at = slash + 1;
  }
  if (last == "..") return std::nullopt;
  return last;
}

}  // namespace

RunResult remote_upload(const StateStore& store, const RemoteUpload& c) {
  const RemoteConn conn = TRY(find(store, c.name));
  return on_runtime([&]() -> RunResult {
    const Client client = TRY(open_saved(store, conn));
    if (!file_name(c.local_path)) return fail("upload 源必须是文件");
    if (c.overwrite) {
      auto st = os::stat(c.local_path);
      if (!st || !S_ISREG(st->st_mode)) return fail(std::string(kNoFolderUpload));
    }
    // Overwriting: whatever is at the target gives way only once the
    // complete copy is on the server.
    const std::string written = TRY(remote_result(client->upload_from(c.local_path, c.remote_dir, c.overwrite)));
    out("upload → " + written);
    return {};
  });
}

}  // namespace tw::cli
