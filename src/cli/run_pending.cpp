// Families whose commands parse but do not run yet: each answers that it
// is not available, after the state-folder check every one of them makes
// first. A family's own file replaces its line here.
#include "cli/run_families.h"
#include "support/try.h"

namespace tw::cli {

RunResult run_remote(const Remote&) {
  TRY(state_store());
  return fail("remote 命令尚未提供");
}

}  // namespace tw::cli
