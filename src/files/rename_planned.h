// Pieces shared by batch rename's planning and its apply (not a public API).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "files/fscore.h"
#include "files/rename_batch.h"
#include "support/os.h"

namespace tw::rename_batch {

inline OpError io_error(int err) { return OpError{os::error_text(err), "io"}; }

// The plan, and the folder it was made from, kept open so the renames act
// on the very folder that was listed even if its path changes meanwhile.
struct Planned {
  fscore::DirPaths dir;
  os::Fd folder;
  RenamePlan plan;
};

// Normalises, opens and lists `dir`, then plans; with `temps`, also collects
// the folder's names that begin with `temp_prefix`.
std::expected<Planned, OpError> plan_in(std::string_view dir, std::vector<BatchItem> items,
                                        const std::vector<RenameRule>& rules, std::string_view temp_prefix = {},
                                        std::unordered_set<std::string>* temps = nullptr);

}  // namespace tw::rename_batch
