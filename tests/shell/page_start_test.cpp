// The first listings the window reads ahead are the ones the page's
// start-up asks for: the cases of the page's own test, for both sides.
#include "shell/page_start.h"

#include <gtest/gtest.h>

#include "helpers/temp.h"
#include "remote/remote.h"
#include "store/state.h"
#include "support/json_value.h"

namespace tw {
namespace {

TEST(PageStart, FirstListingsAreThoseThePageAsksFor) {
  auto fixture = json::parse(test::read_file(TW_FIRST_LISTINGS_FIXTURE));
  ASSERT_TRUE(fixture);
  const auto& cases = (*fixture)["cases"];
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    auto state = state::read_state(json::write(c["state"]));
    ASSERT_TRUE(state) << state.error();
    auto drives = json::read<std::vector<DriveInfo>>(json::write(c["drives"]));
    ASSERT_TRUE(drives) << drives.error();
    // The page lists a remote folder with the remote command: not read ahead.
    std::vector<ListingArgs> want;
    for (const auto& l : c["listings"])
      if (!remote::is_remote(l["path"].get<std::string>()))
        want.push_back({l["path"].get<std::string>(), l["showHidden"].get<bool>(), l["sortBy"].get<std::string>(),
                        l["sortDir"].get<std::string>()});
    EXPECT_EQ(page_start::first_listings(*state, *drives), want);
  }
}

}  // namespace
}  // namespace tw
