/*
 * Reads a small JSON object into a record whose optional field `c` is absent, which must not fail.
 */
#include "support/json.h"

#include <gtest/gtest.h>

namespace tw {
namespace {
struct Probe {
  std::string a;
  int64_t b = 0;
  std::optional<std::string> c;
};
}  // namespace
TW_JSON_RECORD(Probe, a, b, c);
}  // namespace tw

TEST(Json, Smoke) {
  auto p = tw::json::read<tw::Probe>(R"({"a":"x","b":5})");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->a, "x");
}
