#include "platform/file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "support/shared_set.h"

namespace tw::file_copy {

namespace {

// Pairs of file systems (source, copy) that refused a reflink for good:
// not asked again for every file of a large copy.
SharedSet<std::pair<dev_t, dev_t>> g_no_clone;

}  // namespace

void Writeback::written(uint64_t upto) {
  if (upto < started_ || upto - started_ < step_) return;
  const uint64_t end = upto - upto % step_;
  (void)::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(end - started_), SYNC_FILE_RANGE_WRITE);
  started_ = end;
}

os::Result<uint64_t> copy_contents(int in, int out) {
  auto stat = os::fstat(in);
  if (!stat) return std::unexpected(stat.error());
  return copy_contents(in, *stat, out);
}

os::Result<uint64_t> copy_contents(int in, const struct ::stat& st, int out, dev_t out_dev) {
  // A reflink shares the blocks: instant, and the copy is complete.
  if (S_ISREG(st.st_mode) && !(out_dev && g_no_clone.contains({st.st_dev, out_dev}))) {
    if (::ioctl(out, FICLONE, in) == 0) return static_cast<uint64_t>(st.st_size);
    if (out_dev && (errno == EOPNOTSUPP || errno == ENOTTY || errno == EXDEV)) g_no_clone.insert({st.st_dev, out_dev});
  }

  // Larger read-ahead when the source is not in the page cache; small files
  // are read in one go anyway.
  if (S_ISREG(st.st_mode) && st.st_size >= (1 << 20)) ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);

  constexpr size_t kChunk = size_t{64} << 20;
  Writeback writeback(out);
  uint64_t total = 0;
  bool kernel = true;
  while (kernel) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
    if (n > 0) {
      total += static_cast<uint64_t>(n);
      writeback.written(total);
      // All the file held when it was opened: no call more to learn its end.
      if (S_ISREG(st.st_mode) && st.st_size > 0 && total >= static_cast<uint64_t>(st.st_size)) return total;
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
    ssize_t n = ::sendfile(out, in, nullptr, kChunk);
    if (n > 0) {
      total += static_cast<uint64_t>(n);
      writeback.written(total);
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
    writeback.written(total);
  }
}

os::Result<void> keep_attributes(int fd, const struct ::stat& of, bool bits) {
  const struct timespec times[2] = {of.st_atim, of.st_mtim};
  if (auto set = os::futimens(fd, times); !set) return set;
  return bits ? os::fchmod(fd, of.st_mode & 0777) : os::Result<void>{};
}

namespace {

// Whether a file of `batch` created with `mode` in `dir` has those
// permission bits already: the umask takes none of them, and no default
// ACL of the folder decides them instead.
bool created_with(file_batch::Batch& batch, const file_batch::Folder& dir, mode_t mode) {
  auto mask = batch.umask();
  return mask && (mode & *mask) == 0 && !dir->default_acl;
}

}  // namespace

os::Result<file_batch::File> stage_copy(file_batch::Batch& batch, const os::OpenFile& in, const file_batch::Folder& dir,
                                        std::string name, bool replace) {
  // Made with the source's permission bits, which usually spares setting
  // them again (what a temporary name shows meanwhile is what the copy
  // will show).
  const mode_t mode = in.st.st_mode & 0777;
  auto file = batch.create(dir, std::move(name), replace, mode);
  if (!file) return file;
  // The content, then the source's permission bits and times: a later
  // comparison sees the copy as the same file, not a newer one.
  auto n = copy_contents(in.fd.get(), in.st, file->fd(), dir->dev);
  if (!n) return std::unexpected(n.error());
  file->wrote(*n);
  if (auto kept = keep_attributes(file->fd(), in.st, !created_with(batch, dir, mode)); !kept)
    return std::unexpected(kept.error());
  return file;
}

namespace {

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

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

os::Result<void> copy_file_to(const os::OpenFile& in, int to_dir, const std::string& to, bool replace) {
  auto dir = file_batch::open_folder(to_dir, os::dir_part(to).value_or("."), true);
  if (!dir) return std::unexpected(dir.error());
  file_batch::Batch batch;
  auto file = stage_copy(batch, in, *dir, base_of(to), replace);
  if (!file) return std::unexpected(file.error());
  batch.add(std::move(*file));
  return batch.commit();
}

os::Result<void> copy_link_to(int from_dir, const std::string& from, int to_dir, const std::string& to, bool replace) {
  auto target = os::readlink_at(from_dir, from);
  if (!target) return std::unexpected(target.error());
  if (auto ok = may_write(to_dir, to, replace); !ok) return ok;
  auto st = os::stat_at(from_dir, from, false);
  // The link's own times; a file system without them still gets the link.
  auto keep_times = [&](const std::string& at) {
    if (!st) return;
    const struct timespec times[2] = {st->st_atim, st->st_mtim};
    (void)os::utimens_at(to_dir, at, times, false);
  };
  if (!replace) {
    if (auto made = os::symlink_at(*target, to_dir, to); !made) return made;
    keep_times(to);
    return {};
  }
  // Made under a name of its own, then renamed into place. A clean-up may
  // take a link under such a name for debris: then once more.
  for (int attempt = 0;; ++attempt) {
    const std::string tmp = beside(to, os::temp_name());
    auto link = os::symlink_at(*target, to_dir, tmp);
    if (!link) {
      if (link.error().err == EEXIST && attempt < 100) continue;
      return link;
    }
    keep_times(tmp);
    auto done = os::rename_at(to_dir, tmp, to_dir, to);
    if (done) return done;
    if (done.error().err == ENOENT && attempt < 100 && !os::stat_at(to_dir, tmp, false)) continue;
    (void)os::unlink_at(to_dir, tmp);
    return done;
  }
}

}  // namespace tw::file_copy
