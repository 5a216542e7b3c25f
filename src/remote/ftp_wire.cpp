/*
 * Speaks the client side of FTP over non-blocking sockets, with every wait bounded by the caller's
 * deadline. A session starts with Control::open and login; after that each command sends one line
 * and reads one reply. Transfers go through start_transfer, which opens a passive data connection
 * and sends the command, then move their bytes and end in finish, which closes the data connection
 * and reads the closing reply. Replies belong to commands only by their order, so a control
 * exchange that breaks off sets broken_, and command refuses to send from then on.
 */
#include "remote/ftp_wire.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "remote/remote.h"
#include "support/text.h"

namespace tw::ftp {

namespace {

Error io_error(int err) { return Error{Error::Kind::Io, os::error_text(err)}; }
Error timeout_error() { return Error{Error::Kind::Timeout, "timed out"}; }
Error protocol_error(std::string text) { return Error{Error::Kind::Protocol, std::move(text)}; }

// Reports an error without touching broken_; fail_broken is the counterpart for errors that cost
// the control connection.
std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

// Waits until `fd` is ready for `events` or the deadline passes.
Result<void> wait_for(int fd, short events, Deadline deadline) {
  while (true) {
    // Worked out anew on each turn, so neither a signal nor the cap on a single poll stretches the
    // deadline. Less than a whole millisecond counts as nothing left.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return fail(timeout_error());
    pollfd p{fd, events, 0};
    // The cap keeps the cast to int in range. With 90 seconds left, one poll of 60 seconds runs
    // out with n = 0 and the loop polls again for the rest.
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    // An error or hang-up on the socket also ends the poll with n > 0; the caller's next socket
    // call is what brings it to light.
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) return fail(io_error(errno));
  }
}

// A non-blocking TCP connection to `to`, made before the deadline.
Result<os::Fd> tcp_connect(const Address& to, Deadline deadline) {
  int raw = ::socket(to.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (raw < 0) return fail(io_error(errno));
  os::Fd fd(raw);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to.addr), to.len) != 0) {
    // With either code the connection attempt goes on in the background, so the call must not be
    // repeated but waited for.
    if (errno != EINPROGRESS && errno != EINTR) return fail(io_error(errno));
    if (auto ok = wait_for(fd.get(), POLLOUT, deadline); !ok) return std::unexpected(ok.error());
    int err = 0;
    socklen_t len = sizeof err;
    // Being writable only says that the attempt is over. SO_ERROR tells whether it succeeded, so a
    // refused connection shows up here.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(io_error(errno));
    if (err != 0) return fail(io_error(err));
  }
  // Sends small command lines at once instead of holding them back to be joined. A failure costs
  // only speed and is ignored.
  int one = 1;
  (void)::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The server's words as one line of text: lossy UTF-8, control
// characters as blanks.
std::string clean(std::string_view s) {
  std::string out = text::lossy(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

bool is_code(std::string_view line) {
  // Three checked digits also guarantee that std::stoi in read_reply cannot throw.
  return line.size() >= 3 && line[0] >= '1' && line[0] <= '5' && line[1] >= '0' && line[1] <= '9' && line[2] >= '0' &&
         line[2] <= '9';
}

// The port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply:
// the first six comma-separated numbers after the code. The host part is
// read only to check the shape; it is never used.
std::optional<uint16_t> passive_port(std::string_view text) {
  // Skips to the first digit, so a reply without the parentheses is read as well.
  size_t i = 0;
  while (i < text.size() && !(text[i] >= '0' && text[i] <= '9')) ++i;
  int nums[6];
  for (int k = 0; k < 6; ++k) {
    if (i >= text.size() || !(text[i] >= '0' && text[i] <= '9')) return std::nullopt;
    int v = 0;
    size_t digits = 0;
    // At most four digits are taken, which keeps v far from overflow however long the server's
    // number is; anything above 255 is then refused.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      v = v * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    if (v > 255) return std::nullopt;
    nums[k] = v;
    if (k < 5) {
      if (i >= text.size() || text[i] != ',') return std::nullopt;
      ++i;
    }
  }
  // The high byte comes first: "195,80" gives 195 * 256 + 80 = 50000.
  int port = nums[4] * 256 + nums[5];
  if (port == 0) return std::nullopt;
  return static_cast<uint16_t>(port);
}

Address with_port(Address a, uint16_t port) {
  // Works on its own copy of the address, so the peer address kept by Control does not change.
  // Ports are stored in network byte order.
  if (a.addr.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&a.addr)->sin_port = htons(port);
  else if (a.addr.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&a.addr)->sin6_port = htons(port);
  return a;
}

// Sends all of `bytes` before the deadline.
Result<void> send_all(int fd, std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it SIGPIPE
    // could end the whole program.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      // The kernel may take only part of the bytes; the rest goes out on the next turn.
      bytes.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail(io_error(errno));
    // The deadline is looked at only here, when the socket takes no more for now.
    if (auto ok = wait_for(fd, POLLOUT, deadline); !ok) return ok;
  }
  return {};
}

// Short waits for the tidy end of an abandoned transfer.
constexpr auto kSettle = std::chrono::seconds(5);

}  // namespace

Result<std::vector<Address>> resolve(const std::string& host, uint16_t port, Deadline deadline) {
  struct Lookup {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    int err = 0;
    std::vector<Address> out;
  };
  // Shared with the lookup thread, because getaddrinfo cannot be called off and may still be
  // running after this function has timed out. The last holder frees it.
  auto job = std::make_shared<Lookup>();
  std::string name = host;
  // An address written for a URL ("[::1]") means the address inside.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  std::string service = std::to_string(port);
  // Captures by value: a reference to a local of this function could dangle once the wait is given
  // up.
  std::thread([job, name, service] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &res);
    // errno belongs to the thread, so it must be saved here. It has meaning only when rc is
    // EAI_SYSTEM.
    int err = errno;
    std::vector<Address> out;
    if (rc == 0)
      for (addrinfo* p = res; p; p = p->ai_next) {
        // An address that does not fit the storage is passed over, since the copy below would
        // overrun it.
        if (p->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Address a;
        std::memcpy(&a.addr, p->ai_addr, p->ai_addrlen);
        a.len = static_cast<socklen_t>(p->ai_addrlen);
        out.push_back(a);
      }
    if (res) ::freeaddrinfo(res);
    // Taken only after the lookup, so the waiting caller can get the lock back at its deadline.
    std::lock_guard lock(job->m);
    job->rc = rc;
    job->err = err;
    job->out = std::move(out);
    job->done = true;
    job->cv.notify_all();
  }).detach();
  std::unique_lock lock(job->m);
  // The predicate covers a lookup that finished before the wait began as well as wake-ups without
  // cause.
  if (!job->cv.wait_until(lock, deadline, [&] { return job->done; })) return fail(timeout_error());
  if (job->rc != 0)
    return fail(Error{Error::Kind::Io, job->rc == EAI_SYSTEM ? os::error_text(job->err) : ::gai_strerror(job->rc)});
  return std::move(job->out);
}

// ---- data connections ---------------------------------------------------------------

Result<size_t> Data::read_some(char* buf, size_t n, Deadline deadline) {
  while (true) {
    ssize_t got = ::recv(fd_.get(), buf, n, 0);
    // Zero means the server has closed its side, which is how FTP marks the end of the data. The
    // caller must pass n above zero, or an empty read would look the same.
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(io_error(errno));
    if (auto ok = wait_for(fd_.get(), POLLIN, deadline); !ok) return std::unexpected(ok.error());
  }
}

Result<void> Data::write_all(std::string_view bytes, Deadline deadline) { return send_all(fd_.get(), bytes, deadline); }

// ---- the control connection -----------------------------------------------------------

template <class T>
Result<T> Control::fail_broken(Error e) {
  // An error of kind Reply leaves the connection usable: the server's answer was read whole, so
  // the next reply still belongs to the next command.
  if (e.kind == Error::Kind::Io || e.kind == Error::Kind::Timeout || e.kind == Error::Kind::Protocol) broken_ = true;
  return std::unexpected(std::move(e));
}

Result<Control> Control::open(const Address& to, Deadline deadline) {
  auto fd = tcp_connect(to, deadline);
  if (!fd) return std::unexpected(fd.error());
  Control c(std::move(*fd));
  // Kept because passive connects its data connections to this same address, with another port.
  c.peer_ = to;
  auto hello = c.read_reply(deadline);
  // 120 announces that the service will be ready later; the real greeting follows as a second
  // reply.
  if (hello && hello->code == 120) hello = c.read_reply(deadline);
  if (!hello) return std::unexpected(hello.error());
  if (hello->code != 220) return fail(Error{Error::Kind::Reply, hello->str(), hello->code});
  return c;
}

Result<void> Control::send_raw(std::string_view bytes, Deadline deadline) {
  if (auto ok = send_all(fd_.get(), bytes, deadline); !ok) return fail_broken<void>(ok.error());
  return {};
}

Result<std::string> Control::read_line(Deadline deadline) {
  // Marks what has been searched already, so a line arriving in small pieces is not scanned from
  // its start each time.
  size_t scanned = 0;
  while (true) {
    size_t nl = inbuf_.find('\n', scanned);
    if (nl != std::string::npos) {
      std::string line = inbuf_.substr(0, nl);
      // Bytes after the LF stay in inbuf_ for the next call, as one recv can bring several lines.
      inbuf_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > kMaxReplyLine) break;
      return line;
    }
    // Stops a server that never sends LF from filling memory; the check above covers a long line
    // that did end.
    if (inbuf_.size() > kMaxReplyLine) break;
    scanned = inbuf_.size();
    char buf[4096];
    ssize_t got = ::recv(fd_.get(), buf, sizeof buf, 0);
    if (got > 0) {
      inbuf_.append(buf, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) return fail_broken<std::string>(Error{Error::Kind::Io, "connection closed by the server"});
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail_broken<std::string>(io_error(errno));
    if (auto ok = wait_for(fd_.get(), POLLIN, deadline); !ok) return fail_broken<std::string>(ok.error());
  }
  return fail_broken<std::string>(protocol_error("reply line longer than " + std::to_string(kMaxReplyLine) + " bytes"));
}

Result<Reply> Control::read_reply(Deadline deadline) {
  auto first = read_line(deadline);
  if (!first) return std::unexpected(first.error());
  // A bare code of three digits is accepted; a fourth character must be a blank or the "-" that
  // opens a reply of several lines.
  if (!is_code(*first) || (first->size() > 3 && (*first)[3] != ' ' && (*first)[3] != '-'))
    return fail_broken<Reply>(protocol_error("malformed reply: " + clean(first->substr(0, 80))));
  Reply r;
  r.code = std::stoi(first->substr(0, 3));
  r.text = first->size() > 4 ? first->substr(4) : "";
  size_t total = first->size();
  if (first->size() > 3 && (*first)[3] == '-') {
    // A reply opened by "230-" ends at a line starting with "230 " or at a bare "230". Lines
    // between, even "230-more", are joined to the text as they are.
    const std::string end = first->substr(0, 3) + " ";
    while (true) {
      auto line = read_line(deadline);
      if (!line) return std::unexpected(line.error());
      // Counts every line, so a reply that never reaches its last line is cut off by size and not
      // only by the deadline.
      total += line->size();
      if (total > kMaxReplyBytes)
        return fail_broken<Reply>(protocol_error("reply longer than " + std::to_string(kMaxReplyBytes) + " bytes"));
      bool last = line->starts_with(end) || *line == end.substr(0, 3);
      std::string_view part =
          last ? std::string_view(*line).substr(std::min<size_t>(4, line->size())) : std::string_view(*line);
      if (!part.empty()) r.text += " " + std::string(part);
      if (last) break;
    }
  }
  r.text = clean(r.text);
  return r;
}

Result<Reply> Control::command(std::string_view line, Deadline deadline) {
  if (broken_) return fail(Error{Error::Kind::Io, "the control connection is no longer usable"});
  // A line break inside the text would reach the server as a second command, and its extra reply
  // would shift all later ones. Nothing has been sent yet, so the connection stays usable.
  if (remote::has_line_break_or_nul(line)) return fail(protocol_error("command holds CR, LF or NUL"));
  std::string out(line);
  out += "\r\n";
  if (auto ok = send_raw(out, deadline); !ok) return std::unexpected(ok.error());
  return read_reply(deadline);
}

Result<Reply> Control::expect(std::string_view line, std::initializer_list<int> ok, Deadline deadline) {
  auto r = command(line, deadline);
  if (!r) return r;
  // A code outside `ok` becomes an error of kind Reply that carries the code, without marking the
  // connection broken.
  for (int code : ok)
    if (r->code == code) return r;
  return fail(Error{Error::Kind::Reply, r->str(), r->code});
}

Result<void> Control::login(std::string_view user, std::string_view password, Deadline deadline) {
  // Both are checked before USER goes out, so a bad password does not leave a login half done, and
  // the error says which of the two is at fault.
  if (remote::has_line_break_or_nul(user)) return fail(protocol_error("user name holds CR, LF or NUL"));
  if (remote::has_line_break_or_nul(password)) return fail(protocol_error("password holds CR, LF or NUL"));
  auto r = expect("USER " + std::string(user), {230, 331}, deadline);
  if (!r) return std::unexpected(r.error());
  // 230 right after USER means that the server asks for no password, so PASS is not sent.
  if (r->code == 230) return {};
  auto p = expect("PASS " + std::string(password), {230, 202}, deadline);
  if (!p) return std::unexpected(p.error());
  return {};
}

Result<Data> Control::passive(Deadline deadline) {
  auto r = expect("PASV", {227}, deadline);
  if (!r) return std::unexpected(r.error());
  auto port = passive_port(r->text);
  if (!port) return fail(protocol_error("unreadable passive reply: " + r->str()));
  // Only the port comes from the reply. The host is the one the control connection reached,
  // whatever address the server names.
  auto fd = tcp_connect(with_port(peer_, *port), deadline);
  if (!fd) {
    Error e = fd.error();
    e.text = "data connection: " + e.text;
    // The server may have opened a listener that now waits for us; its
    // state is unknown.
    return fail_broken<Data>(std::move(e));
  }
  return Data(std::move(*fd));
}

Result<Data> Control::start_transfer(std::string_view line, Deadline deadline) {
  // The data connection has to stand before the command is sent, because the server starts the
  // transfer as soon as it accepts.
  auto data = passive(deadline);
  if (!data) return data;
  auto r = command(line, deadline);
  if (!r) return std::unexpected(r.error());
  // On success one reply is still owed, the one that closes the transfer. The caller must take it
  // with finish or mark the connection broken.
  if (r->code == 125 || r->code == 150) return data;
  // Any other answer ends the transfer before it starts.
  return fail(Error{Error::Kind::Reply, r->str(), r->code});
}

Result<void> Control::finish(Data& data, Deadline deadline) {
  // Must come before the read: in an upload the close is the end-of-file mark, and the server
  // sends its closing reply only after seeing it.
  data.close();
  auto r = read_reply(deadline);
  if (!r) return std::unexpected(r.error());
  if (r->code == 226 || r->code == 250) return {};
  return fail(Error{Error::Kind::Reply, r->str(), r->code});
}

namespace {

// After a transfer failed half way: close the data connection and take the
// server's word on it, so the next command gets its own reply. Where that
// does not come soon, the connection is of no further use.
template <class Finish>
void settle(Finish&& finish, const Error& why, Deadline deadline) {
  // After the remaining kinds the closing reply is awaited for five seconds, or until the deadline
  // if that is sooner. If it does not come, read_reply marks the connection broken.
  if (why.kind == Error::Kind::Timeout || why.kind == Error::Kind::Protocol) return;
  (void)finish(std::min(deadline, after(kSettle)));
}

}  // namespace

namespace {

// The folder of a "257" reply: the text between its first quote and the
// next lone one ("" stands for one quote inside).
std::optional<std::string> quoted_folder(std::string_view text) {
  size_t at = text.find('"');
  if (at == std::string_view::npos) return std::nullopt;
  std::string out;
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      out += text[i];
      continue;
    }
    // A doubled quote stands for one: the text "/a""b" between its outer quotes gives /a"b. An
    // empty folder or a missing closing quote gives none.
    if (i + 1 < text.size() && text[i + 1] == '"') {
      out += '"';
      ++i;
      continue;
    }
    if (out.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace

Result<void> Control::learn_home(Deadline deadline) {
  auto r = expect("PWD", {257}, deadline);
  if (!r) return std::unexpected(r.error());
  // An unreadable folder is no error. home_ stays empty, and list then hands its path to LIST
  // directly.
  home_ = quoted_folder(r->text);
  return {};
}

Result<std::optional<uint64_t>> Control::size(std::string_view path, Deadline deadline) {
  auto r = command("SIZE " + std::string(path), deadline);
  if (!r) return std::unexpected(r.error());
  // Any other code means that the size is not known, which is a result and not a failure; errors
  // are left for a broken exchange.
  if (r->code != 213) return std::optional<uint64_t>();
  std::string_view t = r->text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // The whole text must be the number: "12 bytes" or a value too large for 64 bits counts as
  // unknown.
  if (ec != std::errc() || end != t.data() + t.size()) return std::optional<uint64_t>();
  return std::optional<uint64_t>(n);
}

Result<std::string> Control::list(std::string_view path, Deadline deadline) {
  // With a known home folder, list enters the path by CWD and sends LIST without an argument, so a
  // path with blanks or a leading "-" cannot be taken for LIST options.
  if (!home_ || path.empty()) return list_raw(path, deadline);
  // A refused CWD leaves the folder as it was, so there is nothing to go back from.
  if (auto in = expect("CWD " + std::string(path), {250, 200}, deadline); !in) return std::unexpected(in.error());
  auto text = list_raw("", deadline);
  // Goes back even after a failed listing, as later relative paths depend on the folder. The text
  // already read is returned whether or not the way back succeeds.
  if (!broken_) {
    // A connection whose folder is no longer known is not used again.
    auto back = command("CWD " + *home_, deadline);
    if (back && back->code / 100 != 2) broken_ = true;
  }
  return text;
}

Result<std::string> Control::list_raw(std::string_view arg, Deadline deadline) {
  std::string line = arg.empty() ? std::string("LIST") : "LIST " + std::string(arg);
  auto data = start_transfer(line, deadline);
  if (!data) return std::unexpected(data.error());
  std::string out;
  size_t line_start = 0;
  std::optional<Error> bad;
  char buf[64 * 1024];
  while (true) {
    auto got = data->read_some(buf, sizeof buf, deadline);
    if (!got) {
      bad = got.error();
      break;
    }
    if (*got == 0) break;
    size_t from = out.size();
    out.append(buf, *got);
    // Scans just the new bytes; line_start ends up behind the last LF seen so far, also across
    // chunks.
    for (size_t k = from; k < out.size(); ++k)
      if (out[k] == '\n') line_start = k + 1;
    if (out.size() - line_start > kMaxListingLine) {
      bad = protocol_error("listing line longer than " + std::to_string(kMaxListingLine) + " bytes");
      break;
    }
    if (out.size() > kMaxListingBytes) {
      bad = protocol_error("listing larger than " + std::to_string(kMaxListingBytes) + " bytes");
      break;
    }
  }
  if (bad) {
    Error e = *bad;
    // settle does not wait after a timeout, so the closing reply stays unread and would be taken
    // for the answer to the next command.
    if (e.kind == Error::Kind::Timeout) broken_ = true;
    settle([&](Deadline d) { return finish(*data, d); }, e, deadline);
    // The same holds when a size limit stopped the reading. After a plain socket error settle does
    // read the reply, and the control connection can live on.
    if (e.kind == Error::Kind::Protocol) broken_ = true;
    return fail(std::move(e));
  }
  // The end of the data alone proves nothing, since a transfer cut short looks the same. Only the
  // closing reply makes the listing valid.
  if (auto ok = finish(*data, deadline); !ok) return std::unexpected(ok.error());
  return out;
}

Result<void> Control::retrieve(std::string_view path, const std::function<Result<void>()>& started, const Sink& sink,
                               Deadline deadline) {
  auto data = start_transfer("RETR " + std::string(path), deadline);
  if (!data) return std::unexpected(data.error());
  std::optional<Error> bad;
  // Runs once the server has accepted and before any byte is read, so a refused file never reaches
  // `started` or `sink`.
  if (auto ok = started(); !ok) bad = ok.error();
  std::vector<char> buf(bad ? 0 : 1 << 20);
  while (!bad) {
    auto got = data->read_some(buf.data(), buf.size(), deadline);
    if (!got) {
      bad = got.error();
      break;
    }
    if (*got == 0) break;
    // A failing sink ends the loop through its condition; the rest of the file is not read.
    if (auto ok = sink(buf.data(), *got); !ok) bad = ok.error();
  }
  if (bad) {
    if (bad->kind == Error::Kind::Timeout) broken_ = true;
    // Closes the data connection on a local failure too, which ends the server's sending and lets
    // its closing reply come in.
    settle([&](Deadline d) { return finish(*data, d); }, *bad, deadline);
    return fail(std::move(*bad));
  }
  return finish(*data, deadline);
}

Result<void> Control::store(std::string_view path, const std::function<Result<void>(Data&)>& fill, bool& accepted,
                            Deadline deadline) {
  // Tells the caller whether the server took the command, and so whether a partial file may exist
  // there. It stays true when the transfer fails later.
  accepted = false;
  auto data = start_transfer("STOR " + std::string(path), deadline);
  if (!data) return std::unexpected(data.error());
  accepted = true;
  if (auto ok = fill(*data); !ok) {
    Error e = ok.error();
    if (e.kind == Error::Kind::Timeout) broken_ = true;
    settle([&](Deadline d) { return finish(*data, d); }, e, deadline);
    return fail(std::move(e));
  }
  // Closing inside finish tells the server that the file is complete, so `fill` must have written
  // everything by the time it returns.
  return finish(*data, deadline);
}

}  // namespace tw::ftp
