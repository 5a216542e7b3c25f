// Rename rules written as their JSON text, for the batch-rename suites.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "files/rename_batch.h"

namespace tw::test {

// The rule list of `json_text`; a text the reader refuses fails the test.
inline std::vector<RenameRule> rules_of(std::string_view json_text) {
  auto r = json::read<std::vector<RenameRule>>(json_text);
  EXPECT_TRUE(r) << json_text << ": " << r.error();
  return r ? *r : std::vector<RenameRule>{};
}

}  // namespace tw::test
