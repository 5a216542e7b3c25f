// The remote family: saved connections with their passwords in the system
// credential store (the same items as the windowed application's), and the
// connection test, listing and single-file transfers over SFTP. A command
// that reaches a server runs as the one task of a runtime made for it, on
// one client that lives as long as the command.
#include <algorithm>

#include <fmt/format.h>

#include "cli/run_families.h"
#include "remote/remote_store.h"
#include "remote/sftp.h"
#include "support/os.h"
#include "support/text.h"

namespace tw::cli {

namespace {

// "[code] code: message".
std::string remote_err(const RemoteError& e) { return fmt::format("[{}] {}", e.code, e.text()); }

template <class T>
std::expected<T, std::string> remote_result(RemoteResult<T> r) {
  return map_error(std::move(r), remote_err);
}

std::expected<RemoteConn, std::string> find(const StateStore& store, const std::string& name) {
  auto conn = state::remote_find_by_name(store, name);
  if (!conn) return fail("[connNotFound] 连接不存在: " + name);
  return std::move(*conn);
}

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

RunResult remote_list(const StateStore& store) {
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

// Not yet available: the commands that reach a server.
RunResult pending(std::string_view sub) { return fail("remote " + std::string(sub) + " 命令尚未提供"); }

}  // namespace

RunResult run_remote(const Remote& c) {
  const StateStore store = TRY(state_store());
  return std::visit(Overloaded{
                        [&](const RemoteAdd& s) { return remote_add(store, s); },
                        [&](const RemoteList&) { return remote_list(store); },
                        [&](const RemoteShow& s) { return remote_show(store, s); },
                        [&](const RemoteUpdate& s) { return remote_update(store, s); },
                        [&](const RemoteRemove& s) { return remote_remove(store, s); },
                        [&](const RemoteTest&) { return pending("test"); },
                        [&](const RemoteLs&) { return pending("ls"); },
                        [&](const RemoteDownload&) { return pending("download"); },
                        [&](const RemoteUpload&) { return pending("upload"); },
                    },
                    c.sub);
}

}  // namespace tw::cli
