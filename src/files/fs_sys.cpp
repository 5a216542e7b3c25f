/*
 * Wraps system calls that take paths relative to an open folder, and builds file and link copies
 * on them. A path holding a NUL is refused with EINVAL before the call, as `c_str` would name a
 * shorter one. A copy first tries to create its destination exclusively; only when the name is
 * taken and `replace` is set does it write under a temporary name beside it and rename that over
 * the old entry.
 */
#include "files/fs_sys.h"

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/file_copy.h"

namespace tw::fs_sys {

os::Result<struct ::stat> stat_at(int dirfd, const std::string& path, bool follow) {
  if (os::has_nul(path)) return os::fail("stat", EINVAL);
  struct ::stat st {};
  if (::fstatat(dirfd, path.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return os::fail("stat");
  return st;
}

os::Result<void> rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to, unsigned flags) {
  if (os::has_nul(from) || os::has_nul(to)) return os::fail("renameat2", EINVAL);
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), flags) != 0) return os::fail("renameat2");
  return {};
}

os::Result<void> rename_noreplace_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (os::has_nul(from) || os::has_nul(to)) return os::fail("renameat2", EINVAL);
  auto r = os::rename_noreplace(from_dir, from, to_dir, to);
  // EINVAL is taken to mean that the file system lacks the exclusive flag. Moving a folder into
  // itself gives it too, and the plain rename then reports it again.
  if (r || r.error().err != EINVAL) return r;
  if (stat_at(to_dir, to, false)) return os::fail("renameat2", EEXIST);
  return rename_at(from_dir, from, to_dir, to, 0);
}

std::optional<std::string> dir_part(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  // `a/b/` gives `a`, `/x` gives `/`, and both `x` and `/` give none.
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return std::nullopt;
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// ---- folder reading ----------------------------------------------------------

os::Result<os::Fd> open_dir_at(int dirfd, const std::string& path, bool follow) {
  if (os::has_nul(path)) return os::fail("openat", EINVAL);
  return os::openat(dirfd, path, O_RDONLY | O_DIRECTORY | (follow ? 0 : O_NOFOLLOW));
}

os::Result<std::optional<dir_walk::DirReader::Item>> next_item(dir_walk::DirReader& reader) {
  auto item = reader.next();
  // A failed item comes straight from the failed read: errno is still its own.
  if (item && item->failed) return os::fail("getdents64");
  return item;
}

// ---- copies --------------------------------------------------------------------

os::Result<OpenFile> open_regular(int dirfd, const std::string& path, bool follow) {
  if (os::has_nul(path)) return os::fail("openat", EINVAL);
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, so its type can be
  // checked; O_NOCTTY keeps a terminal from becoming the controlling one.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
  auto fd = os::openat(dirfd, path, flags);
  if (!fd) {
    // A socket cannot be opened at all; say what it is rather than ENXIO.
    if (fd.error().err == ENXIO) return os::fail("openat", ENOTSUP);
    return std::unexpected(fd.error());
  }
  OpenFile out{std::move(*fd), {}};
  // The type comes from the descriptor, not the path, so it describes the file that will be read
  // even if the name now leads elsewhere.
  if (::fstat(out.fd.get(), &out.st) != 0) return os::fail("fstat");
  if (S_ISDIR(out.st.st_mode)) return os::fail("open", EISDIR);
  if (!S_ISREG(out.st.st_mode)) return os::fail("open", ENOTSUP);
  return out;
}

namespace {

// O_EXCL fails on any existing entry, a dangling link included, so a file opened with these flags
// is the call's own to remove.
constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// A hidden name beside `to` (in the same folder, so the final rename stays
// within it) for a copy in progress.
std::string temp_beside(const std::string& to) {
  // The process id separates running processes and the counter the calls within one: `a/b.txt` may
  // give `a/.tw-copy-42-0`. A leftover of an earlier process with the same id can still collide,
  // hence the retries in the callers.
  static std::atomic<unsigned> counter{0};
  std::string name = ".tw-copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  auto dir = dir_part(to);
  return dir ? os::join_path(*dir, name) : name;
}

os::Result<void> fill(const OpenFile& in, int out_fd) {
  auto n = file_copy::copy_contents(in.fd.get(), out_fd);
  if (!n) return std::unexpected(n.error());
  return {};
}

// Copies into a fresh name of our own and renames it over `to`.
os::Result<void> copy_replacing(const OpenFile& in, int to_dir, const std::string& to) {
  for (int attempt = 0;; ++attempt) {
    std::string tmp = temp_beside(to);
    int fd = ::openat(to_dir, tmp.c_str(), kCreate, in.st.st_mode & 0777);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      return os::fail("openat");
    }
    os::Fd out(fd);
    auto done = fill(in, out.get());
    // The old entry stays whole until this rename swaps the name in one step; if the copy or the
    // rename fails, the temporary file goes.
    if (done) done = rename_at(to_dir, tmp, to_dir, to, 0);
    if (!done) ::unlinkat(to_dir, tmp.c_str(), 0);
    return done;
  }
}

// The existing entry `to` may be replaced by a file or link: not a folder.
os::Result<void> replaceable(int to_dir, const std::string& to) {
  // Not followed, so a link to a folder counts as a link and may be replaced.
  auto st = stat_at(to_dir, to, false);
  if (!st) return std::unexpected(st.error());
  if (S_ISDIR(st->st_mode)) return os::fail("open", EISDIR);
  return {};
}

}  // namespace

os::Result<void> copy_file_to(const OpenFile& in, int to_dir, const std::string& to, bool replace) {
  if (os::has_nul(to)) return os::fail("openat", EINVAL);
  // Only the nine permission bits are passed on, without setuid, setgid or sticky, and the umask
  // still applies.
  int fd = ::openat(to_dir, to.c_str(), kCreate, in.st.st_mode & 0777);
  if (fd < 0) {
    if (errno != EEXIST || !replace) return os::fail("openat");
    if (auto ok = replaceable(to_dir, to); !ok) return ok;
    return copy_replacing(in, to_dir, to);
  }
  os::Fd out(fd);
  auto done = fill(in, out.get());
  // The file is ours (created exclusively): a partial copy goes.
  if (!done) ::unlinkat(to_dir, to.c_str(), 0);
  return done;
}

os::Result<void> copy_link_to(int from_dir, const std::string& from, int to_dir, const std::string& to, bool replace) {
  if (os::has_nul(from) || os::has_nul(to)) return os::fail("readlinkat", EINVAL);
  std::vector<char> buf(256);
  while (true) {
    ssize_t n = ::readlinkat(from_dir, from.c_str(), buf.data(), buf.size());
    if (n < 0) return os::fail("readlinkat");
    // `readlinkat` cuts a long target silently, so only a result shorter than the buffer is known
    // to be whole: one of 256 bytes is read again with 512.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      break;
    }
    buf.resize(buf.size() * 2);
  }
  std::string target(buf.begin(), buf.end());
  if (::symlinkat(target.c_str(), to_dir, to.c_str()) == 0) return {};
  if (errno != EEXIST || !replace) return os::fail("symlinkat");
  if (auto ok = replaceable(to_dir, to); !ok) return ok;
  // `symlinkat` cannot overwrite, so the new link is made under a temporary name and renamed over
  // the old entry.
  for (int attempt = 0;; ++attempt) {
    std::string tmp = temp_beside(to);
    if (::symlinkat(target.c_str(), to_dir, tmp.c_str()) != 0) {
      if (errno == EEXIST && attempt < 100) continue;
      return os::fail("symlinkat");
    }
    auto done = rename_at(to_dir, tmp, to_dir, to, 0);
    if (!done) ::unlinkat(to_dir, tmp.c_str(), 0);
    return done;
  }
}

}  // namespace tw::fs_sys
