// Thin wrappers over system calls: each failure carries the call's name and
// errno, so messages can say what failed; text follows the platform's
// description of the number.
#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>

namespace tw::os {

struct SysError {
  const char* call = "";
  int err = 0;
};

template <class T>
using Result = std::expected<T, SysError>;

// "No such file or directory (os error 2)".
std::string error_text(int err);
inline std::string error_text(const SysError& e) { return error_text(e.err); }

inline std::unexpected<SysError> fail(const char* call, int err = errno) { return std::unexpected(SysError{call, err}); }

// A text holding a NUL byte: the system would see only the part before it.
inline bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// `dir` joined with `name` by "/" (none added after a final "/").
std::string join_path(std::string_view dir, std::string_view name);

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset();

 private:
  int fd_ = -1;
};

Result<Fd> open(const std::string& path, int flags, unsigned mode = 0);
Result<Fd> openat(int dirfd, const std::string& path, int flags, unsigned mode = 0);
// Reads the whole file.
Result<std::string> read_file(const std::string& path);
Result<std::string> read_all(int fd);
// Writes all of `data`, retrying short writes.
Result<void> write_all(int fd, std::string_view data);
Result<void> fsync(int fd);
Result<void> rename(const std::string& from, const std::string& to);
// Renames `from` (relative to `from_dir`) to `to` (relative to `to_dir`) in
// one step that fails with EEXIST when `to` is taken; never replaces.
Result<void> rename_noreplace(int from_dir, const std::string& from, int to_dir, const std::string& to);
// Metadata of the path, following symbolic links. A path holding a NUL
// byte names no file: EINVAL rather than the shorter path before it.
Result<struct ::stat> stat(const std::string& path);
// Creates the folder and its missing parents (mode before the umask).
Result<void> mkdirs(const std::string& path, unsigned mode = 0777);

}  // namespace tw::os
