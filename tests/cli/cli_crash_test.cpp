// The console program killed (kill -9) in the middle of copies, moves and
// sync applies: every file is afterwards absent, whole, or under a
// temporary name that the next run into that folder removes.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// The bytes the process has written so far (its writes and its copies in
// the kernel); 0 when that cannot be read.
uint64_t written_by(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

class CliCrash : public ::testing::Test {
 protected:
  void SetUp() override { env = isolated_env(root.path()); }
  TempDir root;
  CliEnv env;
};

constexpr off_t kBig = off_t{256} << 20;

TEST_F(CliCrash, ACopyKilledMidwayLeavesNothingBehind) {
  make_dirs(root / "src");
  make_dirs(root / "dest");
  write_file(root / "src/big.bin", "");
  ASSERT_EQ(::truncate((root / "src/big.bin").c_str(), kBig), 0);

  bool caught = false;
  // A copy that finished before it could be stopped proves nothing: again.
  for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
    remove_tree(root / "dest/big.bin");
    CliProcess copy({"copy", root / "src/big.bin", root / "dest"}, env);
    while (copy.running() && written_by(copy.pid()) < (1u << 20)) {
    }
    if (copy.running()) {
      ::kill(copy.pid(), SIGSTOP);
      caught = true;
      // Written with no name: while the data goes in, the real name does not exist.
      EXPECT_FALSE(exists(root / "dest/big.bin"));
      ::kill(copy.pid(), SIGKILL);
    }
    (void)copy.finish();
  }
  ASSERT_TRUE(caught);
  // And nothing at all is left: no name, no temporary file.
  EXPECT_TRUE(fs::is_empty(root / "dest"));

  const CliRun again = run_cli({"copy", root / "src/big.bin", root / "dest"}, env);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(fs::file_size(root / "dest/big.bin"), static_cast<uintmax_t>(kBig));
}

TEST_F(CliCrash, AnOverwriteKilledMidwayLeavesItsOwnDebrisThatTheNextCopyRemoves) {
  make_dirs(root / "src");
  make_dirs(root / "dest");
  write_file(root / "src/big.bin", "");
  ASSERT_EQ(::truncate((root / "src/big.bin").c_str(), kBig), 0);
  // A user's file named like a temporary one is theirs, whatever happens.
  write_file(root / "dest/.tw-tmp-1-1-1", "a user's file");

  bool caught = false;
  for (int attempt = 0; attempt < 10 && !caught; ++attempt) {
    write_file(root / "dest/big.bin", "the old one");
    CliProcess copy({"copy", root / "src/big.bin", root / "dest", "--overwrite"}, env);
    caught = stop_mid_copy(copy, root / "dest");
    if (caught) {
      // A replacement is written under a temporary name beside the old file.
      EXPECT_EQ(read_file(root / "dest/big.bin"), "the old one");
      ::kill(copy.pid(), SIGKILL);
    }
    (void)copy.finish();
  }
  ASSERT_TRUE(caught);
  EXPECT_EQ(read_file(root / "dest/big.bin"), "the old one");
  ASSERT_EQ(temps_below(root / "dest").size(), 1u);

  const CliRun again = run_cli({"copy", root / "src/big.bin", root / "dest", "--overwrite"}, env);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(fs::file_size(root / "dest/big.bin"), static_cast<uintmax_t>(kBig));
  EXPECT_TRUE(temps_below(root / "dest").empty());
  EXPECT_EQ(read_file(root / "dest/.tw-tmp-1-1-1"), "a user's file");
}

// ---- killed at random points, many times over ----------------------------------------

constexpr int kCycles = 30;

// A file's content by its number: every file differs, and a short or mixed
// copy shows.
std::string content_of(int i) {
  const size_t size =
      i % 5 == 0 ? (size_t{1} << 20) + static_cast<size_t>(i) * 4099 : 1000 + static_cast<size_t>(i) * 37;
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
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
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

// The bytes of the tree's files together.
size_t tree_bytes() {
  size_t n = 0;
  for (int i = 0; i < kFiles; ++i) n += content_of(i).size();
  return n;
}

// Runs the program and kills it once `progress` of its pid reaches `at`
// (or lets it end when it ends first).
void kill_at(const std::vector<std::string>& args, const CliEnv& env, const std::function<size_t(pid_t)>& progress,
             size_t at) {
  CliProcess p(args, env);
  while (p.running() && progress(p.pid()) < at) {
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
  // Kills the program at a random point: in even cycles once `entries`
  // shows a random count of entries (folders appear first, files when
  // their batch is named), in odd ones once it has written a random part
  // of the tree's bytes (inside a batch, before its flush, while naming).
  void kill_somewhere(int cycle, const std::vector<std::string>& args, const std::function<size_t()>& entries,
                      size_t most_entries) {
    if (cycle % 2 == 0) {
      const size_t at = entries() + pick(most_entries);
      kill_at(
          args, env, [&](pid_t) { return entries(); }, at);
    } else {
      kill_at(
          args, env, [](pid_t pid) { return static_cast<size_t>(written_by(pid)); }, pick(tree_bytes()));
    }
  }
  std::mt19937 rng;
};

TEST_F(CliKillLoop, CopiesLandWholeOrNotAtAll) {
  make_tree(root / "src");
  const auto want = files_below(root / "src");
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    remove_tree(root / "dest");
    make_dirs(root / "dest");
    kill_somewhere(
        cycle, {"copy", root / "src", root / "dest"}, [&] { return entries_below(root / "dest"); }, kFiles + 6);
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
    kill_somewhere(
        cycle, {"move", shm + "/src", root / "dest"}, [&] { return entries_below(root / "dest"); }, kFiles + 6);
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
    kill_somewhere(cycle, {"sync", root / "l", root / "r", "--delete"}, progress, kFiles);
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

TEST_F(CliKillLoop, TwoWaySyncsLoseNothing) {
  // Left: the tree. Right: older versions of every third file, and files of
  // its own. A two-way sync copies newer and missing files both ways.
  std::map<std::string, std::string> left_want, right_own;
  for (int i = 0; i < kFiles; ++i) left_want[rel_of(i)] = content_of(i);
  for (int i = 0; i < 8; ++i)
    right_own["r" + std::to_string(i % 2) + "/g" + std::to_string(i) + ".bin"] = content_of(100 + i);
  std::map<std::string, std::string> want = left_want;
  want.insert(right_own.begin(), right_own.end());
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    remove_tree(root / "l");
    remove_tree(root / "r");
    make_tree(root / "l");
    std::map<std::string, std::string> old;
    for (int i = 0; i < kFiles; i += 3) {
      make_dirs(root / "r/d" + std::to_string(i % 4));
      old[rel_of(i)] = "old version " + std::to_string(i);
      write_file(root / "r/" + rel_of(i), old[rel_of(i)]);
      set_mtime(root / "r/" + rel_of(i), 1000000000);
    }
    for (const auto& [rel, data] : right_own) {
      make_dirs(fs::path(root / "r/" + rel).parent_path());
      write_file(root / "r/" + rel, data);
    }
    const auto progress = [&] { return entries_below(root / "l") + entries_below(root / "r"); };
    kill_somewhere(cycle, {"sync", root / "l", root / "r", "--direction", "both"}, progress, kFiles + 8);
    // Each side holds, for every name, a version that was there, whole.
    for (const std::string& side : {std::string(root / "l"), std::string(root / "r")}) {
      for (const auto& [rel, data] : files_below(side)) {
        ASSERT_TRUE(want.contains(rel)) << side << " " << rel;
        EXPECT_TRUE(data == want.at(rel) || (old.contains(rel) && data == old.at(rel))) << side << " " << rel;
      }
    }
    for (const auto& [rel, data] : left_want) EXPECT_EQ(read_file(root / "l/" + rel), data) << rel;
    const CliRun again = run_cli({"sync", root / "l", root / "r", "--direction", "both"}, env);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(files_below(root / "l"), want);
    EXPECT_EQ(files_below(root / "r"), want);
    EXPECT_TRUE(temps_below(root / "l").empty());
    EXPECT_TRUE(temps_below(root / "r").empty());
  }
}

}  // namespace
}  // namespace tw::test
