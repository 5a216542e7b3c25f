// The console program's copies, moves and syncs seen from outside: the
// order of its system calls under strace (no file has its name before a
// flush that covers its data, no source goes before the names are on the
// disk), copies running at once in two PID namespaces, and copies by a
// user without root's privileges.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "cli/cli_runner.h"
#include "helpers/temp.h"
#include "support/os.h"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Every file below `dir` (temporary ones included) with its content.
std::map<std::string, std::string> files_below(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) out[it->path().lexically_relative(dir).string()] = read_file(it->path().string());
  return out;
}

std::vector<std::string> temps_below(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& [rel, data] : files_below(dir))
    if (os::is_temp_name(fs::path(rel).filename().string())) out.push_back(rel);
  return out;
}

// `folders` folders of `files` files each, every file different.
void make_tree(const std::string& root, int folders, int files, std::string_view tag = "") {
  for (int d = 0; d < folders; ++d) {
    const std::string sub = root + "/d" + std::to_string(d);
    make_dirs(sub);
    for (int f = 0; f < files; ++f)
      write_file(sub + "/f" + std::to_string(f) + ".txt",
                 std::string(tag) + repeat(std::to_string(d * 1000 + f) + " ", 50 + (d * 7 + f) % 300));
  }
}

class CliDurable : public ::testing::Test {
 protected:
  void SetUp() override { env = isolated_env(root.path()); }
  TempDir root;
  CliEnv env;
};

// ---- the order of the system calls ---------------------------------------------------------

// What strace saw, checked call by call: a file gets its name (a link of a
// file written with no name, a rename from a temporary name) only when no
// write to it came after the last flush that covers it (syncfs, or its own
// fdatasync); a file is removed only when every name given before is
// flushed.
struct Order {
  std::vector<std::string> faults;
  size_t named = 0, flushes = 0, removed = 0;
};

Order check_order(const std::string& log) {
  Order out;
  std::set<int> tracked;               // descriptors of new files, unnamed or under temporary names
  std::set<int> dirty;                 // those written since a flush
  std::map<std::string, int> temp_fd;  // temporary name -> its descriptor
  bool names_unflushed = false;
  // A flush on another thread shows as begun and later resumed: it covers
  // what was written, and the names given, before it began.
  struct Begun {
    std::set<int> dirty;
    size_t named = 0;
  };
  std::map<int, Begun> begun;  // by thread
  static const std::regex call(R"(^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+))");
  static const std::regex unfinished(R"(^(\d+)\s+(?:syncfs|fdatasync)\((\d+) <unfinished)");
  static const std::regex resumed(R"(^(\d+)\s+<\.\.\. (?:syncfs|fdatasync) resumed>.*=\s+(-?\d+))");
  static const std::regex quoted("\"((?:[^\"\\\\]|\\\\.)*)\"");
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, unfinished)) {
      const bool whole = line.find("syncfs") != std::string::npos;
      Begun b{whole ? dirty : std::set<int>{std::stoi(m[2])}, out.named};
      begun[std::stoi(m[1])] = std::move(b);
      continue;
    }
    if (std::regex_search(line, m, resumed)) {
      auto it = begun.find(std::stoi(m[1]));
      if (it == begun.end() || std::stol(m[2]) < 0) continue;
      ++out.flushes;
      for (int fd : it->second.dirty) dirty.erase(fd);
      if (line.find("syncfs") != std::string::npos && it->second.named == out.named) names_unflushed = false;
      begun.erase(it);
      continue;
    }
    if (!std::regex_search(line, m, call)) continue;
    const std::string name = m[1], args = m[2];
    const long rc = std::stol(m[3]);
    if (rc < 0) continue;
    std::vector<std::string> strings;
    for (auto it = std::sregex_iterator(args.begin(), args.end(), quoted); it != std::sregex_iterator(); ++it)
      strings.push_back((*it)[1]);
    const int first = std::atoi(args.c_str());
    if (name == "openat") {
      const bool tmpfile = args.find("O_TMPFILE") != std::string::npos;
      const bool temp = !strings.empty() && os::is_temp_name(fs::path(strings[0]).filename().string()) &&
                        args.find("O_CREAT") != std::string::npos;
      if (tmpfile || temp) {
        tracked.insert(static_cast<int>(rc));
        dirty.insert(static_cast<int>(rc));
      }
      if (temp) temp_fd[fs::path(strings[0]).filename().string()] = static_cast<int>(rc);
    } else if (name == "write" || name == "pwrite64" || name == "copy_file_range" || name == "sendfile") {
      // The descriptor written: the first argument; the third of
      // copy_file_range, the first of sendfile.
      int fd = first;
      if (name == "copy_file_range") {
        size_t comma = args.find(',');
        comma = args.find(',', comma + 1);
        fd = std::atoi(args.c_str() + comma + 1);
      }
      if (rc > 0 && tracked.contains(fd)) dirty.insert(fd);
    } else if (name == "syncfs") {
      ++out.flushes;
      dirty.clear();
      names_unflushed = false;
    } else if (name == "fdatasync" || name == "fsync") {
      ++out.flushes;
      dirty.erase(first);
    } else if (name == "close") {
      tracked.erase(first);
      dirty.erase(first);
      for (auto it = temp_fd.begin(); it != temp_fd.end();)
        it = it->second == first ? temp_fd.erase(it) : std::next(it);
    } else if (name == "linkat") {
      const std::string to = strings.size() >= 2 ? strings.back() : std::string();
      if (to == "." || os::is_temp_name(to)) continue;
      int fd = first;
      if (!strings.empty() && strings[0].starts_with("/proc/self/fd/")) fd = std::atoi(strings[0].c_str() + 14);
      if (dirty.contains(fd)) out.faults.push_back("named before its flush: " + line);
      ++out.named;
      names_unflushed = true;
    } else if (name == "renameat2" || name == "renameat" || name == "rename") {
      if (strings.size() < 2) continue;
      const std::string from = fs::path(strings[0]).filename().string();
      if (!os::is_temp_name(from)) continue;
      auto it = temp_fd.find(from);
      if (it != temp_fd.end() && dirty.contains(it->second)) out.faults.push_back("named before its flush: " + line);
      ++out.named;
      names_unflushed = true;
    } else if (name == "unlinkat" || name == "unlink") {
      if (!strings.empty() && os::is_temp_name(fs::path(strings[0]).filename().string())) continue;
      if (names_unflushed) out.faults.push_back("removed before the names were flushed: " + line);
      ++out.removed;
    }
  }
  return out;
}

// Runs the program under strace; its log.
std::string traced(CliEnv env, const std::string& log, const std::vector<std::string>& args, int* status,
                   std::vector<std::string> prefix = {}) {
  prefix.insert(prefix.end(),
                {"strace", "-f", "-qq", "-s", "4096", "-o", log, "-e",
                 "trace=openat,write,pwrite64,copy_file_range,sendfile,close,syncfs,fdatasync,fsync,linkat,"
                 "renameat,renameat2,rename,unlinkat,unlink"});
  env.prefix = std::move(prefix);
  const CliRun r = run_cli(args, env);
  *status = r.status;
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(log);
}

bool has_strace() { return run_cli({"version"}, CliEnv{{}, {}, {}, {"strace", "-o", "/dev/null"}}).status == 0; }

TEST_F(CliDurable, NoFileHasItsNameBeforeAFlushThatCoversIt) {
  if (!has_strace()) GTEST_SKIP() << "strace is not installed";
  make_tree(root / "src", 6, 50);  // 300 files
  write_file(root / "single.bin", repeat("0123456789", 300000));
  make_dirs(root / "dest");
  // Few descriptors make small batches: one is flushed while the next is
  // written.
  const std::vector<std::string> few = {"prlimit", "--nofile=300:300"};
  struct Step {
    std::string what;
    std::vector<std::string> args;
    size_t files;
    std::vector<std::string> prefix = {};
  } steps[] = {
      {"a tree", {"copy", root / "src", root / "dest"}, 300},
      {"a tree in small batches", {"copy", root / "src", root / "small"}, 300, few},
      {"a sync in small batches", {"sync", root / "src", root / "small-mirror", "--direction", "ltr"}, 300, few},
      {"a tree over itself", {"copy", root / "src", root / "dest", "--overwrite"}, 300},
      {"one file", {"copy", root / "single.bin", root / "dest"}, 1},
      {"one file over itself", {"copy", root / "single.bin", root / "dest", "-y"}, 1},
      {"a sync into an empty folder", {"sync", root / "src", root / "mirror", "--direction", "ltr"}, 300},
  };
  for (const char* d : {"mirror", "small", "small-mirror"}) make_dirs(root / d);
  int n = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    int status = 0;
    const Order o = check_order(traced(env, root / ("trace" + std::to_string(n++)), s.args, &status, s.prefix));
    EXPECT_EQ(o.faults, std::vector<std::string>{});
    EXPECT_EQ(o.named, s.files);
    EXPECT_GE(o.flushes, s.prefix.empty() ? 1u : 3u);
  }
  EXPECT_EQ(files_below(root / "dest/src"), files_below(root / "src"));
  EXPECT_EQ(files_below(root / "small/src"), files_below(root / "src"));
  EXPECT_EQ(files_below(root / "small-mirror"), files_below(root / "src"));
  EXPECT_EQ(files_below(root / "mirror"), files_below(root / "src"));

  // A sync replacing older files, and a move across volumes, which removes
  // its sources only once the names are on the disk.
  for (auto& [rel, data] : files_below(root / "mirror")) {
    write_file(root / "mirror/" + rel, "older");
    set_mtime(root / "mirror/" + rel, 1000000000);
  }
  int status = 0;
  Order o = check_order(
      traced(env, root / "trace-sync", {"sync", root / "src", root / "mirror", "--direction", "ltr"}, &status));
  EXPECT_EQ(o.faults, std::vector<std::string>{});
  EXPECT_EQ(o.named, 300u);
  EXPECT_EQ(files_below(root / "mirror"), files_below(root / "src"));

  struct stat shm {
  }, here{};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(root.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second volume at /dev/shm";
  const std::string other = "/dev/shm/tw-durable-" + fs::path(root.path()).filename().string();
  make_dirs(other);
  const auto want = files_below(root / "src");
  o = check_order(traced(env, root / "trace-move", {"move", root / "src", other}, &status));
  EXPECT_EQ(o.faults, std::vector<std::string>{});
  EXPECT_EQ(o.named, 300u);
  EXPECT_GE(o.removed, 300u);
  EXPECT_EQ(files_below(other + "/src"), want);
  EXPECT_FALSE(fs::exists(root / "src"));
  remove_tree(other);
}

// ---- two PID namespaces, and a user without privileges --------------------------------------

bool can_unshare() { return run_cli({"version"}, CliEnv{{}, {}, {}, {"unshare", "-pf", "--mount-proc"}}).status == 0; }

TEST_F(CliDurable, CopiesInAnotherPidNamespaceAndOnTheHostBothFinishWhole) {
  // Whether a temporary file's writer lives is told by its lock, which
  // every namespace sees, not by a process id, which each reads its own way.
  if (!can_unshare()) GTEST_SKIP() << "cannot make a PID namespace here (needs root)";
  make_tree(root / "src", 8, 60);
  write_file(root / "src/.tw-tmp-1-1-1", "a user's file");
  const auto want = files_below(root / "src");
  CliEnv contained = env;
  contained.prefix = {"unshare", "-pf", "--mount-proc"};
  // Into an empty folder, mostly written with no name; then over older
  // copies, which are replaced through temporary names.
  for (bool over_old : {false, true}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE((over_old ? "over older files, round " : "into an empty folder, round ") + std::to_string(round));
      remove_tree(root / "dest");
      make_dirs(root / "dest");
      write_file(root / "dest/.tw-tmp-999999-0-0", "the destination's own");
      if (over_old) make_tree(root / "dest/src", 8, 60, "old ");
      const std::vector<std::string> args{"copy", root / "src", root / "dest", "--overwrite"};
      CliProcess host(args, env), inside(args, contained);
      const CliRun a = host.finish(), b = inside.finish();
      EXPECT_EQ(a.status, 0) << a.err;
      EXPECT_EQ(b.status, 0) << b.err;
      EXPECT_EQ(files_below(root / "dest/src"), want);
      EXPECT_EQ(read_file(root / "dest/.tw-tmp-999999-0-0"), "the destination's own");
      EXPECT_TRUE(temps_below(root / "dest").empty());
    }
  }
}

TEST_F(CliDurable, AUserWithoutPrivilegesCopiesAndSyncs) {
  // Such a user may not link a file by its descriptor on older kernels.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  ASSERT_EQ(::chmod(process_root().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(root.path().c_str(), 0777), 0);
  make_tree(root / "src", 4, 30);
  const auto want = files_below(root / "src");
  for (const char* d : {"dest", "mirror"}) {
    make_dirs(root / d);
    ASSERT_EQ(::chmod((root / d).c_str(), 0777), 0);
  }
  CliEnv nobody = env;
  nobody.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  CliRun r = run_cli({"copy", root / "src", root / "dest"}, nobody);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_below(root / "dest/src"), want);
  r = run_cli({"copy", root / "src", root / "dest", "--overwrite"}, nobody);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_below(root / "dest/src"), want);
  r = run_cli({"sync", root / "src", root / "mirror", "--direction", "ltr"}, nobody);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_below(root / "mirror"), want);
  struct stat st {};
  ASSERT_EQ(::stat((root / "dest/src/d0/f0.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
}

}  // namespace
}  // namespace tw::test
