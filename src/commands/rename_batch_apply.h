// The command "rename_batch_apply": plans anew, renames, and records the
// outcome in the operation log.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "commands/cmd_error.h"
#include "files/rename_batch.h"
#include "services/app.h"

namespace tw {

struct RenameBatchApplyArgs {
  std::string dir;
  std::vector<BatchItem> items;
  std::vector<RenameRule> rules;
};
TW_JSON_RECORD_AS(RenameBatchApplyArgs, "RenameBatchApplyArgs", json::required("dir", &RenameBatchApplyArgs::dir),
                  json::required("items", &RenameBatchApplyArgs::items),
                  json::required("rules", &RenameBatchApplyArgs::rules));

struct RenameBatchApplyResult {
  ApplyReport report;
};
TW_JSON_RECORD(RenameBatchApplyResult, report);

}  // namespace tw

namespace tw::rename_batch_apply {

// Logs the failure as "rename batch rule error" and copies code and message.
CmdError rule_err(OpError e);

// `rename_batch::apply_batch`; whenever a report comes back, one log record
// (section "files", action "renameBatch") with the "dir" text as received.
std::expected<RenameBatchApplyResult, CmdError> rename_batch_apply(const AppHandle& app, RenameBatchApplyArgs args);

}  // namespace tw::rename_batch_apply
