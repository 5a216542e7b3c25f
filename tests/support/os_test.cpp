// The system-call layer on real files: the failed call's name, the rename
// that never replaces (also where the file system lacks RENAME_NOREPLACE)
// and replacing a file in one step.
#include "support/os.h"

#include <sys/wait.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "helpers/os_hooks.h"
#include "helpers/temp.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SysCalls, AFailureNamesTheCallThatFailed) {
  TempDir t;
  test::write_file(t / "file", "x");
  struct Case {
    const char* what;
    os::Result<void> r;
    const char* call;
    int err;
  };
  auto drop = [](auto r) -> os::Result<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  const Case cases[] = {
      {"stat", drop(os::stat(t / "missing")), "fstatat", ENOENT},
      {"lstat with a NUL", drop(os::lstat(t / std::string("fi\0le", 5))), "fstatat", EINVAL},
      {"open", drop(os::open(t / "missing", O_RDONLY)), "open", ENOENT},
      {"folder open of a file", drop(os::open_dir_at(AT_FDCWD, t / "file", true)), "openat", ENOTDIR},
      {"mkdir over a file", os::mkdir_at(AT_FDCWD, t / "file"), "mkdirat", EEXIST},
      {"mkdirs below a file", os::mkdirs(t / "file/sub"), "mkdirat", EEXIST},
      {"unlink", os::unlink_at(AT_FDCWD, t / "missing"), "unlinkat", ENOENT},
      {"readlink of a file", drop(os::readlink_at(AT_FDCWD, t / "file")), "readlinkat", EINVAL},
      {"realpath", drop(os::realpath(t / "missing")), "realpath", ENOENT},
      {"rename", os::rename_at(AT_FDCWD, t / "missing", AT_FDCWD, t / "other"), "renameat2", ENOENT},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.r) << c.what;
    EXPECT_STREQ(c.r.error().call, c.call) << c.what;
    EXPECT_EQ(c.r.error().err, c.err) << c.what;
  }
}

TEST(SysCalls, RenameNoReplaceNeverReplacesWithOrWithoutTheFlag) {
  for (bool without : {false, true}) {
    std::optional<test::WithoutNoReplace> hook;
    if (without) hook.emplace();
    TempDir t;
    test::write_file(t / "a", "a");
    test::write_file(t / "taken", "kept");
    fs::create_symlink(t / "nowhere", t / "dangling");

    ASSERT_TRUE(os::rename_noreplace(AT_FDCWD, t / "a", AT_FDCWD, t / "b")) << without;
    EXPECT_EQ(test::read_file(t / "b"), "a") << without;
    for (const char* target : {"taken", "dangling"}) {
      auto r = os::rename_noreplace(AT_FDCWD, t / "b", AT_FDCWD, t / target);
      ASSERT_FALSE(r) << without << " " << target;
      EXPECT_EQ(r.error().err, EEXIST) << without << " " << target;
      EXPECT_STREQ(r.error().call, "renameat2");
    }
    EXPECT_EQ(test::read_file(t / "b"), "a");
    EXPECT_EQ(test::read_file(t / "taken"), "kept");
    EXPECT_TRUE(fs::is_symlink(t / "dangling"));
    // A NUL is refused as such, not taken for a missing flag.
    auto nul = os::rename_noreplace(AT_FDCWD, t / "b", AT_FDCWD, t / std::string("c\0d", 3));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().err, EINVAL);
    EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"b", "dangling", "taken"}));
  }
}

size_t open_descriptors() {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) n += e.path().filename() != "." ? 1 : 0;
  return n;
}

// Closed in the background or at once, a descriptor is gone from the
// process when the call returns, and so is whatever the closer held.
TEST(SysCalls, ACloserLeavesNoDescriptorBehind) {
  TempDir t;
  const size_t before = open_descriptors();
  for (int made : {1, 0}) {
    auto fd = os::open(t / "f", O_RDWR | O_CREAT, 0600);
    ASSERT_TRUE(fd);
    ASSERT_TRUE(os::write_all(fd->get(), std::string(1 << 20, 'x')));
    ASSERT_TRUE(os::unlink_at(AT_FDCWD, t / "f"));
    const int raw = fd->get();
    {
      os::Closer closer = made ? os::Closer::make() : os::Closer();
      closer.close(std::move(*fd));
      EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << made;
    }
    EXPECT_EQ(open_descriptors(), before) << made;
  }
  // One never used holds nothing once it goes.
  { os::Closer unused = os::Closer::make(); }
  EXPECT_EQ(open_descriptors(), before);
}

TEST(SysCalls, WriteBesideReplacesInOneStepOrNotAtAll) {
  TempDir t;
  test::write_file(t / "target", "old");
  os::Beside how;
  how.temp = ".tmp-";
  int renames = 0;
  how.before_rename = [&] { ++renames; };
  auto write = [&](std::string_view text) {
    return os::write_beside(AT_FDCWD, t / "target", how, [&](int fd) { return os::write_all(fd, text); });
  };

  ASSERT_TRUE(write("new"));
  EXPECT_EQ(test::read_file(t / "target"), "new");
  EXPECT_EQ(renames, 1);

  // A fill that fails leaves the target and no temporary file.
  auto failed = os::write_beside(AT_FDCWD, t / "target", how, [](int fd) -> os::Result<void> {
    (void)os::write_all(fd, "half");
    return os::fail("write", ENOSPC);
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().err, ENOSPC);
  EXPECT_EQ(renames, 1);
  EXPECT_EQ(test::read_file(t / "target"), "new");
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"target"}));

  // A folder at the target cannot be replaced by a file.
  test::make_dirs(t / "dir");
  auto folder = os::write_beside(AT_FDCWD, t / "dir", how, [](int fd) { return os::write_all(fd, "x"); });
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().err, EISDIR);
  EXPECT_TRUE(fs::is_directory(t / "dir"));
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"dir", "target"}));

  // A fixed temporary name takes over what an interrupted writer left.
  how.temp = "target.next";
  how.fixed = true;
  how.durable = true;
  test::write_file(t / "target.next", std::string(1000, 'x'));
  ASSERT_TRUE(write("fixed"));
  EXPECT_EQ(test::read_file(t / "target"), "fixed");
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"dir", "target"}));
}

// A child that has ended and been reaped: its pid names no process.
pid_t ended_pid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST(TempNames, OneFormWithACheckOnlyThisProgramWrites) {
  const std::string mine = os::temp_name();
  EXPECT_TRUE(os::is_temp_name(mine)) << mine;
  EXPECT_TRUE(mine.starts_with(".tw-tmp-")) << mine;
  EXPECT_NE(os::temp_name(), mine);
  // The last digit changed: the check no longer holds.
  std::string forged = mine;
  forged.back() = forged.back() == '0' ? '1' : '0';
  std::string upper = mine;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper.replace(0, 8, ".tw-tmp-");

  struct Case {
    std::string name;
    bool temp;
  } cases[] = {
      {mine, true},
      {forged, false},
      {upper, false},
      {mine + "x", false},
      {"x" + mine, false},
      {".tw-tmp-1-1-1", false},  // a user's look-alikes, and the older form
      {".tw-tmp-999999-0-0", false},
      {".tw-tmp-12-345-6", false},
      {".tw-tmp-" + std::to_string(ended_pid()) + "-1-0", false},
      {".tw-tmp-0123456789abcdef-01234567", false},
      {".tw-rn-12-0-photo.jpg", false},  // batch rename's own names
      {"big.bin.tw-partial", false},     // resumable downloads
  };
  for (const auto& c : cases) EXPECT_EQ(os::is_temp_name(c.name), c.temp) << c.name;
}

// A temporary file locked by a writer in another process for as long as
// that process lives.
class LockedElsewhere {
 public:
  explicit LockedElsewhere(const std::string& dir) {
    int ready[2], hold[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(hold), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      auto fd = os::open(dir, O_RDONLY | O_DIRECTORY);
      auto made = os::create_temp(fd->get(), "target", 0644);
      const std::string name = made ? made->path : std::string();
      (void)!::write(ready[1], name.data(), name.size());
      ::close(ready[1]);
      char c;
      (void)!::read(hold[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char buf[256];
    ssize_t n = ::read(ready[0], buf, sizeof buf);
    ::close(ready[0]);
    name_.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
  }
  ~LockedElsewhere() {
    ::close(hold_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  std::string name_;
};

TEST(TempNames, OnlyUnlockedFilesOfOursAreRemoved) {
  TempDir t;
  auto dir = os::open(t.path(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(dir);
  // Ours and stale: a writer that ended (nothing holds the lock), and a link.
  const std::string stale = os::temp_name(), stale_link = os::temp_name();
  test::write_file(t / stale, "half");
  ASSERT_EQ(::symlink("keep", (t / stale_link).c_str()), 0);
  // Ours and live: a writer of another process and one of this one (made
  // after the fork, which would share its lock).
  LockedElsewhere other(t.path());
  ASSERT_TRUE(os::is_temp_name(other.name())) << other.name();
  auto live = os::create_temp(dir->get(), "target", 0644);
  ASSERT_TRUE(live);
  ASSERT_TRUE(os::write_all(live->fd.get(), "being written"));
  // Not ours: look-alikes, a folder under our form, other mechanisms' names.
  const std::string ours_folder = os::temp_name();
  test::make_dirs(t / ours_folder);
  const std::vector<std::string> others{".tw-tmp-1-1-1", ".tw-tmp-" + std::to_string(ended_pid()) + "-1-0",
                                        ".tw-rn-1-0-x", "x.tw-partial", "keep"};
  for (const auto& n : others) test::write_file(t / n, "data");

  os::remove_stale_temps(dir->get());
  std::vector<std::string> want = others;
  want.insert(want.end(), {ours_folder, live->path, other.name()});
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(t.path()), want);
  for (const auto& n : others) EXPECT_EQ(test::read_file(t / n), "data") << n;
  EXPECT_EQ(test::read_file(t / live->path), "being written");

  // Once its writer lets go, the file is debris.
  live->fd.reset();
  EXPECT_TRUE(os::remove_if_stale(dir->get(), live->path));
  EXPECT_FALSE(test::exists(t / live->path));
}

TEST(TempNames, AClean_upRacingNewFilesNeverTakesOneFromItsWriter) {
  // Between a new file's creation and its lock a clean-up may take it for
  // debris: the writer then starts over, and never writes into a file
  // that has lost its name.
  TempDir t;
  auto dir = os::open(t.path(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(dir);
  std::atomic<bool> stop{false};
  std::thread cleaner([&] {
    while (!stop.load()) os::remove_stale_temps(dir->get());
  });
  int lost = 0;
  for (int i = 0; i < 2000 && lost == 0; ++i) {
    auto made = os::create_temp(dir->get(), "target", 0644);
    if (!made || !os::write_all(made->fd.get(), "data")) {
      ADD_FAILURE() << "cannot write a temporary file";
      break;
    }
    auto mine = os::fstat(made->fd.get());
    auto there = os::stat_at(dir->get(), made->path, false);
    if (!mine || !there || !os::same_inode(*mine, *there)) lost = i + 1;
    (void)os::unlink_at(dir->get(), made->path);
  }
  stop.store(true);
  cleaner.join();
  EXPECT_EQ(lost, 0) << "the clean-up took a live writer's file";
}

}  // namespace
}  // namespace tw
