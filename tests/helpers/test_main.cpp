// Entry of every suite: the process gets its own HOME, XDG folders and
// APPDATA under a fresh temp folder, so no test sees the user's data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "helpers/temp.h"

int main(int argc, char** argv) {
  const std::string& root = tw::test::process_root();
  auto set = [&](const char* var, const std::string& sub) {
    std::string p = root + "/" + sub;
    std::filesystem::create_directories(p);
    ::setenv(var, p.c_str(), 1);
  };
  set("HOME", "home");
  set("XDG_DATA_HOME", "home/.local/share");
  set("XDG_STATE_HOME", "home/.local/state");
  set("XDG_CONFIG_HOME", "home/.config");
  set("XDG_CACHE_HOME", "home/.cache");
  set("APPDATA", "appdata");
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (rc == 0 && !std::getenv("TW_KEEP_TMP")) tw::test::remove_tree(root);
  return rc;
}
