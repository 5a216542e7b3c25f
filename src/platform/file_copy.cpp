#include "platform/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tw::file_copy {

os::Result<uint64_t> copy_contents(int in, int out) {
  auto stat = os::fstat(in);
  if (!stat) return std::unexpected(stat.error());
  const struct stat& st = *stat;
  // A reflink shares the blocks: instant, and the copy is complete.
  if (S_ISREG(st.st_mode) && ::ioctl(out, FICLONE, in) == 0) return static_cast<uint64_t>(st.st_size);

  // Larger read-ahead when the source is not in the page cache; small files
  // are read in one go anyway.
  if (S_ISREG(st.st_mode) && st.st_size >= (1 << 20)) ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);

  uint64_t total = 0;
  bool kernel = true;
  while (kernel) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n > 0) {
      total += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) {
      // End of file, unless the file system reports 0 for files it cannot
      // copy this way (pseudo files, which also report size 0): nothing
      // copied yet, so read until real EOF.
      if (total > 0) return total;
      kernel = false;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
      kernel = false;
      break;
    }
    return os::fail("copy_file_range");
  }
  // Across file systems copy_file_range may refuse; sendfile still copies
  // in the kernel, one copy fewer than a read/write loop.
  while (S_ISREG(st.st_mode)) {
    ssize_t n = ::sendfile(out, in, nullptr, size_t{1} << 30);
    if (n > 0) {
      total += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0 && total > 0) return total;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return os::fail("sendfile");
    break;
  }
  // One buffer per thread, never cleared: a fresh zeroed megabyte per file
  // would cost more than copying a small file.
  constexpr size_t kBuf = 1 << 20;
  thread_local std::unique_ptr<char[]> buf = std::make_unique_for_overwrite<char[]>(kBuf);
  while (true) {
    auto n = os::read(in, buf.get(), kBuf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return total;
    auto w = os::write_all(out, std::string_view(buf.get(), *n));
    if (!w) return std::unexpected(w.error());
    total += *n;
  }
}

namespace {

// The content, then the source's permission bits and times: a later
// comparison sees the copy as the same file, not a newer one.
os::Result<void> fill(const os::OpenFile& in, int out_fd) {
  auto n = copy_contents(in.fd.get(), out_fd);
  if (!n) return std::unexpected(n.error());
  if (auto mode = os::fchmod(out_fd, in.st.st_mode & 0777); !mode) return mode;
  const struct timespec times[2] = {in.st.st_atim, in.st.st_mtim};
  return os::futimens(out_fd, times);
}

// Refused before anything is written: an existing entry without `replace`,
// a folder with it. The final rename refuses one that appears meanwhile.
os::Result<void> may_write(int to_dir, const std::string& to, bool replace) {
  auto st = os::stat_at(to_dir, to, false);
  if (!st) return {};
  if (!replace) return os::fail("renameat2", EEXIST);
  if (S_ISDIR(st->st_mode)) return os::fail("renameat2", EISDIR);
  return {};
}

// `name` in the folder of `path`.
std::string beside(const std::string& path, const std::string& name) {
  auto dir = os::dir_part(path);
  return dir ? os::join_path(*dir, name) : name;
}

}  // namespace

os::Result<void> copy_file_to(const os::OpenFile& in, int to_dir, const std::string& to, bool replace) {
  if (auto ok = may_write(to_dir, to, replace); !ok) return ok;
  os::Beside how;
  how.mode = 0600;  // its own bits once complete
  how.no_replace = !replace;
  // Flushed before its rename: after a power cut the name holds the whole
  // file or nothing, never the blocks that had reached the disk.
  return os::write_beside(to_dir, to, how, [&](int fd) -> os::Result<void> {
    if (auto ok = fill(in, fd); !ok) return ok;
    return os::fsync(fd);
  });
}

os::Result<void> copy_link_to(int from_dir, const std::string& from, int to_dir, const std::string& to, bool replace) {
  auto target = os::readlink_at(from_dir, from);
  if (!target) return std::unexpected(target.error());
  if (auto ok = may_write(to_dir, to, replace); !ok) return ok;
  // A link cannot be written through a descriptor: made under a name of
  // its own, then renamed into place.
  for (int attempt = 0;; ++attempt) {
    const std::string tmp = beside(to, os::temp_name());
    auto link = os::symlink_at(*target, to_dir, tmp);
    if (!link) {
      if (link.error().err == EEXIST && attempt < 100) continue;
      return link;
    }
    // The link's own times; a file system without them still gets the link.
    if (auto st = os::stat_at(from_dir, from, false)) {
      const struct timespec times[2] = {st->st_atim, st->st_mtim};
      (void)os::utimens_at(to_dir, tmp, times, false);
    }
    auto done = replace ? os::rename_at(to_dir, tmp, to_dir, to) : os::rename_noreplace(to_dir, tmp, to_dir, to);
    if (!done) (void)os::unlink_at(to_dir, tmp);
    return done;
  }
}

}  // namespace tw::file_copy
