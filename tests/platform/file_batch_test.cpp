// The writer of what users keep, on real files: nothing has its name before
// the flush that covers it, a failed flush names nothing, the bounds of a
// batch, names taken meanwhile, files written under temporary names where
// O_TMPFILE is not used, and a writer without privileges.
#include "platform/file_batch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "helpers/temp.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using file_batch::Batch;

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

file_batch::Folder folder_of(const std::string& dir) {
  auto f = file_batch::open_folder(AT_FDCWD, dir, true);
  EXPECT_TRUE(f) << dir;
  return *f;
}

// A file of `batch` named `name` in `dir`, holding `data`, queued.
void queue(Batch& batch, const file_batch::Folder& dir, const std::string& name, std::string_view data,
           bool replace = false, file_batch::Then then = {}) {
  auto file = batch.create(dir, name, replace);
  ASSERT_TRUE(file) << name << ": " << os::error_text(file.error());
  ASSERT_TRUE(os::write_all(file->fd(), data));
  batch.add(std::move(*file), std::move(then));
}

// Both ways of writing: with no name, and under temporary names.
class FileBatch : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { file_batch::force_temp_names(GetParam()); }
  void TearDown() override {
    file_batch::force_temp_names(false);
    file_batch::fail_flushes(0);
  }
  bool temp_names() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Ways, FileBatch, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TemporaryNames" : "NoName"; });

TEST_P(FileBatch, FilesGetTheirNamesOnlyWhenTheBatchIsCommitted) {
  test::TempDir t;
  auto dir = folder_of(t.path());
  Batch batch;
  std::vector<std::string> named;
  for (int i = 0; i < 5; ++i) {
    file_batch::Then then;
    then.done = [&](const os::Result<void>& r, const std::string& name) {
      EXPECT_TRUE(r) << name;
      named.push_back(name);
    };
    queue(batch, dir, "f" + std::to_string(i), "data " + std::to_string(i), false, std::move(then));
  }
  // Before the commit no real name exists; temporary ones only on that way.
  for (const auto& n : names_in(t.path())) EXPECT_TRUE(temp_names() && os::is_temp_name(n)) << n;
  EXPECT_EQ(names_in(t.path()).size(), temp_names() ? 5u : 0u);
  ASSERT_TRUE(batch.commit());
  EXPECT_EQ(named, (std::vector<std::string>{"f0", "f1", "f2", "f3", "f4"}));
  EXPECT_EQ(names_in(t.path()), named);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(test::read_file(t / ("f" + std::to_string(i))), "data " + std::to_string(i));
  // A batch dropped before its commit leaves nothing.
  {
    Batch dropped;
    queue(dropped, dir, "never", "x");
  }
  EXPECT_EQ(names_in(t.path()), named);
}

TEST_P(FileBatch, AFailedFlushNamesNothingOfTheBatch) {
  test::TempDir t;
  auto dir = folder_of(t.path());
  test::write_file(t / "old", "the old one");
  Batch batch;
  int failed = 0;
  file_batch::Then then;
  then.done = [&](const os::Result<void>& r, const std::string&) {
    EXPECT_FALSE(r);
    if (!r) {
      EXPECT_EQ(r.error().err, EIO);
    }
    ++failed;
  };
  queue(batch, dir, "a", "a", false, then);
  queue(batch, dir, "b", "b", false, then);
  queue(batch, dir, "old", "a replacement", true, then);
  file_batch::fail_flushes(EIO);
  auto r = batch.commit();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().err, EIO);
  EXPECT_EQ(failed, 3);
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"old"}));
  EXPECT_EQ(test::read_file(t / "old"), "the old one");
  // The batch goes on with what comes next.
  file_batch::fail_flushes(0);
  queue(batch, dir, "c", "c");
  ASSERT_TRUE(batch.commit());
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"c", "old"}));
}

// A full batch is flushed beside what is written next, and named by the
// next pass or commit: in order, each batch after its own flush, and a
// failed flush fails its batch alone.
TEST_P(FileBatch, ABatchFlushedBesideIsNamedBeforeTheNext) {
  test::TempDir t;
  auto dir = folder_of(t.path());
  Batch batch(file_batch::Limits{3, uint64_t{1} << 40, std::chrono::hours(1)});  // two files and their folder
  std::vector<std::string> named, failed;
  auto then = [&] {
    file_batch::Then th;
    th.done = [&](const os::Result<void>& r, const std::string& name) {
      (r ? named : failed).push_back(name);
      if (!r) {
        EXPECT_EQ(r.error().err, EIO) << name;
      }
    };
    return th;
  };
  auto real_names = [&] {
    auto all = names_in(t.path());
    std::erase_if(all, [](const std::string& n) { return os::is_temp_name(n); });
    return all;
  };
  auto two = [&](int from) {
    for (int i = from; i < from + 2; ++i)
      queue(batch, dir, "f" + std::to_string(i), "data " + std::to_string(i), false, then());
    EXPECT_TRUE(batch.due());
    return batch.pass();
  };
  ASSERT_TRUE(two(0));
  EXPECT_TRUE(real_names().empty());
  ASSERT_TRUE(two(2));  // names f0 and f1, flushes f2 and f3
  EXPECT_EQ(real_names(), (std::vector<std::string>{"f0", "f1"}));
  file_batch::fail_flushes(EIO);
  ASSERT_TRUE(two(4));  // names f2 and f3; the flush of f4 and f5 fails
  file_batch::fail_flushes(0);
  queue(batch, dir, "f6", "data 6", false, then());
  auto r = batch.commit();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().err, EIO);
  EXPECT_EQ(named, (std::vector<std::string>{"f0", "f1", "f2", "f3", "f6"}));
  EXPECT_EQ(failed, (std::vector<std::string>{"f4", "f5"}));
  EXPECT_EQ(names_in(t.path()), named);
  for (const std::string& n : named) EXPECT_EQ(test::read_file(t / n), "data " + n.substr(1));

  // Dropped while its flush runs: nothing of it is named or left.
  ASSERT_TRUE(two(7));
  batch.discard();
  EXPECT_EQ(names_in(t.path()), named);
}

TEST_P(FileBatch, NamesTakenMeanwhile) {
  test::TempDir t;
  auto dir = folder_of(t.path());
  test::make_dirs(t / "folder");
  // Refused at once: an entry there without replacing, a folder with it.
  Batch batch;
  test::write_file(t / "taken", "theirs");
  EXPECT_EQ(batch.create(dir, "taken", false).error().err, EEXIST);
  EXPECT_EQ(batch.create(dir, "folder", true).error().err, EISDIR);

  // Entries that appear after the file was started: without replacing the
  // name is refused and theirs stays; with it, replaced; a folder never.
  std::map<std::string, int> errs;
  auto note = [&](const std::string& key) {
    file_batch::Then then;
    then.done = [&errs, key](const os::Result<void>& r, const std::string&) { errs[key] = r ? 0 : r.error().err; };
    return then;
  };
  queue(batch, dir, "late", "mine", false, note("late"));
  queue(batch, dir, "late-replaced", "mine", true, note("late-replaced"));
  queue(batch, dir, "late-folder", "mine", true, note("late-folder"));
  queue(batch, dir, "late-link", "mine", true, note("late-link"));
  test::write_file(t / "late", "theirs");
  test::write_file(t / "late-replaced", "theirs");
  test::make_dirs(t / "late-folder");
  test::write_file(t / "elsewhere", "keep");
  ASSERT_EQ(::symlink("elsewhere", (t / "late-link").c_str()), 0);
  auto r = batch.commit();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().err, EEXIST);  // the first failure
  EXPECT_EQ(errs, (std::map<std::string, int>{
                      {"late", EEXIST}, {"late-folder", EISDIR}, {"late-link", 0}, {"late-replaced", 0}}));
  EXPECT_EQ(test::read_file(t / "late"), "theirs");
  EXPECT_EQ(test::read_file(t / "late-replaced"), "mine");
  EXPECT_TRUE(fs::is_directory(t / "late-folder"));
  EXPECT_FALSE(fs::is_symlink(t / "late-link"));
  EXPECT_EQ(test::read_file(t / "elsewhere"), "keep");
  for (const auto& n : names_in(t.path())) EXPECT_FALSE(os::is_temp_name(n)) << n;

  // Another name when the one asked for is taken.
  std::string got;
  file_batch::Then then;
  int asked = 0;
  then.next_name = [&]() -> std::optional<std::string> { return "free-" + std::to_string(++asked); };
  then.done = [&](const os::Result<void>& named, const std::string& name) {
    EXPECT_TRUE(named);
    got = name;
  };
  queue(batch, dir, "wanted", "mine", false, std::move(then));
  test::write_file(t / "wanted", "theirs");
  test::write_file(t / "free-1", "theirs too");
  ASSERT_TRUE(batch.commit());
  EXPECT_EQ(got, "free-2");
  EXPECT_EQ(test::read_file(t / "free-2"), "mine");
  EXPECT_EQ(test::read_file(t / "wanted"), "theirs");
}

TEST_P(FileBatch, ACheckRightBeforeTheNameMayStillRefuseIt) {
  test::TempDir t;
  auto dir = folder_of(t.path());
  test::write_file(t / "target", "as it was");
  Batch batch;
  file_batch::Then then;
  bool flushed_first = false;
  then.check = [&]() -> os::Result<void> {
    flushed_first = true;
    return os::fail("check", ESTALE);
  };
  int err = 0;
  then.done = [&](const os::Result<void>& r, const std::string&) { err = r ? 0 : r.error().err; };
  queue(batch, dir, "target", "new", true, std::move(then));
  EXPECT_FALSE(flushed_first);
  EXPECT_FALSE(batch.commit());
  EXPECT_TRUE(flushed_first);
  EXPECT_EQ(err, ESTALE);
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"target"}));
  EXPECT_EQ(test::read_file(t / "target"), "as it was");
}

TEST_P(FileBatch, WhatWaitsForTheNamesRunsAfterThem) {
  // A read-only folder's bits, set once its files are in: set before,
  // they would refuse the names to a writer without root's power.
  test::TempDir t;
  ASSERT_EQ(::chmod(test::process_root().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(t.path().c_str(), 0777), 0);
  test::Unprivileged nobody;
  if (::access(t.path().c_str(), W_OK | X_OK) != 0)
    GTEST_SKIP() << "the test folders cannot be reached by another user";
  test::make_dirs(t / "ro");
  auto dir = folder_of(t / "ro");
  Batch batch;
  queue(batch, dir, "inside", "in");
  batch.after(dir, [](int fd) { return os::fchmod(fd, 0555); });
  ASSERT_TRUE(batch.commit());
  EXPECT_EQ(test::read_file(t / "ro/inside"), "in");
  struct stat st {};
  ASSERT_EQ(::stat((t / "ro").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0555u);
  ASSERT_EQ(::chmod((t / "ro").c_str(), 0755), 0);
}

TEST_P(FileBatch, AWriterWithoutPrivilegesNamesItsFiles) {
  // Without CAP_DAC_READ_SEARCH an older kernel refuses to link a file by
  // its descriptor alone; /proc/self/fd is the way then.
  test::TempDir t;
  ASSERT_EQ(::chmod(test::process_root().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(t.path().c_str(), 0777), 0);
  test::Unprivileged nobody;
  if (::access(t.path().c_str(), W_OK | X_OK) != 0)
    GTEST_SKIP() << "the test folders cannot be reached by another user";
  auto dir = folder_of(t.path());
  for (bool refused : {false, true}) {
    file_batch::refuse_empty_path(refused);
    Batch batch;
    for (int i = 0; i < 3; ++i) queue(batch, dir, "f" + std::to_string(i) + (refused ? "r" : ""), "data");
    EXPECT_TRUE(batch.commit());
    file_batch::refuse_empty_path(false);
  }
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"f0", "f0r", "f1", "f1r", "f2", "f2r"}));
}

TEST_P(FileBatch, AnAdoptedFileIsNamedOrRemoved) {
  // A download's partial file, made and held by its writer.
  test::TempDir t;
  auto dir = folder_of(t.path());
  auto open_partial = [&](const std::string& name) {
    auto fd = os::open(t / name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    EXPECT_TRUE(fd);
    EXPECT_TRUE(os::write_all(fd->get(), "downloaded"));
    return std::move(*fd);
  };
  Batch batch;
  batch.add(batch.adopt(dir, "a.tw-partial", open_partial("a.tw-partial"), "a", false));
  ASSERT_TRUE(batch.commit());
  test::write_file(t / "b", "theirs");
  batch.add(batch.adopt(dir, "b.tw-partial", open_partial("b.tw-partial"), "b", false));
  EXPECT_EQ(batch.commit().error().err, EEXIST);
  EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(test::read_file(t / "a"), "downloaded");
  EXPECT_EQ(test::read_file(t / "b"), "theirs");
}

TEST(FileBatchBounds, AFullBatchIsOneOfCountBytesOrAge) {
  test::TempDir t;
  auto dir = folder_of(t.path());
  {
    Batch batch(file_batch::Limits{4, uint64_t{1} << 40, std::chrono::hours(1)});
    queue(batch, dir, "a", "a");  // a file and its folder
    EXPECT_FALSE(batch.due());
    queue(batch, dir, "b", "b");
    queue(batch, dir, "c", "c");
    EXPECT_TRUE(batch.due());
    ASSERT_TRUE(batch.commit());
    EXPECT_FALSE(batch.due());
  }
  {
    Batch batch(file_batch::Limits{1000, 100, std::chrono::hours(1)});
    queue(batch, dir, "d", std::string(60, 'd'));
    EXPECT_FALSE(batch.due());
    queue(batch, dir, "e", std::string(60, 'e'));
    EXPECT_TRUE(batch.due());
    ASSERT_TRUE(batch.commit());
  }
  {
    Batch batch(file_batch::Limits{1000, uint64_t{1} << 40, std::chrono::milliseconds(0)});
    EXPECT_FALSE(batch.due());  // nothing queued: nothing to wait for
    queue(batch, dir, "f", "f");
    EXPECT_TRUE(batch.due());
    ASSERT_TRUE(batch.commit());
  }
  // The default fits the descriptors the process may open (its soft limit
  // raised to the hard one), with room for others.
  Batch batch;
  size_t n = 0;
  while (!batch.due() && n < 20000) queue(batch, dir, "g" + std::to_string(n++), "g");
  struct rlimit lim {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
  EXPECT_EQ(lim.rlim_cur, std::min<rlim_t>(lim.rlim_max, 65536));
  EXPECT_GE(n, 8u);
  EXPECT_LE(n, 16384u);
  EXPECT_LE(2 * (n + 1) + 128, lim.rlim_cur);  // two batches of files and their folder, and room besides
  ASSERT_TRUE(batch.commit());
}

}  // namespace
}  // namespace tw
