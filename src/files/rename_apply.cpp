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
  // Taken out before the general classification so that an occupied target name is reported as
  // DestExists.
  if (e.err == EEXIST) return FsError::of(FsError::Kind::DestExists);
  return fscore::classify(e);
}

}  // namespace

void append_temp_name(std::string& out, long pid, uint64_t index, std::string_view old_name) {
  const size_t start = out.size();
  out += kTempPrefix;
  fmt::format_int p(pid), i(index);
  out.append(p.data(), p.size());
  out += '-';
  out.append(i.data(), i.size());
  out += '-';
  // Process and index alone make the name unique; the old name is only a
  // hint, cut (on a character boundary) so the whole fits one name.
  const size_t head = out.size() - start;
  // The head is measured from `start` because `out` may already hold earlier names. For process
  // 1234 and index 5 it is ".tw-rn-1234-5-", 14 bytes, and the old name gets what is left of
  // kMaxNameBytes.
  size_t room = kMaxNameBytes > head ? kMaxNameBytes - head : 0;
  if (old_name.size() > room) {
    while (room > 0 && (static_cast<unsigned char>(old_name[room]) & 0xC0) == 0x80) --room;
    old_name = old_name.substr(0, room);
  }
  out.append(old_name);
}

std::string temp_name(long pid, uint64_t index, std::string_view old_name) {
  std::string out;
  append_temp_name(out, pid, index, old_name);
  return out;
}

std::expected<ApplyReport, OpError> apply_batch(std::string_view dir, std::vector<BatchItem> items,
                                                const std::vector<RenameRule>& rules,
                                                const rename_journal::Place* journal_place) {
  // Must run before the folder is listed: recovery may rename entries, and the new plan has to see
  // the names as they are afterwards.
  if (journal_place) rename_journal::recover(*journal_place);
  return apply_listed(TRY(list_folder(dir)), std::move(items), rules, journal_place);
}

// Defaulted in this file, where Journal is a complete type, as destroying the journal that the
// steps own requires.
ApplySteps::ApplySteps() = default;
ApplySteps::ApplySteps(ApplySteps&&) noexcept = default;
ApplySteps& ApplySteps::operator=(ApplySteps&&) noexcept = default;
ApplySteps::~ApplySteps() = default;

std::optional<OpError> refusal(const PlanRows& rows) {
  // No value means the plan may run; otherwise the message carries the conflict, invalid and
  // executable counts, in that order.
  if (rows.canApply) return std::nullopt;
  return OpError{fmt::format("批量改名被拒绝：冲突 {} 项、非法 {} 项、可执行 {} 项", rows.conflictCount,
                             rows.invalidCount, rows.okCount),
                 "badPlan"};
}

ApplySteps temp_steps(const TextList& names, std::vector<uint32_t> ok) {
  const long pid = static_cast<long>(::getpid());
  ApplySteps steps;
  steps.ok = std::move(ok);
  // Every name renamed is NUL-free: an "ok" entry's old name is one entry
  // of the folder, its new name passed the name check, and its temporary
  // name is made of the old one.
  steps.temps.reserve(steps.ok.size(), names.bytes() + steps.ok.size() * 24);
  for (const uint32_t i : steps.ok) {
    // The name carries the row index `i`, but it is stored at the position within `ok`. So temps
    // is indexed by k, while names and the new names are indexed by ok[k]; mixing the two would
    // rename the wrong entries.
    append_temp_name(steps.temps.open_text(), pid, i, names[i]);
    steps.temps.close_text();
  }
  return steps;
}

std::expected<ApplySteps, OpError> begin_apply(const Listing& listing, const TextList& names, const TextList& to,
                                               std::vector<uint32_t> ok, const rename_journal::Place* journal_place,
                                               rename_journal::Prepared* prepared) {
  return begin_apply(listing, names, to, temp_steps(names, std::move(ok)), journal_place, prepared);
}

namespace {

// The closing "-" matters: without it the prefix of process 123 would also match the names of
// process 1234.
std::string own_temp_prefix() { return fmt::format("{}{}-", kTempPrefix, static_cast<long>(::getpid())); }

// Writes the journal of `steps` (all of them, or only those `kept` names)
// into `prepared`.
std::expected<ApplySteps, OpError> journal_steps(const Listing& listing, const TextList& names, const TextList& to,
                                                 ApplySteps steps, const std::vector<uint32_t>* kept,
                                                 rename_journal::Prepared prepared) {
  // The open descriptor is asked, not the path, so the journal describes the very folder that the
  // renames will work in.
  auto st = os::fstat(listing.folder.get());
  if (!st) return std::unexpected(io_error(st.error().err));
  const size_t count = kept ? kept->size() : steps.ok.size();
  auto step = [&](size_t j) {
    // `kept` holds positions within `ok`, not row indices. With ok = {2, 5, 7} and kept = {0, 2},
    // the journal gets the steps of rows 2 and 7.
    const uint32_t k = kept ? (*kept)[j] : static_cast<uint32_t>(j);
    return rename_journal::StepView{names[steps.ok[k]], steps.temps[k], to[steps.ok[k]]};
  };
  steps.journal = std::make_unique<rename_journal::Journal>(
      TRY(rename_journal::commit(std::move(prepared), listing.dir.canonical, *st, count, step)));
  return steps;
}

}  // namespace

bool holds_own_temp_names(const Listing& listing) {
  const std::string prefix = own_temp_prefix();
  for (size_t k = 0; k < listing.names.size(); ++k)
    if (listing.names[k].starts_with(prefix)) return true;
  return false;
}

std::expected<ApplySteps, OpError> begin_apply(const Listing& listing, const TextList& names, const TextList& to,
                                               ApplySteps steps, const rename_journal::Place* journal_place,
                                               rename_journal::Prepared* prepared) {
  // With neither a place nor a prepared journal the batch runs unjournalled, and steps.journal
  // stays null for run_apply.
  if (!journal_place && !prepared) return steps;
  // An entry already at a temporary name of this process is not one of
  // ours: the journal leaves it out, and its rename fails. Such names are
  // read from the folder's listing, not looked up one by one.
  const std::string prefix = own_temp_prefix();
  // The views point into the listing's names, so the listing must stay unchanged while this set is
  // used.
  std::unordered_set<std::string_view> taken;
  for (size_t k = 0; k < listing.names.size(); ++k)
    if (listing.names[k].starts_with(prefix)) taken.insert(listing.names[k]);
  std::vector<uint32_t> kept;
  if (!taken.empty())
    for (uint32_t k = 0; k < steps.ok.size(); ++k)
      if (!taken.contains(steps.temps[k])) kept.push_back(k);
  // A journal prepared by the caller wins over journal_place and is moved out, leaving the
  // caller's object spent. If preparing fails here, no entry has been renamed yet.
  auto ready = prepared ? std::move(*prepared) : TRY(rename_journal::prepare(journal_place->dir));
  return journal_steps(listing, names, to, std::move(steps), taken.empty() ? nullptr : &kept, std::move(ready));
}

std::expected<ApplySteps, OpError> begin_apply_unlisted(const Listing& opened, const TextList& names,
                                                        const TextList& to, ApplySteps steps,
                                                        rename_journal::Prepared prepared) {
  // No `kept` list is passed, so every step is journalled and the names in `opened` are not
  // consulted. The caller must know that the temporary names are free; holds_own_temp_names can
  // tell from a full listing.
  return journal_steps(opened, names, to, std::move(steps), nullptr, std::move(prepared));
}

ApplyReport run_apply(const Listing& listing, const TextList& names, const TextList& to, ApplySteps steps) {
  const int fd = listing.folder.get();
  const std::vector<uint32_t>& ok = steps.ok;
  const TextList& temps = steps.temps;
  ApplyReport report;
  std::vector<ApplyError> late;
  std::vector<uint32_t> moved;  // into `ok`
  moved.reserve(ok.size());
  // Stage one clears all the old names before any new one is taken, which is what lets a swap
  // work: for a to b and b to a, a direct first rename would find b occupied. An entry that fails
  // here keeps its old name and takes no part in stage two.
  for (uint32_t k = 0; k < ok.size(); ++k) {
    const size_t i = ok[k];
    if (auto r = os::rename_noreplace(fd, names.c_str(i), fd, temps.c_str(k)); !r) {
      FsError fe = rename_error(r.error());
      std::string code(fe.code()), text = fe.text();
      const std::string from(names[i]);
      log::warn(rename_batch::kTarget, "batch rename stage-1 failed", {{"from", from}, {"code", code}, {"fe", text}});
      ++report.failed;
      report.errors.push_back({from, std::move(code), std::move(text)});
      continue;
    }
    moved.push_back(k);
  }
  // Told after the last move to a temporary name and before the first move to a new one; a journal
  // read after an interruption depends on that order.
  if (steps.journal) steps.journal->stage_two();
  for (const uint32_t k : moved) {
    const size_t i = ok[k];
    auto r = os::rename_noreplace(fd, temps.c_str(k), fd, to.c_str(i));
    if (r) {
      ++report.done;
      continue;
    }
    // The way back can be blocked too. Take a to b and b to c, with c occupied meanwhile: a has
    // already become b, so the second entry cannot return to b and stays at its temporary name.
    bool rolled = os::rename_noreplace(fd, temps.c_str(k), fd, names.c_str(i)).has_value();
    // Classified from the failed rename to the new name, not from the rollback, whose outcome only
    // adds a note to the text.
    FsError fe = rename_error(r.error());
    std::string code(fe.code()), text = fe.text();
    const std::string from(names[i]), target(to[i]);
    log::warn(rename_batch::kTarget, "batch rename stage-2 failed",
              {{"from", from}, {"to", target}, {"code", code}, {"fe", text}, {"rolled", rolled ? "true" : "false"}});
    ++report.failed;
    if (!rolled) text += "（回滚失败，条目留在临时名）";
    late.push_back({from, std::move(code), std::move(text)});
  }
  for (auto& e : late) report.errors.push_back(std::move(e));
  // Reached after failures as well: by now each step is done, rolled back or reported as left
  // behind.
  if (steps.journal) steps.journal->finish();
  log::info(
      rename_batch::kTarget, "batch rename applied",
      {{"dir", listing.dir.display}, {"done", std::to_string(report.done)}, {"failed", std::to_string(report.failed)}});
  return report;
}

std::expected<ApplyReport, OpError> apply_rows(const Listing& listing, const TextList& names, const PlanRows& rows,
                                               const rename_journal::Place* journal_place,
                                               rename_journal::Prepared* prepared) {
  // Refusal covers the whole batch: one plan that cannot apply renames nothing, not even its valid
  // rows.
  if (auto refused = refusal(rows)) return std::unexpected(std::move(*refused));
  std::vector<uint32_t> ok;
  ok.reserve(rows.okCount);
  // Rows of any other status are left alone. The indices are collected in ascending order, which
  // is then the order of both stages.
  for (size_t i = 0; i < rows.status.size(); ++i)
    if (rows.status[i] == PlanStatus::Ok) ok.push_back(static_cast<uint32_t>(i));
  auto steps = TRY(begin_apply(listing, names, rows.to, std::move(ok), journal_place, prepared));
  return run_apply(listing, names, rows.to, std::move(steps));
}

}  // namespace tw::rename_batch
