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
  struct stat st {};
  if (::fstat(in, &st) != 0) return os::fail("fstat");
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
    ssize_t n = ::read(in, buf.get(), kBuf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os::fail("read");
    }
    if (n == 0) return total;
    auto w = os::write_all(out, std::string_view(buf.get(), static_cast<size_t>(n)));
    if (!w) return std::unexpected(w.error());
    total += static_cast<uint64_t>(n);
  }
}

}  // namespace tw::file_copy
