// Thin wrappers over system calls: each failure carries the name of the
// call that failed and its errno, so messages can say what failed; text
// follows the platform's description of the number. Paths holding a NUL
// byte name no file: they fail with EINVAL instead of reaching the system
// as the shorter path before the NUL.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

inline std::unexpected<SysError> fail(const char* call, int err = errno) {
  return std::unexpected(SysError{call, err});
}

// Lets the heap keep large blocks and freed space mapped, in one heap for
// every thread (see os.cpp). Call once at start-up, before other threads run.
void tune_heap();

// Gives the free pages of every thread's heap back to the system, also the
// freed space tune_heap keeps (under a millisecond for a heap of megabytes).
void trim_heap();

// ---- paths -----------------------------------------------------------------------

// A text holding a NUL byte: the system would see only the part before it.
inline bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// `dir` joined with `name` by "/" (none added after a final "/").
std::string join_path(std::string_view dir, std::string_view name);

// True when `name` names one entry inside its folder: not empty, not "."
// or "..", no "/" and no NUL.
inline bool is_single_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos && !has_nul(name);
}

// The folder part of a system path, relative ones included: the text
// before its last "/" once trailing ones are dropped ("/" at the top), or
// none without a "/".
std::optional<std::string> dir_part(std::string_view path);

// The same directory entry's inode (a hard link or another spelling of one name).
inline bool same_inode(const struct ::stat& a, const struct ::stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The canonical path (absolute, links resolved).
Result<std::string> realpath(const std::string& path);

// ---- descriptors -------------------------------------------------------------------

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

// Every descriptor is opened close-on-exec.
Result<Fd> open(const std::string& path, int flags, unsigned mode = 0);
Result<Fd> openat(int dirfd, const std::string& path, int flags, unsigned mode = 0);
// A folder opened for reading its items.
Result<Fd> open_dir_at(int dirfd, const std::string& path, bool follow);
// Closes `fd`, reporting the error a close can carry (a late write failure).
Result<void> close(Fd fd);
// Closes descriptors whose last close may wait: a removed file's blocks
// are freed then, and a file system that discards freed blocks waits for
// the disk to do so. Each descriptor's last reference goes to an io_uring
// instance's file table, which the kernel drops on a worker of its own
// once the instance ends, after `close` returns (and after the process,
// if it ends then). Where the kernel offers no io_uring, closed at once.
class Closer {
 public:
  // Made ahead of its use: the first instance in a while can take half a
  // millisecond to set up.
  static Closer make();
  void close(Fd fd);

 private:
  Fd ring_;
};

// A regular file opened for reading with its metadata. Anything else is
// refused without reading: EISDIR for a folder, ENOTSUP for a special
// file (opened without blocking, so a FIFO cannot hang the caller), ELOOP
// for a link when not following.
struct OpenFile {
  Fd fd;
  struct ::stat st {};
};
Result<OpenFile> open_regular(int dirfd, const std::string& path, bool follow);

// ---- metadata --------------------------------------------------------------------

// Metadata of `path` relative to `dirfd`, following a final link or not.
Result<struct ::stat> stat_at(int dirfd, const std::string& path, bool follow);
inline Result<struct ::stat> stat(const std::string& path) { return stat_at(AT_FDCWD, path, true); }
inline Result<struct ::stat> lstat(const std::string& path) { return stat_at(AT_FDCWD, path, false); }
Result<struct ::stat> fstat(int fd);

// statx of `name` (NUL-terminated) in the open folder `dirfd` into `out`:
// the per-entry call of the folder walks, kept inline.
inline Result<void> statx_at(int dirfd, const char* name, int flags, unsigned mask, struct ::statx& out) {
  if (::statx(dirfd, name, flags, mask, &out) != 0) return fail("statx");
  return {};
}

Result<void> fchmod(int fd, unsigned mode);
// Sets the access and modification times of the open file.
Result<void> futimens(int fd, const struct timespec times[2]);
// Sets the access and modification times of `path` relative to `dirfd`,
// of a final link itself when not following.
Result<void> utimens_at(int dirfd, const std::string& path, const struct timespec times[2], bool follow);
// Succeeds when the calling process may execute `path` by its effective ids.
Result<void> may_execute(const std::string& path);

// ---- reading and writing ---------------------------------------------------------

// One read of at most `n` bytes (0 at the end), retried on EINTR.
Result<size_t> read(int fd, void* buf, size_t n);
// Reads `n` bytes at `offset`, fewer only at the end of the file.
Result<size_t> pread_full(int fd, void* buf, size_t n, off_t offset);
// Reads the whole file.
Result<std::string> read_file(const std::string& path);
Result<std::string> read_all(int fd);
// One write call (retried on EINTR), for records that must reach the file
// in one piece; returns how much was written.
Result<size_t> write_once(int fd, std::string_view data);
// Writes all of `data`, retrying short writes. Makes no allocation, so the
// crash path may use it.
Result<void> write_all(int fd, std::string_view data);
Result<void> fsync(int fd);
// Flushes the whole file system holding the open file.
Result<void> syncfs(int fd);
// Takes an advisory lock on the open file (LOCK_EX, ...), waiting through signals.
Result<void> flock(int fd, int operation);

// The items of a folder by the kernel's own reading; `buf` receives
// whole `linux_dirent64` records. 0 at the end.
inline Result<size_t> getdents(int fd, char* buf, size_t n) {
  ssize_t got = ::getdents64(fd, buf, n);
  if (got < 0) return fail("getdents64");
  return static_cast<size_t>(got);
}

// ---- folders and names -----------------------------------------------------------

Result<void> mkdir_at(int dirfd, const std::string& path, unsigned mode = 0777);
// Creates the folder and its missing parents (mode before the umask).
Result<void> mkdirs(const std::string& path, unsigned mode = 0777);
// `flags` 0 removes a file or link, AT_REMOVEDIR an empty folder.
Result<void> unlink_at(int dirfd, const std::string& path, int flags = 0);
Result<void> link_at(int from_dir, const std::string& from, int to_dir, const std::string& to);
Result<void> symlink_at(const std::string& target, int dirfd, const std::string& path);
// The target text of the link.
Result<std::string> readlink_at(int dirfd, const std::string& path);

// Renames `from` over `to`, replacing an entry there (a folder only by an
// empty one).
Result<void> rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to);

// Renames without ever replacing: fails with EEXIST when `to` is taken. On
// a file system without RENAME_NOREPLACE (EINVAL) the rename is made once
// no entry is found at `to`, the nearest that file system allows.
Result<void> rename_noreplace(int from_dir, const std::string& from, int to_dir, const std::string& to);
// The same for names already known to hold no NUL (each ends at its first).
Result<void> rename_noreplace(int from_dir, const char* from, int to_dir, const char* to);

// For tests: while on, every RENAME_NOREPLACE request fails with EINVAL
// before reaching the file system, as on one without the flag.
void simulate_no_noreplace(bool on);

// ---- temporary names ---------------------------------------------------------------

// The hidden name a file is written under beside its target until it is
// complete, where it cannot be written with no name at all:
// ".tw-tmp-<16 hex digits>-<8 hex digits>", the last eight a check of the
// first sixteen that only this program computes, so that a user's file of
// a like name (".tw-tmp-1-1-1") is never taken for one of ours.
std::string temp_name();
// True for a name of exactly that form with its check right.
bool is_temp_name(std::string_view name);

// A new empty file under a fresh temporary name beside `path` (relative to
// `dirfd`, in the folder part of `path`), opened read-write with `mode`
// (before the umask) and locked (flock, LOCK_EX) for as long as `fd` stays
// open: the lock tells every process, in any PID namespace, that its writer
// lives. `path` of the result is the temporary file's, relative to `dirfd`.
struct TempFile {
  Fd fd;
  std::string path;
};
Result<TempFile> create_temp(int dirfd, const std::string& path, unsigned mode);

// Removes the entry `name` of the open folder when it is provably debris of
// a writer of this program: a file under a temporary name that no live
// writer holds locked (taking the lock proves it), or a link under one
// (links are made and renamed at once; their writer retries). Anything else
// stays, also when in doubt (a lock that cannot be taken or tried). True
// when removed.
bool remove_if_stale(int dirfd, const std::string& name);
// The same for every entry of the open folder. Errors are ignored.
void remove_stale_temps(int dirfd);

// ---- writers in flight, by process ----------------------------------------------------

// A process named by its pid and its start time (clock ticks after boot),
// so that a reused pid is not taken for the same process. Read from this
// PID namespace's /proc: only for names written and read within one.
struct TempWriter {
  pid_t pid = 0;
  uint64_t start = 0;
};
// This process as such a writer.
TempWriter this_writer();
// True when that process is no longer running (a zombie counts as gone). A
// process whose state cannot be read counts as running.
bool writer_gone(const TempWriter& w);

// ---- replacing a file in one step ----------------------------------------------------

struct Beside {
  // Without `fixed` the new file is made by `create_temp` beside the
  // target (locked until renamed); with `fixed`, under exactly `temp`
  // (`temp` is used only then), created exclusively after
  // an entry left there is unlinked (for a writer that holds a lock on its
  // folder).
  std::string_view temp;
  bool fixed = false;
  unsigned mode = 0666;  // before the umask
  // Flushes the new file to disk before the rename, and the folder after it.
  bool durable = false;
  // Runs after the new file is complete, just before it replaces the target.
  std::function<void()> before_rename;
  // Never replaces: an entry at the target fails the rename with EEXIST
  // (and the temporary file goes).
  bool no_replace = false;
};

// Writes a new file beside `path` (relative to `dirfd`) through `fill`, then
// renames it over `path` in one step, so `path` is either what it was or the
// complete new file. On any failure the temporary file is removed and
// `path` is left as it was.
Result<void> write_beside(int dirfd, const std::string& path, const Beside& how,
                          const std::function<Result<void>(int fd)>& fill);

}  // namespace tw::os
