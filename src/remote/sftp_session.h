// Inside the SFTP client: the libssh handles of one connection, the lock
// that keeps its calls one at a time, and the bounds of an operation.
#pragma once

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "remote/remote.h"
#include "remote/sftp.h"
#include "remote/watchdog.h"

namespace tw {

// A mutex that serves its waiters in arrival order, so a transfer that
// takes and releases it for every request cannot starve a listing that
// waits for its turn on the same connection.
class FairMutex {
 public:
  void lock() {
    std::unique_lock l(m_);
    const uint64_t ticket = next_++;
    cv_.wait(l, [&] { return serving_ == ticket; });
  }
  void unlock() {
    std::lock_guard l(m_);
    ++serving_;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  uint64_t next_ = 0, serving_ = 0;
};

// What a failed request left behind: the server's status (SSH_FX_OK when
// the failure was no status, such as a lost connection) and the text.
struct SftpFailure {
  int status = SSH_FX_OK;
  std::string text;
};

// One SSH connection. Its SFTP work runs on channels of its own, one
// operation at a time on each: libssh takes an SFTP session's replies only
// in the order their requests were sent, so operations that run at the
// same time never share a channel. libssh calls on the connection take
// `lock` one call at a time, so the operations still interleave request
// by request.
struct SftpClient::Session {
  static constexpr size_t kMaxChannels = 6;  // servers commonly allow 10 sessions

  ssh_session ssh = nullptr;
  // The socket is ours (`fd`); libssh works on a duplicate of it
  // (`lib_fd`), which it may close by itself on some errors. Shutting down
  // ours wakes libssh's calls, and never touches a descriptor that may
  // have been reused.
  int fd = -1;
  int lib_fd = -1;
  std::string host;
  // "user@host:port": transfers of this process to one server's name are
  // told apart by it, whichever connection they use.
  std::string identity;
  std::optional<std::string> presented;
  // The largest write request the server takes: OpenSSH's limit where the
  // server is one (it announces "limits@openssh.com"), else the size every
  // server must accept.
  size_t write_block = 32 * 1024;
  mutable FairMutex lock;
  mutable std::atomic<bool> dead{false};

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Wakes every call blocked on the connection and marks it gone. Safe
  // from any thread while the session exists.
  void cut() const;
  // Sends the SSH disconnect message with `reason` as its text (libssh's
  // own without one).
  void disconnect(const char* reason);

  // Opens a session channel with the "sftp" subsystem and its SFTP session;
  // the step that failed and why.
  std::expected<sftp_session, RemoteError> open_channel();

  // Holds the lock for one libssh call and forgets the last status of
  // `sftp`, so a failure read afterwards under the same hold is this call's.
  struct Hold {
    Hold(const Session& s, sftp_session sftp) : s_(s), sftp_(sftp), g_(s.lock) {
      if (sftp_) sftp_->errnum = SSH_FX_OK;
    }
    SftpFailure failure() const;

   private:
    const Session& s_;
    sftp_session sftp_;
    std::lock_guard<FairMutex> g_;
  };
  Hold hold(sftp_session sftp = nullptr) const { return Hold(*this, sftp); }

  // A channel for one operation: an idle one, a new one while fewer than
  // kMaxChannels are open, or the next one another operation gives back.
  class Lease {
   public:
    // With `until`, a wait for a channel given back ends then (failure
    // "timeout").
    explicit Lease(Session& s, std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    // None when no channel could be had (the failure says why).
    sftp_session get() const { return sftp_; }
    const SftpFailure& failure() const { return failure_; }

   private:
    Session& s_;
    sftp_session sftp_ = nullptr;
    SftpFailure failure_;
  };

  void adopt(sftp_session first);

 private:
  std::mutex chan_m_;
  std::condition_variable chan_cv_;
  std::vector<sftp_session> idle_;
  size_t open_ = 0;
};

// The bounds of one operation: it stops by itself once `limit` has passed
// (`expired`), and a request still blocked `grace` later is cut off with
// the whole connection.
class OpBounds {
 public:
  OpBounds(SftpClient::Session& s, const SftpLimits& limits)
      : soft_(remote::Deadline::Clock::now() + limits.op), hard_(soft_ + limits.grace, [&s] { s.cut(); }) {}
  bool expired() const { return remote::Deadline::Clock::now() >= soft_ || hard_.fired(); }
  remote::Deadline::Clock::time_point soft() const { return soft_; }

 private:
  remote::Deadline::Clock::time_point soft_;
  remote::Deadline hard_;
};

namespace sftp {

// The status rule: "notFound" for no such file, "permission" for
// permission denied, "io" for any other status or failure; "{what}: {text}".
RemoteError status_error(const std::string& what, const SftpFailure& f);

}  // namespace sftp
}  // namespace tw
