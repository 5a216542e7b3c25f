#include "platform/file_copy.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tw::file_copy {

os::Result<uint64_t> copy_contents(int in, int out) {
  struct stat st {};
  if (::fstat(in, &st) != 0) return os::fail("fstat");
  // A reflink shares the blocks: instant, and the copy is complete.
  if (S_ISREG(st.st_mode) && ::ioctl(out, FICLONE, in) == 0) return static_cast<uint64_t>(st.st_size);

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
      // copy this way (some pseudo files): then read until real EOF.
      if (total > 0 || st.st_size == 0) return total;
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
  std::vector<char> buf(1 << 20);
  while (true) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os::fail("read");
    }
    if (n == 0) return total;
    auto w = os::write_all(out, std::string_view(buf.data(), static_cast<size_t>(n)));
    if (!w) return std::unexpected(w.error());
    total += static_cast<uint64_t>(n);
  }
}

}  // namespace tw::file_copy
