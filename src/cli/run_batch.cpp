// Batch rename from a plan file and folder sync, each previewed (dry run)
// or applied. Applied, a failed item is reported on standard error and the
// rest goes on; the summary goes to standard output.
#include <sys/stat.h>

#include <fmt/format.h>

#include "cli/output.h"
#include "cli/plan_file.h"
#include "cli/run_families.h"
#include "files/rename_batch.h"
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

RunResult preview_rename(const CliRenamePlan& plan, rename_batch::Listing listing, std::vector<BatchItem> items) {
  auto p = rename_batch::plan_listed(std::move(listing), std::move(items), plan.rules);
  if (!p) return fail(op_error_text(p.error()));
  out(fmt::format("{}  ({} items, DRY-RUN)", plan.dir, p->entries.size()));
  for (const PlanEntry& e : p->entries)
    out(fmt::format("{} {} -> {}", pad_right(status_label(e.status), 8), e.from, e.to));
  out(fmt::format("ok={} unchanged={} conflict={} invalid={} canApply={}", p->okCount, p->unchangedCount,
                  p->conflictCount, p->invalidCount, p->canApply));
  return {};
}

RunResult apply_rename(const CliRenamePlan& plan, rename_batch::Listing listing, std::vector<BatchItem> items) {
  // Always journalled, in the per-user folder (the state store need not
  // exist); earlier batches were settled when the program started.
  const auto store = state_store();
  auto journals = state::journal_place(user_dirs::app_journal_dir(),
                                       store ? std::optional(store->dir()) : std::nullopt);
  if (!journals) return fail(op_error_text(journals.error()));
  auto report = rename_batch::apply_listed(std::move(listing), std::move(items), plan.rules, &*journals);
  if (!report) return fail(op_error_text(report.error()));
  out(fmt::format("rename → {} ok, {} failed", report->done, report->failed));
  for (const ApplyError& e : report->errors) err(fmt::format("  [{}] {}: {}", e.code, e.from, e.message));
  if (report->failed != 0) return fail(fmt::format("{} 项未改名", report->failed));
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

RunResult run_rename_batch(const RenameBatch& c) {
  // Everything the batch builds before its first rename (items, listing,
  // plan, temporary names, journal) comes to about 40 times the plan file;
  // the rest of the reserve is room to spare.
  if (struct ::stat st {}; !os::has_nul(c.plan) && ::stat(c.plan.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    os::reserve_heap(static_cast<size_t>(st.st_size) * 64);
  CliRenamePlan plan = TRY(read_plan_file(c.plan));
  // The folder is read once: for the items' types, then for the plan.
  auto listing = rename_batch::list_folder(plan.dir);
  if (!listing) return fail(op_error_text(listing.error()));
  std::vector<BatchItem> items = batch_items(plan, *listing);
  return c.dry_run ? preview_rename(plan, std::move(*listing), std::move(items))
                   : apply_rename(plan, std::move(*listing), std::move(items));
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
