// The FTP and WebDAV servers of tests/peers/with_ftpdav_peers.sh, read from
// the environment it sets, and scripted servers started per test.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/process.h"
#include "helpers/temp.h"
#include "remote/backend.h"
#include "remote/remote.h"
#include "support/json_value.h"

namespace tw::test {

// A connection id of this process that no other test uses: "c-{label}-{pid}-{n}".
std::string next_conn_id(const std::string& label);
RemoteError remote_err(std::string code, std::string message);
// The error of a failed result; a marker error for a success.
template <class T>
RemoteError error_of(const RemoteResult<T>& r) {
  return r ? RemoteError{"<success>", "<none>"} : r.error();
}
// Every byte value many times over, then line ends that only binary mode keeps.
std::string all_bytes();
// The row named `name`, or null.
const RemoteEntry* row(const std::vector<RemoteEntry>& rows, const std::string& name);
// True when `dir` holds a file with the partial-transfer suffix.
bool has_partial(const std::string& dir);

using Upload = std::function<RemoteResult<std::string>(const std::string& local_path)>;
// Uploads two different 8 MiB files named "mix.bin" at once, through `one`
// and `two` (each with a connection of its own), into the remote folder
// `dir` whose files lie on disk in `on_disk`, several rounds over: one
// answers ok and the file holds exactly its bytes, the other "destExists",
// and no partial file stays. Records test failures.
void expect_one_of_two_uploads_wins(const Upload& one, const Upload& two, const std::string& dir,
                                    const std::string& on_disk);
// Uploads a file named "f.bin" through `up` into the remote folder `dir`
// (on disk in `on_disk`) where a dead upload's and a live one's partial
// files of that name stand: the dead one goes, the live one stays as it is.
// `put` writes a file of the folder on disk for the server. Records test failures.
void expect_only_dead_partials_go(const Upload& up, const std::string& dir, const std::string& on_disk,
                                  const std::function<void(const std::string& path, std::string_view data)>& put);

struct Peer {
  std::string name;  // the environment's NAME: "PYFTPDLIB", "VSFTPD", ...
  uint16_t port = 0;
  std::string root, state, user, password;
  // The system user the server acts as ("" when it runs as root).
  std::string system_user;

  bool ok() const { return port != 0; }
  // A record for this server with the password saved under `id`.
  RemoteConn conn(const std::string& id, const std::string& conn_name = "box", const std::string& kind = "ftp") const;
  // Stops the server and starts it again on the same port: every open
  // connection to it is cut.
  bool restart() const;
  // Gives files the tests made to the server's user, so it may change them.
  void own(const std::string& path) const;
  // A fresh empty folder in the root (given to the server's user); its
  // path as the server names it.
  std::string fresh_dir(const std::string& label) const;
};

// The server NAME from the environment (not ok() when absent).
Peer peer(const std::string& name);

// A scripted server (tests/peers/scripted_server.py) in one mode, stopped
// when this goes away.
class Scripted {
 public:
  explicit Scripted(const std::string& mode, const std::vector<std::string>& env = {});
  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  RemoteConn conn(const std::string& id, const std::string& kind = "ftp") const;
  // What reached the server, one record per request.
  std::vector<json::Value> requests() const;
  // The FTP command lines among them, of every session or of session `n` (from 1).
  std::vector<std::string> ftp_commands(int session = 0) const;

 private:
  TempDir dir_;
  uint16_t port_ = 0;
  std::string log_;
  std::unique_ptr<ChildProcess> child_;
  bool ok_ = false;
};

}  // namespace tw::test
