// A blocking FTP client over POSIX sockets: one control connection with
// its replies, passive data connections and the command sequences the
// back end sends. Every wait is bounded by a deadline; a connection left
// in an unknown state by a time-out or a broken reply is marked broken and
// refuses further commands without touching the network.
//
// Data connections always go to the control connection's own peer, with
// only the port taken from the passive reply: a server cannot send the
// client to another host.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/os.h"

namespace tw::ftp {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline after(std::chrono::milliseconds d) { return Clock::now() + d; }

struct Error {
  enum class Kind {
    Reply,     // the server answered with a refusal
    Io,        // the socket failed or closed
    Timeout,   // the deadline passed
    Protocol,  // an answer of a shape the client does not accept
    Local,     // a local file failed during a transfer
  };
  Kind kind = Kind::Io;
  std::string text;
  int reply_code = 0;  // for Reply
};

template <class T>
using Result = std::expected<T, Error>;

struct Reply {
  int code = 0;
  std::string text;  // the reply's lines joined by blanks, control characters as blanks
  // "550 No such file".
  std::string str() const { return std::to_string(code) + " " + text; }
};

// Bounds on what a server may send.
inline constexpr size_t kMaxReplyLine = 8192;
inline constexpr size_t kMaxReplyBytes = 64 * 1024;
inline constexpr size_t kMaxListingBytes = 32u << 20;
inline constexpr size_t kMaxListingLine = 64 * 1024;

// The socket addresses of a host and port, by the system resolver. Runs
// the lookup on a thread of its own so the deadline holds even when the
// resolver hangs (the lookup then finishes unobserved). A failure's text
// is the resolver's own; an empty list is no error.
struct Address {
  sockaddr_storage addr{};
  socklen_t len = 0;
};
Result<std::vector<Address>> resolve(const std::string& host, uint16_t port, Deadline deadline);

// A passive data connection.
class Data {
 public:
  Data() = default;
  explicit Data(os::Fd fd) : fd_(std::move(fd)) {}
  // At most `n` bytes; 0 at the end of the data.
  Result<size_t> read_some(char* buf, size_t n, Deadline deadline);
  Result<void> write_all(std::string_view bytes, Deadline deadline);
  void close() { fd_.reset(); }

 private:
  os::Fd fd_;
};

class Control {
 public:
  // Opens the control connection to one address and reads the greeting
  // (220, after any 120).
  static Result<Control> open(const Address& to, Deadline deadline);

  Control(Control&&) = default;
  Control& operator=(Control&&) = default;

  bool broken() const { return broken_; }

  // Sends one command line (CR LF added) and reads its final reply.
  // Lines holding CR, LF or NUL are refused before anything is sent.
  Result<Reply> command(std::string_view line, Deadline deadline);
  // The same, failing with Kind::Reply unless the reply's code is in `ok`.
  Result<Reply> expect(std::string_view line, std::initializer_list<int> ok, Deadline deadline);

  // USER and PASS; the password is never part of an error.
  Result<void> login(std::string_view user, std::string_view password, Deadline deadline);

  // PASV, then a connection to this connection's peer at the reply's port.
  Result<Data> passive(Deadline deadline);

  // Reads the folder the login starts in (PWD), so that a listing can
  // come back to it. Without it, listings send LIST with the path.
  Result<void> learn_home(Deadline deadline);

  // The listing of the folder `path`: CWD into it, then LIST with no
  // argument, which every server reads as that folder (some read LIST's
  // argument as patterns, so a path with a blank or a leading dash would
  // list nothing), then CWD back to the login's folder, so that a later
  // relative path means what it did. A refused CWD fails with its reply.
  // The listing's bytes, at most kMaxListingBytes, no line over
  // kMaxListingLine.
  Result<std::string> list(std::string_view path, Deadline deadline);

  // The size SIZE answers for `path` (213 and a number); nullopt for any
  // other answer (a server without SIZE, or a file it gives no size).
  Result<std::optional<uint64_t>> size(std::string_view path, Deadline deadline);

  // RETR `path`, handing each received block to `sink` (which may fail the
  // transfer with Kind::Local). `started` runs once the server has agreed,
  // before the first block.
  using Sink = std::function<Result<void>(const char* data, size_t n)>;
  Result<void> retrieve(std::string_view path, const std::function<Result<void>()>& started, const Sink& sink,
                        Deadline deadline);

  // STOR `path` with the data `fill` writes to the data connection.
  // `accepted` is set once the server agreed to store (a file may then exist).
  Result<void> store(std::string_view path, const std::function<Result<void>(Data&)>& fill, bool& accepted,
                     Deadline deadline);

 private:
  explicit Control(os::Fd fd) : fd_(std::move(fd)) {}
  Result<void> send_raw(std::string_view bytes, Deadline deadline);
  // LIST with `arg` as it is ("" for none).
  Result<std::string> list_raw(std::string_view arg, Deadline deadline);
  Result<std::string> read_line(Deadline deadline);
  Result<Reply> read_reply(Deadline deadline);
  // Closes the data connection and reads the transfer's completion reply.
  Result<void> finish(Data& data, Deadline deadline);
  // Starts a transfer: passive connection, then `line`, then its 1xx reply.
  Result<Data> start_transfer(std::string_view line, Deadline deadline);
  template <class T>
  Result<T> fail_broken(Error e);

  os::Fd fd_;
  Address peer_{};
  std::string inbuf_;
  std::optional<std::string> home_;  // the login's folder, once known
  bool broken_ = false;
};

}  // namespace tw::ftp
