// A table's cells against the plain form of the same records, for every
// kind of field a list writer reads: in place or through the field's codec.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "shell/tables.h"
#include "support/json_value.h"

namespace tw {
namespace {

struct Cells {
  bool flag = false;
  std::string text;
  int64_t signed64 = 0;
  uint64_t unsigned64 = 0;
  int32_t signed32 = 0;
  uint16_t unsigned16 = 0;
  double real = 0;
  std::optional<std::string> maybe;
};

struct Sheet {
  std::vector<Cells> rows;
};

}  // namespace
}  // namespace tw
TW_JSON_RECORD(tw::Cells, flag, text, signed64, unsigned64, signed32, unsigned16, real, maybe);
TW_JSON_RECORD(tw::Sheet, rows);
namespace tw {
namespace {

TEST(TableCells, EveryKindOfFieldIsWrittenAsItsPlainForm) {
  using lim64 = std::numeric_limits<int64_t>;
  Sheet s;
  s.rows.push_back({true, "a", lim64::min(), std::numeric_limits<uint64_t>::max(), -7, 65535, 0.5, "x"});
  s.rows.push_back({false, "b\"\xFF", lim64::max(), 0, std::numeric_limits<int32_t>::min(), 0, -1e300, std::nullopt});
  s.rows.push_back({true, "", -1, 1, 0, 1, 0, ""});
  tables::TableWriter writer(2);
  json::Writer w;
  w.lists = &writer;
  w.write(s);
  ASSERT_TRUE(writer.wrote_table);
  auto table = json::parse(w.out);
  auto plain = json::parse(json::write(s));
  ASSERT_TRUE(table && plain) << w.out;
  const json::Value& t = (*table)["rows"];
  const json::Value& keys = t["keys"];
  EXPECT_EQ(t["kinds"], "bvvvvvvv");
  ASSERT_EQ(t["rows"].size(), s.rows.size() * keys.size());
  for (size_t i = 0; i < s.rows.size(); ++i)
    for (size_t f = 0; f < keys.size(); ++f) {
      const json::Value& want = (*plain)["rows"][i][keys[f].get<std::string>()];
      const json::Value& cell = t["rows"][i * keys.size() + f];
      // As texts: values compare equal across signed and unsigned numbers.
      EXPECT_EQ(json::write(cell), json::write(want.is_boolean() ? json::Value(want.get<bool>() ? 1 : 0) : want))
          << "row " << i << ", " << keys[f] << ": " << w.out;
    }
}

}  // namespace
}  // namespace tw
