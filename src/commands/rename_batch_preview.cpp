/*
 * Plans a batch rename without carrying it out: the folder, items and rules go to the planner, and
 * its plan or its logged, converted error comes back.
 */
#include "commands/rename_batch_preview.h"

namespace tw::rename_batch_preview {

CmdError rule_err(OpError e) {
  return CmdError::wrap(std::move(e), "tarnwick::rename_batch_preview", "rename batch rule error");
}

std::expected<RenameBatchPreviewResult, CmdError> rename_batch_preview(RenameBatchPreviewArgs args) {
  auto plan = rename_batch::plan_dir(args.dir, std::move(args.items), args.rules);
  if (!plan) return std::unexpected(rule_err(std::move(plan).error()));
  return RenameBatchPreviewResult{std::move(*plan)};
}

}  // namespace tw::rename_batch_preview
