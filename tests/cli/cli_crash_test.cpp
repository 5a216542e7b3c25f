// The console program killed (kill -9) in the middle of copies, moves and
// sync applies: every file is afterwards absent, whole, or under a
// temporary name that the next run into that folder removes.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/cli_runner.h"
#include "helpers/temp.h"
#include "support/os.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// The temporary files of copies below `dir`.
std::vector<std::string> temps_below(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    if (os::is_temp_name(it->path().filename().string())) out.push_back(it->path().string());
  return out;
}

// Stops the program once a temporary file below `dir` holds data, so the
// copy is caught in progress; false when the program ended first.
bool stop_mid_copy(CliProcess& p, const std::string& dir) {
  while (p.running()) {
    for (const auto& t : temps_below(dir)) {
      std::error_code ec;
      if (fs::file_size(t, ec) > 0 && !ec) {
        ::kill(p.pid(), SIGSTOP);
        return true;
      }
    }
  }
  return false;
}

class CliCrash : public ::testing::Test {
 protected:
  void SetUp() override { env = isolated_env(root.path()); }
  TempDir root;
  CliEnv env;
};

TEST_F(CliCrash, ACopyKilledMidwayLeavesOnlyATemporaryNameThatTheNextCopyRemoves) {
  make_dirs(root / "src");
  make_dirs(root / "dest");
  constexpr off_t kSize = off_t{256} << 20;
  write_file(root / "src/big.bin", "");
  ASSERT_EQ(::truncate((root / "src/big.bin").c_str(), kSize), 0);

  bool caught = false;
  // A copy that finished before it could be stopped proves nothing: again.
  for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
    remove_tree(root / "dest/big.bin");
    CliProcess copy({"copy", root / "src/big.bin", root / "dest"}, env);
    caught = stop_mid_copy(copy, root / "dest");
    if (caught) {
      // While the data is still being written, the real name does not exist.
      EXPECT_FALSE(exists(root / "dest/big.bin"));
      ::kill(copy.pid(), SIGKILL);
    }
    (void)copy.finish();
  }
  ASSERT_TRUE(caught);
  EXPECT_FALSE(exists(root / "dest/big.bin"));
  ASSERT_EQ(temps_below(root / "dest").size(), 1u);

  const CliRun again = run_cli({"copy", root / "src/big.bin", root / "dest"}, env);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(fs::file_size(root / "dest/big.bin"), static_cast<uintmax_t>(kSize));
  EXPECT_TRUE(temps_below(root / "dest").empty());
}

}  // namespace
}  // namespace tw::test
