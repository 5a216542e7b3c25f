// The batch-rename plan file: {"dir", "items", "rules"} (or the three in an
// array), read strictly: all three keys required, none twice, nothing but
// white space after the value.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/rename_batch.h"
#include "support/record_io.h"

namespace tw::cli {

struct CliRenamePlan {
  std::string dir;
  TextList items;  // names inside `dir`, in order
  std::vector<RenameRule> rules;
  bool operator==(const CliRenamePlan&) const = default;
};

// A plan file larger than this is refused rather than read.
inline constexpr size_t kPlanFileMax = 64u << 20;

// Reads and checks the plan file at `path`; the error is the "[badPlan] …"
// text to print. Once the file is read, and before it is checked, `early`
// is given the folder it most likely names (the text of its first key,
// where that is "dir"), so that the caller can start on that folder.
std::expected<CliRenamePlan, std::string> read_plan_file(const std::string& path,
                                                         const std::function<void(std::string_view)>& early = {});

// Whether each item is a folder now, from the types the listing of `dir`
// gave the items (`Planner::item_types`); a link, an entry whose type the
// listing does not give, or an item it does not name (a path rather than a
// name) is looked up by itself.
std::vector<char> item_kinds(const CliRenamePlan& plan, const rename_batch::Listing& listing,
                             const std::vector<unsigned char>& types);

}  // namespace tw::cli

TW_JSON_RECORD_AS(tw::cli::CliRenamePlan, "CliRenamePlan", ::tw::json::required("dir", &tw::cli::CliRenamePlan::dir),
                  ::tw::json::required("items", &tw::cli::CliRenamePlan::items),
                  ::tw::json::required("rules", &tw::cli::CliRenamePlan::rules));
