#include "files/rename_journal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "files/dir_walk.h"
#include "support/log.h"
#include "support/try.h"

namespace tw::rename_journal {

namespace {

// The journal's first line; a second line "stage2" follows once the
// first stage is done.
struct JournalText {
  std::string dir;
  uint64_t dev = 0;
  uint64_t ino = 0;
  std::vector<Step> steps;
};

}  // namespace
}  // namespace tw::rename_journal

TW_JSON_RECORD(tw::rename_journal::Step, from, temp, to);
TW_JSON_RECORD(tw::rename_journal::JournalText, dir, dev, ino, steps);

namespace tw::rename_journal {
namespace {

constexpr std::string_view kStageTwo = "stage2\n";

OpError journal_error(const std::string& dir, const os::SysError& e) {
  return OpError{"cannot write the rename journal in " + dir + ": " + os::error_text(e), "io"};
}

// The process named by a journal's file name, when it still runs.
bool writer_alive(std::string_view name) {
  name.remove_prefix(kPrefix.size());
  long pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc{} || pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Moves one entry from its temporary name to `first`, else to `second`:
// 0 or 1 for where it went, 2 for neither, -1 when it is under its
// temporary name no more (it was never moved, or already settled).
int settle(int folder, const Step& s, const std::string& first, const std::string& second) {
  if (!os::stat_at(folder, s.temp, false)) return -1;
  if (os::rename_noreplace(folder, s.temp, folder, first)) return 0;
  if (os::rename_noreplace(folder, s.temp, folder, second)) return 1;
  log::warn(rename_batch::kTarget, "batch rename entry left under its temporary name",
            {{"temp", s.temp}, {"from", s.from}, {"to", s.to}});
  return 2;
}

// Handles one journal that is locked by `fd`; true when it is done with
// (and may be removed).
bool replay(const Place& place, const std::string& path, int fd, Recovered& total) {
  auto text = os::read_all(fd);
  if (!text) return false;
  const size_t nl = text->find('\n');
  if (nl == std::string::npos) {
    // Cut short while being written, before any rename; or being written
    // right now by a batch that has not locked it yet.
    return !writer_alive(path.substr(path.rfind('/') + 1));
  }
  auto journal = json::read<JournalText>(std::string_view(*text).substr(0, nl));
  if (!journal) {
    log::warn(rename_batch::kTarget, "rename journal unreadable", {{"journal", path}, {"err", journal.error()}});
    return false;
  }
  const bool second = std::string_view(*text).substr(nl + 1).starts_with(kStageTwo);
  auto folder = os::open(journal->dir, O_RDONLY | O_DIRECTORY);
  auto st = folder ? os::fstat(folder->get()) : os::Result<struct ::stat>(std::unexpected(folder.error()));
  if (!st || st->st_dev != journal->dev || st->st_ino != journal->ino) {
    // The folder moved or is gone: nothing here can be told apart safely.
    log::warn(rename_batch::kTarget, "rename journal folder not found", {{"journal", path}, {"dir", journal->dir}});
    return false;
  }
  uint64_t finished = 0, rolled = 0, left = 0;
  for (const Step& s : journal->steps) {
    // Before the second stage began, back to the old names; after, on to the new.
    int where = second ? settle(folder->get(), s, s.to, s.from) : settle(folder->get(), s, s.from, s.to);
    if (where < 0) continue;
    if (where == 2) ++left;
    else if ((where == 0) == second) ++finished;
    else ++rolled;
  }
  (void)os::fsync(folder->get());
  const std::string detail =
      fmt::format("{} finished / {} rolled back / {} left in {}", finished, rolled, left, journal->dir);
  log::info(rename_batch::kTarget, "batch rename recovered",
            {{"dir", journal->dir},
             {"finished", std::to_string(finished)},
             {"rolledBack", std::to_string(rolled)},
             {"left", std::to_string(left)}});
  if (place.record) place.record(detail);
  ++total.journals;
  total.finished += finished;
  total.rolled_back += rolled;
  total.left += left;
  return true;
}

}  // namespace

void Journal::stage_two() {
  // Not synced: lost in a power cut, it makes a recovery roll back instead
  // of finishing, which also leaves every entry under its old or new name.
  if (fd_) (void)os::write_all(fd_.get(), kStageTwo);
}

void Journal::finish() {
  if (!fd_) return;
  // Removed while still locked, so no recovery ever finds it unlocked.
  (void)os::unlink_at(AT_FDCWD, path_);
  // Its last close frees its blocks, and where the file system discards
  // them it waits for the disk (a millisecond after a large batch here,
  // tens when the disk is busy): left to the kernel.
  closer_.close(std::move(fd_));
}

Prepared::Prepared(std::string path, os::Fd fd, std::string dir)
    : path_(std::move(path)), fd_(std::move(fd)), dir_(std::move(dir)), closer_(std::make_unique<os::Closer>()) {
  try {
    sync_ = std::thread([dir = dir_, closer = closer_.get()] {
      if (auto d = os::open(dir, O_RDONLY | O_DIRECTORY)) (void)os::fsync(d->get());
      *closer = os::Closer::make();
    });
  } catch (const std::system_error&) {
    // No thread to spare: the commit syncs the folder itself.
  }
}

Prepared::~Prepared() {
  if (sync_.joinable()) sync_.join();
  if (fd_) {
    (void)os::unlink_at(AT_FDCWD, path_);
    fd_.reset();
  }
}

std::expected<Prepared, OpError> prepare(const std::string& journal_dir, bool make_dir) {
  static std::atomic<unsigned> counter{0};
  if (auto made = make_dir ? os::mkdirs(journal_dir, 0700) : os::Result<void>{}; !made) {
    // A file where a folder must be.
    if (made.error().err == EEXIST) made.error().err = ENOTDIR;
    return std::unexpected(journal_error(journal_dir, made.error()));
  }
  std::string path = os::join_path(
      journal_dir, fmt::format("{}{}-{}.json", kPrefix, static_cast<long>(::getpid()), counter.fetch_add(1)));
  auto fd = os::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!fd) return std::unexpected(journal_error(journal_dir, fd.error()));
  if (auto locked = os::flock(fd->get(), LOCK_EX); !locked) {
    (void)os::unlink_at(AT_FDCWD, path);
    return std::unexpected(journal_error(journal_dir, locked.error()));
  }
  return Prepared(std::move(path), std::move(*fd), journal_dir);
}

namespace {

// The journal's first line, as the record of JournalText writes it, sent
// in parts of about `kPart` bytes: a large batch's runs to megabytes.
os::Result<void> write_line(int fd, const std::string& folder, const struct ::stat& st, size_t count,
                            const std::function<StepView(size_t)>& step) {
  constexpr size_t kPart = 256u << 10;
  json::Writer w;
  w.out.reserve(kPart + 4 * rename_batch::kMaxNameBytes + folder.size() + 128);
  w.raw("{\"dir\":");
  w.string(folder);
  w.raw(",\"dev\":");
  w.unsigned_integer(static_cast<uint64_t>(st.st_dev));
  w.raw(",\"ino\":");
  w.unsigned_integer(static_cast<uint64_t>(st.st_ino));
  w.raw(",\"steps\":[");
  size_t sent = 0;
  for (size_t i = 0; i < count; ++i) {
    const StepView s = step(i);
    w.raw(i ? ",{\"from\":" : "{\"from\":");
    w.string(s.from);
    w.raw(",\"temp\":");
    w.string(s.temp);
    w.raw(",\"to\":");
    w.string(s.to);
    w.raw("}");
    if (w.out.size() >= kPart) {
      TRY(os::write_all(fd, w.out));
      // Its way to the disk begun now, the flush below has less to wait for.
      (void)::sync_file_range(fd, static_cast<off_t>(sent), static_cast<off_t>(w.out.size()), SYNC_FILE_RANGE_WRITE);
      sent += w.out.size();
      w.out.clear();
    }
  }
  w.raw("]}\n");
  return os::write_all(fd, w.out);
}

}  // namespace

std::expected<Journal, OpError> commit(Prepared p, const std::string& folder, const struct ::stat& folder_st,
                                       size_t count, const std::function<StepView(size_t)>& step) {
  auto done = write_line(p.fd_.get(), folder, folder_st, count, step);
  // On disk before the first rename, or a crash could leave renames without it.
  if (done) done = os::fsync(p.fd_.get());
  if (p.sync_.joinable()) {
    p.sync_.join();
  } else if (done) {
    if (auto dir = os::open(p.dir_, O_RDONLY | O_DIRECTORY)) (void)os::fsync(dir->get());
    *p.closer_ = os::Closer::make();
  }
  if (!done) return std::unexpected(journal_error(p.dir_, done.error()));
  return Journal(std::move(p.path_), std::move(p.fd_), std::move(*p.closer_));
}

std::expected<Journal, OpError> begin(const std::string& journal_dir, const std::string& folder,
                                      const struct ::stat& folder_st, std::vector<StepView> steps) {
  return commit(TRY(prepare(journal_dir)), folder, folder_st, steps.size(), [&](size_t i) { return steps[i]; });
}

Recovered recover(const Place& place) {
  Recovered total;
  auto dir = os::open(place.dir, O_RDONLY | O_DIRECTORY);
  if (!dir) return total;
  std::vector<std::string> names;
  dir_walk::DirReader reader(dir->get());
  while (auto item = reader.next()) {
    if (item->failed) break;
    if (item->name.starts_with(kPrefix)) names.emplace_back(item->name);
  }
  for (const auto& name : names) {
    const std::string path = os::join_path(place.dir, name);
    auto fd = os::openat(dir->get(), name, O_RDWR | O_NOFOLLOW);
    // A running batch holds its journal's lock.
    if (!fd || !os::flock(fd->get(), LOCK_EX | LOCK_NB)) continue;
    if (replay(place, path, fd->get(), total)) (void)os::unlink_at(dir->get(), name);
  }
  return total;
}

}  // namespace tw::rename_journal
