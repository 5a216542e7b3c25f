// The batch-rename plan file: {"dir", "items", "rules"} (or the three in an
// array), read strictly: all three keys required, none twice, nothing but
// white space after the value.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "files/rename_batch.h"
#include "support/json_fwd.h"

namespace tw::cli {

struct CliRenamePlan {
  std::string dir;
  std::vector<std::string> items;  // names inside `dir`, in order
  std::vector<RenameRule> rules;
  bool operator==(const CliRenamePlan&) const = default;
};

// A plan file larger than this is refused rather than read.
inline constexpr size_t kPlanFileMax = 64u << 20;

// Reads and checks the plan file at `path`; the error is the "[badPlan] …"
// text to print.
std::expected<CliRenamePlan, std::string> read_plan_file(const std::string& path);

// One item per name: `dir` joined with the name, and whether that path is
// a folder now, as the listing of `dir` tells. The names move into the
// items.
std::vector<BatchItem> batch_items(CliRenamePlan& plan, const rename_batch::Listing& listing);

}  // namespace tw::cli

TW_JSON_RECORD_AS(tw::cli::CliRenamePlan, "CliRenamePlan", ::tw::json::required("dir", &tw::cli::CliRenamePlan::dir),
                  ::tw::json::required("items", &tw::cli::CliRenamePlan::items),
                  ::tw::json::required("rules", &tw::cli::CliRenamePlan::rules));
