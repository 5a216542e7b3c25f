// Opening an SFTP client: our own TCP connect, the SSH handshake, the host
// key checked before any credential leaves, login, channel and session.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include <libssh/callbacks.h>

#include "remote/sftp_session.h"
#include "support/os.h"

namespace tw {

namespace {

using Clock = remote::Deadline::Clock;

// libssh's own logging stays off: its lines could carry what we never log.
void no_log(int, const char*, const char*, void*) {}

void init_libssh() {
  // Concurrent first connects wait here until the one running the set-up has finished, so none
  // uses libssh half prepared.
  static std::once_flag once;
  std::call_once(once, [] {
    ssh_init();
    ssh_set_log_level(SSH_LOG_NOLOG);
    ssh_set_log_callback(no_log);
  });
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A passed deadline gives 0, never a negative number, which poll would take as "wait for ever".
  // Part milliseconds are dropped, so 0.9 ms left also gives 0.
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, INT32_MAX));
}

struct AddrFree {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};
using Addrs = std::unique_ptr<addrinfo, AddrFree>;

// Name resolution cannot be interrupted: it runs on a thread of its own,
// and a late answer is dropped.
struct Lookup {
  // Guards the fields below, which the resolver thread writes and the waiting caller reads.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  int rc = 0;
  addrinfo* result = nullptr;
  // Runs when the last of the two owners lets go, so an answer that came too late is freed by the
  // resolver thread.
  ~Lookup() {
    if (result) freeaddrinfo(result);
  }
};

// Late means that the shared deadline ran out, so the caller gives up at once instead of trying
// another address.
enum class Step { Ok, Failed, Late };

Step resolve(const std::string& host, uint16_t port, Clock::time_point deadline, Addrs& out, std::string& error) {
  auto lookup = std::make_shared<Lookup>();
  // The captures are copies: the thread may outlive this call and must not refer to its arguments.
  std::thread([lookup, host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    std::lock_guard g(lookup->m);
    lookup->rc = rc;
    lookup->result = res;
    lookup->done = true;
    lookup->cv.notify_all();
  }).detach();
  std::unique_lock l(lookup->m);
  if (!lookup->cv.wait_until(l, deadline, [&] { return lookup->done; })) return Step::Late;
  if (lookup->rc != 0) {
    error = lookup->rc == EAI_SYSTEM ? os::error_text(errno) : gai_strerror(lookup->rc);
    return Step::Failed;
  }
  // Takes the list out of the Lookup, so that its destructor does not free what `out` now owns.
  out.reset(std::exchange(lookup->result, nullptr));
  return Step::Ok;
}

// A connected, blocking TCP socket with Nagle's delay off (requests and
// replies are small and each waits for the other).
Step tcp_connect(const std::string& host, uint16_t port, Clock::time_point deadline, os::Fd& out, std::string& error) {
  Addrs addrs;
  if (Step s = resolve(host, port, deadline, addrs, error); s != Step::Ok) return s;
  // Stands only if the list is empty; otherwise each failed address overwrites it and the last
  // one's error is reported.
  error = "no address";
  for (addrinfo* a = addrs.get(); a; a = a->ai_next) {
    // Non-blocking, so that connect returns at once and the wait can be bounded by poll.
    os::Fd fd(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) {
      error = os::error_text(errno);
      continue;
    }
    int err = 0;
    if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        error = os::error_text(errno);
        continue;
      }
      pollfd p{fd.get(), POLLOUT, 0};
      int n;
      // The time left is worked out again after each signal, so interruptions cannot stretch the
      // deadline.
      do n = ::poll(&p, 1, remaining_ms(deadline));
      while (n < 0 && errno == EINTR);
      // All addresses share one deadline: if the first of two stays silent until it passes, the
      // second is not tried.
      if (n == 0) return Step::Late;
      // A refused connect also makes the socket writable, so SO_ERROR has to tell success from
      // failure.
      socklen_t len = sizeof err;
      if (n < 0) err = errno;
      else if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      if (err != 0) {
        error = os::error_text(err);
        continue;
      }
    }
    int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out = std::move(fd);
    return Step::Ok;
  }
  return Step::Failed;
}

bool is_certificate(enum ssh_keytypes_e t) {
  switch (t) {
    case SSH_KEYTYPE_DSS_CERT01:
    case SSH_KEYTYPE_RSA_CERT01:
    case SSH_KEYTYPE_ECDSA_P256_CERT01:
    case SSH_KEYTYPE_ECDSA_P384_CERT01:
    case SSH_KEYTYPE_ECDSA_P521_CERT01:
    case SSH_KEYTYPE_ED25519_CERT01:
    case SSH_KEYTYPE_SK_ECDSA_CERT01:
    case SSH_KEYTYPE_SK_ED25519_CERT01: return true;
    default: return false;
  }
}

// "SHA256:" and the unpadded Base64 digest of the server's key; empty for
// a certificate (and for a key libssh cannot hash).
std::string presented_fingerprint(ssh_session ssh) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(ssh, &key) != SSH_OK || !key) return {};
  std::string out;
  if (!is_certificate(ssh_key_type(key))) {
    unsigned char* hash = nullptr;
    size_t len = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) == 0) {
      if (char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len)) {
        out = text;
        ssh_string_free_char(text);
      }
      ssh_clean_pubkey_hash(&hash);
    }
  }
  ssh_key_free(key);
  return out;
}

struct KeyFree {
  void operator()(ssh_key k) const { ssh_key_free(k); }
};
using Key = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyFree>;

// The private key of the file, without a passphrase.
std::expected<Key, std::string> load_key(const std::string& path) {
  auto text = os::read_file(path);
  if (!text) return std::unexpected(os::error_text(text.error()));
  ssh_key key = nullptr;
  // With neither a passphrase nor a callback to ask for one, an encrypted key fails here instead
  // of prompting.
  int rc = ssh_pki_import_privkey_base64(text->c_str(), nullptr, nullptr, nullptr, &key);
  std::fill(text->begin(), text->end(), '\0');
  if (rc != SSH_OK || !key) return std::unexpected("not a private key that can be used without a passphrase");
  return Key(key);
}

}  // namespace

SftpClient::Session::~Session() {
  // Every lease has ended: all channels are idle.
  for (sftp_session c : idle_) sftp_free(c);  // also closes and frees its channel
  if (ssh) {
    if (!dead) disconnect(nullptr);
    ssh_free(ssh);
  }
  // libssh leaves a descriptor it was given open, except after some
  // errors: close the duplicate only while it still is ours.
  if (lib_fd >= 0) {
    // If libssh closed its duplicate, the number may by now name some other open file. Both
    // descriptors of one socket share device and inode, so a mismatch means that lib_fd must be
    // left alone. `fd` is closed last because this comparison needs it.
    struct stat a {
    }, b{};
    if (::fstat(fd, &a) == 0 && ::fstat(lib_fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
      ::close(lib_fd);
  }
  if (fd >= 0) ::close(fd);
}

void SftpClient::Session::cut() const {
  // No lock is taken, as the thread to be interrupted may be holding it inside libssh. The
  // shutdown acts on the socket itself, so it also ends a wait on the duplicate. The descriptor
  // stays open, which keeps its number from being reused while others still use it.
  dead = true;
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void SftpClient::Session::disconnect(const char* reason) {
  if (reason) ssh_session_set_disconnect_message(ssh, reason);
  // libssh queues the message unless a poll has found the socket writable
  // since its last write: poll once so that it goes out.
  if (ssh_event ev = ssh_event_new()) {
    if (ssh_event_add_session(ev, ssh) == SSH_OK) {
      ssh_event_dopoll(ev, 0);
      ssh_event_remove_session(ev, ssh);
    }
    ssh_event_free(ev);
  }
  ssh_disconnect(ssh);
}

SftpFailure SftpClient::Session::Hold::failure() const {
  SftpFailure f;
  // Without a channel the status keeps its default and only the session's text is read. Call this
  // before the hold ends, or the error may be another call's.
  if (sftp_) f.status = sftp_get_error(sftp_);
  const char* text = s_.ssh ? ssh_get_error(s_.ssh) : nullptr;
  f.text = text && *text ? text : "request failed";
  return f;
}

std::expected<sftp_session, RemoteError> SftpClient::Session::open_channel() {
  // One hold covers the whole opening, so requests on other channels wait for it. Each failing
  // step copies the error text before freeing anything. Up to sftp_new_channel the channel is
  // freed directly; afterwards sftp_free covers both.
  auto h = hold();
  ssh_channel channel = ssh_channel_new(ssh);
  if (!channel || ssh_channel_open_session(channel) != SSH_OK) {
    std::string text = ssh_get_error(ssh);
    if (channel) ssh_channel_free(channel);
    return std::unexpected(RemoteError{"channel: " + text, "connect"});
  }
  if (ssh_channel_request_subsystem(channel, "sftp") != SSH_OK) {
    std::string text = ssh_get_error(ssh);
    ssh_channel_free(channel);
    return std::unexpected(RemoteError{"subsystem sftp: " + text, "connect"});
  }
  sftp_session sftp = sftp_new_channel(ssh, channel);
  if (!sftp) {
    std::string text = ssh_get_error(ssh);
    ssh_channel_free(channel);
    return std::unexpected(RemoteError{"sftp session: " + text, "connect"});
  }
  if (sftp_init(sftp) != SSH_OK) {
    std::string text = ssh_get_error(ssh);
    sftp_free(sftp);
    return std::unexpected(RemoteError{"sftp session: " + text, "connect"});
  }
  return sftp;
}

void SftpClient::Session::adopt(sftp_session first) {
  std::lock_guard g(chan_m_);
  idle_.push_back(first);
  // This channel was opened outside a Lease, so it has to be counted here for the limit on open
  // channels to hold.
  ++open_;
}

// Prefers an idle channel, then opens a new one while the limit allows, and otherwise waits for
// another lease to end. If none can be had, sftp_ stays null and failure_ says why; callers must
// test get().
SftpClient::Session::Lease::Lease(Session& s, std::optional<std::chrono::steady_clock::time_point> until) : s_(s) {
  std::unique_lock l(s.chan_m_);
  auto wait_idle = [&] {
    auto ready = [&] { return !s.idle_.empty(); };
    if (!until) {
      s.chan_cv_.wait(l, ready);
      return true;
    }
    if (s.chan_cv_.wait_until(l, *until, ready)) return true;
    failure_ = SftpFailure{SSH_FX_OK, "timeout"};
    return false;
  };
  for (;;) {
    if (!s.idle_.empty()) {
      sftp_ = s.idle_.back();
      s.idle_.pop_back();
      return;
    }
    if (s.open_ < kMaxChannels && !s.dead) {
      // Counting the place before unlocking stops two threads from both taking the last one. The
      // lock is dropped because opening takes round trips, during which other leases must be able
      // to return their channels.
      ++s.open_;  // reserved while it opens
      l.unlock();
      auto made = s.open_channel();
      l.lock();
      if (made) {
        sftp_ = *made;
        return;
      }
      --s.open_;
      // The server takes no more channels: wait for one of ours, if any.
      if (s.open_ == 0) {
        failure_ = SftpFailure{SSH_FX_OK, made.error().message};
        return;
      }
      if (!wait_idle()) return;
      continue;
    }
    if (s.open_ == 0) {
      failure_ = SftpFailure{SSH_FX_OK, "connection closed"};
      return;
    }
    if (!wait_idle()) return;
  }
}

SftpClient::Session::Lease::~Lease() {
  if (!sftp_) return;
  std::lock_guard g(s_.chan_m_);
  s_.idle_.push_back(sftp_);
  // One returned channel can serve one waiter, so one is woken. A lease that got no channel has
  // returned above and gives nothing back.
  s_.chan_cv_.notify_one();
}

RemoteError sftp::status_error(const std::string& what, const SftpFailure& f) {
  // Any other status counts as "io", including the SSH_FX_OK that a Lease sets for time-outs and
  // closed connections.
  const char* code = f.status == SSH_FX_NO_SUCH_FILE        ? "notFound"
                     : f.status == SSH_FX_PERMISSION_DENIED ? "permission"
                                                            : "io";
  return RemoteError{what + ": " + f.text, code};
}

SftpClient::SftpClient(std::unique_ptr<Session> s, SftpLimits limits) : s_(std::move(s)), limits_(limits) {}

SftpClient::~SftpClient() = default;

std::optional<std::string> SftpClient::take_presented_key() const { return s_->presented; }

RemoteResult<std::shared_ptr<SftpClient>> SftpClient::connect(const RemoteConn& conn,
                                                              std::optional<std::string> password,
                                                              const SftpLimits& limits) {
  init_libssh();
  const Clock::time_point deadline = Clock::now() + limits.connect;
  auto timeout = [&] { return remote_fail("timeout", fmt::format("connect {}:{} 超时", conn.host, conn.port)); };
  auto failed = [&](std::string code, std::string message) -> RemoteResult<std::shared_ptr<SftpClient>> {
    // A step cut off by the deadline fails with some libssh or socket error, so the clock decides
    // whether to report a time-out instead.
    if (Clock::now() >= deadline) return timeout();
    return remote_fail(std::move(code), std::move(message));
  };

  os::Fd sock;
  std::string error;
  switch (tcp_connect(conn.host, conn.port, deadline, sock, error)) {
    case Step::Late: return timeout();
    case Step::Failed: return failed("connect", conn.host + ":" + error);
    case Step::Ok: break;
  }

  auto s = std::make_unique<Session>();
  s->host = conn.host;
  s->identity = conn.username + "@" + conn.host + ":" + std::to_string(conn.port);
  s->ssh = ssh_new();
  if (!s->ssh) return failed("connect", conn.host + ":cannot create an SSH session");
  int off = 0, nolog = SSH_LOG_NOLOG;
  // Rounded up, so that libssh does not give up before our own deadline: 2500 ms gives 3 s, and 0
  // ms still gives 1 s.
  long secs = std::max<long>(1, (remaining_ms(deadline) + 999) / 1000);
  // Keeps libssh from reading SSH configuration files, which could override the options set here.
  ssh_options_set(s->ssh, SSH_OPTIONS_PROCESS_CONFIG, &off);
  ssh_options_set(s->ssh, SSH_OPTIONS_LOG_VERBOSITY, &nolog);
  ssh_options_set(s->ssh, SSH_OPTIONS_TIMEOUT, &secs);
  if (!conn.username.empty()) ssh_options_set(s->ssh, SSH_OPTIONS_USER, conn.username.c_str());
  s->fd = sock.release();
  // libssh gets a duplicate, so `fd` stays ours for shutdown and poll whatever libssh does with
  // its own.
  s->lib_fd = ::fcntl(s->fd, F_DUPFD_CLOEXEC, 0);
  if (s->lib_fd < 0) return failed("connect", conn.host + ":" + os::error_text(errno));
  socket_t raw = s->lib_fd;
  if (ssh_options_set(s->ssh, SSH_OPTIONS_FD, &raw) != SSH_OK)
    return failed("connect", conn.host + ":" + ssh_get_error(s->ssh));

  // Whatever step is running when the limit passes is cut off with the socket.
  Session* raw_session = s.get();
  // Declared after `s`, so it is destroyed before the session that its callback points to on every
  // early return.
  remote::Deadline limit(deadline, [raw_session] { raw_session->cut(); });

  if (ssh_connect(s->ssh) != SSH_OK) return failed("connect", conn.host + ":" + ssh_get_error(s->ssh));

  // The key is checked before anything else is sent: on a mismatch no
  // authentication is attempted.
  const std::string presented = presented_fingerprint(s->ssh);
  // An empty fingerprint never equals a saved one, so a server that presents a certificate is
  // refused once a key is saved.
  if (!conn.knownHostKey.empty() && conn.knownHostKey != presented) {
    s->disconnect("host key changed");
    // Keeps the destructor from disconnecting a second time.
    s->dead = true;
    return failed("hostKey", "server key changed: saved=" + conn.knownHostKey + ", now=" + presented);
  }

  if (conn.auth == "password") {
    if (!password) return failed("auth", "no password available");
    int rc = ssh_userauth_password(s->ssh, conn.username.c_str(), password->c_str());
    std::fill(password->begin(), password->end(), '\0');
    if (rc == SSH_AUTH_ERROR) return failed("auth", std::string("password auth: ") + ssh_get_error(s->ssh));
    // This also covers a partial success, where the server wants a further method: none is tried.
    if (rc != SSH_AUTH_SUCCESS) return failed("auth", "password rejected by server");
  } else if (conn.auth == "key") {
    auto key = load_key(conn.keyPath);
    if (!key) return failed("io", "load key " + conn.keyPath + ": " + key.error());
    int rc = ssh_userauth_publickey(s->ssh, conn.username.c_str(), key->get());
    if (rc == SSH_AUTH_ERROR) return failed("auth", std::string("key auth: ") + ssh_get_error(s->ssh));
    if (rc != SSH_AUTH_SUCCESS) return failed("auth", "key rejected by server");
  } else {
    return failed("invalidAuth", "auth: " + conn.auth);
  }
  // Set only after login, so a server that refused the credentials never gets its key reported.
  if (conn.knownHostKey.empty()) s->presented = presented;

  auto first = s->open_channel();
  if (!first) return failed(first.error().code, first.error().message);
  s->adopt(*first);
  // The limit may pass just after the last step succeeded; the session has then been cut and must
  // not be handed out.
  if (limit.fired()) return timeout();
  // Otherwise the session keeps the block size it was made with. This larger block gives 261120
  // bytes, so an upload's 2 MiB window holds 8 writes.
  if (sftp_extension_supported(*first, "limits@openssh.com", "1")) s->write_block = 255 * 1024;

  // Later requests are bounded by each operation's own limits; libssh's
  // own limit only backs them up.
  long later = std::chrono::duration_cast<std::chrono::seconds>(limits.op + limits.grace).count() + 5;
  ssh_options_set(s->ssh, SSH_OPTIONS_TIMEOUT, &later);
  return std::shared_ptr<SftpClient>(new SftpClient(std::move(s), limits));
}

bool SftpClient::alive() const {
  // Tested before the hold, so a cut session is answered without waiting for a call in progress.
  if (s_->dead) return false;
  auto h = s_->hold();
  if (ssh_is_connected(s_->ssh) == 0) return false;
  pollfd p{s_->fd, POLLIN | POLLRDHUP, 0};
  // The zero timeout makes this a look, not a wait; no event means that the connection is taken as
  // standing.
  if (::poll(&p, 1, 0) > 0) {
    if (p.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) return false;
    // Something arrived while idle (a disconnect, say): let libssh take it
    // in and say whether the connection still stands.
    if (ssh_event ev = ssh_event_new()) {
      if (ssh_event_add_session(ev, s_->ssh) == SSH_OK) {
        ssh_event_dopoll(ev, 0);
        ssh_event_remove_session(ev, s_->ssh);
      }
      ssh_event_free(ev);
    }
    if (ssh_is_connected(s_->ssh) == 0) return false;
  }
  return true;
}

}  // namespace tw
