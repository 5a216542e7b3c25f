// The text renderings of the console program's output.
#include <gtest/gtest.h>

#include "cli/output.h"

namespace tw::cli {
namespace {

// Each step divides by 1024 up to TB, the largest unit, so 1ull << 50 stays 1024.0 TB. Below 1024
// the count is whole bytes with no decimal.
TEST(CliOutput, SizeText) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048576, "1.0 MB"},
      {3ull << 30, "3.0 GB"},
      {1ull << 40, "1.0 TB"},
      {1ull << 50, "1024.0 TB"},
      {UINT64_MAX, "16777216.0 TB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

// Zero and negative times render as "-". Seconds are dropped, not rounded: 59.999 s past 13:07 is
// still 13:07.
TEST(CliOutput, TimeTextIsUtcPlusEight) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "-"},
      {-5, "-"},
      {1, "1970-01-01 08:00"},
      {1714540020000, "2024-05-01 13:07"},
      {1714540079999, "2024-05-01 13:07"},
      {951782400000, "2000-02-29 08:00"},
      {1709222399000, "2024-02-29 23:59"},
      {4102444800000 - 8 * 3600 * 1000, "2100-01-01 00:00"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(time_text(ms), text) << ms;
}

// The first text is 6 characters but 14 bytes, so a width of 10 adds 4 spaces. Longer text is
// never cut.
TEST(CliOutput, PaddingCountsScalarValues) {
  EXPECT_EQ(pad_right("拷贝 左→右", 10), "拷贝 左→右    ");
  EXPECT_EQ(pad_right("missing", 8), "missing ");
  EXPECT_EQ(pad_right("CONFLICTS", 8), "CONFLICTS");
  EXPECT_EQ(pad_left("1.5 KB", 10), "    1.5 KB");
  EXPECT_EQ(pad_left("é", 3), "  é");
}

}  // namespace
}  // namespace tw::cli
