// The command "rename_batch_preview": the plan of a batch, touching nothing.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "commands/cmd_error.h"
#include "files/rename_batch.h"

namespace tw {

struct RenameBatchPreviewArgs {
  std::string dir;
  std::vector<BatchItem> items;
  std::vector<RenameRule> rules;
};
TW_JSON_RECORD_AS(RenameBatchPreviewArgs, "RenameBatchPreviewArgs", json::required("dir", &RenameBatchPreviewArgs::dir),
                  json::required("items", &RenameBatchPreviewArgs::items),
                  json::required("rules", &RenameBatchPreviewArgs::rules));

struct RenameBatchPreviewResult {
  RenamePlan plan;
};
TW_JSON_RECORD(RenameBatchPreviewResult, plan);

}  // namespace tw

namespace tw::rename_batch_preview {

// Logs the failure as "rename batch rule error" and copies code and message.
CmdError rule_err(OpError e);

// `rename_batch::plan_dir` of the arguments; nothing is written or recorded.
std::expected<RenameBatchPreviewResult, CmdError> rename_batch_preview(RenameBatchPreviewArgs args);

}  // namespace tw::rename_batch_preview
