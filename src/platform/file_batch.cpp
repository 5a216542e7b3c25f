#include "platform/file_batch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "support/shared_set.h"

namespace tw::file_batch {

namespace {

// The most files of one batch: its queue stays a few megabytes.
constexpr size_t kMostFiles = 16384;

// Batches of at most this many files flush each file on its own.
constexpr size_t kOwnFlushes = 4;

// Files from this size on have their write-back started when queued.
constexpr uint64_t kStartWriteback = uint64_t{1} << 20;

std::atomic<bool> g_force_temp{false};
std::atomic<int> g_fail_flush{0};
std::atomic<bool> g_no_empty_path{false};

// How a file written with no name gets one. Linking it by its descriptor
// (AT_EMPTY_PATH) needs CAP_DAC_READ_SEARCH on older kernels; through
// /proc/self/fd any user may. Learnt once per process.
enum class LinkWay { Unknown, EmptyPath, Proc, None };
std::atomic<LinkWay> g_link{LinkWay::Unknown};

// File systems that refused O_TMPFILE.
SharedSet<dev_t> g_no_tmpfile;

std::string proc_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// linkat of the file `fd` by its descriptor alone.
int link_by_fd(int fd, int dir, const char* name) {
  if (g_no_empty_path.load()) {
    errno = ENOENT;
    return -1;
  }
  return ::linkat(fd, "", dir, name, AT_EMPTY_PATH);
}

// Which way links an unnamed file here. Asked with "." as the new name,
// which exists: EEXIST says the way is open, without making any name.
LinkWay learn_link_way(int fd, int dir) {
  LinkWay way = g_link.load();
  if (way != LinkWay::Unknown) return way;
  if (link_by_fd(fd, dir, ".") != 0 && errno == EEXIST) way = LinkWay::EmptyPath;
  else if (::linkat(AT_FDCWD, proc_path(fd).c_str(), dir, ".", AT_SYMLINK_FOLLOW) != 0 && errno == EEXIST)
    way = LinkWay::Proc;
  else way = LinkWay::None;
  g_link.store(way);
  return way;
}

// Gives the unnamed file `fd` the name `name` in `dir`; never replaces.
os::Result<void> link_unnamed(int fd, int dir, const std::string& name) {
  if (os::has_nul(name)) return os::fail("linkat", EINVAL);
  if (g_link.load() != LinkWay::Proc) {
    if (link_by_fd(fd, dir, name.c_str()) == 0) return {};
    if (errno != ENOENT) return os::fail("linkat");
  }
  // Refused by the descriptor (or the folder is gone, which this tells too).
  if (::linkat(AT_FDCWD, proc_path(fd).c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    g_link.store(LinkWay::Proc);
    return {};
  }
  return os::fail("linkat");
}

// Replaces the entry `name` in `dir` with the unnamed file `fd`: linked
// under a temporary name (locked first, so no clean-up takes it for
// debris), then renamed over it.
os::Result<void> replace_unnamed(int fd, int dir, const std::string& name) {
  if (auto st = os::stat_at(dir, name, false); st && S_ISDIR(st->st_mode)) return os::fail("renameat2", EISDIR);
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  for (int attempt = 0;; ++attempt) {
    const std::string tmp = os::temp_name();
    auto linked = link_unnamed(fd, dir, tmp);
    if (!linked) {
      if (linked.error().err == EEXIST && attempt < 100) continue;
      return linked;
    }
    auto moved = os::rename_at(dir, tmp, dir, name);
    if (!moved) (void)os::unlink_at(dir, tmp);
    return moved;
  }
}

// Each file of a batch holds a descriptor until it is named, and every
// batch costs a flush of the disk: batches of a few thousand files need
// more descriptors than the usual soft limit of 1,024. The soft limit is
// raised once to the hard one (the program waits on descriptors with poll,
// never select, so it may hold that many), as far as 65,536.
size_t default_files() {
  static const size_t files = [] {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return size_t{448};
    const rlim_t want = std::min<rlim_t>(lim.rlim_max, 65536);
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < want) {
      struct rlimit raised = lim;
      raised.rlim_cur = want;
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    if (lim.rlim_cur == RLIM_INFINITY) return kMostFiles;
    // A batch counts what it holds, files and folders both, and two are
    // held at once; the rest is room for what the program holds besides.
    const auto cur = static_cast<size_t>(lim.rlim_cur);
    const size_t room = std::max<size_t>(128, cur / 8);
    return std::clamp<size_t>(cur > room ? (cur - room) / 2 : 8, 8, kMostFiles);
  }();
  return files;
}

bool has_dev(const std::vector<Folder>& folders, dev_t dev) {
  return std::any_of(folders.begin(), folders.end(), [&](const Folder& f) { return f->dev == dev; });
}

// Flushes the files of `files` each, and the file systems of `devices`
// whole; `fail`: the errno a test asked every flush to fail with.
os::Result<void> run_flush(const std::vector<int>& files, const std::vector<int>& devices, int fail) {
  if (fail) return os::fail("syncfs", fail);
  for (int fd : files)
    if (::fdatasync(fd) != 0) return os::fail("fdatasync");
  for (int fd : devices)
    if (auto ok = os::syncfs(fd); !ok) return ok;
  return {};
}

}  // namespace

void force_temp_names(bool on) { g_force_temp.store(on); }
void fail_flushes(int err) { g_fail_flush.store(err); }
void refuse_empty_path(bool on) { g_no_empty_path.store(on); }

os::Result<Folder> folder(os::Fd fd) {
  auto st = os::fstat(fd.get());
  if (!st) return std::unexpected(st.error());
  auto out = std::make_shared<OpenFolder>();
  out->fd = std::move(fd);
  out->dev = st->st_dev;
  // Unknown counts as having one.
  out->default_acl = ::fgetxattr(out->fd.get(), "system.posix_acl_default", nullptr, 0) >= 0 ||
                     (errno != ENODATA && errno != EOPNOTSUPP);
  return Folder(std::move(out));
}

os::Result<Folder> open_folder(int dirfd, const std::string& path, bool follow) {
  auto fd = os::open_dir_at(dirfd, path, follow);
  if (!fd) return std::unexpected(fd.error());
  return folder(std::move(*fd));
}

// ---- files ------------------------------------------------------------------------------

File::~File() { drop(); }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    drop();
    fd_ = std::move(o.fd_);
    dir_ = std::move(o.dir_);
    name_ = std::move(o.name_);
    temp_ = std::exchange(o.temp_, {});
    replace_ = o.replace_;
    size_ = o.size_;
  }
  return *this;
}

void File::drop() {
  // A temporary name goes only while it is still this file's.
  if (!temp_.empty() && fd_ && dir_) {
    auto mine = os::fstat(fd_.get());
    auto there = os::stat_at(dir_->fd.get(), temp_, false);
    if (mine && there && os::same_inode(*mine, *there)) (void)os::unlink_at(dir_->fd.get(), temp_);
  }
  temp_.clear();
  fd_.reset();
}

// ---- the batch ----------------------------------------------------------------------------

Batch::Batch(Limits limits) : limits_(limits) {
  if (limits_.files == 0) limits_.files = default_files();
}

Batch::~Batch() { discard(); }

os::Result<File> Batch::create(const Folder& dir, std::string name, bool replace, unsigned mode) {
  if (!os::is_single_component(name)) return os::fail("openat", EINVAL);
  const int at = dir->fd.get();
  // Refused before anything is written; what appears later is refused
  // when the file gets its name.
  bool there = false;
  if (auto st = os::stat_at(at, name, false)) {
    if (!replace) return os::fail("linkat", EEXIST);
    if (S_ISDIR(st->st_mode)) return os::fail("renameat2", EISDIR);
    there = true;
  }
  File out;
  out.dir_ = dir;
  out.name_ = std::move(name);
  out.replace_ = replace;
  // A replacement needs a rename, so a name: written under one from the start.
  if (!there && !g_force_temp.load() && !g_no_tmpfile.contains(dir->dev)) {
    auto fd = os::openat(at, ".", O_TMPFILE | O_WRONLY, mode);
    if (fd && learn_link_way(fd->get(), at) != LinkWay::None) {
      out.fd_ = std::move(*fd);
      return out;
    }
    const int err = fd ? 0 : fd.error().err;
    // No O_TMPFILE on this file system (EISDIR from a kernel without it), or
    // no way to name such a file: temporary names instead.
    if (fd || err == EOPNOTSUPP || err == EISDIR || err == EINVAL) g_no_tmpfile.insert(dir->dev);
    else return std::unexpected(fd.error());
  }
  auto temp = os::create_temp(at, out.name_, mode);
  if (!temp) return std::unexpected(temp.error());
  out.fd_ = std::move(temp->fd);
  out.temp_ = std::move(temp->path);
  return out;
}

File Batch::adopt(const Folder& dir, std::string temp, os::Fd fd, std::string name, bool replace) {
  File out;
  out.fd_ = std::move(fd);
  out.dir_ = dir;
  out.temp_ = std::move(temp);
  out.name_ = std::move(name);
  out.replace_ = replace;
  return out;
}

void Batch::add(File file, Then then) {
  Queued q{std::move(file), std::move(then), 0};
  const int fd = q.file.fd();
  uint64_t size = q.file.size_.value_or(0);
  if (!q.file.size_)
    if (auto st = os::fstat(fd)) size = static_cast<uint64_t>(st->st_size);
  bytes_ += size;
  // A large file's write-back starts now, so the flush finds it on its way
  // (an error of the device shows here already). For small files the call
  // costs more than it saves: the flush writes them back together.
  if (size >= kStartWriteback && ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 &&
      (errno == EIO || errno == ENOSPC))
    q.error = errno;
  if (files_.empty()) first_ = std::chrono::steady_clock::now();
  ++held_;
  if (q.file.dir_.get() != last_dir_) {
    last_dir_ = q.file.dir_.get();
    ++held_;
  }
  files_.push_back(std::move(q));
}

void Batch::after(const Folder& dir, std::function<os::Result<void>(int fd)> fn) {
  if (dir.get() != last_dir_) ++held_;
  after_.push_back(After{dir, std::move(fn)});
}

Batch::Plan Batch::plan() const {
  Plan plan;
  plan.fail = g_fail_flush.load();
  // A few files: each its own flush, which waits for nothing else on the
  // disk (a flush of the whole file system waits for every program's
  // writes there).
  if (files_.size() <= kOwnFlushes) {
    for (const Queued& q : files_) plan.files.push_back(q.file.fd());
    return plan;
  }
  std::vector<dev_t> seen;
  for (const Queued& q : files_) {
    if (std::find(seen.begin(), seen.end(), q.file.dir_->dev) != seen.end()) continue;
    seen.push_back(q.file.dir_->dev);
    plan.devices.push_back(q.file.dir_->fd.get());
  }
  return plan;
}

bool Batch::worth_flushing() const {
  if (files_.empty()) return false;
  if (held_ >= limits_.files || bytes_ >= limits_.bytes) return true;
  return std::chrono::steady_clock::now() - first_ >= limits_.age;
}

bool Batch::due() const {
  if (flushing_ && flushing_->flushed.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
  return worth_flushing();
}

os::Result<void> Batch::name(Queued& q) {
  if (q.error) return os::fail("sync_file_range", q.error);
  if (q.then.check) {
    if (auto ok = q.then.check(); !ok) return ok;
  }
  File& f = q.file;
  const int at = f.dir_->fd.get();
  while (true) {
    os::Result<void> r;
    if (f.temp_.empty()) {
      r = link_unnamed(f.fd(), at, f.name_);
      if (!r && r.error().err == EEXIST && f.replace_) r = replace_unnamed(f.fd(), at, f.name_);
    } else {
      r = f.replace_ ? os::rename_at(at, f.temp_, at, f.name_) : os::rename_noreplace(at, f.temp_, at, f.name_);
      if (r) f.temp_.clear();
    }
    if (r) return r;
    if (r.error().err != EEXIST || f.replace_ || !q.then.next_name) return r;
    auto other = q.then.next_name();
    if (!other) return r;
    f.name_ = std::move(*other);
  }
}

os::Result<void> Batch::settle(std::vector<Queued> files, std::vector<After> after, os::Result<void> flushed) {
  if (!flushed) {
    // Nothing of a batch whose flush failed gets a name.
    for (Queued& q : files) {
      q.file.drop();
      if (q.then.done) q.then.done(flushed, q.file.name_);
    }
    return flushed;
  }
  os::Result<void> first;
  for (Queued& q : files) {
    auto named = name(q);
    if (named) named_on(q.file.dir_);
    q.file.drop();
    if (q.then.done) q.then.done(named, q.file.name_);
    if (!named && first) first = std::move(named);
  }
  for (After& a : after) {
    auto ran = a.fn(a.dir->fd.get());
    if (!ran && first) first = std::move(ran);
  }
  return first;
}

os::Result<void> Batch::settle_flushing() {
  if (!flushing_) return {};
  std::unique_ptr<Flushing> f = std::move(flushing_);
  auto flushed = f->flushed.get();
  return settle(std::move(f->files), std::move(f->after), std::move(flushed));
}

os::Result<void> Batch::pass() {
  auto first = settle_flushing();
  if (!worth_flushing()) return first;
  auto f = std::make_unique<Flushing>();
  auto flush = [plan = plan()] { return run_flush(plan.files, plan.devices, plan.fail); };
  f->files = std::move(files_);
  f->after = std::move(after_);
  clear_queue();
  try {
    f->flushed = std::async(std::launch::async, std::move(flush));
  } catch (const std::system_error&) {
    // No thread to be had: flushed here, when it is named.
    f->flushed = std::async(std::launch::deferred, std::move(flush));
  }
  flushing_ = std::move(f);
  return first;
}

os::Result<void> Batch::commit() {
  auto first = settle_flushing();
  os::Result<void> flushed;
  if (!files_.empty()) {
    const Plan p = plan();
    flushed = run_flush(p.files, p.devices, p.fail);
  }
  auto files = std::move(files_);
  auto after = std::move(after_);
  clear_queue();
  auto named = settle(std::move(files), std::move(after), std::move(flushed));
  if (!named && first) first = std::move(named);
  return first;
}

void Batch::clear_queue() {
  files_.clear();  // each file drops itself
  after_.clear();
  held_ = 0;
  bytes_ = 0;
  last_dir_ = nullptr;
}

void Batch::discard() {
  if (flushing_) {
    if (flushing_->flushed.valid()) flushing_->flushed.wait();
    flushing_.reset();
  }
  clear_queue();
}

std::optional<mode_t> Batch::umask() {
  if (!umask_) {
    umask_.emplace();
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with("Umask:")) {
        umask_->emplace(static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777));
        break;
      }
  }
  return *umask_;
}

void Batch::named_on(const Folder& dir) {
  if (!has_dev(named_on_, dir->dev)) named_on_.push_back(dir);
}

os::Result<void> Batch::flush_names() {
  if (int err = g_fail_flush.load()) return os::fail("syncfs", err);
  for (const Folder& d : named_on_)
    if (auto ok = os::syncfs(d->fd.get()); !ok) return ok;
  return {};
}

}  // namespace tw::file_batch
