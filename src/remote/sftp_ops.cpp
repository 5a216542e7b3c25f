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
#include "remote/sftp_session.h"
#include "remote/sftp_wire.h"
#include "support/record_io.h"
#include "support/os.h"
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

struct AttrFree {
  void operator()(sftp_attributes a) const { sftp_attributes_free(a); }
};
using Attr = std::unique_ptr<sftp_attributes_struct, AttrFree>;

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
  sftp_dir dir = nullptr;
  {
    auto h = s.hold(ch);
    dir = sftp_opendir(ch, path.c_str());
    if (!dir) out.failure = h.failure();
  }
  if (!dir) {
    out.timed_out = bounds.expired();
    return out;
  }
  auto read = sftp_wire::read_folder(s, ch, dir, [&] { return bounds.expired(); });
  if (read) {
    out.items = std::move(*read);
  } else {
    out.timed_out = read.error().expired;
    if (!out.timed_out) out.failure = read.error().failure;
  }
  auto h = s.hold(ch);
  sftp_closedir(dir);
  return out;
}

bool entry_is_dir(const sftp_wire::DirEntry& e) {
  return (e.flags & SSH_FILEXFER_ATTR_PERMISSIONS) && S_ISDIR(e.permissions);
}

int64_t entry_mtime_ms(const sftp_wire::DirEntry& e) {
  return (e.flags & SSH_FILEXFER_ATTR_ACMODTIME) ? static_cast<int64_t>(e.mtime) * 1000 : 0;
}

struct FileClose {
  const SftpClient::Session* s;
  void operator()(sftp_file f) const {
    auto h = s->hold();
    sftp_close(f);
  }
};
using RemoteFile = std::unique_ptr<sftp_file_struct, FileClose>;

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
  auto h = s.hold(ch);
  return Attr(sftp_lstat(ch, path.c_str())) != nullptr;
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
  const std::string_view base = slash == std::string::npos ? std::string_view(to) : std::string_view(to).substr(slash + 1);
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
  SftpFailure f;
  int rc;
  {
    auto h = s.hold(ch);
    rc = sftp_rename(ch, from.c_str(), to.c_str());
    if (rc < 0) f = h.failure();
  }
  if (rc < 0) {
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
  SftpFailure f;
  int rc;
  {
    auto h = s.hold(ch);
    // A link is removed as the entry it is, never followed.
    rc = is_dir ? sftp_rmdir(ch, path.c_str()) : sftp_unlink(ch, path.c_str());
    if (rc < 0) f = h.failure();
  }
  if (rc < 0) {
    if (bounds.expired()) {
      timed_out = true;
      return remote_fail("timeout", "");
    }
    return std::unexpected(sftp::status_error(path, f));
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
  auto h = s.hold(ch);
  sftp_unlink(ch, path.c_str());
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
  auto h = s_->hold(ch.get());
  Attr a(sftp_stat(ch.get(), path.c_str()));
  if (!a) return std::nullopt;
  return attr_is_dir(*a);
}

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
    SftpFailure f;
    sftp_file raw = nullptr;
    {
      auto h = s_->hold(ch.get());
      raw = sftp_open(ch.get(), partial.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (!raw) f = h.failure();
    }
    if (!raw) {
      if (bounds->expired()) return std::unexpected(expired());
      return remote_fail("io", "create " + partial + ": " + f.text);
    }
    partial_made = true;
    // Closed before anything else happens to the partial file.
    RemoteFile file(raw, FileClose{s_.get()});
    auto sent = sftp_wire::write_file(*s_, ch.get(), file.get(), local->get(), s_->write_block,
                                      writes_in_flight(s_->write_block), [&] { return bounds->expired(); });
    if (!sent) {
      if (sent.error().expired) return std::unexpected(expired());
      return remote_fail("io", "upload " + name + ": " + sent.error().failure.text);
    }
    int rc;
    {
      auto h = s_->hold(ch.get());
      rc = sftp_close(file.release());
      if (rc < 0) f = h.failure();
    }
    if (rc < 0) return std::unexpected(bounds->expired() ? expired() : RemoteError{f.text, "io"});
    return {};
  }();
  if (!copied) return cleanup(copied.error());
  bounds.reset();

  const std::string done = remote::join(remote_dir, send.done());
  // Puts the complete file in place.
  auto finish = [&]() -> RemoteResult<void> {
    if (replace) {
      // The entry itself, a link not followed: a link gives way, not what it names.
      std::optional<bool> old_is_dir;
      {
        auto h = s_->hold(ch.get());
        Attr old(sftp_lstat(ch.get(), dest.c_str()));
        if (old) old_is_dir = attr_is_dir(*old);
      }
      if (old_is_dir) {
        // The old entry steps aside under a name of this run alone, comes
        // back when the copy cannot take its name, and is removed once it has.
        const std::string aside = remote::join(remote_dir, remote::unique_name(name, ".tw-replaced"));
        replace_step("park", dest);
        TRY(rename_request(*s_, ch.get(), limits_, dest, aside, dest));
        replace_step("place", done);
        if (auto r = rename_request(*s_, ch.get(), limits_, done, dest, dest); !r) {
          (void)rename_request(*s_, ch.get(), limits_, aside, dest, aside);
          return r;
        }
        replace_step("clear", aside);
        OpBounds removal(*s_, limits_);
        bool timed_out = false;
        auto removed = remove_tree(*s_, ch.get(), removal, aside, *old_is_dir, timed_out);
        if (timed_out) return timeout("remove " + aside);
        return removed;
      }
    }
    // The final rename never replaces: a target that appeared meanwhile is
    // looked for right before it.
    return rename_request(*s_, ch.get(), limits_, done, dest, dest);
  };
  const auto settle_end = std::chrono::steady_clock::now() + limits_.op;
  remote::SendSteps steps;
  steps.list = [&]() -> RemoteResult<std::vector<remote::FolderRow>> {
    OpBounds listing(*s_, limits_);
    DirRead r = read_dir(*s_, ch.get(), listing, remote_dir);
    if (r.timed_out) return timeout("read_dir " + remote_dir);
    if (r.failure) return std::unexpected(sftp::status_error(remote_dir, *r.failure));
    std::vector<remote::FolderRow> rows;
    for (auto& e : r.items)
      if (remote::nameable(e.name)) rows.push_back({std::move(e.name), entry_mtime_ms(e)});
    return rows;
  };
  steps.rename = [&](const std::string& from, const std::string& to) -> RemoteResult<void> {
    const std::string there = remote::join(remote_dir, to);
    TRY(rename_request(*s_, ch.get(), limits_, remote::join(remote_dir, from), there, dest));
    left = there;
    return {};
  };
  steps.remove = [&](const std::string& n) {
    unlink_quietly(*s_, ch.get(), limits_, remote::join(remote_dir, n), limits_.partial_removal);
  };
  steps.expired = [&] { return std::chrono::steady_clock::now() >= settle_end; };
  steps.finish = finish;
  if (auto settled = remote::settle_upload(steps, send, name, replace, limits_.op, {dest, "destExists"}, expired());
      !settled)
    return cleanup(settled.error());
  return dest;
}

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
    SftpFailure f;
    sftp_file raw = nullptr;
    {
      auto h = s_->hold(ch.get());
      raw = sftp_open(ch.get(), remote_path.c_str(), O_RDONLY, 0);
      if (!raw) f = h.failure();
    }
    if (!raw) {
      if (bounds.expired()) return std::unexpected(expired());
      return std::unexpected(sftp::status_error(remote_path, f));
    }
    RemoteFile file(raw, FileClose{s_.get()});
    // The size the server gives the open file bounds what is taken from it:
    // data past it is no part of the file it announced (a lying or endless
    // server, or a file that grew since). No size given, no bound.
    std::optional<uint64_t> announced;
    {
      auto h = s_->hold(ch.get());
      Attr a(sftp_fstat(file.get()));
      if (a && (a->flags & SSH_FILEXFER_ATTR_SIZE)) announced = a->size;
    }
    struct Pending {
      uint32_t id;
      uint64_t offset;
      uint32_t len;
    };
    std::deque<Pending> pending;
    uint64_t next = 0;
    bool eof = false;
    std::vector<char> buf(kReadChunk);
    file_copy::Writeback writeback(fd, remote::kWritebackStep);
    auto request = [&](uint64_t offset, uint32_t len) {
      auto h = s_->hold(ch.get());
      sftp_seek64(file.get(), offset);
      int id = sftp_async_read_begin(file.get(), len);
      if (id < 0) {
        f = h.failure();
        return false;
      }
      pending.push_back({static_cast<uint32_t>(id), offset, len});
      return true;
    };
    auto fail = [&](RemoteError e) -> RemoteResult<void> {
      // Every request sent gets its answer taken, so none is left queued
      // on the session.
      for (const auto& p : pending) {
        auto h = s_->hold(ch.get());
        file->eof = 0;
        sftp_async_read(file.get(), buf.data(), p.len, p.id);
      }
      return std::unexpected(std::move(e));
    };
    auto copy_failed = [&] {
      return bounds.expired() ? expired() : RemoteError{"download " + remote_path + ": " + f.text, "io"};
    };
    auto top_up = [&] {
      while (!eof && pending.size() < kReadsInFlight) {
        if (!request(next, kReadChunk)) return false;
        next += kReadChunk;
      }
      return true;
    };
    if (!top_up()) return fail(copy_failed());
    while (!pending.empty()) {
      if (bounds.expired()) return fail(expired());
      Pending p = pending.front();
      pending.pop_front();
      int n;
      {
        auto h = s_->hold(ch.get());
        // libssh answers every read after the first end-of-file from its
        // flag, leaving those replies queued on the session for good: clear
        // it, so each request's own reply is taken.
        file->eof = 0;
        n = sftp_async_read(file.get(), buf.data(), p.len, p.id);
        if (n < 0) f = h.failure();
      }
      if (n < 0) return fail(copy_failed());
      if (n == 0) {
        eof = true;  // later requests answer the end too
        continue;
      }
      size_t got = static_cast<size_t>(n);
      if (announced && p.offset + got > *announced) return fail(remote::over_announced(*announced, remote_path));
      for (size_t done = 0; done < got;) {
        ssize_t w = ::pwrite(fd, buf.data() + done, got - done, static_cast<off_t>(p.offset + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
          return fail({"download " + remote_path + ": " + os::error_text(w < 0 ? errno : EIO), "io"});
        done += static_cast<size_t>(w);
      }
      writeback.written(p.offset + got);
      // A short answer before the end: ask again for the rest.
      if (got < p.len && !request(p.offset + got, p.len - static_cast<uint32_t>(got))) return fail(copy_failed());
      if (!top_up()) return fail(copy_failed());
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
