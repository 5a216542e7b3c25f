// The interface every remote back end implements, one per kind of
// connection, and the choice of a back end by kind.
//
// Operations block the calling thread until they end (callers run them on
// worker threads); a back end serves any number of concurrent calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/remote.h"

namespace tw {

// One row of a remote listing as the server gave it: unsorted, hidden
// entries included, never "." or "..".
struct RemoteEntry {
  std::string name;
  std::string path;  // the entry's remote address
  uint64_t size = 0;
  int64_t mtime = 0;  // milliseconds since 1970, 0 when the server gave none
  bool is_dir = false;
  bool hidden = false;
  bool operator==(const RemoteEntry&) const = default;
};

class RemoteBackend {
 public:
  virtual ~RemoteBackend() = default;

  // "sftp", "ftp" or "webdav".
  virtual std::string kind() const = 0;
  // Logs in with `password` (used once, never saved) on a connection of its
  // own; the presented host-key fingerprint where the protocol has one.
  virtual RemoteResult<std::optional<std::string>> test(const RemoteConn& conn,
                                                        std::optional<std::string> password) const = 0;
  virtual RemoteResult<std::vector<RemoteEntry>> list(const RemoteConn& conn, const std::string& path,
                                                      bool show_hidden) const = 0;
  // The parent folder's address; "invalidPath" at a root or for a text
  // that is no remote address. The same for every back end.
  RemoteResult<std::string> parent(std::string_view uri) const;
  // Renames `old_name` to `new_name` inside `parent`; the renamed entry's address.
  virtual RemoteResult<std::string> rename(const RemoteConn& conn, const std::string& parent,
                                           const std::string& old_name, const std::string& new_name) const = 0;
  // Writes the remote file into `local_dir` under its own name; the local path.
  virtual RemoteResult<std::string> download(const RemoteConn& conn, const std::string& remote_path, bool is_dir,
                                             const std::string& local_dir) const = 0;
  // Writes the local file into `remote_dir` under its own name; the remote path.
  virtual RemoteResult<std::string> upload(const RemoteConn& conn, const std::string& local_path,
                                           const std::string& remote_dir) const = 0;
  virtual RemoteResult<void> remove(const RemoteConn& conn, const std::string& path, bool is_dir) const = 0;

  // Drops the pooled connection of a saved connection, if the back end
  // keeps one; operations running on it finish on it.
  virtual void invalidate(const std::string& conn_id) const { (void)conn_id; }
};

// The three back ends of the process, created at start-up and shared by
// every remote command. A slot may be empty while its back end is missing
// from the build; choosing it then fails with "unsupported".
struct RemoteBackends {
  std::shared_ptr<const RemoteBackend> sftp;
  std::shared_ptr<const RemoteBackend> ftp;
  std::shared_ptr<const RemoteBackend> webdav;

  // Exactly "webdav" and exactly "ftp" select their own back ends; every
  // other text, any letter case or an empty one, selects SFTP.
  RemoteResult<std::shared_ptr<const RemoteBackend>> backend_for(std::string_view kind) const;
  // Every back end present, in the order sftp, ftp, webdav.
  std::vector<std::shared_ptr<const RemoteBackend>> all() const;
};

}  // namespace tw
