// The SFTP back end: at most one pooled client per saved connection, and
// each operation of the back-end interface mapped onto a client.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "remote/backend.h"
#include "remote/sftp.h"

namespace tw {

// Clients by connection id. The lock is held only to look up, store or
// remove an entry, never while connecting or while an operation runs.
class SftpPool {
 public:
  std::shared_ptr<SftpClient> get(const std::string& id) const;
  // Stores `client` under `id`, replacing whatever is there.
  void put(const std::string& id, std::shared_ptr<SftpClient> client) const;
  // Removes the entry; running operations keep their client until they end.
  void invalidate(const std::string& id) const;
  // Removes the entry only while it still holds `client`.
  void drop(const std::string& id, const SftpClient* client) const;
  size_t size() const;

 private:
  mutable std::mutex m_;
  mutable std::map<std::string, std::shared_ptr<SftpClient>> clients_;
};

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
  HostKeySink host_key_sink_;
  SftpLimits limits_;
  SftpPool pool_;
};

}  // namespace tw
