#include "support/os.h"

#include <linux/io_uring.h>
#include <malloc.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "support/tuning.h"

namespace tw::os {

std::string error_text(int err) {
  char buf[256];
  const char* msg = strerror_r(err, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

// The page's messages and replies run to megabytes, and so do the tables
// built for them: blocks of that size come from the heap, and freed space
// stays mapped for the next call (support/tuning.h says what it buys).
void tune_heap() {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(tuning::kHeapMapFrom));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(tuning::kHeapKeepFree));
  mallopt(M_ARENA_MAX, tuning::kHeapArenas);
}

void trim_heap() { (void)malloc_trim(0); }

// ---- paths -----------------------------------------------------------------------

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.ends_with('/')) out += '/';
  out.append(name);
  return out;
}

std::optional<std::string> dir_part(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || path == "/") return std::nullopt;
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

Result<std::string> realpath(const std::string& path) {
  if (has_nul(path)) return fail("realpath", EINVAL);
  std::unique_ptr<char, decltype(&std::free)> out(::realpath(path.c_str(), nullptr), &std::free);
  if (!out) return fail("realpath");
  return std::string(out.get());
}

// ---- descriptors -------------------------------------------------------------------

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<Fd> open(const std::string& path, int flags, unsigned mode) {
  if (has_nul(path)) return fail("open", EINVAL);
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return fail("open");
  return Fd(fd);
}

Result<Fd> openat(int dirfd, const std::string& path, int flags, unsigned mode) {
  if (has_nul(path)) return fail("openat", EINVAL);
  int fd = ::openat(dirfd, path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return fail("openat");
  return Fd(fd);
}

Result<Fd> open_dir_at(int dirfd, const std::string& path, bool follow) {
  return openat(dirfd, path, O_RDONLY | O_DIRECTORY | (follow ? 0 : O_NOFOLLOW));
}

Result<void> close(Fd fd) {
  // Linux releases the descriptor even when close fails: never retried.
  if (fd && ::close(fd.release()) != 0) return fail("close");
  return {};
}

Closer Closer::make() {
  io_uring_params params{};
  Closer c;
  c.ring_ = Fd(static_cast<int>(::syscall(__NR_io_uring_setup, 1, &params)));
  return c;
}

void Closer::close(Fd fd) {
  if (!fd || !ring_) return;  // `fd` closes here
  int files[] = {fd.get()};
  // Once the ring holds the file, the descriptor first, so that the ring's
  // reference is the last one.
  if (::syscall(__NR_io_uring_register, ring_.get(), IORING_REGISTER_FILES, files, 1) == 0) fd.reset();
  ring_.reset();
}

Result<OpenFile> open_regular(int dirfd, const std::string& path, bool follow) {
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW);
  auto fd = openat(dirfd, path, flags);
  if (!fd) {
    // A socket cannot be opened at all; say what it is rather than ENXIO.
    if (fd.error().err == ENXIO) return fail("openat", ENOTSUP);
    return std::unexpected(fd.error());
  }
  OpenFile out{std::move(*fd), {}};
  auto st = fstat(out.fd.get());
  if (!st) return std::unexpected(st.error());
  out.st = *st;
  if (S_ISDIR(out.st.st_mode)) return fail("openat", EISDIR);
  if (!S_ISREG(out.st.st_mode)) return fail("openat", ENOTSUP);
  return out;
}

// ---- metadata --------------------------------------------------------------------

Result<struct ::stat> stat_at(int dirfd, const std::string& path, bool follow) {
  if (has_nul(path)) return fail("fstatat", EINVAL);
  struct ::stat st {};
  if (::fstatat(dirfd, path.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return fail("fstatat");
  return st;
}

Result<struct ::stat> fstat(int fd) {
  struct ::stat st {};
  if (::fstat(fd, &st) != 0) return fail("fstat");
  return st;
}

Result<void> fchmod(int fd, unsigned mode) {
  if (::fchmod(fd, mode) != 0) return fail("fchmod");
  return {};
}

Result<void> utimens_at(int dirfd, const std::string& path, const struct timespec times[2], bool follow) {
  if (has_nul(path)) return fail("utimensat", EINVAL);
  if (::utimensat(dirfd, path.c_str(), times, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return fail("utimensat");
  return {};
}

Result<void> futimens(int fd, const struct timespec times[2]) {
  if (::futimens(fd, times) != 0) return fail("futimens");
  return {};
}

Result<void> may_execute(const std::string& path) {
  if (has_nul(path)) return fail("faccessat", EINVAL);
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return fail("faccessat");
  return {};
}

// ---- reading and writing ---------------------------------------------------------

Result<size_t> read(int fd, void* buf, size_t n) {
  while (true) {
    ssize_t got = ::read(fd, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return fail("read");
  }
}

Result<size_t> pread_full(int fd, void* buf, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, static_cast<char*>(buf) + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("pread");
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

Result<std::string> read_all(int fd) {
  std::string out;
  if (auto st = fstat(fd); st && S_ISREG(st->st_mode) && st->st_size > 0) out.reserve(static_cast<size_t>(st->st_size));
  char buf[65536];
  while (true) {
    auto n = read(fd, buf, sizeof buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

Result<std::string> read_file(const std::string& path) {
  auto fd = open(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  return read_all(fd->get());
}

Result<size_t> write_once(int fd, std::string_view data) {
  while (true) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail("write");
  }
}

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<void> fsync(int fd) {
  if (::fsync(fd) != 0) return fail("fsync");
  return {};
}

Result<void> syncfs(int fd) {
  if (::syncfs(fd) != 0) return fail("syncfs");
  return {};
}

Result<void> flock(int fd, int operation) {
  while (::flock(fd, operation) != 0)
    if (errno != EINTR) return fail("flock");
  return {};
}

// ---- folders and names -----------------------------------------------------------

Result<void> mkdir_at(int dirfd, const std::string& path, unsigned mode) {
  if (has_nul(path)) return fail("mkdirat", EINVAL);
  if (::mkdirat(dirfd, path.c_str(), mode) != 0) return fail("mkdirat");
  return {};
}

Result<void> mkdirs(const std::string& path, unsigned mode) {
  if (path.empty()) return fail("mkdirat", ENOENT);
  if (auto st = stat(path)) {
    if (S_ISDIR(st->st_mode)) return {};
    return fail("mkdirat", EEXIST);
  } else if (st.error().err == EINVAL) {
    return std::unexpected(st.error());
  }
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    auto parent = mkdirs(path.substr(0, slash), mode);
    if (!parent) return parent;
  }
  if (auto made = mkdir_at(AT_FDCWD, path, mode); !made && made.error().err != EEXIST) return made;
  return {};
}

Result<void> unlink_at(int dirfd, const std::string& path, int flags) {
  if (has_nul(path)) return fail("unlinkat", EINVAL);
  if (::unlinkat(dirfd, path.c_str(), flags) != 0) return fail("unlinkat");
  return {};
}

Result<void> link_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (has_nul(from) || has_nul(to)) return fail("linkat", EINVAL);
  if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) return fail("linkat");
  return {};
}

Result<void> symlink_at(const std::string& target, int dirfd, const std::string& path) {
  if (has_nul(target) || has_nul(path)) return fail("symlinkat", EINVAL);
  if (::symlinkat(target.c_str(), dirfd, path.c_str()) != 0) return fail("symlinkat");
  return {};
}

Result<std::string> readlink_at(int dirfd, const std::string& path) {
  if (has_nul(path)) return fail("readlinkat", EINVAL);
  std::vector<char> buf(256);
  while (true) {
    ssize_t n = ::readlinkat(dirfd, path.c_str(), buf.data(), buf.size());
    if (n < 0) return fail("readlinkat");
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// ---- renames -----------------------------------------------------------------------

namespace {

std::atomic<bool> g_no_noreplace{false};

Result<void> renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  if ((flags & RENAME_NOREPLACE) && g_no_noreplace.load(std::memory_order_relaxed)) return fail("renameat2", EINVAL);
  if (::renameat2(from_dir, from, to_dir, to, flags) != 0) return fail("renameat2");
  return {};
}

Result<void> renameat2(int from_dir, const std::string& from, int to_dir, const std::string& to, unsigned flags) {
  if (has_nul(from) || has_nul(to)) return fail("renameat2", EINVAL);
  return renameat2(from_dir, from.c_str(), to_dir, to.c_str(), flags);
}

}  // namespace

void simulate_no_noreplace(bool on) { g_no_noreplace.store(on, std::memory_order_relaxed); }

Result<void> rename_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  return renameat2(from_dir, from, to_dir, to, 0);
}

Result<void> rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
  auto r = renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE);
  if (r || r.error().err != EINVAL) return r;
  // No RENAME_NOREPLACE here: test and rename. An entry that appears in
  // between would be replaced; no call of this file system closes that gap.
  if (stat_at(to_dir, to, false)) return fail("renameat2", EEXIST);
  return renameat2(from_dir, from, to_dir, to, 0);
}

Result<void> rename_noreplace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (has_nul(from) || has_nul(to)) return fail("renameat2", EINVAL);
  return rename_noreplace(from_dir, from.c_str(), to_dir, to.c_str());
}

// ---- temporary names ---------------------------------------------------------------

namespace {

constexpr std::string_view kTempPrefix = ".tw-tmp-";

// The finaliser of splitmix64: every bit of the result depends on every
// bit of `x`.
uint64_t mix64(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// The check of a name's sixteen digits: a fixed key of this program mixed
// with them, so a name a person types has one chance in 2^32 of passing.
uint32_t temp_check(uint64_t nonce) { return static_cast<uint32_t>(mix64(nonce ^ 0x74776e7765616b21ull) >> 32); }

void put_hex(std::string& out, uint64_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (4 * i)) & 0xf];
}

std::optional<uint64_t> read_hex(std::string_view s) {
  uint64_t v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  return v;
}

// Random per process (again in a forked child), then counted up: names
// never repeat within a process and practically never between processes
// or machines, whatever their PID namespaces.
uint64_t next_nonce() {
  static std::mutex m;
  static pid_t owner = 0;
  static uint64_t base = 0, n = 0;
  std::lock_guard g(m);
  if (owner != ::getpid()) {
    owner = ::getpid();
    if (::getrandom(&base, sizeof base, 0) != static_cast<ssize_t>(sizeof base))
      base = mix64(static_cast<uint64_t>(::time(nullptr)) ^ static_cast<uint64_t>(owner) << 32 ^
                   reinterpret_cast<uintptr_t>(&base));
    n = 0;
  }
  // An odd multiplier visits every value before one repeats.
  return base ^ (++n * 0x9e3779b97f4a7c15ull);
}

}  // namespace

std::string temp_name() {
  const uint64_t nonce = next_nonce();
  std::string out(kTempPrefix);
  put_hex(out, nonce, 16);
  out += '-';
  put_hex(out, temp_check(nonce), 8);
  return out;
}

bool is_temp_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + 25 || !name.starts_with(kTempPrefix) || name[kTempPrefix.size() + 16] != '-')
    return false;
  name.remove_prefix(kTempPrefix.size());
  auto nonce = read_hex(name.substr(0, 16));
  auto check = read_hex(name.substr(17));
  return nonce && check && *check == temp_check(*nonce);
}

Result<TempFile> create_temp(int dirfd, const std::string& path, unsigned mode) {
  if (has_nul(path)) return fail("openat", EINVAL);
  auto dir = dir_part(path);
  for (int attempt = 0;; ++attempt) {
    std::string tmp = dir ? join_path(*dir, temp_name()) : temp_name();
    auto made = openat(dirfd, tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (!made) {
      if (made.error().err == EEXIST && attempt < 100) continue;
      return std::unexpected(made.error());
    }
    // Between the creation and the lock a clean-up may take the new file
    // for debris; it then holds the lock or has removed the name, and this
    // writer starts over under another name. A file system without locks
    // leaves the file unlocked: no clean-up can prove it stale either.
    if (::flock(made->get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK && attempt < 100) continue;
      if (errno == EWOULDBLOCK) return fail("flock");
    }
    auto mine = fstat(made->get());
    if (!mine) return std::unexpected(mine.error());
    auto there = stat_at(dirfd, tmp, false);
    if (!there || !same_inode(*mine, *there)) {
      if (attempt < 100) continue;
      return fail("openat", EEXIST);
    }
    return TempFile{std::move(*made), std::move(tmp)};
  }
}

bool remove_if_stale(int dirfd, const std::string& name) {
  if (!is_temp_name(name)) return false;
  auto st = stat_at(dirfd, name, false);
  if (!st) return false;
  if (S_ISLNK(st->st_mode)) return unlink_at(dirfd, name).has_value();
  if (!S_ISREG(st->st_mode)) return false;
  auto fd = openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd) return false;
  // Held by its writer, or a lock that cannot even be tried: not ours to take.
  if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) return false;
  auto held = fstat(fd->get());
  auto now = stat_at(dirfd, name, false);
  if (!held || !now || !same_inode(*held, *now)) return false;
  return unlink_at(dirfd, name).has_value();
}

void remove_stale_temps(int dirfd) {
  auto fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY);
  if (!fd) return;
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd->get()));
  if (!dir) return;
  (void)fd->release();
  std::vector<std::string> temps;
  while (const dirent* e = ::readdir(dir.get()))
    if (is_temp_name(e->d_name)) temps.emplace_back(e->d_name);
  for (const auto& name : temps) (void)remove_if_stale(dirfd, name);
}

// ---- writers in flight, by process ----------------------------------------------------

namespace {

struct ProcStat {
  uint64_t start = 0;
  char state = 0;
};

// Field 22 (start time) and field 3 (state) of /proc/<pid>/stat; the
// name in parentheses may hold anything, so fields count from the last ')'.
std::optional<ProcStat> proc_stat(pid_t pid, int* err = nullptr) {
  auto text = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!text) {
    if (err) *err = text.error().err;
    return std::nullopt;
  }
  size_t close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*text).substr(close + 1);
  ProcStat out;
  int field = 2;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    size_t end = rest.find(' ', i);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view word = rest.substr(i, end - i);
    ++field;
    if (field == 3 && !word.empty()) out.state = word[0];
    if (field == 22) {
      for (char c : word) out.start = out.start * 10 + static_cast<uint64_t>(c - '0');
      return out;
    }
    i = end;
  }
  return std::nullopt;
}

}  // namespace

TempWriter this_writer() {
  // Computed again in a forked child, whose pid differs.
  thread_local TempWriter cached;
  const pid_t pid = ::getpid();
  if (pid != cached.pid) {
    auto st = proc_stat(pid);
    cached = TempWriter{pid, st ? st->start : 0};
  }
  return cached;
}

bool writer_gone(const TempWriter& w) {
  int err = 0;
  auto st = proc_stat(w.pid, &err);
  if (!st) return err == ENOENT || err == ESRCH;
  return st->start != w.start || st->state == 'Z' || st->state == 'X';
}

// ---- replacing a file in one step ----------------------------------------------------

namespace {

// The folder holding `path` relative to `dirfd`, for flushing its entries.
Result<void> sync_folder_of(int dirfd, const std::string& path) {
  auto dir = dir_part(path);
  auto fd = open_dir_at(dirfd, dir ? *dir : std::string("."), true);
  if (!fd) return std::unexpected(fd.error());
  return fsync(fd->get());
}

// The new file at the fixed name beside `path`: always a new file, so an
// entry planted there (a link, another name of someone's file) is never
// opened, so never written through.
Result<TempFile> create_fixed(int dirfd, const std::string& path, const Beside& how) {
  auto dir = dir_part(path);
  const std::string tmp = dir ? join_path(*dir, how.temp) : std::string(how.temp);
  for (int attempt = 0;; ++attempt) {
    auto made = openat(dirfd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, how.mode);
    if (made) return TempFile{std::move(*made), tmp};
    if (made.error().err != EEXIST || attempt >= 100) return std::unexpected(made.error());
    // A leftover at the fixed name goes as a name: a link's target and
    // the other names of a file stay as they are. A folder stays too.
    auto gone = unlink_at(dirfd, tmp);
    if (!gone && gone.error().err != ENOENT) return std::unexpected(gone.error());
  }
}

}  // namespace

Result<void> write_beside(int dirfd, const std::string& path, const Beside& how,
                          const std::function<Result<void>(int fd)>& fill) {
  if (has_nul(path)) return fail("openat", EINVAL);
  auto made = how.fixed ? create_fixed(dirfd, path, how) : create_temp(dirfd, path, how.mode);
  if (!made) return std::unexpected(made.error());
  Fd out = std::move(made->fd);
  const std::string tmp = std::move(made->path);
  auto done = fill(out.get());
  if (done && how.durable) done = fsync(out.get());
  // A temporary name's file stays open, and so locked, until it has its
  // name; a fixed one is closed first, so a late write error still stops it.
  if (done && how.fixed) done = close(std::move(out));
  if (done && how.before_rename) how.before_rename();
  if (done) done = how.no_replace ? rename_noreplace(dirfd, tmp, dirfd, path) : rename_at(dirfd, tmp, dirfd, path);
  if (!done) {
    (void)unlink_at(dirfd, tmp);
    return done;
  }
  out.reset();
  // The rename is done; a folder that cannot be flushed leaves it standing.
  if (how.durable) (void)sync_folder_of(dirfd, path);
  return {};
}

}  // namespace tw::os
