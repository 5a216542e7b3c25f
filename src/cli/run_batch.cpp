// Batch rename from a plan file and folder sync, each previewed (dry run)
// or applied. Applied, a failed item is reported on standard error and the
// rest goes on; the summary goes to standard output.
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "cli/output.h"
#include "cli/plan_file.h"
#include "cli/run_families.h"
#include "files/rename_batch.h"
#include "files/rename_journal.h"
#include "files/sync_dir.h"
#include "platform/user_dirs.h"
#include "store/state_rename_journal.h"
#include "support/os.h"
#include "support/try.h"

namespace tw::cli {

namespace {

std::string_view status_label(PlanStatus s) {
  switch (s) {
    case PlanStatus::Ok: return "OK";
    case PlanStatus::Unchanged: return "SAME";
    case PlanStatus::Conflict: return "CONFLICT";
    case PlanStatus::Invalid: return "INVALID";
  }
  return "OK";
}

std::string_view action_label(std::string_view action) {
  if (action == "copyLtr") return "拷贝 左→右";
  if (action == "copyRtl") return "拷贝 右→左";
  if (action == "deleteL") return "删除 左";
  if (action == "deleteR") return "删除 右";
  return "未知";
}

RunResult preview_rename(const CliRenamePlan& plan, const rename_batch::PlanRows& rows) {
  out(fmt::format("{}  ({} items, DRY-RUN)", plan.dir, rows.status.size()));
  for (size_t i = 0; i < rows.status.size(); ++i)
    out(fmt::format("{} {} -> {}", pad_right(status_label(rows.status[i]), 8), plan.items[i], rows.to[i]));
  out(fmt::format("ok={} unchanged={} conflict={} invalid={} canApply={}", rows.okCount, rows.unchangedCount,
                  rows.conflictCount, rows.invalidCount, rows.canApply));
  return {};
}

RunResult print_report(const ApplyReport& report) {
  out(fmt::format("rename → {} ok, {} failed", report.done, report.failed));
  for (const ApplyError& e : report.errors) err(fmt::format("  [{}] {}: {}", e.code, e.from, e.message));
  if (report.failed != 0) return fail(fmt::format("{} 项未改名", report.failed));
  return {};
}

void print_sync_plan(const SyncPlan& p) {
  out(fmt::format("{} ↔ {}  (DRY-RUN, {} 项操作)", p.left, p.right, p.ops.size()));
  for (const SyncOp& op : p.ops)
    out(fmt::format("{} {} {}", pad_right(action_label(op.action), 10), pad_right(op.reason, 8), op.rel));
  out(fmt::format("拷贝左→右={} 拷贝右→左={} 删左={} 删右={} 跳过={} 歧义={}{}", p.copyLtr, p.copyRtl, p.deleteL,
                  p.deleteR, p.skip, p.conflict, p.truncated ? " [TRUNCATED 扫描超限，结果不完整]" : ""));
}

}  // namespace

namespace {

// A folder listed on a thread of its own while the caller goes on: opened
// first (another thread may wait for that, to write what needs only the
// folder's path and identity), then its names read.
class FolderAhead {
 public:
  using Listed = std::expected<rename_batch::Listing, OpError>;
  void start(std::string_view dir) {
    dir_ = dir;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to spare: listed when it is asked for.
    }
  }
  // Whether the folder being listed is `dir`.
  bool lists(const std::string& dir) const { return thread_.joinable() && dir_ == dir; }
  // The listing being made, once its folder is open (null if it could not
  // be): until `take` returns, only its paths and descriptor are read.
  const rename_batch::Listing* opened() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return listed_.has_value(); });
    return *listed_ ? &**listed_ : nullptr;
  }
  // The listing of `dir` (the one started, when it was of that folder).
  Listed& take(const std::string& dir) {
    if (lists(dir)) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return done_; });
      return *listed_;
    }
    if (thread_.joinable()) thread_.join();
    listed_.emplace(rename_batch::list_folder(dir));
    return *listed_;
  }
  ~FolderAhead() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    Listed opened = rename_batch::open_listing(dir_);
    {
      std::lock_guard lock(mutex_);
      listed_.emplace(std::move(opened));
    }
    changed_.notify_all();
    // The names go into the listing that is open: its paths and descriptor
    // stay as they are, for whoever reads them meanwhile.
    if (*listed_) rename_batch::read_names(**listed_);
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }
  std::string dir_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Listed> listed_;
  bool done_ = false;
  std::thread thread_;
};

// A batch's journal made on a thread of its own from the start (in the
// journals' folder, where it is there already; else the apply makes it, and
// reports what fails, as usual). The same thread then makes the apply's
// first writes (its temporary names and the journal's text) when the
// caller hands them over, while the caller finishes its plan.
class JournalAhead {
 public:
  using Steps = std::expected<rename_batch::ApplySteps, OpError>;
  // Takes the journal (moves it away) only where it makes steps.
  using Make = std::move_only_function<std::optional<Steps>(rename_journal::Prepared&)>;
  void start(std::string dir) {
    try {
      thread_ = std::thread([this, dir = std::move(dir)] { run(dir); });
    } catch (const std::system_error&) {
      // No thread to spare: the apply makes its journal.
    }
  }
  bool started() const { return thread_.joinable(); }
  // Makes the steps on the thread, with the journal, if one was made.
  void hand(Make make) {
    {
      std::lock_guard lock(mutex_);
      make_ = std::move(make);
    }
    changed_.notify_all();
  }
  // Lets the thread end and waits until it is done: from here it reads
  // nothing the caller holds (its own end is not waited for). The steps it
  // made, if any.
  std::optional<Steps> end() {
    std::unique_lock lock(mutex_);
    ending_ = true;
    changed_.notify_all();
    if (thread_.joinable()) changed_.wait(lock, [&] { return done_; });
    return std::move(steps_);
  }
  // The new names, and the items whose name they change.
  struct Named {
    const TextList* to;
    std::vector<uint32_t> changed;
  };
  // For the thread's make: the new names once the caller has given them
  // (`name`), or none if it gave none or ends first.
  std::optional<Named> named() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return named_given_ || ending_; });
    return std::move(named_);
  }
  // Gives the thread's make the new names (none: it makes no steps).
  void name(std::optional<Named> named) {
    {
      std::lock_guard lock(mutex_);
      named_ = std::move(named);
      named_given_ = true;
    }
    changed_.notify_all();
  }
  // After `end`: the journal made, unless steps took it.
  rename_journal::Prepared* unused() { return prepared_ ? &*prepared_ : nullptr; }
  ~JournalAhead() {
    end();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run(const std::string& dir) {
    auto ready = rename_journal::prepare(dir, false);
    std::unique_lock lock(mutex_);
    if (ready) prepared_.emplace(std::move(*ready));
    changed_.wait(lock, [&] { return make_ || ending_; });
    if (make_ && prepared_) {
      auto make = std::move(make_);
      lock.unlock();
      std::optional<Steps> steps = make(*prepared_);
      lock.lock();
      if (steps) prepared_.reset();
      steps_ = std::move(steps);
    }
    done_ = true;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<rename_journal::Prepared> prepared_;
  Make make_;
  std::optional<Named> named_;
  bool named_given_ = false, ending_ = false, done_ = false;
  std::optional<Steps> steps_;
  std::thread thread_;
};

// Work done on a thread of its own (or at once, where none can be had)
// while the caller goes on, until `join`.
class Beside {
 public:
  explicit Beside(std::function<void()> work) : work_(std::move(work)) {
    try {
      thread_ = std::thread(work_);
    } catch (const std::system_error&) {
      work_();
    }
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  ~Beside() { join(); }

 private:
  std::function<void()> work_;
  std::thread thread_;
};

// An apply's first writes made on a thread of their own.
class StepsAhead {
 public:
  using Steps = std::expected<rename_batch::ApplySteps, OpError>;
  void start(std::function<Steps()> make) {
    work_.emplace([this, make = std::move(make)] { steps_.emplace(make()); });
  }
  // The steps made, if any were.
  std::optional<Steps> take() {
    if (work_) work_->join();
    return std::move(steps_);
  }

 private:
  std::optional<Steps> steps_;
  std::optional<Beside> work_;  // joined before steps_ goes
};

}  // namespace

RunResult run_rename_batch(const RenameBatch& c) {
  JournalAhead journal;
  if (!c.dry_run)
    if (auto dir = user_dirs::app_journal_dir()) journal.start(std::move(*dir));
  // The folder is read once, for the items' types and for the plan, on
  // another thread while the plan file is checked and its names lowered.
  FolderAhead ahead;
  CliRenamePlan plan = TRY(read_plan_file(c.plan, [&](std::string_view dir) { ahead.start(dir); }));
  // The journal's thread reads the plan and its new names: it ends first.
  std::optional<rename_batch::Planner> planning;
  struct Ended {
    JournalAhead& journal;
    ~Ended() { journal.end(); }
  } ended{journal};
  // The journal's thread makes every item's temporary name meanwhile, and
  // as soon as the new names are known and the folder is open writes the
  // journal, while the folder's names are read and the plan is finished
  // here. It holds the entries whose name changes, which are the "ok" ones
  // if the plan can be applied (if it cannot, the journal is removed
  // unused; if an item is a folder, or the folder holds a temporary name of
  // this process, the steps are made again).
  const bool handed = journal.started() && ahead.lists(plan.dir);
  if (handed)
    journal.hand([&](rename_journal::Prepared& prepared) -> std::optional<JournalAhead::Steps> {
      std::vector<uint32_t> every(plan.items.size());
      for (uint32_t i = 0; i < every.size(); ++i) every[i] = i;
      rename_batch::ApplySteps steps = rename_batch::temp_steps(plan.items, std::move(every));
      auto named = journal.named();
      if (!named) return std::nullopt;
      // Most batches change every name.
      if (named->changed.size() != plan.items.size())
        steps = rename_batch::temp_steps(plan.items, std::move(named->changed));
      const rename_batch::Listing* opened = ahead.opened();
      if (!opened) return std::nullopt;
      return rename_batch::begin_apply_unlisted(*opened, plan.items, *named->to, std::move(steps), std::move(prepared));
    });
  auto compiled = rename_batch::compile_rules(plan.rules);
  rename_batch::Planner& planner = planning.emplace(plan.items, false);
  // New names as if every item were a file, while the folder is read: most
  // batches hold no folder (if this one does, they are computed again).
  // They are computed beside the items' names going into the planner's
  // table.
  bool as_files = false;
  {
    Beside naming([&] { as_files = compiled && planner.rename(*compiled, nullptr); });
    planner.index();
  }
  const bool early = handed && as_files && planner.all_usable();
  if (handed)
    journal.name(early ? std::optional(JournalAhead::Named{&planner.new_names(), planner.changed()}) : std::nullopt);
  // What the plan needs of the new names alone, while the folder's names
  // are still being read.
  if (as_files) planner.count_targets();
  auto& listing = ahead.take(plan.dir);
  if (!listing) return fail(op_error_text(listing.error()));
  // Always journalled, in the per-user folder (the state store need not
  // exist); earlier batches were settled when the program started.
  std::optional<rename_journal::Place> place;
  if (!c.dry_run) {
    const auto store = state_store();
    auto where = state::journal_place(user_dirs::app_journal_dir(), store ? std::optional(store->dir()) : std::nullopt);
    if (!where) return fail(op_error_text(where.error()));
    place.emplace(std::move(*where));
  }
  if (!compiled) return fail(op_error_text(compiled.error()));
  planner.add_folder(listing->names, &listing->types);
  const std::vector<char> dirs = item_kinds(plan, *listing, planner.item_types());
  const bool renamed_again = !as_files || std::find(dirs.begin(), dirs.end(), 1) != dirs.end();
  // The early steps (and their journal) hold names that change now, or
  // journal an entry that is not the batch's.
  const bool again = early && (renamed_again || rename_batch::holds_own_temp_names(*listing));
  if (again) (void)journal.end();
  if (renamed_again)
    if (auto named = planner.rename(*compiled, &dirs); !named) return fail(op_error_text(named.error()));
  const bool late = !early || again;
  // The journal made ahead, unless the early steps took it.
  rename_journal::Prepared* unused = nullptr;
  if (late) {
    (void)journal.end();
    unused = journal.unused();
  }
  StepsAhead ahead_steps;
  if (late && !c.dry_run && planner.all_usable())
    ahead_steps.start([&, changed = planner.changed()]() mutable {
      return rename_batch::begin_apply(*listing, plan.items, planner.new_names(), std::move(changed), &*place, unused);
    });
  planner.settle();
  auto steps = late ? ahead_steps.take() : journal.end();
  const rename_batch::PlanRows rows = planner.finish();
  if (c.dry_run) return preview_rename(plan, rows);
  if (auto refused = rename_batch::refusal(rows)) return fail(op_error_text(*refused));
  std::expected<ApplyReport, OpError> report;
  if (steps && (!*steps || (*steps)->ok.size() == rows.okCount)) {
    if (!*steps) return fail(op_error_text(steps->error()));
    report = rename_batch::run_apply(*listing, plan.items, rows.to, std::move(**steps));
  } else {
    // Steps made for other rows go first, with their journal.
    const bool made = steps.has_value();
    steps.reset();
    report = rename_batch::apply_rows(*listing, plan.items, rows, &*place, made ? nullptr : unused);
  }
  if (!report) return fail(op_error_text(report.error()));
  return print_report(*report);
}

RunResult run_sync(const Sync& c) {
  const auto direction = sync_dir::parse_direction(c.direction);
  if (!direction) return fail("--direction 仅支持 ltr|rtl|both: " + c.direction);
  auto plan = sync_dir::plan_sync(c.left, c.right, *direction, c.delete_extras);
  if (!plan) return fail(store_error_text(plan.error()));
  if (c.dry_run) {
    print_sync_plan(*plan);
    return {};
  }
  if (plan->truncated) return fail("[truncated] 扫描超限，计划不完整——缩小同步范围或分子目录执行");
  auto report = sync_dir::apply_sync(*plan);
  if (!report) return fail(store_error_text(report.error()));
  out(fmt::format("sync → {} ok, {} failed", report->done, report->failed));
  for (const SyncOpError& e : report->errors) err(fmt::format("  [{}] {}: {}", e.code, e.rel, e.message));
  if (report->failed != 0) return fail(fmt::format("{} 项未同步", report->failed));
  return {};
}

}  // namespace tw::cli
