// Writing what users keep: every file is written with no name (O_TMPFILE)
// or, where that cannot be, under a temporary name of its own beside its
// target; a large file's write-back starts as it is written; the batch is made
// durable with one flush (syncfs of each file system, or an fdatasync of
// each file when the batch holds only a few); only then does each file get
// its name. A batch is flushed while the next one is written, so a long
// copy waits for the disk mostly at its end. After kill -9 or a power cut
// every name holds a whole file or nothing, and a file written with no
// name leaves nothing behind at all.
//
// The one writer of copies, moves across volumes, sync applies, templates
// and the local side of downloads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/os.h"

namespace tw::file_batch {

// An open folder that files of a batch go into, held until they have
// their names.
struct OpenFolder {
  os::Fd fd;
  dev_t dev = 0;
  bool default_acl = false;  // files made in it take their permission bits from it
};
using Folder = std::shared_ptr<const OpenFolder>;
os::Result<Folder> folder(os::Fd fd);
os::Result<Folder> open_folder(int dirfd, const std::string& path, bool follow);

// A batch is flushed and named once it holds this many files (and
// folders), bytes, or a file queued this long ago: descriptors stay
// bounded, and a copy killed late has named most of what it wrote. Two
// batches are held at most: the one being flushed and the one written.
struct Limits {
  size_t files = 0;  // 0: from the descriptor limit (raised once to its hard limit), at most 16,384
  uint64_t bytes = uint64_t{256} << 20;
  std::chrono::milliseconds age{1000};
};

// One file being written: fill `fd()`, then queue it with `Batch::add`.
class File {
 public:
  File() = default;
  File(File&&) = default;
  File& operator=(File&& o) noexcept;
  ~File();
  int fd() const { return fd_.get(); }
  // Tells how many bytes were written, which the batch would read otherwise.
  void wrote(uint64_t bytes) { size_ = bytes; }

 private:
  friend class Batch;
  os::Fd fd_;
  Folder dir_;
  std::string name_;  // the name it gets
  std::string temp_;  // the name it is written under; empty: none
  bool replace_ = false;
  std::optional<uint64_t> size_;
  void drop();
};

// What a queued file asks of its naming.
struct Then {
  // Right before the file gets its name, after the flush: a failure leaves
  // it unnamed and is its result.
  std::function<os::Result<void>()> check;
  // Its name taken without replacing: another name to try, or none.
  std::function<std::optional<std::string>()> next_name;
  // Its result: named (with the name it got), or why not.
  std::function<void(const os::Result<void>&, const std::string& name)> done;
};

class Batch {
 public:
  explicit Batch(Limits limits = {});
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  // Files not yet named are dropped.
  ~Batch();

  // A new empty file (permission bits `mode` before the umask) that is to
  // be `name` in `dir`. Without `replace` an entry there fails with EEXIST
  // (also one that appears before the naming); with it, a folder fails with
  // EISDIR and anything else is replaced when the file gets its name.
  os::Result<File> create(const Folder& dir, std::string name, bool replace, unsigned mode = 0600);
  // A file another writer made under `temp` in `dir` (a download's partial
  // file, held open as `fd`), named by this batch as if it were its own.
  File adopt(const Folder& dir, std::string temp, os::Fd fd, std::string name, bool replace);

  // Queues the complete file; a large one's write-back starts now.
  void add(File file, Then then = {});
  // Runs `fn` on `dir` once the files queued before it have their names
  // (a folder's times and permission bits once its entries are in).
  void after(const Folder& dir, std::function<os::Result<void>(int fd)> fn);

  // True when `pass` has work before more is queued: what is queued
  // reached the limits, or the batch flushed beside waits for its names.
  bool due() const;
  // Names the batch flushed beside once its flush has ended (waiting for
  // it), then, when what is queued reached the limits, flushes that beside
  // what is written next. Answers the first failure of what it named.
  os::Result<void> pass();
  // Names what is flushed beside, then flushes what is queued and names
  // it in order, then runs what waits for the names. A failed flush names
  // nothing of its batch. Answers the first failure; each file's own result
  // goes to its `done`.
  os::Result<void> commit();
  // Drops what is queued, unnamed (after a flush beside has ended).
  void discard();
  // The process's umask, read once per batch (from /proc: umask(2) would
  // change it for a moment under other threads); none when unknown.
  std::optional<mode_t> umask();
  // Notes that something was named in `dir` besides the batch's files (a
  // link, a folder), for `flush_names`.
  void named_on(const Folder& dir);
  // Flushes every file system this batch has named files on, so that the
  // names themselves are on the disk (before a move removes its sources).
  os::Result<void> flush_names();

 private:
  struct Queued {
    File file;
    Then then;
    int error = 0;  // its write-back could not be started
  };
  struct After {
    Folder dir;
    std::function<os::Result<void>(int fd)> fn;
  };
  // A batch whose flush runs on a thread of its own.
  struct Flushing {
    std::vector<Queued> files;
    std::vector<After> after;
    std::future<os::Result<void>> flushed;
  };
  // A flush in descriptors only, so that it can run beside the writing.
  struct Plan {
    std::vector<int> files;    // each flushed on its own
    std::vector<int> devices;  // a folder on each file system, flushed whole
    int fail = 0;              // set by fail_flushes when the flush began
  };
  Limits limits_;
  std::unique_ptr<Flushing> flushing_;
  std::vector<Queued> files_;
  std::vector<After> after_;
  std::vector<Folder> named_on_;  // one folder per file system named on
  size_t held_ = 0;               // descriptors held by what is queued
  uint64_t bytes_ = 0;
  std::chrono::steady_clock::time_point first_{};
  const OpenFolder* last_dir_ = nullptr;
  std::optional<std::optional<mode_t>> umask_;
  Plan plan() const;
  bool worth_flushing() const;
  void clear_queue();
  os::Result<void> name(Queued& q);
  // Names `files` (`flushed`: how their flush ended), then runs `after`.
  os::Result<void> settle(std::vector<Queued> files, std::vector<After> after, os::Result<void> flushed);
  os::Result<void> settle_flushing();
};

// For tests: while on, files are written under temporary names as on a
// file system without O_TMPFILE.
void force_temp_names(bool on);
// For tests: while not 0, every flush begun fails with this errno.
void fail_flushes(int err);
// For tests: while on, linking a file by its descriptor alone is refused
// (ENOENT), as older kernels refuse it without CAP_DAC_READ_SEARCH.
void refuse_empty_path(bool on);

}  // namespace tw::file_batch
