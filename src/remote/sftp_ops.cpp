// The file operations of an SFTP client. Each runs on a channel of its own
// and takes the connection's lock for one libssh call at a time, so
// operations on one connection interleave request by request.
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include "remote/sftp_session.h"
#include "support/os.h"
#include "support/text.h"

namespace tw {

namespace {

constexpr const char* kNoFolderUpload = "目录整传将在后续版本提供,请逐文件上传";
constexpr const char* kNoFolderDownload = "目录整传将在后续版本提供,请逐文件下载";

// Downloads keep this many read requests of this size in flight, so the
// transfer is bound by bandwidth rather than by round trips.
constexpr uint32_t kReadChunk = 32 * 1024;
constexpr size_t kReadsInFlight = 32;
// libssh has no pipelined write: each write waits for its reply, so
// uploads write blocks as large as the server takes.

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
  std::vector<Attr> items;
  std::optional<SftpFailure> failure;
  bool timed_out = false;
};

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
  for (;;) {
    if (bounds.expired()) {
      out.timed_out = true;
      break;
    }
    sftp_attributes a = nullptr;
    bool eof = false;
    SftpFailure f;
    {
      auto h = s.hold(ch);
      a = sftp_readdir(ch, dir);
      if (!a) {
        eof = sftp_dir_eof(dir);
        if (!eof) f = h.failure();
      }
    }
    if (!a) {
      if (!eof) {
        out.failure = f;
        out.timed_out = bounds.expired();
      }
      break;
    }
    Attr item(a);
    std::string_view name = item->name ? item->name : "";
    if (name == "." || name == "..") continue;
    out.items.push_back(std::move(item));
  }
  auto h = s.hold(ch);
  sftp_closedir(dir);
  return out;
}

struct FileClose {
  const SftpClient::Session* s;
  void operator()(sftp_file f) const {
    auto h = s->hold();
    sftp_close(f);
  }
};
using RemoteFile = std::unique_ptr<sftp_file_struct, FileClose>;

}  // namespace

RemoteResult<std::vector<RemoteEntry>> SftpClient::list(std::string_view conn_name, const std::string& path) const {
  if (remote::has_line_break_or_nul(path)) return std::unexpected(remote::bad_name_error(path));
  OpBounds bounds(*s_, limits_);
  Session::Lease ch(*s_);
  if (!ch.get()) return remote_fail("notFound", path + ": " + ch.failure().text);
  DirRead r = read_dir(*s_, ch.get(), bounds, path);
  if (r.timed_out) return timeout("read_dir " + path);
  if (r.failure) return remote_fail("notFound", path + ": " + r.failure->text);
  std::vector<RemoteEntry> rows;
  rows.reserve(r.items.size());
  for (const auto& a : r.items) {
    RemoteEntry e;
    e.name = a->name ? a->name : "";
    e.path = remote::make_uri("sftp", conn_name, remote::join(path, e.name));
    e.size = (a->flags & SSH_FILEXFER_ATTR_SIZE) ? a->size : 0;
    e.mtime = (a->flags & SSH_FILEXFER_ATTR_ACMODTIME) ? static_cast<int64_t>(a->mtime) * 1000 : 0;
    e.is_dir = attr_is_dir(*a);
    e.hidden = !e.name.empty() && e.name[0] == '.';
    rows.push_back(std::move(e));
  }
  return rows;
}

namespace {

// One plain rename request; failures name `named` (time-outs name `from`).
RemoteResult<void> rename_request(SftpClient::Session& s, sftp_session ch, const SftpLimits& limits,
                                  const std::string& from, const std::string& to, const std::string& named) {
  OpBounds bounds(s, limits);
  SftpFailure f;
  int rc;
  {
    auto h = s.hold(ch);
    rc = sftp_rename(ch, from.c_str(), to.c_str());
    if (rc < 0) f = h.failure();
  }
  if (rc < 0) {
    if (bounds.expired()) return timeout("rename " + from);
    return std::unexpected(sftp::status_error(named, f));
  }
  return {};
}

}  // namespace

RemoteResult<void> SftpClient::rename(const std::string& from, const std::string& to) const {
  for (const auto* p : {&from, &to})
    if (remote::has_line_break_or_nul(*p)) return std::unexpected(remote::bad_name_error(*p));
  Session::Lease ch(*s_);
  if (!ch.get()) return std::unexpected(sftp::status_error(from, ch.failure()));
  return rename_request(*s_, ch.get(), limits_, from, to, from);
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
    for (const auto& a : r.items) {
      auto done = remove_tree(s, ch, bounds, path + "/" + a->name, attr_is_dir(*a), timed_out);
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
  if (remote::has_line_break_or_nul(path)) return std::unexpected(remote::bad_name_error(path));
  OpBounds bounds(*s_, limits_);
  Session::Lease ch(*s_);
  if (!ch.get()) return std::unexpected(sftp::status_error(path, ch.failure()));
  bool timed_out = false;
  auto r = remove_tree(*s_, ch.get(), bounds, path, is_dir, timed_out);
  if (timed_out) return timeout("remove " + path);
  return r;
}

namespace {

// Removes a file on the channel, bounded by `limit`; failures are ignored.
void unlink_quietly(SftpClient::Session& s, sftp_session ch, const SftpLimits& limits, const std::string& path,
                    std::chrono::milliseconds limit) {
  SftpLimits quick = limits;
  quick.op = limit;
  OpBounds bounds(s, quick);
  auto h = s.hold(ch);
  sftp_unlink(ch, path.c_str());
}

}  // namespace

void SftpClient::remove_quietly(const std::string& path, std::chrono::milliseconds limit) const {
  Session::Lease ch(*s_);
  if (ch.get()) unlink_quietly(*s_, ch.get(), limits_, path, limit);
}

std::optional<bool> SftpClient::path_is_dir(const std::string& path) const {
  if (remote::has_line_break_or_nul(path)) return std::nullopt;
  OpBounds bounds(*s_, limits_);
  Session::Lease ch(*s_);
  if (!ch.get()) return std::nullopt;
  auto h = s_->hold(ch.get());
  Attr a(sftp_stat(ch.get(), path.c_str()));
  if (!a) return std::nullopt;
  return attr_is_dir(*a);
}

RemoteResult<std::string> SftpClient::upload_from(const std::string& local_path, const std::string& remote_dir,
                                                  bool replace) const {
  auto st = os::stat(local_path);
  if (!st || !S_ISREG(st->st_mode)) return remote_fail("unsupported", kNoFolderUpload);
  const std::string name = text::lossy(std::filesystem::path(local_path).filename().string());
  if (name.empty()) return remote_fail("invalidPath", text::lossy(local_path));
  const std::string dest = remote::join(remote_dir, name);
  if (remote::has_line_break_or_nul(dest)) return std::unexpected(remote::bad_name_error(dest));
  Session::Lease ch(*s_);
  if (!ch.get()) return remote_fail("io", "create " + remote::partial_name(dest) + ": " + ch.failure().text);
  if (!replace) {
    auto h = s_->hold(ch.get());
    Attr existing(sftp_stat(ch.get(), dest.c_str()));
    if (existing) return remote_fail("destExists", dest);
  }
  const std::string partial = remote::partial_name(dest);

  // Any failure from here on removes the partial file again.
  bool partial_made = false;
  auto cleanup = [&](RemoteError e) -> RemoteResult<std::string> {
    if (partial_made) unlink_quietly(*s_, ch.get(), limits_, partial, limits_.connect);
    return std::unexpected(std::move(e));
  };
  {
    OpBounds bounds(*s_, limits_);
    auto expired = [&] { return RemoteError{"upload " + name + " 超时", "timeout"}; };
    auto local = os::open(local_path, O_RDONLY);
    if (!local) return remote_fail("io", "open " + local_path + ": " + os::error_text(local.error()));
    SftpFailure f;
    sftp_file raw = nullptr;
    {
      auto h = s_->hold(ch.get());
      raw = sftp_open(ch.get(), partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (!raw) f = h.failure();
    }
    if (!raw) {
      if (bounds.expired()) return std::unexpected(expired());
      return remote_fail("io", "create " + partial + ": " + f.text);
    }
    partial_made = true;
    RemoteFile file(raw, FileClose{s_.get()});
    std::vector<char> buf(s_->write_block);
    for (;;) {
      auto n = os::read(local->get(), buf.data(), buf.size());
      if (!n) return cleanup({"upload " + name + ": " + os::error_text(n.error()), "io"});
      if (*n == 0) break;
      for (size_t done = 0; done < *n;) {
        if (bounds.expired()) return cleanup(expired());
        ssize_t w;
        {
          auto h = s_->hold(ch.get());
          w = sftp_write(file.get(), buf.data() + done, *n - done);
          if (w <= 0) f = h.failure();
        }
        if (w <= 0) return cleanup(bounds.expired() ? expired() : RemoteError{"upload " + name + ": " + f.text, "io"});
        done += static_cast<size_t>(w);
      }
    }
    int rc;
    {
      auto h = s_->hold(ch.get());
      rc = sftp_close(file.release());
      if (rc < 0) f = h.failure();
    }
    if (rc < 0) return cleanup(bounds.expired() ? expired() : RemoteError{f.text, "io"});
  }
  if (replace) {
    // The entry itself, a link not followed: a link gives way, not what it names.
    std::optional<bool> old_is_dir;
    {
      auto h = s_->hold(ch.get());
      Attr old(sftp_lstat(ch.get(), dest.c_str()));
      if (old) old_is_dir = attr_is_dir(*old);
    }
    if (old_is_dir) {
      // The old entry steps aside for the complete copy, comes back when
      // the copy cannot take its name, and is removed once it has.
      const std::string aside = dest + ".tw-replaced";
      if (auto r = rename_request(*s_, ch.get(), limits_, dest, aside, dest); !r) return cleanup(r.error());
      if (auto r = rename_request(*s_, ch.get(), limits_, partial, dest, dest); !r) {
        (void)rename_request(*s_, ch.get(), limits_, aside, dest, aside);
        return cleanup(r.error());
      }
      OpBounds bounds(*s_, limits_);
      bool timed_out = false;
      auto removed = remove_tree(*s_, ch.get(), bounds, aside, *old_is_dir, timed_out);
      if (timed_out) return timeout("remove " + aside);
      if (!removed) return std::unexpected(removed.error());
      return dest;
    }
  }
  // The final rename never replaces: a target that appeared meanwhile is
  // refused by the server.
  if (auto moved = rename_request(*s_, ch.get(), limits_, partial, dest, dest); !moved) return cleanup(moved.error());
  return dest;
}

RemoteResult<std::string> SftpClient::download_to_dir(const std::string& remote_path, bool is_dir,
                                                      const std::string& local_dir, bool replace) const {
  if (is_dir) return remote_fail("unsupported", kNoFolderDownload);
  if (remote::has_line_break_or_nul(remote_path)) return std::unexpected(remote::bad_name_error(remote_path));
  if (local_dir.empty()) return remote_fail("invalidPath", "empty local folder");
  size_t slash = remote_path.rfind('/');
  const std::string name = slash == std::string::npos ? remote_path : remote_path.substr(slash + 1);
  const std::string target = os::join_path(local_dir, name);
  // A replaced target stays whole until the complete copy is renamed over it.
  if (!replace && os::stat(target)) return remote_fail("destExists", text::lossy(target));
  const std::string partial = remote::partial_name(name);

  OpBounds bounds(*s_, limits_);
  auto expired = [&] { return RemoteError{"download " + remote_path + " 超时", "timeout"}; };
  Session::Lease ch(*s_);
  if (!ch.get()) return std::unexpected(sftp::status_error(remote_path, ch.failure()));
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

  std::optional<RemoteError> copy_error;
  bool filling = false;
  auto fill = [&](int fd) -> os::Result<void> {
    filling = true;
    struct Pending {
      uint32_t id;
      uint64_t offset;
      uint32_t len;
    };
    std::deque<Pending> pending;
    uint64_t next = 0;
    bool eof = false;
    std::vector<char> buf(kReadChunk);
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
    auto fail = [&](RemoteError e) -> os::Result<void> {
      copy_error = std::move(e);
      // Every request sent gets its answer taken, so none is left queued
      // on the session.
      for (const auto& p : pending) {
        auto h = s_->hold(ch.get());
        file->eof = 0;
        sftp_async_read(file.get(), buf.data(), p.len, p.id);
      }
      return os::fail("sftp_async_read", EIO);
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
      for (size_t done = 0; done < got;) {
        ssize_t w = ::pwrite(fd, buf.data() + done, got - done, static_cast<off_t>(p.offset + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
          return fail({"download " + remote_path + ": " + os::error_text(w < 0 ? errno : EIO), "io"});
        done += static_cast<size_t>(w);
      }
      // A short answer before the end: ask again for the rest.
      if (got < p.len && !request(p.offset + got, p.len - static_cast<uint32_t>(got))) return fail(copy_failed());
      if (!top_up()) return fail(copy_failed());
    }
    return {};
  };
  os::Beside how;
  how.temp = partial;
  how.fixed = true;
  how.mode = 0666;
  auto written = os::write_beside(AT_FDCWD, target, how, fill);
  if (!written) {
    if (copy_error) return std::unexpected(*copy_error);
    if (!filling) return remote_fail("io", "create " + text::lossy(os::join_path(local_dir, partial)) + ": " +
                                               os::error_text(written.error()));
    return remote_fail("io", os::error_text(written.error()));
  }
  return target;  // as on disk: the JSON writer carries any bytes
}

}  // namespace tw
