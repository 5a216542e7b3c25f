/*
 * Speaks the SFTP packet format directly on a libssh channel, to list a folder and to write a file
 * with several requests under way at once. Each operation builds a request as a byte string, fills
 * in its length last, sends it through its own Stream and takes the reply apart field by field.
 * Request ids tie replies to requests. A reply that fits no request cuts the whole connection,
 * while a refusal with a status ends only the operation.
 */
#include "remote/sftp_wire.h"

#include <algorithm>
#include <deque>

#include "support/os.h"

namespace tw::sftp_wire {

namespace {

// A reply past this is no reply of ours (a folder batch is a few KiB).
constexpr uint32_t kMaxReply = 4u << 20;

// Most significant byte first, as SFTP numbers travel: 258 becomes 00 00 01 02.
void put_u32(std::string& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>((v >> shift) & 0xff));
}
void put_u64(std::string& b, uint64_t v) {
  put_u32(b, static_cast<uint32_t>(v >> 32));
  put_u32(b, static_cast<uint32_t>(v));
}
void put_str(std::string& b, std::string_view s) {
  put_u32(b, static_cast<uint32_t>(s.size()));
  b.append(s);
}

// A request: length, type and id, then fields added by the caller.
std::string request(uint8_t type, uint32_t id) {
  // Four bytes held free for the length, which is known only once the caller has added its fields;
  // sealed() fills them in.
  std::string b(4, '\0');
  b.push_back(static_cast<char>(type));
  put_u32(b, id);
  return b;
}
// Call after the last field. The length leaves out its own four bytes: a request of just type and
// id is 9 bytes long and says 5.
const std::string& sealed(std::string& b) {
  const uint32_t n = static_cast<uint32_t>(b.size() - 4);
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<char>((n >> (24 - 8 * i)) & 0xff);
  return b;
}

// The fields of one reply, read in order; a read past the end fails.
struct Fields {
  std::string_view rest;
  std::optional<uint32_t> u32() {
    if (rest.size() < 4) return std::nullopt;
    uint32_t v = 0;
    // Without the unsigned cast, a byte of 0x80 or more could sign-extend and overwrite the higher
    // bits already gathered.
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(rest[static_cast<size_t>(i)]);
    rest.remove_prefix(4);
    return v;
  }
  std::optional<uint64_t> u64() {
    auto hi = u32();
    auto lo = hi ? u32() : std::nullopt;
    if (!lo) return std::nullopt;
    return (uint64_t{*hi} << 32) | *lo;
  }
  std::optional<std::string_view> str() {
    auto n = u32();
    // The claimed length is checked against what is left, so a false one fails instead of reading
    // past the reply.
    if (!n || rest.size() < *n) return std::nullopt;
    std::string_view s = rest.substr(0, *n);
    rest.remove_prefix(*n);
    return s;
  }
};

struct Reply {
  uint8_t type = 0;
  uint32_t id = 0;
  Fields fields;
};

SftpFailure broken(std::string text) { return SftpFailure{SSH_FX_OK, std::move(text)}; }

// The SFTP byte stream of one channel for the length of one operation.
// Replies are read as they come, several at a time; none is left unread
// when the operation ends.
class Stream {
 public:
  Stream(const SftpClient::Session& s, sftp_session ch) : s_(s), ch_(ch) {}

  // A short write counts as failure too, since the server would take the next request's bytes for
  // the rest of this one.
  bool send(const std::string& bytes, SftpFailure& f) {
    auto h = s_.hold(ch_);
    int n = ssh_channel_write(ch_->channel, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (n == static_cast<int>(bytes.size())) return true;
    f = broken(h.failure().text);
    return false;
  }

  // The next reply; its fields stay valid until the next call.
  std::optional<Reply> receive(SftpFailure& f) {
    // The previous reply is dropped only now, which keeps its views valid until this call. Bytes
    // already read of later replies move to the front.
    buf_.erase(0, at_);
    at_ = 0;
    if (!fill(4, f)) return std::nullopt;
    Fields head{std::string_view(buf_).substr(0, 4)};
    const uint32_t len = *head.u32();
    // Type and id alone take 5 bytes; a smaller length would make `len - 5` below wrap around.
    if (len < 5 || len > kMaxReply) return protocol(f);
    if (!fill(4 + size_t{len}, f)) return std::nullopt;
    Reply r;
    r.type = static_cast<uint8_t>(buf_[4]);
    Fields id{std::string_view(buf_).substr(5, 4)};
    r.id = *id.u32();
    // Fields start at 9: four bytes of length, one of type, four of id. The views are made after
    // the last fill(), because appending may move the buffer.
    r.fields.rest = std::string_view(buf_).substr(9, len - 5);
    at_ = 4 + size_t{len};
    return r;
  }

  // Bytes past the last reply: the server sent what no request asked for.
  bool clean() const { return buf_.size() == at_; }

  // Marks a reply no request can have as the end of the connection.
  std::nullopt_t protocol(SftpFailure& f) {
    s_.cut();
    f = broken("the server answered out of turn");
    return std::nullopt;
  }

 private:
  // Reads until at least `want` bytes are buffered; any surplus stays for the next reply. The lock
  // is taken anew for each read, so other operations get their turn in between.
  bool fill(size_t want, SftpFailure& f) {
    char chunk[64 * 1024];
    while (buf_.size() < want) {
      int n;
      {
        auto h = s_.hold(ch_);
        n = ssh_channel_read(ch_->channel, chunk, sizeof chunk, 0);
        if (n <= 0) f = broken(n == 0 ? std::string("connection closed") : h.failure().text);
      }
      if (n <= 0) return false;
      buf_.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }

  const SftpClient::Session& s_;
  sftp_session ch_;
  std::string buf_;
  size_t at_ = 0;
};

// Continues libssh's own counter for the channel, so ids here follow on from those libssh used.
uint32_t next_id(sftp_session ch) { return ++ch->id_counter; }

// A handle is opaque bytes and may contain zeros, so its length is taken explicitly.
std::string handle_bytes(ssh_string h) {
  return std::string(static_cast<const char*>(ssh_string_data(h)), ssh_string_len(h));
}

// The status of a STATUS reply, as libssh words a refusal.
std::optional<SftpFailure> status_of(Reply& r) {
  auto code = r.fields.u32();
  if (!code) return std::nullopt;
  auto message = r.fields.str();  // some servers send none
  return SftpFailure{static_cast<int>(*code), "SFTP server: " + std::string(message.value_or(""))};
}

// Fields without use here, such as the long name and the owner ids, must still be read, or the
// next entry would start at the wrong byte. Nothing is returned if the reply ends early.
std::optional<DirEntry> read_entry(Fields& f) {
  auto name = f.str();
  auto longname = name ? f.str() : std::nullopt;
  auto flags = longname ? f.u32() : std::nullopt;
  if (!flags) return std::nullopt;
  DirEntry e;
  e.name = std::string(*name);
  e.flags = *flags;
  if (e.flags & SSH_FILEXFER_ATTR_SIZE) {
    auto size = f.u64();
    if (!size) return std::nullopt;
    e.size = *size;
  }
  if (e.flags & SSH_FILEXFER_ATTR_UIDGID) {
    if (!f.u32() || !f.u32()) return std::nullopt;
  }
  if (e.flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
    auto mode = f.u32();
    if (!mode) return std::nullopt;
    e.permissions = *mode;
  }
  if (e.flags & SSH_FILEXFER_ATTR_ACMODTIME) {
    auto atime = f.u32();
    auto mtime = atime ? f.u32() : std::nullopt;
    if (!mtime) return std::nullopt;
    e.mtime = *mtime;
  }
  if (e.flags & SSH_FILEXFER_ATTR_EXTENDED) {
    auto count = f.u32();
    if (!count) return std::nullopt;
    // The count comes from the server; a false one ends at the first missing string.
    for (uint32_t i = 0; i < *count; ++i)
      if (!f.str() || !f.str()) return std::nullopt;
  }
  return e;
}

}  // namespace

// Sends one request at a time until the server answers with end of file. A failure midway discards
// the entries gathered so far.
std::expected<std::vector<DirEntry>, Stop> read_folder(const SftpClient::Session& s, sftp_session ch, sftp_dir dir,
                                                       const std::function<bool()>& expired) {
  Stream io(s, ch);
  const std::string handle = handle_bytes(dir->handle);
  std::vector<DirEntry> out;
  Stop stop;
  for (;;) {
    if (expired()) return std::unexpected(Stop{true, false, {}});
    const uint32_t id = next_id(ch);
    std::string req = request(SSH_FXP_READDIR, id);
    put_str(req, handle);
    if (!io.send(sealed(req), stop.failure)) break;
    auto r = io.receive(stop.failure);
    if (!r) break;
    // Only one request is ever under way here, so no other id can be right.
    if (r->id != id) {
      io.protocol(stop.failure);
      break;
    }
    if (r->type == SSH_FXP_STATUS) {
      auto st = status_of(*r);
      if (!st) {
        io.protocol(stop.failure);
        break;
      }
      if (st->status == SSH_FX_EOF) {
        if (!io.clean()) {
          io.protocol(stop.failure);
          break;
        }
        return out;
      }
      stop.failure = *st;
      break;
    }
    auto count = r->type == SSH_FXP_NAME ? r->fields.u32() : std::nullopt;
    if (!count) {
      io.protocol(stop.failure);
      break;
    }
    bool whole = true;
    for (uint32_t i = 0; i < *count && whole; ++i) {
      auto e = read_entry(r->fields);
      if (!e) whole = false;
      else if (e->name != "." && e->name != "..") out.push_back(std::move(*e));
    }
    if (!whole) {
      io.protocol(stop.failure);
      break;
    }
  }
  // A call may have failed because the connection was cut when time ran out, so the clock is asked
  // again.
  stop.expired = expired();
  return std::unexpected(std::move(stop));
}

// Keeps up to `in_flight` writes unanswered. With 4 and a block of 32768, offsets 0, 32768, 65536
// and 98304 go out before the first reply is read; each answer then makes room for one more.
// `in_flight` must be at least 1, or nothing is sent.
std::expected<void, Stop> write_file(SftpClient::Session& s, sftp_session ch, sftp_file file, int fd, size_t block,
                                     size_t in_flight, const std::function<bool()>& expired) {
  Stream io(s, ch);
  const std::string handle = handle_bytes(file->handle);
  std::deque<uint32_t> waiting;  // ids in the order sent
  std::vector<char> buf(block);
  uint64_t offset = 0;
  bool at_end = false;
  // The first failure; no request goes after it, and those on the way
  // still get their answers read unless the connection is gone.
  std::optional<Stop> stop;
  bool lost = false;
  while (!lost) {
    while (!stop && !at_end && waiting.size() < in_flight) {
      if (expired()) {
        stop = Stop{true, false, {}};
        break;
      }
      auto n = os::pread_full(fd, buf.data(), buf.size(), static_cast<off_t>(offset));
      if (!n) {
        stop = Stop{false, true, SftpFailure{SSH_FX_OK, os::error_text(n.error())}};
        break;
      }
      if (*n == 0) {
        at_end = true;
        break;
      }
      const uint32_t id = next_id(ch);
      std::string req = request(SSH_FXP_WRITE, id);
      put_str(req, handle);
      put_u64(req, offset);
      put_str(req, std::string_view(buf.data(), *n));
      SftpFailure f;
      if (!io.send(sealed(req), f)) {
        // Part of the request may have gone out, so the stream is unusable and outstanding answers
        // are not awaited.
        stop = Stop{expired(), false, f};
        lost = true;
        break;
      }
      waiting.push_back(id);
      offset += *n;
    }
    // With nothing left to answer, either the whole file is written or an earlier failure has been
    // drained.
    if (lost || waiting.empty()) break;
    SftpFailure f;
    auto r = io.receive(f);
    if (!r) {
      if (!stop) stop = Stop{expired(), false, f};
      break;
    }
    // Answers may come in any order, so the id is looked for among all waiting requests, not just
    // the oldest.
    auto it = std::find(waiting.begin(), waiting.end(), r->id);
    auto st = it != waiting.end() && r->type == SSH_FXP_STATUS ? status_of(*r) : std::nullopt;
    if (!st) {
      io.protocol(f);
      stop = Stop{false, false, f};
      break;
    }
    waiting.erase(it);
    // Later refusals do not replace the first, and the loop goes on reading the answers still due.
    if (st->status != SSH_FX_OK && !stop) stop = Stop{false, false, *st};
  }
  if (!stop && !io.clean()) {
    SftpFailure f;
    io.protocol(f);
    stop = Stop{false, false, f};
  }
  if (stop) {
    // An error reading the local file keeps its own cause, even if time has run out meanwhile.
    if (!stop->local) stop->expired = stop->expired || expired();
    return std::unexpected(*stop);
  }
  return {};
}

}  // namespace tw::sftp_wire
