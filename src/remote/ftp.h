// The FTP back end: plain FTP in passive binary mode, one pooled control
// connection per saved connection ("ftps://" addresses reach the same
// plain connection; there is no TLS).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "remote/backend.h"
#include "remote/client_pool.h"
#include "remote/ftp_wire.h"
#include "support/wiped_text.h"

namespace tw {

// Time limits. Connecting and each transfer are bounded as a whole; a
// listing, a rename and each step of a removal by `command`; the liveness
// probe by `probe`. A connection whose limit ran out mid-exchange is not
// used again.
struct FtpLimits {
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds transfer{300'000};
  std::chrono::milliseconds command{120'000};
  std::chrono::milliseconds probe{15'000};
  // Uploads of at least this many bytes end on a second connection (see
  // FtpClient::upload_from).
  uint64_t aside_from = uint64_t{8} << 20;
};

// One logged-in control connection (passive mode, type I) of a saved
// connection. One command sequence runs on it at a time; operations hold a
// reference for as long as they run, and the connection closes (without
// QUIT) with the last one.
class FtpClient {
 public:
  // Resolves, connects, logs in and selects type I within `limits.connect`.
  // No password: "auth", "no password available".
  static RemoteResult<std::shared_ptr<FtpClient>> connect(const RemoteConn& conn,
                                                          const std::optional<std::string>& password,
                                                          const FtpLimits& limits);

  const std::string& conn_id() const { return conn_id_; }

  // True when the control connection still answers PWD.
  bool is_alive();

  // The rows of a folder in the server's order, hidden ones included.
  RemoteResult<std::vector<RemoteEntry>> list(const RemoteConn& conn, const std::string& path);
  RemoteResult<std::string> rename(const RemoteConn& conn, const std::string& parent, const std::string& old_name,
                                   const std::string& new_name);
  // Removes a file, or a folder with everything in it, depth first; the
  // lock is taken for each step, never across a child. A listing line that
  // cannot be read fails the removal rather than guess at a name.
  RemoteResult<void> remove_recursive(const std::string& path, bool is_dir);

  // Stores the local file as "{folder}/{name}" through its partial name.
  // After a failure the partial file is removed: on this connection, or by
  // `clean_elsewhere` (after the lock is released) when this one is no
  // longer usable. A server may answer the store before it has finished
  // with the file (vsftpd closes it after its reply, and that close can
  // write the whole file out), so the steps that put a large upload in
  // place run on a second logged-in connection, kept beside this one and
  // made ready while the data goes; a step the server refuses there is
  // asked again here. After a success the two change places: the one
  // that stored the file waits aside until the next large upload.
  RemoteResult<std::string> upload_from(const std::string& local_path, const std::string& remote_dir,
                                        const std::function<void(const std::string& partial)>& clean_elsewhere);
  RemoteResult<std::string> download_to_dir(const std::string& remote_path, const std::string& local_dir);

  // True when the second connection of uploads is logged in and idle
  // (tests wait for it).
  bool aside_ready();

  // DELE `path`, ignoring the answer (partial files of failed uploads).
  void remove_quietly(const std::string& path);

 private:
  // What logged this connection in, for another connection of the same
  // login; the password is wiped when dropped.
  struct Login {
    ftp::Address to;
    std::string user;
    WipedText password;
  };
  struct Aside;

  FtpClient(std::string conn_id, ftp::Control control, FtpLimits limits, Login login)
      : conn_id_(std::move(conn_id)), control_(std::move(control)), limits_(limits), login_(std::move(login)) {}
  // A logged-in control connection in type I, its folder learnt; `at`
  // tells which step failed.
  enum class Step { open, login, type, home };
  static ftp::Result<ftp::Control> open_session(const Login& login, ftp::Deadline deadline, Step& at);
  // Starts making the second connection ready for an upload that is about
  // to send its data; null when there is none to be had. Holds the lock.
  std::shared_ptr<Aside> ready_aside();

  std::string conn_id_;
  std::timed_mutex m_;
  ftp::Control control_;
  FtpLimits limits_;
  const Login login_;
  // The second connection (under m_): being made ready, ready, or none.
  std::shared_ptr<Aside> aside_;
  bool no_aside_ = false;  // the server would not have a second one
};

using FtpPool = ClientPool<FtpClient>;

class FtpBackend final : public RemoteBackend {
 public:
  explicit FtpBackend(FtpLimits limits = {}) : limits_(limits) {}

  std::string kind() const override { return "ftp"; }
  // A connection of its own with the given password (never the saved one);
  // an empty fingerprint.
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

  // The pooled client when it still answers, else a new one (logged in
  // with `password`, or the saved password), which replaces it in the pool.
  RemoteResult<std::shared_ptr<FtpClient>> get_or_connect(const RemoteConn& conn,
                                                          const std::optional<std::string>& password = {}) const;
  const FtpPool& pool() const { return pool_; }

 private:
  FtpLimits limits_;
  FtpPool pool_;
};

}  // namespace tw
