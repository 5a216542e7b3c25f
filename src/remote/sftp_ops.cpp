// The file operations of an SFTP client. Each runs on a channel of its own
// and takes the connection's lock for one libssh call at a time, so
// operations on one connection interleave request by request.
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "platform/file_copy.h"
#include "remote/partial_file.h"
#include "remote/sftp_call.h"
#include "remote/sftp_session.h"
#include "remote/sftp_wire.h"
#include "support/os.h"
#include "support/record_io.h"
#include "support/text.h"
#include "support/try.h"

namespace tw {

namespace {

constexpr const char* kNoFolderUpload = "目录整传将在后续版本提供,请逐文件上传";
constexpr const char* kNoFolderDownload = "目录整传将在后续版本提供,请逐文件下载";

// Downloads keep this many read requests of this size in flight (2 MiB,
// as OpenSSH's client does), so the transfer is bound by bandwidth rather
// than by round trips.
constexpr uint32_t kReadChunk = 32 * 1024;
constexpr size_t kReadsInFlight = 64;
// Uploads keep this many bytes of writes on the way (OpenSSH's client
// keeps 64 requests of 32 KiB), in blocks as large as the server takes.
constexpr size_t kWriteWindow = 2u << 20;
size_t writes_in_flight(size_t block) { return std::max<size_t>(4, kWriteWindow / block); }

bool attr_is_dir(const sftp_attributes_struct& a) {
  return (a.flags & SSH_FILEXFER_ATTR_PERMISSIONS) && S_ISDIR(a.permissions);
}

std::unexpected<RemoteError> timeout(const std::string& what) { return remote_fail("timeout", what + " 超时"); }

// A folder read whole: its entries without "." and "..", or what stopped it.
struct DirRead {
  std::vector<sftp_wire::DirEntry> items;
  std::optional<SftpFailure> failure;
  bool timed_out = false;
};

// The entries are read at the packet level, so each name is the server's
// bytes whole.
DirRead read_dir(const SftpClient::Session& s, sftp_session ch, const OpBounds& bounds, const std::string& path) {
  DirRead out;
  auto dir = sftp_call::opendir(s, ch, path);
  if (!dir) {
    out.failure = dir.error();
    out.timed_out = bounds.expired();
    return out;
  }
  auto read = sftp_wire::read_folder(s, ch, *dir, [&] { return bounds.expired(); });
  if (read) {
    out.items = std::move(*read);
  } else {
    out.timed_out = read.error().expired;
    if (!out.timed_out) out.failure = read.error().failure;
  }
  sftp_call::closedir(s, *dir);
  return out;
}

bool entry_is_dir(const sftp_wire::DirEntry& e) {
  return (e.flags & SSH_FILEXFER_ATTR_PERMISSIONS) && S_ISDIR(e.permissions);
}

int64_t entry_mtime_ms(const sftp_wire::DirEntry& e) {
  return (e.flags & SSH_FILEXFER_ATTR_ACMODTIME) ? static_cast<int64_t>(e.mtime) * 1000 : 0;
}

std::function<void(std::string_view, const std::string&)>& replace_step_hook() {
  static std::function<void(std::string_view, const std::string&)> hook;
  return hook;
}

void replace_step(std::string_view step, const std::string& path) {
  if (replace_step_hook()) replace_step_hook()(step, path);
}

}  // namespace

void sftp::set_replace_step_hook(std::function<void(std::string_view step, const std::string& path)> hook) {
  replace_step_hook() = std::move(hook);
}

RemoteResult<std::vector<RemoteEntry>> SftpClient::list(std::string_view conn_name, const std::string& path) const {
  if (remote::has_line_break_or_nul(path)) return std::unexpected(remote::bad_name_error(path));
  OpBounds bounds(*s_, limits_);
  Session::Lease ch(*s_, bounds.soft());
  if (!ch.get()) {
    if (bounds.expired()) return timeout("read_dir " + path);
    return remote_fail("notFound", path + ": " + ch.failure().text);
  }
  DirRead r = read_dir(*s_, ch.get(), bounds, path);
  if (r.timed_out) return timeout("read_dir " + path);
  if (r.failure) return remote_fail("notFound", path + ": " + r.failure->text);
  std::vector<RemoteEntry> rows;
  rows.reserve(r.items.size());
  for (auto& a : r.items) {
    // A row no path can name would address another entry, or a part of its own name.
    if (!remote::nameable(a.name)) continue;
    RemoteEntry e;
    e.path = remote::make_uri("sftp", conn_name, remote::join(path, a.name));
    e.size = (a.flags & SSH_FILEXFER_ATTR_SIZE) ? a.size : 0;
    e.mtime = entry_mtime_ms(a);
    e.is_dir = entry_is_dir(a);
    e.hidden = !a.name.empty() && a.name[0] == '.';
    e.name = std::move(a.name);
    rows.push_back(std::move(e));
  }
  return rows;
}

namespace {

// An entry stands at `path` (a link not followed).
bool entry_at(const SftpClient::Session& s, sftp_session ch, const std::string& path) {
  return sftp_call::lstat(s, ch, path).has_value();
}

// Something other than `from` holds the name `to`. A change of letter case
// alone looks for the exact name in the folder: a server that ignores case
// would find `from` itself under it.
bool name_taken(const SftpClient::Session& s, sftp_session ch, const OpBounds& bounds, const std::string& from,
                const std::string& to) {
  if (from == to) return false;
  if (!text::iequals_ascii(from, to)) return entry_at(s, ch, to);
  const size_t slash = to.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  const std::string_view base =
      slash == std::string::npos ? std::string_view(to) : std::string_view(to).substr(slash + 1);
  DirRead r = read_dir(s, ch, bounds, folder);
  return std::any_of(r.items.begin(), r.items.end(), [&](const sftp_wire::DirEntry& e) { return e.name == base; });
}

// One rename request that never replaces: some servers (rclone) rename over
// an existing entry, so the target is looked for first, and a "Failure"
// status reads as the target being there only when a look-up finds it.
// Failures name `named` (time-outs name `from`).
RemoteResult<void> rename_request(SftpClient::Session& s, sftp_session ch, const OpBounds& bounds,
                                  const std::string& from, const std::string& to, const std::string& named) {
  if (name_taken(s, ch, bounds, from, to)) return remote_fail("destExists", to);
  if (auto renamed = sftp_call::rename(s, ch, from, to); !renamed) {
    const SftpFailure& f = renamed.error();
    if (bounds.expired()) return timeout("rename " + from);
    if ((f.status == SSH_FX_FAILURE || f.status == SSH_FX_FILE_ALREADY_EXISTS) && name_taken(s, ch, bounds, from, to))
      return remote_fail("destExists", to);
    return std::unexpected(sftp::status_error(named, f));
  }
  return {};
}

// The same with a limit of its own.
RemoteResult<void> rename_request(SftpClient::Session& s, sftp_session ch, const SftpLimits& limits,
                                  const std::string& from, const std::string& to, const std::string& named) {
  OpBounds bounds(s, limits);
  return rename_request(s, ch, bounds, from, to, named);
}

}  // namespace

RemoteResult<void> SftpClient::rename(const std::string& from, const std::string& to) const {
  for (const auto* p : {&from, &to})
    if (remote::has_line_break_or_nul(*p)) return std::unexpected(remote::bad_name_error(*p));
  OpBounds bounds(*s_, limits_);
  Session::Lease ch(*s_, bounds.soft());
  if (!ch.get()) {
    if (bounds.expired()) return timeout("rename " + from);
    return std::unexpected(sftp::status_error(from, ch.failure()));
  }
  return rename_request(*s_, ch.get(), bounds, from, to, from);
}

namespace {

// One removal step of a tree; `timed_out` tells the outermost call to
// answer with its own limit's text.
RemoteResult<void> remove_tree(const SftpClient::Session& s, sftp_session ch, const OpBounds& bounds,
                               const std::string& path, bool is_dir, bool& timed_out) {
  if (bounds.expired()) {
    timed_out = true;
    return remote_fail("timeout", "");
  }
  if (is_dir) {
    DirRead r = read_dir(s, ch, bounds, path);
    if (r.timed_out) {
      timed_out = true;
      return remote_fail("timeout", "");
    }
    if (r.failure) return std::unexpected(sftp::status_error(path, *r.failure));
    for (const auto& e : r.items) {
      // Joined to the path, such a name would remove another entry.
      if (!remote::nameable(e.name))
        return remote_fail("io", path + ": unusable name in listing: " + json::debug_string(e.name));
      auto done = remove_tree(s, ch, bounds, path + "/" + e.name, entry_is_dir(e), timed_out);
      if (!done) return done;
    }
  }
  // A link is removed as the entry it is, never followed.
  if (auto removed = is_dir ? sftp_call::rmdir(s, ch, path) : sftp_call::unlink(s, ch, path); !removed) {
    if (bounds.expired()) {
      timed_out = true;
      return remote_fail("timeout", "");
    }
    return std::unexpected(sftp::status_error(path, removed.error()));
  }
  return {};
}

}  // namespace

RemoteResult<void> SftpClient::remove_recursive(const std::string& path, bool is_dir) const {
  TRY(remote::check_target(path));
  OpBounds bounds(*s_, limits_);
  Session::Lease ch(*s_, bounds.soft());
  if (!ch.get()) {
    if (bounds.expired()) return timeout("remove " + path);
    return std::unexpected(sftp::status_error(path, ch.failure()));
  }
  bool timed_out = false;
  auto r = remove_tree(*s_, ch.get(), bounds, path, is_dir, timed_out);
  if (timed_out) return timeout("remove " + path);
  return r;
}

namespace {

// Removes a file on the channel, bounded by `limit` of its own (the
// connection is cut when it runs out); failures are ignored.
void unlink_quietly(SftpClient::Session& s, sftp_session ch, const SftpLimits& limits, const std::string& path,
                    std::chrono::milliseconds limit) {
  SftpLimits quick = limits;
  quick.op = limit;
  quick.grace = std::chrono::milliseconds(0);
  OpBounds bounds(s, quick);
  (void)sftp_call::unlink(s, ch, path);
}

}  // namespace

void SftpClient::remove_quietly(const std::string& path, std::chrono::milliseconds limit) const {
  Session::Lease ch(*s_, std::chrono::steady_clock::now() + limit);
  if (ch.get()) unlink_quietly(*s_, ch.get(), limits_, path, limit);
}

std::optional<bool> SftpClient::path_is_dir(const std::string& path) const {
  if (remote::has_line_break_or_nul(path)) return std::nullopt;
  OpBounds bounds(*s_, limits_);
  Session::Lease ch(*s_, bounds.soft());
  if (!ch.get()) return std::nullopt;
  auto a = sftp_call::stat(*s_, ch.get(), path);
  if (!a) return std::nullopt;
  return attr_is_dir(**a);
}

namespace {

// The steps that put a complete upload in place, on the upload's channel,
// within one limit counted from their start.
class Settle final : public remote::SendSteps {
 public:
  Settle(SftpClient::Session& s, sftp_session ch, const SftpLimits& limits, const std::string& dir,
         const std::string& name, const remote::SendName& send, bool replace, std::string& left)
      : s_(s),
        ch_(ch),
        limits_(limits),
        dir_(dir),
        name_(name),
        dest_(remote::join(dir, name)),
        done_(remote::join(dir, send.done())),
        replace_(replace),
        left_(left),
        end_(std::chrono::steady_clock::now() + limits.op) {}

  RemoteResult<std::vector<remote::FolderRow>> list() override {
    OpBounds listing(s_, limits_);
    DirRead r = read_dir(s_, ch_, listing, dir_);
    if (r.timed_out) return timeout("read_dir " + dir_);
    if (r.failure) return std::unexpected(sftp::status_error(dir_, *r.failure));
    std::vector<remote::FolderRow> rows;
    for (auto& e : r.items)
      if (remote::nameable(e.name)) rows.push_back({std::move(e.name), entry_mtime_ms(e)});
    return rows;
  }

  RemoteResult<void> rename(const std::string& from, const std::string& to) override {
    const std::string there = remote::join(dir_, to);
    TRY(rename_request(s_, ch_, limits_, remote::join(dir_, from), there, dest_));
    left_ = there;
    return {};
  }

  void remove(const std::string& n) override {
    unlink_quietly(s_, ch_, limits_, remote::join(dir_, n), limits_.partial_removal);
  }

  bool expired() const override { return std::chrono::steady_clock::now() >= end_; }

  // The final rename never replaces: a target that appeared meanwhile is
  // looked for right before it. With `replace`, an entry there (the entry
  // itself, a link not followed: a link gives way, not what it names)
  // steps aside under a name of this run alone, comes back when the copy
  // cannot take its name, and is removed once it has.
  RemoteResult<void> finish() override {
    std::optional<bool> old_is_dir;
    if (replace_)
      if (auto old = sftp_call::lstat(s_, ch_, dest_)) old_is_dir = attr_is_dir(**old);
    if (!old_is_dir) return rename_request(s_, ch_, limits_, done_, dest_, dest_);
    const std::string aside = remote::join(dir_, remote::unique_name(name_, ".tw-replaced"));
    replace_step("park", dest_);
    TRY(rename_request(s_, ch_, limits_, dest_, aside, dest_));
    replace_step("place", done_);
    if (auto r = rename_request(s_, ch_, limits_, done_, dest_, dest_); !r) {
      (void)rename_request(s_, ch_, limits_, aside, dest_, aside);
      return r;
    }
    replace_step("clear", aside);
    OpBounds removal(s_, limits_);
    bool timed_out = false;
    auto removed = remove_tree(s_, ch_, removal, aside, *old_is_dir, timed_out);
    if (timed_out) return timeout("remove " + aside);
    return removed;
  }

 private:
  SftpClient::Session& s_;
  sftp_session ch_;
  const SftpLimits& limits_;
  const std::string &dir_, &name_;
  const std::string dest_, done_;  // the target and the complete file
  const bool replace_;
  std::string& left_;
  const std::chrono::steady_clock::time_point end_;
};

}  // namespace

RemoteResult<std::string> SftpClient::upload_from(const std::string& local_path, const std::string& remote_dir,
                                                  bool replace, std::string* partial_out) const {
  // The copy's limit counts from here: waiting for a channel or for the
  // connection is part of it.
  std::optional<OpBounds> bounds(std::in_place, *s_, limits_);
  auto st = os::stat(local_path);
  if (!st || !S_ISREG(st->st_mode)) return remote_fail("unsupported", kNoFolderUpload);
  const auto upload_name = remote::upload_name(local_path);
  if (!upload_name) return remote_fail("invalidPath", text::lossy(local_path));
  const std::string& name = *upload_name;
  const std::string dest = remote::join(remote_dir, name);
  if (remote::has_line_break_or_nul(dest)) return std::unexpected(remote::bad_name_error(dest));
  auto expired = [&] { return RemoteError{"upload " + name + " 超时", "timeout"}; };
  // Another upload of this process to the same name is refused, not mixed in.
  auto claim = remote::TargetClaim::take("sftp\n" + s_->identity + "\n" + dest);
  if (!claim) return remote_fail("destExists", dest);
  Session::Lease ch(*s_, bounds->soft());
  if (!ch.get()) {
    if (bounds->expired()) return std::unexpected(expired());
    return remote_fail("io", "create " + remote::partial_name(dest) + ": " + ch.failure().text);
  }
  if (!replace && entry_at(*s_, ch.get(), dest)) return remote_fail("destExists", dest);
  // A name of this upload alone: some servers (rclone) ignore the exclusive
  // flag, so two writers of one name would mix their bytes.
  const remote::SendName send(name);
  const std::string partial = remote::join(remote_dir, send.partial());
  std::string left = partial;  // where the file stands while it is not in place

  // Once made, the partial file goes again on any failure, by a removal
  // with a limit of its own.
  bool partial_made = false;
  auto cleanup = [&](RemoteError e) -> RemoteResult<std::string> {
    bounds.reset();
    if (partial_made) {
      unlink_quietly(*s_, ch.get(), limits_, partial, limits_.partial_removal);
      if (partial_out) *partial_out = left;
    }
    return std::unexpected(std::move(e));
  };
  auto copied = [&]() -> RemoteResult<void> {
    auto local = os::open(local_path, O_RDONLY);
    if (!local) return remote_fail("io", "open " + local_path + ": " + os::error_text(local.error()));
    auto opened = sftp_call::open(*s_, ch.get(), partial, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (!opened) {
      if (bounds->expired()) return std::unexpected(expired());
      return remote_fail("io", "create " + partial + ": " + opened.error().text);
    }
    partial_made = true;
    // Closed before anything else happens to the partial file.
    sftp_call::File file = std::move(*opened);
    auto sent = sftp_wire::write_file(*s_, ch.get(), file.get(), local->get(), s_->write_block,
                                      writes_in_flight(s_->write_block), [&] { return bounds->expired(); });
    if (!sent) {
      if (sent.error().expired) return std::unexpected(expired());
      return remote_fail("io", "upload " + name + ": " + sent.error().failure.text);
    }
    if (auto closed = sftp_call::close(*s_, ch.get(), std::move(file)); !closed)
      return std::unexpected(bounds->expired() ? expired() : RemoteError{closed.error().text, "io"});
    return {};
  }();
  if (!copied) return cleanup(copied.error());
  bounds.reset();

  Settle steps(*s_, ch.get(), limits_, remote_dir, name, send, replace, left);
  if (auto settled = remote::settle_upload(steps, send, name, replace, limits_.op, {dest, "destExists"}, expired());
      !settled)
    return cleanup(settled.error());
  return dest;
}

namespace {

// The reads of one download on the way, oldest first: up to kReadsInFlight
// of kReadChunk bytes each, sent until the end of the file is seen.
class Reads {
 public:
  Reads(const SftpClient::Session& s, sftp_session ch, sftp_file file)
      : s_(s), ch_(ch), file_(file), buf_(kReadChunk) {}
  Reads(const Reads&) = delete;
  Reads& operator=(const Reads&) = delete;
  // Every request sent gets its answer taken, so none is left queued on
  // the session.
  ~Reads() {
    for (const auto& p : pending_) (void)sftp_call::read(s_, ch_, file_, buf_.data(), p.len, p.id);
  }

  bool empty() const { return pending_.empty(); }

  // Asks for `len` bytes at `offset`.
  sftp_call::Result<> ask(uint64_t offset, uint32_t len) {
    const uint32_t id = TRY(sftp_call::read_begin(s_, ch_, file_, offset, len));
    pending_.push_back({id, offset, len});
    return {};
  }
  // Sends further reads until as many as allowed are on the way.
  sftp_call::Result<> top_up() {
    while (!eof_ && pending_.size() < kReadsInFlight) {
      TRY(ask(next_, kReadChunk));
      next_ += kReadChunk;
    }
    return {};
  }

  // The oldest read's answer: `len` bytes at `data` (0 at the end of the
  // file), of the `asked` for at `offset`; valid until the next take.
  struct Got {
    uint64_t offset;
    uint32_t asked;
    const char* data;
    size_t len;
  };
  sftp_call::Result<Got> take() {
    const Pending p = pending_.front();
    pending_.pop_front();
    const size_t n = TRY(sftp_call::read(s_, ch_, file_, buf_.data(), p.len, p.id));
    if (n == 0) eof_ = true;  // later requests answer the end too
    return Got{p.offset, p.len, buf_.data(), n};
  }

 private:
  struct Pending {
    uint32_t id;
    uint64_t offset;
    uint32_t len;
  };
  const SftpClient::Session& s_;
  sftp_session ch_;
  sftp_file file_;
  std::vector<char> buf_;
  std::deque<Pending> pending_;
  uint64_t next_ = 0;
  bool eof_ = false;
};

}  // namespace

RemoteResult<std::string> SftpClient::download_to_dir(const std::string& remote_path, bool is_dir,
                                                      const std::string& local_dir, bool replace) const {
  // The limit counts from here: waiting for a channel is part of it.
  OpBounds bounds(*s_, limits_);
  if (is_dir) return remote_fail("unsupported", kNoFolderDownload);
  TRY(remote::check_target(remote_path));
  if (local_dir.empty()) return remote_fail("invalidPath", "empty local folder");
  size_t slash = remote_path.rfind('/');
  const std::string name = slash == std::string::npos ? remote_path : remote_path.substr(slash + 1);
  auto expired = [&] { return RemoteError{"download " + remote_path + " 超时", "timeout"}; };

  auto fetch = [&](int fd, const std::string&) -> RemoteResult<void> {
    Session::Lease ch(*s_, bounds.soft());
    if (!ch.get()) {
      if (bounds.expired()) return std::unexpected(expired());
      return std::unexpected(sftp::status_error(remote_path, ch.failure()));
    }
    auto opened = sftp_call::open(*s_, ch.get(), remote_path, O_RDONLY, 0);
    if (!opened) {
      if (bounds.expired()) return std::unexpected(expired());
      return std::unexpected(sftp::status_error(remote_path, opened.error()));
    }
    sftp_call::File file = std::move(*opened);
    // The size the server gives the open file bounds what is taken from it:
    // data past it is no part of the file it announced (a lying or endless
    // server, or a file that grew since). No size given, no bound.
    std::optional<uint64_t> announced;
    if (auto a = sftp_call::fstat(*s_, ch.get(), file.get()); a && ((*a)->flags & SSH_FILEXFER_ATTR_SIZE))
      announced = (*a)->size;
    file_copy::Writeback writeback(fd, remote::kWritebackStep);
    auto copy_failed = [&](const SftpFailure& f) {
      return std::unexpected(bounds.expired() ? expired()
                                              : RemoteError{"download " + remote_path + ": " + f.text, "io"});
    };
    Reads reads(*s_, ch.get(), file.get());
    if (auto sent = reads.top_up(); !sent) return copy_failed(sent.error());
    while (!reads.empty()) {
      if (bounds.expired()) return std::unexpected(expired());
      auto got = reads.take();
      if (!got) return copy_failed(got.error());
      if (got->len == 0) continue;
      if (announced && got->offset + got->len > *announced)
        return std::unexpected(remote::over_announced(*announced, remote_path));
      for (size_t done = 0; done < got->len;) {
        ssize_t w = ::pwrite(fd, got->data + done, got->len - done, static_cast<off_t>(got->offset + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return remote_fail("io", "download " + remote_path + ": " + os::error_text(w < 0 ? errno : EIO));
        done += static_cast<size_t>(w);
      }
      writeback.written(got->offset + got->len);
      // A short answer before the end: ask again for the rest.
      if (got->len < got->asked) {
        const auto rest = static_cast<uint32_t>(got->len);
        if (auto again = reads.ask(got->offset + rest, got->asked - rest); !again) return copy_failed(again.error());
      }
      if (auto sent = reads.top_up(); !sent) return copy_failed(sent.error());
    }
    return {};
  };
  // The receive path of every back end: the target looked at as the entry
  // it is (a link not followed), the partial file this transfer's alone,
  // and a final move that never replaces unless asked.
  remote::Receive how;
  how.create_verb = "create";
  how.replace = replace;
  return remote::receive_file(local_dir, name, fetch, how);
}

}  // namespace tw
