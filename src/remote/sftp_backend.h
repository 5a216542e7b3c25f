// The SFTP back end: at most one pooled client per saved connection, and
// each operation of the back-end interface mapped onto a client.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "remote/backend.h"
#include "remote/client_pool.h"
#include "remote/sftp.h"

namespace tw {

using SftpPool = ClientPool<SftpClient>;

class SftpBackend final : public RemoteBackend {
 public:
  // Called with a saved connection's id and the fingerprint its server
  // presented, after the first successful pooled connect of a record that
  // has no host key saved yet.
  using HostKeySink = std::function<void(const std::string& conn_id, const std::string& fingerprint)>;

  explicit SftpBackend(HostKeySink host_key_sink = {}, SftpLimits limits = {});

  std::string kind() const override { return "sftp"; }
  RemoteResult<std::optional<std::string>> test(const RemoteConn& conn,
                                                std::optional<std::string> password) const override;
  RemoteResult<std::vector<RemoteEntry>> list(const RemoteConn& conn, const std::string& path,
                                              bool show_hidden) const override;
  RemoteResult<std::string> rename(const RemoteConn& conn, const std::string& parent, const std::string& old_name,
                                   const std::string& new_name) const override;
  RemoteResult<std::string> download(const RemoteConn& conn, const std::string& remote_path, bool is_dir,
                                     const std::string& local_dir) const override;
  RemoteResult<std::string> upload(const RemoteConn& conn, const std::string& local_path,
                                   const std::string& remote_dir) const override;
  RemoteResult<void> remove(const RemoteConn& conn, const std::string& path, bool is_dir) const override;
  void invalidate(const std::string& conn_id) const override { pool_.invalidate(conn_id); }

  // The pooled client of the record, or a new one (stored in the pool).
  // Without `password` the saved one is used. A pooled client whose
  // connection is gone is replaced.
  RemoteResult<std::shared_ptr<SftpClient>> get_or_connect(const RemoteConn& conn,
                                                           std::optional<std::string> password = std::nullopt) const;

  const SftpPool& pool() const { return pool_; }

 private:
  // A new client (with the saved password when none is given), its first
  // host key reported.
  RemoteResult<std::shared_ptr<SftpClient>> connect_for_pool(const RemoteConn& conn,
                                                             std::optional<std::string> password) const;

  HostKeySink host_key_sink_;
  SftpLimits limits_;
  SftpPool pool_;
};

}  // namespace tw
