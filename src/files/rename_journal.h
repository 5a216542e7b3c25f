// The journal of a batch rename: written in its own folder before the first
// rename, removed after the last, so that a batch cut short (the process
// killed between its two stages) can be finished or rolled back later
// instead of leaving entries under their temporary names.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files/rename_batch.h"
#include "support/os.h"

namespace tw::rename_journal {

// The journals' file names begin with this.
inline constexpr std::string_view kPrefix = "rename-journal-";

// Where the journals are kept (a per-user folder of their own), and how a
// recovery records each batch it settled (in the operation log, where there
// is one).
struct Place {
  std::string dir;
  std::function<void(const std::string& detail)> record;
};

// One entry of the batch: its old, temporary and new name.
struct Step {
  std::string from;
  std::string temp;
  std::string to;
  bool operator==(const Step&) const = default;
};

// The same, as the batch writes it: views of the names it already holds.
struct StepView {
  std::string_view from;
  std::string_view temp;
  std::string_view to;
};

// A journal on disk (in the folder of its place, named by `kPrefix`, the
// process and a counter), locked while its batch runs (a recovery leaves a
// locked journal alone). Removed by `finish` or, at the latest, when this
// object goes away.
class Journal {
 public:
  Journal(std::string path, os::Fd fd, os::Closer closer)
      : path_(std::move(path)), fd_(std::move(fd)), closer_(std::move(closer)) {}
  Journal(Journal&&) noexcept = default;
  Journal& operator=(Journal&&) noexcept = delete;
  ~Journal() { finish(); }
  // Records that every first-stage rename is done: from here a recovery
  // finishes the batch instead of rolling it back.
  void stage_two();
  void finish();

 private:
  std::string path_;
  os::Fd fd_;
  os::Closer closer_;
};

// Writes (durably) and locks the journal of a batch in `folder` (its path
// and its metadata, which identify it later).
std::expected<Journal, OpError> begin(const std::string& journal_dir, const std::string& folder,
                                      const struct ::stat& folder_st, std::vector<StepView> steps);

// A journal made and locked before its batch is planned: empty, which a
// recovery takes for a batch that renamed nothing. Its name in the
// journals' folder is made durable on another thread meanwhile, so that
// flush is not waited for after the journal's own. Removed unless it is
// committed. The closer its removal takes is made there too.
class Prepared {
 public:
  Prepared(std::string path, os::Fd fd, std::string dir);
  Prepared(Prepared&&) noexcept = default;
  Prepared& operator=(Prepared&&) noexcept = delete;
  ~Prepared();

 private:
  friend std::expected<Journal, OpError> commit(Prepared, const std::string&, const struct ::stat&, size_t,
                                                const std::function<StepView(size_t)>&);
  std::string path_;
  os::Fd fd_;
  std::string dir_;
  std::unique_ptr<os::Closer> closer_;  // made by `sync_`
  std::thread sync_;
};

// Makes and locks a journal in `journal_dir`, which is made first where
// `make_dir` says so.
std::expected<Prepared, OpError> prepare(const std::string& journal_dir, bool make_dir = true);

// Writes the batch of `count` steps (`step(i)` each) into a prepared
// journal and makes it durable, with its name: from here the batch may
// rename. On failure the journal is removed.
std::expected<Journal, OpError> commit(Prepared prepared, const std::string& folder, const struct ::stat& folder_st,
                                       size_t count, const std::function<StepView(size_t)>& step);

// What a recovery did, over all the journals it handled.
struct Recovered {
  uint64_t journals = 0;
  uint64_t finished = 0;     // entries moved to their new name
  uint64_t rolled_back = 0;  // entries moved back to their old name
  uint64_t left = 0;         // entries that could reach neither
};

// Finishes or rolls back the batch of every journal of `place` that no
// running batch holds, touching only the entries a journal names, each only
// while it is under its temporary name and never replacing anything. Logs
// each journal handled and records it through the place. A missing folder
// has none.
Recovered recover(const Place& place);

}  // namespace tw::rename_journal
