// The strict reader against itself: the text source and the value source
// (the same text parsed by nlohmann first) must agree on every record the
// text source accepts, and an accepted state must survive a round trip.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/state.h"
#include "support/json_value.h"

namespace {

struct Leaf {
  std::string s;
  uint8_t small = 0;
  bool operator==(const Leaf&) const = default;
};

struct Probe {
  std::string text;
  int64_t i = 0;
  uint64_t u = 0;
  uint32_t n = 0;
  double f = 0;
  bool b = false;
  std::optional<std::string> opt;
  std::vector<int16_t> list;
  std::map<std::string, Leaf> map;
  std::vector<Leaf> leaves;
  bool operator==(const Probe&) const = default;
};

}  // namespace

TW_JSON_RECORD(Leaf, s, small);
TW_JSON_RECORD(Probe, text, i, u, n, f, b, opt, list, map, leaves);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto strict = tw::json::read<Probe>(text);
  if (strict) {
    auto value = tw::json::parse(text);
    // The value parser refuses some texts the strict one takes (bytes that
    // are no UTF-8); where both parse, both readers must give the same record.
    if (value) {
      auto loose = tw::json::from_value<Probe>(*value);
      if (!loose || !(*loose == *strict)) std::abort();
    }
    auto again = tw::json::read<Probe>(tw::json::write(*strict));
    if (!again || !(*again == *strict)) std::abort();
  }

  if (auto state = tw::state::read_state(text)) {
    auto again = tw::state::read_state(tw::state::write_state(*state));
    if (!again || !(*again == *state)) std::abort();
  }
  return 0;
}
