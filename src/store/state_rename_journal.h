// Where the batch-rename journals are kept, and how a recovery records the
// batches it settled.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "files/rename_journal.h"

namespace tw::state {

// The journals in `journal_dir`; a recovery records each batch it settled
// in the operation log (section "files", action "renameBatchRecovered") of
// the state folder `state_dir`, when there is one.
rename_journal::Place rename_journals(std::string journal_dir, std::optional<std::string> state_dir);
// The journals that earlier versions kept in the state folder itself.
inline rename_journal::Place rename_journals(std::string state_dir) { return rename_journals(state_dir, state_dir); }

// The place of a batch about to run: refused with a clear error when there
// is no per-user folder for its journal.
std::expected<rename_journal::Place, OpError> journal_place(const std::expected<std::string, std::string>& journal_dir,
                                                            std::optional<std::string> state_dir);

// At start: settles every journal no running batch holds, in the per-user
// folder and those an earlier version left in the state folder.
void settle_journals(const std::expected<std::string, std::string>& journal_dir,
                     const std::optional<std::string>& state_dir);

}  // namespace tw::state
