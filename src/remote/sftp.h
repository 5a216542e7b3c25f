// The SFTP module: saved passwords in the system credential store (one
// item per connection: service "tarnwick/remote", account the connection
// id), and the SFTP client with its file operations.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/backend.h"
#include "remote/remote.h"
#include "support/wiped_text.h"

namespace tw::sftp {

inline constexpr std::string_view kKeyringService = "tarnwick/remote";

// The saved password, none when no item exists; "io" when the store fails.
RemoteResult<std::optional<std::string>> password_get(std::string_view conn_id);
// Creates or replaces the item.
RemoteResult<void> password_set(std::string_view conn_id, std::string_view password);
// Removes the item; an absent item counts as success.
RemoteResult<void> password_delete(std::string_view conn_id);

// The saved password for this session's operations: read from the store
// once, then kept in memory (wiped when dropped) until this process sets
// or deletes it, or `password_forget` drops it. `fresh` when it was read
// from the store for this call.
struct KeptPassword {
  WipedText text;
  bool fresh = false;
};
RemoteResult<std::optional<KeptPassword>> password_kept(std::string_view conn_id);
// Drops the kept password: its connection changed, or a login with it failed.
void password_forget(std::string_view conn_id);

// For tests: called right before each step of an overwriting upload's move
// into place with the path it moves: "park" (the old entry steps aside),
// "place" (the complete copy takes the name), "clear" (the old entry, now
// aside, is removed). None: no call.
void set_replace_step_hook(std::function<void(std::string_view step, const std::string& path)> hook);

}  // namespace tw::sftp

namespace tw {

// The time limits of the SFTP path.
struct SftpLimits {
  std::chrono::milliseconds connect{15000};  // the whole connect
  std::chrono::milliseconds op{120000};      // each listing, rename, removal and transfer
  // How long a request may stay blocked past its operation's limit before
  // the connection is cut to end it (the operation stops on its own at the
  // limit when it can).
  std::chrono::milliseconds grace{2000};
  // The removal of a partial file after a failed transfer, its own limit
  // whatever was left of the transfer's.
  std::chrono::milliseconds partial_removal{10000};
};

// One SSH connection with its SFTP session. Created by a successful
// connect; closed when its last holder lets it go. Its operations may run
// from several threads at once: requests of different operations
// interleave on the one session.
class SftpClient {
 public:
  // Connects within `limits.connect`: TCP, the SSH handshake, the host key
  // checked against `conn.knownHostKey` before any credential is sent, then
  // password or key login, the session channel and the SFTP session.
  static RemoteResult<std::shared_ptr<SftpClient>> connect(const RemoteConn& conn, std::optional<std::string> password,
                                                           const SftpLimits& limits = {});
  ~SftpClient();
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;

  // The fingerprint the server presented when the record had none saved.
  std::optional<std::string> take_presented_key() const;

  // The folder's rows in the server's order, addressed as "sftp://<name>".
  RemoteResult<std::vector<RemoteEntry>> list(std::string_view conn_name, const std::string& path) const;
  // Never replaces an existing entry, not even on servers whose rename
  // would: "destExists" naming `to`. A change of letter case alone is a rename.
  RemoteResult<void> rename(const std::string& from, const std::string& to) const;
  // A file (or link) by one request; a folder by its contents first.
  RemoteResult<void> remove_recursive(const std::string& path, bool is_dir) const;
  // Writes the local regular file into the remote folder through
  // "<name>.tw-partial"; the remote path written. No partial file stays
  // behind after a failure. With `replace`, an entry already at the
  // destination (a folder with its content) gives way only once the copy
  // is complete; without, it is refused.
  // A failed upload that made its partial file names it in `partial`.
  RemoteResult<std::string> upload_from(const std::string& local_path, const std::string& remote_dir,
                                        bool replace = false, std::string* partial = nullptr) const;
  // Writes the remote file into the local folder through
  // "<name>.tw-partial"; the local path written. No partial file stays
  // behind after a failure. With `replace`, the complete copy takes the
  // place of a file already there; without, an existing target is refused.
  RemoteResult<std::string> download_to_dir(const std::string& remote_path, bool is_dir, const std::string& local_dir,
                                            bool replace = false) const;
  // The folder flag of the path (links followed), none when it cannot be read.
  std::optional<bool> path_is_dir(const std::string& path) const;

  // False once the connection is known to be gone (the server closed it,
  // or a request had to be cut off); such a client is not reused.
  bool alive() const;
  // Removes a remote file, bounded by `limit`; failures are ignored.
  void remove_quietly(const std::string& path, std::chrono::milliseconds limit) const;

  struct Session;

 private:
  explicit SftpClient(std::unique_ptr<Session> s, SftpLimits limits);
  std::unique_ptr<Session> s_;
  SftpLimits limits_;
};

}  // namespace tw
