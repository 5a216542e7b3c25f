// SFTP requests of our own on a leased channel, for what libssh 0.10 does
// not offer: writes with many requests in flight, and a folder's names as
// the bytes the server sent (libssh cuts a name short at a NUL). Used only
// while no libssh call on the same channel waits for a reply; each channel
// call holds the connection's lock, as libssh's own calls do.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/sftp_session.h"

namespace tw::sftp_wire {

// One row of a folder as the server sent it ("." and ".." left out).
struct DirEntry {
  std::string name;
  uint32_t flags = 0;  // SSH_FILEXFER_ATTR_* of the fields present
  uint64_t size = 0;
  uint32_t permissions = 0;
  uint32_t mtime = 0;
};

// Where a request stopped: `expired` when the operation's limit ran out;
// otherwise `failure` holds the server's status or what broke.
struct Stop {
  bool expired = false;
  bool local = false;  // `failure.text` is a local file's error
  SftpFailure failure;
};

// The whole folder behind the open folder handle `dir`, in the server's
// order.
std::expected<std::vector<DirEntry>, Stop> read_folder(const SftpClient::Session& s, sftp_session ch, sftp_dir dir,
                                                       const std::function<bool()>& expired);

// Writes the local file `fd` from its start to its end into the remote
// file `file` (opened for writing), keeping up to `in_flight` write
// requests of `block` bytes each on the way. Every reply must answer a
// request still waiting; the first failing status ends the copy once the
// other requests have their answers. A server that answers out of turn
// loses the connection (it cannot be trusted with the next request).
std::expected<void, Stop> write_file(SftpClient::Session& s, sftp_session ch, sftp_file file, int fd, size_t block,
                                     size_t in_flight, const std::function<bool()>& expired);

}  // namespace tw::sftp_wire
