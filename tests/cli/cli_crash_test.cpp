// The console program killed (kill -9) in the middle of copies, moves and
// sync applies: every file is afterwards absent, whole, or under a
// temporary name that the next run into that folder removes.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>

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


// ---- killed at random points, many times over ----------------------------------------

constexpr int kCycles = 30;

// A file's content by its number: every file differs, and a short or mixed
// copy shows.
std::string content_of(int i) {
  const size_t size = i % 5 == 0 ? (size_t{1} << 20) + static_cast<size_t>(i) * 4099 : 1000 + static_cast<size_t>(i) * 37;
  std::string out(size, '\0');
  uint32_t x = 2654435761u * static_cast<uint32_t>(i + 1);
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

constexpr int kFiles = 24;

// "d<i%4>/f<i>.bin" for the files of a tree.
std::string rel_of(int i) { return "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin"; }

void make_tree(const std::string& root) {
  for (int i = 0; i < kFiles; ++i) {
    make_dirs(root + "/d" + std::to_string(i % 4));
    write_file(root + "/" + rel_of(i), content_of(i));
  }
}

// The files below `dir` that are not temporary, as relative paths.
std::map<std::string, std::string> files_below(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || os::is_temp_name(it->path().filename().string())) continue;
    out[it->path().lexically_relative(dir).string()] = read_file(it->path().string());
  }
  return out;
}

size_t entries_below(const std::string& dir) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// Runs the program and kills it once `progress` reaches `at` (or lets it
// end when it ends first).
void kill_at(const std::vector<std::string>& args, const CliEnv& env, const std::function<size_t()>& progress,
             size_t at) {
  CliProcess p(args, env);
  while (p.running() && progress() < at) {
  }
  ::kill(p.pid(), SIGKILL);
  (void)p.finish();
}

class CliKillLoop : public CliCrash {
 protected:
  void SetUp() override {
    CliCrash::SetUp();
    const uint32_t seed = std::random_device{}();
    rng.seed(seed);
    RecordProperty("seed", std::to_string(seed));
    std::cout << "seed " << seed << "\n";
  }
  size_t pick(size_t most) { return std::uniform_int_distribution<size_t>(0, most)(rng); }
  std::mt19937 rng;
};

TEST_F(CliKillLoop, CopiesLandWholeOrNotAtAll) {
  make_tree(root / "src");
  const auto want = files_below(root / "src");
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    remove_tree(root / "dest");
    make_dirs(root / "dest");
    kill_at({"copy", root / "src", root / "dest"}, env, [&] { return entries_below(root / "dest"); },
            pick(kFiles + 6));
    for (const auto& [rel, data] : files_below(root / "dest/src")) {
      ASSERT_TRUE(want.contains(rel)) << rel;
      EXPECT_EQ(data, want.at(rel)) << rel;  // whole, never short
    }
    // The next run completes the copy and clears what the killed one left.
    const CliRun again = run_cli({"copy", root / "src", root / "dest", "--overwrite"}, env);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(files_below(root / "dest/src"), want);
    EXPECT_TRUE(temps_below(root / "dest").empty());
  }
}

TEST_F(CliKillLoop, MovesAcrossVolumesLoseNothing) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second volume at /dev/shm";
  TempDir mem_dir_guard;  // only for its unique name
  const std::string shm = "/dev/shm/tw-kill-" + fs::path(mem_dir_guard.path()).filename().string();
  struct Remove {
    std::string p;
    ~Remove() { remove_tree(p); }
  } cleanup{shm};
  std::map<std::string, std::string> want;
  for (int i = 0; i < kFiles; ++i) want[rel_of(i)] = content_of(i);
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    remove_tree(shm);
    remove_tree(root / "dest");
    make_tree(shm + "/src");
    make_dirs(root / "dest");
    kill_at({"move", shm + "/src", root / "dest"}, env, [&] { return entries_below(root / "dest"); },
            pick(kFiles + 6));
    // Every file is whole on one side at least, and nowhere short.
    const auto left = files_below(shm + "/src"), moved = files_below(root / "dest/src");
    for (const auto& [rel, data] : want) {
      auto a = left.find(rel), b = moved.find(rel);
      EXPECT_TRUE(a != left.end() || b != moved.end()) << rel << " is lost";
      EXPECT_TRUE(a == left.end() || a->second == data) << rel;
      EXPECT_TRUE(b == moved.end() || b->second == data) << rel;
    }
    if (!fs::exists(shm + "/src")) continue;
    // The next run finishes the move and clears what the killed one left.
    const CliRun again = run_cli({"move", shm + "/src", root / "dest", "--overwrite"}, env);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(files_below(root / "dest/src"), want);
    EXPECT_FALSE(fs::exists(shm + "/src"));
    EXPECT_TRUE(temps_below(root / "dest").empty());
  }
}

TEST_F(CliKillLoop, MirrorSyncsTrashOnlyTheirExtras) {
  const std::string trash = root / "home/.local/share/Trash/files";
  make_tree(root / "l");
  std::map<std::string, std::string> want = files_below(root / "l");
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    remove_tree(root / "r");
    remove_tree(root / "home/.local/share/Trash");
    // The right side: older versions of half the files, and extras.
    std::map<std::string, std::string> before;
    for (int i = 0; i < kFiles; i += 2) {
      make_dirs(root / "r/d" + std::to_string(i % 4));
      before[rel_of(i)] = "old version " + std::to_string(i);
      write_file(root / "r/" + rel_of(i), before[rel_of(i)]);
      set_mtime(root / "r/" + rel_of(i), 1000000000);
    }
    std::map<std::string, std::string> extras;
    for (int i = 0; i < 6; ++i) {
      const std::string name = "extra-" + std::to_string(i) + ".txt";
      extras[name] = "extra " + std::to_string(i);
      make_dirs(root / "r/x" + std::to_string(i % 2));
      write_file(root / "r/x" + std::to_string(i % 2) + "/" + name, extras[name]);
    }
    const auto progress = [&] { return entries_below(root / "r") + entries_below(trash); };
    kill_at({"sync", root / "l", root / "r", "--delete"}, env, progress, progress() + pick(kFiles));
    for (const auto& [rel, data] : files_below(root / "r")) {
      if (rel.starts_with("x")) {
        EXPECT_EQ(data, extras[fs::path(rel).filename().string()]) << rel;
        continue;
      }
      ASSERT_TRUE(want.contains(rel)) << rel;
      // The left version whole, or the right one untouched.
      EXPECT_TRUE(data == want[rel] || (before.contains(rel) && data == before[rel])) << rel;
    }
    // Only extras, whole (a killed trashing may leave its record, so a
    // later one takes another name).
    const auto extra_texts = [&] {
      std::multiset<std::string> out;
      for (const auto& [name, data] : extras) out.insert(data);
      return out;
    }();
    for (const auto& [name, data] : files_below(trash)) EXPECT_TRUE(extra_texts.contains(data)) << name;
    const CliRun again = run_cli({"sync", root / "l", root / "r", "--delete"}, env);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(files_below(root / "r"), want);
    EXPECT_TRUE(temps_below(root / "r").empty());
    std::multiset<std::string> in_trash;
    for (const auto& [name, data] : files_below(trash)) in_trash.insert(data);
    EXPECT_EQ(in_trash, extra_texts);
  }
}

}  // namespace
}  // namespace tw::test
