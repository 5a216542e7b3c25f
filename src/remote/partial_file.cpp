#include "remote/partial_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "support/os.h"
#include "support/text.h"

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
  // Held until the move: no one takes the partial file over meanwhile.
  auto moved = how.replace ? os::rename_at(AT_FDCWD, partial, AT_FDCWD, target)
                           : os::rename_noreplace(AT_FDCWD, partial, AT_FDCWD, target);
  if (!moved) {
    // Something took the name while the file came in: it stays as it is.
    if (moved.error().err == EEXIST) return fail({text::lossy(target), "destExists"});
    return fail({os::error_text(moved.error()), "io"});
  }
  return target;  // as on disk: the JSON writer carries any bytes
}

}  // namespace tw::remote
