#include "commands/rename_batch_apply.h"

#include <fmt/format.h>

#include "commands/commands.h"
#include "store/state_rename_journal.h"

namespace tw::rename_batch_apply {

CmdError rule_err(OpError e) {
  return CmdError::wrap(std::move(e), "tarnwick::rename_batch_apply", "rename batch rule error");
}

std::expected<RenameBatchApplyResult, CmdError> rename_batch_apply(const AppHandle& app, RenameBatchApplyArgs args) {
  const StateStore store = commands::store(app);
  // Journalled in the per-user folder of its own, so the batch is protected
  // whether or not the state folder can be written.
  auto journals = state::journal_place(app->app_journal_dir(), store.dir());
  if (!journals) return std::unexpected(rule_err(std::move(journals).error()));
  auto report = rename_batch::apply_batch(args.dir, std::move(args.items), args.rules, &*journals);
  if (!report) return std::unexpected(rule_err(std::move(report).error()));
  store.append_log("files", "renameBatch",
                   fmt::format("{} ok / {} failed in {}", report->done, report->failed, args.dir));
  return RenameBatchApplyResult{std::move(*report)};
}

}  // namespace tw::rename_batch_apply
