// Batch rename's apply: plan again, then rename in two stages through
// temporary names, journalled while it runs, each failure rolled back.
#include "files/rename_batch.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "files/fscore.h"
#include "files/rename_journal.h"
#include "files/rename_planned.h"
#include "support/log.h"
#include "support/try.h"

namespace tw::rename_batch {

namespace {

constexpr std::string_view kTempPrefix = ".tw-rn-";

FsError rename_error(const os::SysError& e) {
  if (e.err == EEXIST) return FsError::of(FsError::Kind::DestExists);
  return fscore::classify(e);
}

}  // namespace

std::string temp_name(long pid, uint64_t index, std::string_view old_name) {
  std::string out = fmt::format("{}{}-{}-", kTempPrefix, pid, index);
  // Process and index alone make the name unique; the old name is only a
  // hint, cut (on a character boundary) so the whole fits one name.
  size_t room = kMaxNameBytes > out.size() ? kMaxNameBytes - out.size() : 0;
  if (old_name.size() > room) {
    while (room > 0 && (static_cast<unsigned char>(old_name[room]) & 0xC0) == 0x80) --room;
    old_name = old_name.substr(0, room);
  }
  out.append(old_name);
  return out;
}

std::expected<ApplyReport, OpError> apply_batch(std::string_view dir, std::vector<BatchItem> items,
                                                const std::vector<RenameRule>& rules,
                                                const rename_journal::Place* journal_place) {
  if (journal_place) rename_journal::recover(*journal_place);
  return apply_listed(TRY(list_folder(dir)), std::move(items), rules, journal_place);
}

std::expected<ApplyReport, OpError> apply_listed(Listing listing, std::vector<BatchItem> items,
                                                 const std::vector<RenameRule>& rules,
                                                 const rename_journal::Place* journal_place) {
  const long pid = static_cast<long>(::getpid());
  // Names already taken by this process's temporary names, read from the
  // folder's listing (not looked up one by one).
  const std::string prefix = fmt::format("{}{}-", kTempPrefix, pid);
  std::unordered_set<std::string> taken;
  for (const std::string& name : listing.names)
    if (name.starts_with(prefix)) taken.insert(name);
  const fscore::DirPaths paths = std::move(listing.dir);
  const os::Fd folder = std::move(listing.folder);
  const RenamePlan plan = TRY(plan_items(std::move(items), rules, std::move(listing.names)));
  if (!plan.canApply)
    return std::unexpected(OpError{fmt::format("批量改名被拒绝：冲突 {} 项、非法 {} 项、可执行 {} 项",
                                               plan.conflictCount, plan.invalidCount, plan.okCount),
                                   "badPlan"});
  const int fd = folder.get();

  // An entry already at a temporary name is not one of ours: the journal
  // leaves it out, and its rename below fails.
  std::vector<std::string> temps(plan.entries.size());
  for (size_t i = 0; i < plan.entries.size(); ++i)
    if (plan.entries[i].status == PlanStatus::Ok) temps[i] = temp_name(pid, i, plan.entries[i].from);
  std::optional<rename_journal::Journal> journal;
  if (journal_place) {
    auto st = os::fstat(fd);
    if (!st) return std::unexpected(io_error(st.error().err));
    std::vector<rename_journal::StepView> steps;
    steps.reserve(plan.okCount);
    for (size_t i = 0; i < plan.entries.size(); ++i) {
      const PlanEntry& e = plan.entries[i];
      if (e.status == PlanStatus::Ok && !taken.contains(temps[i])) steps.push_back({e.from, temps[i], e.to});
    }
    journal.emplace(TRY(rename_journal::begin(journal_place->dir, paths.canonical, *st, std::move(steps))));
  }

  ApplyReport report;
  std::vector<ApplyError> late;
  struct Moved {
    const PlanEntry* entry;
    std::string temp;
  };
  std::vector<Moved> moved;
  moved.reserve(plan.okCount);
  for (size_t i = 0; i < plan.entries.size(); ++i) {
    const PlanEntry& e = plan.entries[i];
    if (e.status != PlanStatus::Ok) continue;
    std::string temp = std::move(temps[i]);
    if (auto r = os::rename_noreplace(fd, e.from, fd, temp); !r) {
      FsError fe = rename_error(r.error());
      std::string code(fe.code()), text = fe.text();
      log::warn(rename_batch::kTarget, "batch rename stage-1 failed", {{"from", e.from}, {"code", code}, {"fe", text}});
      ++report.failed;
      report.errors.push_back({e.from, std::move(code), std::move(text)});
      continue;
    }
    moved.push_back({&e, std::move(temp)});
  }
  if (journal) journal->stage_two();
  for (const auto& m : moved) {
    const PlanEntry& e = *m.entry;
    auto r = os::rename_noreplace(fd, m.temp, fd, e.to);
    if (r) {
      ++report.done;
      continue;
    }
    bool rolled = os::rename_noreplace(fd, m.temp, fd, e.from).has_value();
    FsError fe = rename_error(r.error());
    std::string code(fe.code()), text = fe.text();
    log::warn(rename_batch::kTarget, "batch rename stage-2 failed",
              {{"from", e.from}, {"to", e.to}, {"code", code}, {"fe", text}, {"rolled", rolled ? "true" : "false"}});
    ++report.failed;
    if (!rolled) text += "（回滚失败，条目留在临时名）";
    late.push_back({e.from, std::move(code), std::move(text)});
  }
  for (auto& e : late) report.errors.push_back(std::move(e));
  if (journal) journal->finish();
  log::info(rename_batch::kTarget, "batch rename applied",
            {{"dir", paths.display}, {"done", std::to_string(report.done)}, {"failed", std::to_string(report.failed)}});
  return report;
}

}  // namespace tw::rename_batch
