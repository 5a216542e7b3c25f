// Test switches of the system-call layer, undone when the scope ends.
#pragma once

#include "support/os.h"

namespace tw::test {

// While it lives the file systems seem to lack RENAME_NOREPLACE.
struct WithoutNoReplace {
  WithoutNoReplace() { os::simulate_no_noreplace(true); }
  ~WithoutNoReplace() { os::simulate_no_noreplace(false); }
  WithoutNoReplace(const WithoutNoReplace&) = delete;
  WithoutNoReplace& operator=(const WithoutNoReplace&) = delete;
};

}  // namespace tw::test
