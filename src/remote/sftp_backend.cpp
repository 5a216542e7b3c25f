/*
 * Runs each file operation on an SFTP client looked up in a pool by the connection's id, and
 * passes a failure to connect straight back to the caller. When the pool needs a new client, it
 * calls back into connect_for_pool, which finds the password, logs in and reports a first host
 * key. A connection test goes around the pool, so it neither uses nor leaves a shared client.
 */
#include "remote/sftp_backend.h"

#include <filesystem>

#include "support/text.h"
#include "support/try.h"

namespace tw {

SftpBackend::SftpBackend(HostKeySink host_key_sink, SftpLimits limits)
    : host_key_sink_(std::move(host_key_sink)), limits_(limits) {}

RemoteResult<std::shared_ptr<SftpClient>> SftpBackend::get_or_connect(const RemoteConn& conn,
                                                                      std::optional<std::string> password) const {
  // A client whose connection the server or the network ended leaves the
  // pool at once.
  return pool_.get_or_connect(conn.id, StaleClient::dropped, &SftpClient::alive,
                              [&] { return connect_for_pool(conn, std::move(password)); });
}

RemoteResult<std::shared_ptr<SftpClient>> SftpBackend::connect_for_pool(const RemoteConn& conn,
                                                                        std::optional<std::string> password) const {
  // A password given by the caller wins over the saved one. A failed look-up ends here, before any
  // network traffic.
  if (!password) password = TRY(sftp::password_get(conn.id));
  auto client = TRY(SftpClient::connect(conn, std::move(password), limits_));
  // The first key seen is kept, so a later connect (and its password) goes
  // only to the same server.
  if (auto key = client->take_presented_key(); key && conn.knownHostKey.empty() && !conn.id.empty() && host_key_sink_)
    host_key_sink_(conn.id, *key);
  return client;
}

RemoteResult<std::optional<std::string>> SftpBackend::test(const RemoteConn& conn,
                                                           std::optional<std::string> password) const {
  // The saved password is not looked up here: without one from the caller, a password login fails.
  // The key goes back to the caller and not to host_key_sink_.
  auto client = TRY(SftpClient::connect(conn, std::move(password), limits_));
  return client->take_presented_key();
}

RemoteResult<std::vector<RemoteEntry>> SftpBackend::list(const RemoteConn& conn, const std::string& path, bool) const {
  auto client = TRY(get_or_connect(conn));
  return client->list(conn.name, path);
}

RemoteResult<std::string> SftpBackend::rename(const RemoteConn& conn, const std::string& parent,
                                              const std::string& old_name, const std::string& new_name) const {
  // Both names are checked before they are joined to the parent, and before a connection is opened
  // for them.
  TRY(remote::check_entry_name(old_name));
  TRY(remote::check_entry_name(new_name));
  auto client = TRY(get_or_connect(conn));
  const std::string to = remote::join(parent, new_name);
  TRY(client->rename(remote::join(parent, old_name), to));
  return remote::make_uri("sftp", conn.name, to);
}

RemoteResult<std::string> SftpBackend::download(const RemoteConn& conn, const std::string& remote_path, bool is_dir,
                                                const std::string& local_dir) const {
  auto client = TRY(get_or_connect(conn));
  return client->download_to_dir(remote_path, is_dir, local_dir);
}

RemoteResult<std::string> SftpBackend::upload(const RemoteConn& conn, const std::string& local_path,
                                              const std::string& remote_dir) const {
  auto client = TRY(get_or_connect(conn));
  std::string partial;
  auto r = client->upload_from(local_path, remote_dir, false, &partial);
  // While the client is alive, upload_from has already tried the removal itself. On a dead one
  // that attempt cannot reach the server, so the pool is asked again and replaces the dropped
  // client. The upload's own error is still what the caller gets.
  if (!r && !partial.empty() && !client->alive()) {
    // The connection was cut while the partial file stood on the server:
    // remove it over a fresh connection.
    if (auto fresh = get_or_connect(conn)) (*fresh)->remove_quietly(partial, limits_.partial_removal);
  }
  return r;
}

RemoteResult<void> SftpBackend::remove(const RemoteConn& conn, const std::string& path, bool is_dir) const {
  auto client = TRY(get_or_connect(conn));
  return client->remove_recursive(path, is_dir);
}

}  // namespace tw
