#include "remote/partial_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "platform/file_batch.h"
#include "support/os.h"
#include "support/text.h"
#include "support/try.h"

namespace tw::remote {

namespace {

std::mutex claims_m;
std::set<std::string>& claims() {
  static auto* held = new std::set<std::string>();  // never destroyed: transfers may outlive main
  return *held;
}

bool same_file(const struct ::stat& a, const struct ::stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The partial file at `path`, opened for this transfer alone and locked for
// as long as it stays open: made new, or a leftover whose lock no one holds
// (a dead transfer's) taken over and emptied. EEXIST while a live transfer,
// of this process or another, holds it; a leftover link goes as a name.
os::Result<os::Fd> open_partial(const std::string& path) {
  for (int attempt = 0;; ++attempt) {
    auto fd = os::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool made = fd.has_value();
    if (!made) {
      if (fd.error().err != EEXIST || attempt >= 100) return fd;
      fd = os::open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      if (!fd) {
        if (fd.error().err == ENOENT) continue;
        if (fd.error().err != ELOOP) return fd;
        if (auto gone = os::unlink_at(AT_FDCWD, path); !gone && gone.error().err != ENOENT)
          return std::unexpected(gone.error());
        continue;
      }
    }
    if (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return os::fail("open", EEXIST);
      return os::fail("flock");
    }
    // Locked: still the file at the name (another transfer may have taken
    // over the new file before this one locked it, or replaced the leftover).
    auto mine = os::fstat(fd->get());
    auto there = os::lstat(path);
    if (!mine) return std::unexpected(mine.error());
    if (!there || !same_file(*mine, *there)) return os::fail("open", EEXIST);
    if (!S_ISREG(mine->st_mode)) return os::fail("open", ENOTSUP);
    if (!made && ::ftruncate(fd->get(), 0) != 0) return os::fail("ftruncate");
    return fd;
  }
}

// Removes the partial file while this transfer still holds it.
void drop_partial(int fd, const std::string& path) {
  auto mine = os::fstat(fd);
  auto there = os::lstat(path);
  if (mine && there && same_file(*mine, *there)) (void)os::unlink_at(AT_FDCWD, path);
}

}  // namespace

std::optional<TargetClaim> TargetClaim::take(std::string key) {
  std::lock_guard g(claims_m);
  if (!claims().insert(key).second) return std::nullopt;
  return TargetClaim(std::move(key));
}

TargetClaim::~TargetClaim() {
  if (key_.empty()) return;
  std::lock_guard g(claims_m);
  claims().erase(key_);
}

std::string unique_name(std::string_view name, std::string_view suffix) {
  static std::atomic<uint32_t> seq{0};
  const std::string tag = fmt::format(".{:x}-{:x}", static_cast<unsigned>(::getpid()), seq.fetch_add(1) + 1);
  const size_t room = 255 - tag.size() - suffix.size();
  size_t keep = std::min(name.size(), room);
  // Never half a UTF-8 sequence.
  while (keep < name.size() && keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return std::string(name.substr(0, keep)) + tag + std::string(suffix);
}

// ---- uploads ------------------------------------------------------------------------------

namespace {

constexpr size_t kMaxName = 255;
constexpr std::string_view kDoneMark = "-d";
constexpr size_t kBootDigits = 12;

std::mutex sends_m;
std::set<uint64_t>& sends() {
  static auto* held = new std::set<uint64_t>();  // never destroyed: transfers may outlive main
  return *held;
}

// This boot of this machine, so that a pid and start time are only ever
// read against the process table they came from. Random when unreadable:
// then no other process's name is taken for one of this boot.
const std::string& boot_tag() {
  static const std::string tag = [] {
    std::string hex;
    if (auto id = os::read_file("/proc/sys/kernel/random/boot_id"))
      for (char c : *id)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
    if (hex.size() < kBootDigits) {
      std::random_device rd;
      hex = fmt::format("{:08x}{:08x}", rd(), rd());
    }
    return hex.substr(0, kBootDigits);
  }();
  return tag;
}

// This process's PID namespace (the inode of its /proc/self/ns/pid), so
// that a pid is only ever read in the namespace it came from: a container
// on this machine shares its boot but numbers its processes apart. Read
// afresh each time (a forked child may be in another), and random when it
// cannot be read or when /proc is not this namespace's (its "self" is
// another pid): then no other process's name is taken for one of ours.
std::string pidns_tag() {
  static const std::string unknown = [] {
    std::random_device rd;
    return fmt::format("{:08x}{:08x}", rd(), rd());
  }();
  struct stat st {};
  if (::stat("/proc/self/ns/pid", &st) != 0) return unknown;
  auto self = os::readlink_at(AT_FDCWD, "/proc/self");
  if (!self || *self != std::to_string(::getpid())) return unknown;
  return fmt::format("{:x}", static_cast<uint64_t>(st.st_ino));
}

std::string name_hash(std::string_view name) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return fmt::format("{:08x}", h);
}

bool all_hex(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<uint64_t> hex_value(std::string_view s) {
  if (!all_hex(s) || s.size() > 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  return v;
}

// What a partial name of a target says about its writer.
struct PartialTag {
  bool ours = false;  // of the form this program writes; else only its age tells
  std::string boot, pidns;
  os::TempWriter writer;
  uint64_t n = 0;
  bool done = false;
  std::string order;  // the tag without its done mark: the order of complete uploads
};

// The tag of `file` when it is a partial file of an upload of `target`.
std::optional<PartialTag> partial_tag(std::string_view file, std::string_view target) {
  if (!file.ends_with(kPartialSuffix)) return std::nullopt;
  std::string_view body = file.substr(0, file.size() - kPartialSuffix.size());
  if (body == target) return PartialTag{};  // the plain partial name
  size_t dot = body.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view stem = body.substr(0, dot), tag = body.substr(dot + 1);
  bool named = stem == target;
  if (!named && stem.size() > 9 && stem[stem.size() - 9] == '~') {
    std::string_view kept = stem.substr(0, stem.size() - 9);
    named =
        target.size() > kept.size() && target.starts_with(kept) && stem.substr(stem.size() - 8) == name_hash(target);
  }
  if (!named) return std::nullopt;
  std::vector<std::string_view> fields;
  for (size_t at = 0;;) {
    size_t dash = tag.find('-', at);
    fields.push_back(tag.substr(at, dash == std::string_view::npos ? std::string_view::npos : dash - at));
    if (dash == std::string_view::npos) break;
    at = dash + 1;
  }
  PartialTag out;
  out.done = fields.size() == 6 && fields[5] == kDoneMark.substr(1);
  if (out.done) fields.pop_back();
  if (fields.size() == 5 && fields[0].size() == kBootDigits && all_hex(fields[0]) && hex_value(fields[1])) {
    auto pid = hex_value(fields[2]), start = hex_value(fields[3]), n = hex_value(fields[4]);
    if (pid && start && n && *pid > 0 && *pid <= 0x7fffffff) {
      out.ours = true;
      out.boot = std::string(fields[0]);
      out.pidns = std::string(fields[1]);
      out.writer = os::TempWriter{static_cast<pid_t>(*pid), *start};
      out.n = *n;
      out.order = std::string(out.done ? tag.substr(0, tag.size() - kDoneMark.size()) : tag);
      return out;
    }
  }
  // An older form (without the namespace) or a foreign one: hex fields
  // joined by "-".
  if (fields.size() < 2 || !std::all_of(fields.begin(), fields.end(), all_hex)) return std::nullopt;
  return PartialTag{};
}

}  // namespace

SendName::SendName(std::string_view name) {
  static std::atomic<uint64_t> seq{0};
  n_ = seq.fetch_add(1) + 1;
  const os::TempWriter me = os::this_writer();
  const std::string tag =
      fmt::format(".{}-{}-{:x}-{:x}-{:x}", boot_tag(), pidns_tag(), static_cast<unsigned>(me.pid), me.start, n_);
  const size_t tail = tag.size() + kDoneMark.size() + kPartialSuffix.size();
  std::string stem(name);
  if (name.size() + tail > kMaxName) {
    const std::string hash = "~" + name_hash(name);
    size_t keep = std::min(name.size(), kMaxName - tail - hash.size());
    // Never half a UTF-8 sequence.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    stem = std::string(name.substr(0, keep)) + hash;
  }
  partial_ = stem + tag + std::string(kPartialSuffix);
  done_ = stem + tag + std::string(kDoneMark) + std::string(kPartialSuffix);
  std::lock_guard g(sends_m);
  sends().insert(n_);
}

SendName::~SendName() {
  std::lock_guard g(sends_m);
  sends().erase(n_);
}

bool partial_is_stale(const FolderRow& row, std::string_view target, int64_t server_now_ms,
                      std::chrono::milliseconds limit) {
  auto tag = partial_tag(row.name, target);
  if (!tag) return false;
  // Only a writer of this boot and this PID namespace can be asked about.
  if (tag->ours && tag->boot == boot_tag() && tag->pidns == pidns_tag()) {
    const os::TempWriter me = os::this_writer();
    if (tag->writer.pid == me.pid && tag->writer.start == me.start) {
      std::lock_guard g(sends_m);
      return !sends().contains(tag->n);
    }
    return os::writer_gone(tag->writer);
  }
  // A live writer writes far more often than this, or its own limit ends it.
  const int64_t after = std::max<int64_t>(10 * limit.count(), 3600 * 1000);
  return server_now_ms > 0 && row.mtime_ms > 0 && server_now_ms - row.mtime_ms > after;
}

RemoteResult<void> settle_upload(SendSteps& steps, const SendName& send, std::string_view target, bool replace,
                                 std::chrono::milliseconds limit, const RemoteError& taken,
                                 const RemoteError& timeout) {
  TRY(steps.rename(send.partial(), send.done()));
  auto fail = [&](RemoteError e) -> RemoteResult<void> {
    steps.remove(send.done());
    return std::unexpected(std::move(e));
  };
  const std::string mine = partial_tag(send.done(), target)->order;
  // A listing only reads, so one that fails with "io" is asked again: a
  // server may break its listing while another upload renames beside it
  // (rclone's WebDAV answers a malformed multistatus then).
  int listing_retries = 3;
  for (;;) {
    if (steps.expired()) return fail(timeout);
    auto rows = steps.list();
    if (!rows && rows.error().code == "io" && listing_retries-- > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (!rows) return fail(rows.error());
    int64_t now = 0;  // the server's clock, on the file it just wrote
    for (const auto& r : *rows)
      if (r.name == send.done()) now = r.mtime_ms;
    bool there = false, ahead = false, behind = false;
    for (const auto& r : *rows) {
      if (r.name == target) there = true;
      if (r.name == target || r.name == send.done()) continue;
      if (partial_is_stale(r, target, now, limit)) {
        steps.remove(r.name);
        continue;
      }
      auto tag = partial_tag(r.name, target);
      if (!tag || !tag->done) continue;
      (tag->order < mine ? ahead : behind) = true;
    }
    if (ahead || (there && !replace)) return fail(taken);
    if (!behind) break;
    // A complete upload after this one in the order either sees this one
    // and steps back, or had looked before and is moving to the name: its
    // next step shows which.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (auto done = steps.finish(); !done) return fail(done.error());
  return {};
}

// ---- downloads ----------------------------------------------------------------------------

RemoteResult<std::string> receive_file(
    const std::string& local_dir, const std::string& name,
    const std::function<RemoteResult<void>(int fd, const std::string& partial_path)>& fetch, const Receive& how) {
  const std::string target = os::join_path(local_dir, name);
  auto claim = TargetClaim::take("local\n" + target);
  if (!claim) return remote_fail("destExists", text::lossy(target));
  if (auto there = os::lstat(target); there && !(how.replace && !S_ISDIR(there->st_mode)))
    return remote_fail("destExists", text::lossy(target));
  const std::string partial = os::join_path(local_dir, partial_name(name));
  const std::string partial_text = text::lossy(partial);
  auto fd = open_partial(partial);
  if (!fd) {
    // Another transfer is writing this very target.
    if (fd.error().err == EEXIST) return remote_fail("destExists", text::lossy(target));
    return remote_fail("io", std::string(how.create_verb) + " " + partial_text + ": " + os::error_text(fd.error()));
  }
  auto fail = [&](RemoteError e) -> RemoteResult<std::string> {
    drop_partial(fd->get(), partial);
    return std::unexpected(std::move(e));
  };
  if (auto got = fetch(fd->get(), partial_text); !got) return fail(got.error());
  auto dir = file_batch::open_folder(AT_FDCWD, local_dir, true);
  if (!dir) return fail({os::error_text(dir.error()), "io"});
  // On the disk before it has its name, as every copy; held (and locked)
  // until then, so no one takes the partial file over meanwhile. A failure
  // removes the partial file while it is still this transfer's.
  file_batch::Batch batch;
  batch.add(batch.adopt(*dir, partial_name(name), std::move(*fd), name, how.replace));
  if (auto moved = batch.commit(); !moved) {
    // Something took the name while the file came in: it stays as it is.
    if (moved.error().err == EEXIST) return remote_fail("destExists", text::lossy(target));
    return remote_fail("io", os::error_text(moved.error()));
  }
  return target;  // as on disk: the JSON writer carries any bytes
}

}  // namespace tw::remote
