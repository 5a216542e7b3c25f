// The batch-rename journals kept in the state folder.
#pragma once

#include <string>

#include "files/rename_journal.h"

namespace tw::state {

// The journals' place in the state folder `state_dir`: a recovery records
// each batch it settled in the operation log (section "files", action
// "renameBatchRecovered").
rename_journal::Place rename_journals(std::string state_dir);

}  // namespace tw::state
