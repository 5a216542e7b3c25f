// Copy and move of files, links and folder trees, and the "fs_transfer" command.
#include "files/fs_transfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "files/sync_dir.h"
#include "helpers/harness.h"
#include "helpers/temp.h"
#include "platform/file_batch.h"
#include "platform/file_copy.h"

namespace tw {
namespace {

using K = FsError::Kind;
namespace fs = std::filesystem;

// Every entry below `root`: relative path → "f:content", "d", "l:target"
// or "s" (a special file, never opened).
std::map<std::string, std::string> tree_of(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink()) out[rel] = "l:" + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel] = "d";
    else if (!it->is_regular_file()) out[rel] = "s";
    else out[rel] = "f:" + test::read_file(it->path().string());
  }
  return out;
}

// src/ with two levels of files, an empty folder and a link to a file
// inside, and a link to a folder unless `folder_link` is false.
void make_tree(const std::string& root, bool folder_link = true) {
  test::make_dirs(root + "/sub/deeper");
  test::make_dirs(root + "/empty");
  test::write_file(root + "/top.txt", "top");
  test::write_file(root + "/sub/mid.txt", "mid");
  test::write_file(root + "/sub/deeper/low.bin", std::string("\0\1\2", 3));
  ASSERT_EQ(::symlink("sub/mid.txt", (root + "/link-to-mid").c_str()), 0);
  if (folder_link) {
    ASSERT_EQ(::symlink("sub", (root + "/link-to-sub").c_str()), 0);
  }
}

// The tree as a copy makes it: each link to a file as the file's content.
std::map<std::string, std::string> as_copied(std::map<std::string, std::string> tree, const std::string& root) {
  for (auto& [rel, what] : tree)
    if (what.starts_with("l:")) what = "f:" + test::read_file(root + "/" + rel);
  return tree;
}

bool is_link(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// ---- the precondition check ---------------------------------------------------------

TEST(TransferCheck, FirstFailureWins) {
  test::TempDir t;
  test::make_dirs(t / "a/d/sub");
  test::make_dirs(t / "a/dd");
  test::make_dirs(t / "b");
  test::write_file(t / "a/x.txt", "x");
  test::write_file(t / "b/x.txt", "old");
  test::write_file(t / "file", "");
  struct Case {
    std::string src, dest;
    bool overwrite;
    std::optional<FsError> want;  // none: passes
  } cases[] = {
      {"", t / "b", false, FsError::of(K::InvalidPath)},
      {"  ", t / "b", false, FsError::of(K::InvalidPath)},
      {t / "a/x.txt", " \t", false, FsError::of(K::InvalidPath)},
      {t / "missing", "", false, FsError::of(K::InvalidPath)},  // blank texts before anything else
      {t / "missing", t / "b", false, FsError::of(K::NotFound)},
      {t / "missing", t / "file", false, FsError::of(K::NotFound)},  // the source before the folder
      {t / "a/x.txt", t / "nowhere", false, FsError::of(K::NotFound)},
      {t / "missing", (t / "b") + std::string("\0x", 2), false, FsError::of(K::NotFound)},
      {(t / "a/x.txt") + std::string("\0x", 2), t / "b", false, FsError::of(K::InvalidPath)},
      {t / "a/x.txt", (t / "b") + std::string("\0x", 2), false, FsError::of(K::InvalidPath)},
      {t / "a/x.txt", t / "file", false, FsError::of(K::NotADir)},
      {"/", t / "b", false, FsError::of(K::InvalidPath)},
      {t / "a/d", t / "a/d", false, FsError::of(K::IntoSelf)},
      {t / "a/d", t / "a/d/sub", true, FsError::of(K::IntoSelf)},
      {t / "a/d", t / "a", true, FsError::of(K::IntoSelf)},  // into its own parent
      {t / "a/x.txt", t / "a", false, FsError::of(K::DestExists)},
      {t / "a/x.txt", t / "a", true, FsError::of(K::DestExists)},  // never onto itself
      {t / "a/x.txt", t / "b", false, FsError::of(K::DestExists)},
      {t / "a/x.txt", t / "b", true, std::nullopt},
      {" " + (t / "a/d") + " ", t / "a/dd", false, std::nullopt},  // a shared prefix is not inside
      {t / "a/x.txt", std::string(t / "b") + "/../a/dd", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = fscore::transfer_check(c.src, c.dest, c.overwrite);
    if (c.want) {
      ASSERT_FALSE(r) << c.src << " -> " << c.dest;
      EXPECT_EQ(r.error(), *c.want) << c.src << " -> " << c.dest;
    } else {
      EXPECT_TRUE(r) << c.src << " -> " << c.dest << ": " << r.error().text();
    }
  }
  auto ok = fscore::transfer_check(t / "a/x.txt", t / "a/dd/", false);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->source, t / "a/x.txt");
  EXPECT_EQ(ok->dest, t / "a/dd/x.txt");
  EXPECT_EQ(ok->dest_display, t / "a/dd/x.txt");
}

TEST(TransferCheck, HardLinksDanglingLinksAndLinkSources) {
  test::TempDir t;
  test::make_dirs(t / "a");
  test::make_dirs(t / "b");
  test::write_file(t / "a/x.txt", "x");
  ASSERT_EQ(::link((t / "a/x.txt").c_str(), (t / "b/x.txt").c_str()), 0);
  EXPECT_EQ(fscore::transfer_check(t / "a/x.txt", t / "b", true).error(), FsError::of(K::DestExists));
  ASSERT_EQ(::symlink("nowhere", (t / "b/dangling").c_str()), 0);
  test::write_file(t / "a/dangling", "");
  EXPECT_EQ(fscore::transfer_check(t / "a/dangling", t / "b", false).error(), FsError::of(K::DestExists));

  // For a move a link is taken as itself, named as itself, in its resolved
  // folder; for a copy, what it points to, under that name.
  ASSERT_EQ(::symlink(".", (t / "here").c_str()), 0);
  ASSERT_EQ(::symlink("x.txt", (t / "a/alias").c_str()), 0);
  auto r = fscore::transfer_check(t / "here/a/alias", t / "b", false, fscore::LinkSource::Itself);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->source, t / "a/alias");
  EXPECT_EQ(r->dest, t / "b/alias");
  test::write_file(t / "a/y.txt", "y");
  ASSERT_EQ(::symlink("y.txt", (t / "a/alias-y").c_str()), 0);
  r = fscore::transfer_check(t / "here/a/alias-y", t / "b", false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->source, t / "a/y.txt");
  EXPECT_EQ(r->dest, t / "b/y.txt");
  EXPECT_EQ(fscore::transfer_check(t / "here/a/alias-y", t / "a", true).error(), FsError::of(K::DestExists));
}

// ---- copy ----------------------------------------------------------------------------

TEST(Copy, FileAgainAndWithOverwrite) {
  test::TempDir t;
  test::make_dirs(t / "a");
  test::make_dirs(t / "b");
  test::write_file(t / "a/x.txt", "first");
  auto r = fscore::copy_path(t / "a/x.txt", t / "b", false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, t / "b/x.txt");
  EXPECT_EQ(test::read_file(t / "b/x.txt"), "first");
  EXPECT_EQ(fscore::copy_path(t / "a/x.txt", t / "b", false).error(), FsError::of(K::DestExists));
  test::write_file(t / "a/x.txt", "second, longer");
  ASSERT_TRUE(fscore::copy_path(t / "a/x.txt", t / "b", true));
  EXPECT_EQ(test::read_file(t / "b/x.txt"), "second, longer");
  EXPECT_EQ(test::read_file(t / "a/x.txt"), "second, longer");
  // Overwriting replaces a link at the destination, never what it points to.
  test::write_file(t / "elsewhere", "keep");
  ASSERT_EQ(::unlink((t / "b/x.txt").c_str()), 0);
  ASSERT_EQ(::symlink((t / "elsewhere").c_str(), (t / "b/x.txt").c_str()), 0);
  ASSERT_TRUE(fscore::copy_path(t / "a/x.txt", t / "b", true));
  EXPECT_FALSE(is_link(t / "b/x.txt"));
  EXPECT_EQ(test::read_file(t / "b/x.txt"), "second, longer");
  EXPECT_EQ(test::read_file(t / "elsewhere"), "keep");
}

TEST(Copy, ATreeTakesTheContentOfItsLinksToFiles) {
  test::TempDir t;
  make_tree(t / "src", false);
  test::write_file(t / "outside.txt", "from outside the tree");
  ASSERT_EQ(::symlink((t / "outside.txt").c_str(), (t / "src/sub/link-out").c_str()), 0);
  test::make_dirs(t / "dest");
  auto r = fscore::copy_path(t / "src", t / "dest", false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, t / "dest/src");
  auto want = as_copied(tree_of(t / "src"), t / "src");
  EXPECT_EQ(want["link-to-mid"], "f:mid");
  EXPECT_EQ(want["sub/link-out"], "f:from outside the tree");
  EXPECT_EQ(tree_of(t / "dest/src"), want);
  EXPECT_FALSE(is_link(t / "dest/src/link-to-mid"));
  EXPECT_EQ(fscore::copy_path(t / "src", t / "dest", false).error(), FsError::of(K::DestExists));
}

TEST(Copy, ATopLevelLinkIsCopiedAsWhatItPointsToUnderThatName) {
  test::TempDir t;
  test::make_dirs(t / "a/folder/inner");
  test::make_dirs(t / "b");
  test::write_file(t / "a/real.txt", "real");
  test::write_file(t / "a/folder/inner/f", "f");
  ASSERT_EQ(::symlink("real.txt", (t / "a/alias").c_str()), 0);
  ASSERT_EQ(::symlink("folder", (t / "a/to-folder").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (t / "a/dangling").c_str()), 0);
  auto r = fscore::copy_path(t / "a/alias", t / "b", false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, t / "b/real.txt");
  EXPECT_FALSE(is_link(t / "b/real.txt"));
  EXPECT_EQ(test::read_file(t / "b/real.txt"), "real");
  EXPECT_FALSE(test::exists(t / "b/alias"));
  // The file it names is there now: once more only with overwrite.
  EXPECT_EQ(fscore::copy_path(t / "a/alias", t / "b", false).error(), FsError::of(K::DestExists));
  // A link to a folder copies the folder, under the folder's name.
  r = fscore::copy_path(t / "a/to-folder", t / "b", false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, t / "b/folder");
  EXPECT_EQ(tree_of(t / "b/folder"), tree_of(t / "a/folder"));
  // A link to nothing names nothing to copy.
  EXPECT_EQ(fscore::copy_path(t / "a/dangling", t / "b", false).error(), FsError::of(K::NotFound));
  EXPECT_EQ(tree_of(t / "b").size(), 4u);
}

TEST(Copy, MergeWithOverwrite) {
  test::TempDir t;
  make_tree(t / "src", false);
  test::make_dirs(t / "dest/src/sub");
  test::write_file(t / "dest/src/top.txt", "stale");
  test::write_file(t / "dest/src/sub/extra.txt", "extra");
  test::write_file(t / "dest/src/link-to-mid", "a file where a link's content comes");
  ASSERT_TRUE(fscore::copy_path(t / "src", t / "dest", true));
  auto want = as_copied(tree_of(t / "src"), t / "src");
  want["sub/extra.txt"] = "f:extra";
  EXPECT_EQ(tree_of(t / "dest/src"), want);
}

TEST(Copy, AnEntryOfTheWrongKindStopsTheCopyAndKeepsTheSource) {
  test::TempDir t;
  make_tree(t / "src", false);
  const auto before = tree_of(t / "src");
  // A folder where a file must go, then a file where a folder must go.
  test::make_dirs(t / "d1/src/top.txt");
  auto r1 = fscore::copy_path(t / "src", t / "d1", true);
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error(), FsError::make_io("Is a directory (os error 21)"));
  test::make_dirs(t / "d2/src");
  test::write_file(t / "d2/src/sub", "file");
  auto r2 = fscore::copy_path(t / "src", t / "d2", true);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), FsError::make_io("File exists (os error 17)"));
  EXPECT_EQ(test::read_file(t / "d2/src/sub"), "file");
  // A file onto a folder, a folder onto a file.
  test::make_dirs(t / "d3/x.txt");
  test::write_file(t / "x.txt", "x");
  EXPECT_EQ(fscore::copy_path(t / "x.txt", t / "d3", true).error(), FsError::make_io("Is a directory (os error 21)"));
  test::make_dirs(t / "d4");
  test::write_file(t / "d4/src", "file");
  EXPECT_EQ(fscore::copy_path(t / "src", t / "d4", true).error(), FsError::make_io("File exists (os error 17)"));
  EXPECT_EQ(tree_of(t / "src"), before);
  // No copy work file is left behind.
  for (const auto& [rel, what] : tree_of(t.path())) EXPECT_EQ(rel.find(".tw-tmp-"), std::string::npos) << rel;
}

TEST(Copy, SpecialFilesAreRefusedWithoutBlocking) {
  test::TempDir t;
  test::make_dirs(t / "src");
  test::make_dirs(t / "dest");
  ASSERT_EQ(::mkfifo((t / "src/fifo").c_str(), 0644), 0);
  auto r = fscore::copy_path(t / "src", t / "dest", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), FsError::make_io("Operation not supported (os error 95)"));
  EXPECT_EQ(fscore::copy_path(t / "src/fifo", t / "dest", false).error(),
            FsError::make_io("Operation not supported (os error 95)"));
}

TEST(Copy, ATopLevelSpecialFileIsRefusedWithoutBeingOpened) {
  test::TempDir t;
  test::make_dirs(t / "dest");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
  os::Fd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_GE(watch.get(), 0);
  ASSERT_GE(::inotify_add_watch(watch.get(), (t / "fifo").c_str(), IN_OPEN), 0);
  EXPECT_EQ(fscore::copy_path(t / "fifo", t / "dest", false).error(),
            FsError::make_io("Operation not supported (os error 95)"));
  char buf[4096];
  EXPECT_LT(::read(watch.get(), buf, sizeof buf), 0) << "the FIFO was opened";
  EXPECT_FALSE(test::exists(t / "dest/fifo"));
}

// The working folder of the process may be gone, unwritable or on another
// volume: a replacing copy works in the destination folder only.
TEST(Copy, ReplacingWorksBesideTheTargetWhateverTheWorkingFolder) {
  test::TempDir t;
  test::make_dirs(t / "a");
  test::make_dirs(t / "b");
  test::make_dirs(t / "gone");
  test::write_file(t / "a/x.txt", "new");
  test::write_file(t / "b/x.txt", "old");
  ASSERT_EQ(::symlink("x.txt", (t / "a/alias").c_str()), 0);
  test::write_file(t / "b/alias", "in the way");
  std::string here = fs::current_path();
  ASSERT_EQ(::chdir((t / "gone").c_str()), 0);
  ASSERT_EQ(::rmdir((t / "gone").c_str()), 0);
  auto file = fscore::copy_path(t / "a/x.txt", t / "b", true);
  test::write_file(t / "b/x.txt", "old again");
  auto link = fscore::copy_path(t / "a/alias", t / "b", true);
  ASSERT_EQ(::chdir(here.c_str()), 0);
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_TRUE(link) << link.error().text();
  // The link's copy is the file it points to, replacing the file of that name.
  EXPECT_EQ(test::read_file(t / "b/x.txt"), "new");
  EXPECT_EQ(test::read_file(t / "b/alias"), "in the way");
  EXPECT_EQ(tree_of(t / "b").size(), 2u);
}

TEST(Copy, WithoutOverwriteTheWriteItselfRefusesAnExistingEntry) {
  // What a check cannot see: an entry that appears after it. The writing
  // steps refuse it on their own.
  test::TempDir t;
  test::make_dirs(t / "src");
  test::write_file(t / "src/f", "new");
  test::make_dirs(t / "dst");
  test::write_file(t / "dst/f", "theirs");
  auto tree = fscore::copy_dir_recursive(t / "src", t / "dst", false);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().err, EEXIST);
  test::make_dirs(t / "dst2");
  test::write_file(t / "dst2/f", "theirs");
  auto file = os::open_regular(AT_FDCWD, t / "src/f", false);
  ASSERT_TRUE(file);
  auto one = file_copy::copy_file_to(*file, AT_FDCWD, t / "dst2/f", false);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().err, EEXIST);
  EXPECT_EQ(test::read_file(t / "dst/f"), "theirs");
  EXPECT_EQ(test::read_file(t / "dst2/f"), "theirs");
  ASSERT_EQ(::symlink("x", (t / "dst2/l").c_str()), 0);
  auto link = file_copy::copy_link_to(AT_FDCWD, t / "dst2/l", AT_FDCWD, t / "dst2/l", false);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().err, EEXIST);
}

TEST(Copy, ATreeCopyMakesTheMissingParentsOfARelativeDestination) {
  test::TempDir t;
  make_tree(t / "src", false);
  std::string here = fs::current_path();
  ASSERT_EQ(::chdir(t.path().c_str()), 0);
  auto r = fscore::copy_dir_recursive(t / "src", "out/deeper/copy", false);
  ASSERT_EQ(::chdir(here.c_str()), 0);
  ASSERT_TRUE(r) << os::error_text(r.error());
  EXPECT_EQ(tree_of(t / "out/deeper/copy"), as_copied(tree_of(t / "src"), t / "src"));
}

TEST(Copy, AFailureMidwayLeavesNoPartialFileAndKeepsWhatWasThere) {
  test::TempDir t;
  test::make_dirs(t / "a");
  test::make_dirs(t / "b");
  test::make_dirs(t / "c");
  const std::string big(1 << 20, 'z');
  test::write_file(t / "a/big", big);
  test::write_file(t / "c/big", "the old one");
  std::expected<std::string, FsError> fresh, replaced, moved_tree;
  {
    test::FileSizeLimit limit(64 * 1024);
    fresh = fscore::copy_path(t / "a/big", t / "b", false);
    replaced = fscore::copy_path(t / "a/big", t / "c", true);
  }
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error(), FsError::make_io("File too large (os error 27)"));
  EXPECT_FALSE(test::exists(t / "b/big"));
  ASSERT_FALSE(replaced);
  EXPECT_EQ(test::read_file(t / "c/big"), "the old one");
  EXPECT_EQ(tree_of(t / "c").size(), 1u);
  EXPECT_EQ(test::read_file(t / "a/big"), big);
}

// Files made in a folder with a default ACL take their bits from it, not
// from the umask: a copy there still gets its source's bits, and so does a
// source whose bits leave its owner no write.
TEST(Copy, KeepsThePermissionBitsUnderADefaultAclAndReadOnly) {
  test::TempDir t;
  test::make_dirs(t / "acl");
  test::make_dirs(t / "plain");
  // user::rw-, group::---, other::--- as the folder's default.
  struct [[gnu::packed]] Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  struct [[gnu::packed]] {
    uint32_t version = 2;
    Entry entries[3] = {{0x01, 6, ~0u}, {0x04, 0, ~0u}, {0x20, 0, ~0u}};
  } acl;
  if (::setxattr((t / "acl").c_str(), "system.posix_acl_default", &acl, sizeof acl, 0) != 0)
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  test::write_file(t / "shared", "for the group");
  test::write_file(t / "mine", "read only");
  ASSERT_EQ(::chmod((t / "shared").c_str(), 0640), 0);
  ASSERT_EQ(::chmod((t / "mine").c_str(), 0400), 0);
  for (const char* name : {"shared", "mine"}) ASSERT_TRUE(fscore::copy_path(t / name, t / "acl", false)) << name;
  ASSERT_TRUE(fscore::copy_path(t / "mine", t / "plain", false));
  for (auto [path, mode] : {std::pair{"acl/shared", 0640u}, {"acl/mine", 0400u}, {"plain/mine", 0400u}}) {
    struct stat st {};
    ASSERT_EQ(::stat((t / path).c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
  }
  EXPECT_EQ(test::read_file(t / "acl/mine"), "read only");
}

TEST(Copy, KeepsThePermissionBitsAndTimesOfFilesAndLinks) {
  test::TempDir t;
  const mode_t old_mask = ::umask(022);
  test::make_dirs(t / "src/sub");
  test::make_dirs(t / "dest");
  test::write_file(t / "src/sub/f", "data");
  test::write_file(t / "one", "one");
  test::write_file(t / "dest/one", "older");
  ASSERT_EQ(::symlink("f", (t / "src/sub/l").c_str()), 0);
  ASSERT_EQ(::chmod((t / "one").c_str(), 0777), 0);  // more than the mask lets a new file have
  ASSERT_EQ(::chmod((t / "src/sub/f").c_str(), 0640), 0);
  const struct timespec when[2] = {{1600000000, 123456789}, {1500000000, 987654321}};
  for (const char* p : {"src/sub/f", "src/sub/l", "one"})
    ASSERT_EQ(::utimensat(AT_FDCWD, (t / p).c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << p;

  ASSERT_TRUE(fscore::copy_path(t / "src", t / "dest", false));
  ASSERT_TRUE(fscore::copy_path(t / "one", t / "dest", true));
  ::umask(old_mask);
  struct Case {
    const char* path;
    mode_t mode;
  } cases[] = {{"dest/src/sub/f", 0640}, {"dest/one", 0777}, {"dest/src/sub/l", 0}};
  for (const auto& c : cases) {
    struct stat st {};
    ASSERT_EQ(::lstat((t / c.path).c_str(), &st), 0) << c.path;
    EXPECT_EQ(st.st_mtim.tv_sec, when[1].tv_sec) << c.path;
    EXPECT_EQ(st.st_mtim.tv_nsec, when[1].tv_nsec) << c.path;
    EXPECT_TRUE(!c.mode || (st.st_mode & 07777) == c.mode) << c.path;
  }
  // The link's copy is its file, with the file's bits.
  EXPECT_FALSE(is_link(t / "dest/src/sub/l"));
  struct stat copied {};
  ASSERT_EQ(::stat((t / "dest/src/sub/l").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mode & 07777, 0640u);
  // So a two-way sync right after the copy finds nothing to do (leaving
  // the link out, whose own size a sync compares with its copy's).
  ASSERT_EQ(::unlink((t / "src/sub/l").c_str()), 0);
  ASSERT_EQ(::unlink((t / "dest/src/sub/l").c_str()), 0);
  auto plan = sync_dir::plan_sync(t / "src", t / "dest/src", SyncDirection::Both, false);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->ops.empty());
  EXPECT_EQ(plan->skip, 1u);
}

// Folders a copy makes get their source folder's bits and times once their
// contents are in. Run without root's power to pass permission bits, so a
// read-only folder made before its entries would refuse them.
TEST(Copy, KeepsThePermissionBitsAndTimesOfFolders) {
  test::TempDir t;
  ASSERT_EQ(::chmod(test::process_root().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(t.path().c_str(), 0777), 0);
  const mode_t old_mask = ::umask(022);
  {
    test::Unprivileged nobody;
    if (::access(t.path().c_str(), W_OK | X_OK) != 0) {
      ::umask(old_mask);
      GTEST_SKIP() << "the test folders cannot be reached by another user";
    }
    const auto want = test::make_folders_with_attributes(t / "tree");
    test::make_dirs(t / "dest");
    auto copied = fscore::copy_path(t / "tree", t / "dest", false);
    EXPECT_TRUE(copied) << copied.error().text();
    EXPECT_EQ(test::folder_attributes(t / "dest/tree"), want);
  }
  ::umask(old_mask);
  // So a two-way sync right after the copy finds nothing to do.
  auto plan = sync_dir::plan_sync(t / "tree", t / "dest/tree", SyncDirection::Both, false);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->ops.empty());
  EXPECT_EQ(plan->skip, 6u);
}

// ---- move ----------------------------------------------------------------------------

TEST(Move, WithinAVolumeIsOneRename) {
  test::TempDir t;
  make_tree(t / "src");
  const auto before = tree_of(t / "src");
  test::make_dirs(t / "dest");
  struct stat st_before {};
  ASSERT_EQ(::stat((t / "src/top.txt").c_str(), &st_before), 0);
  auto r = fscore::move_path(t / "src", t / "dest", false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, t / "dest/src");
  EXPECT_FALSE(test::exists(t / "src"));
  EXPECT_EQ(tree_of(t / "dest/src"), before);
  struct stat st_after {};
  ASSERT_EQ(::stat((t / "dest/src/top.txt").c_str(), &st_after), 0);
  EXPECT_EQ(st_before.st_ino, st_after.st_ino);  // renamed, not copied
}

TEST(Move, ALinkMovesItselfNeverItsTarget) {
  test::TempDir t;
  test::make_dirs(t / "a/folder");
  test::make_dirs(t / "b");
  test::write_file(t / "a/folder/inside.txt", "in");
  ASSERT_EQ(::symlink("folder", (t / "a/to-folder").c_str()), 0);
  auto r = fscore::move_path(t / "a/to-folder", t / "b", false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, t / "b/to-folder");
  EXPECT_TRUE(is_link(t / "b/to-folder"));
  EXPECT_FALSE(test::exists(t / "a/to-folder"));
  EXPECT_EQ(test::read_file(t / "a/folder/inside.txt"), "in");
  // A link into the folder it points at is no transfer into itself.
  ASSERT_EQ(::symlink((t / "a/folder").c_str(), (t / "a/abs-link").c_str()), 0);
  EXPECT_TRUE(fscore::move_path(t / "a/abs-link", t / "a/folder", false));
  EXPECT_TRUE(is_link(t / "a/folder/abs-link"));
}

TEST(Move, MergeWithOverwriteAndAPartialFailureKeepsTheSource) {
  test::TempDir t;
  make_tree(t / "src");
  const auto before = tree_of(t / "src");
  test::make_dirs(t / "dest/src/sub");
  test::write_file(t / "dest/src/sub/extra.txt", "extra");
  test::write_file(t / "dest/src/top.txt", "stale");
  ASSERT_TRUE(fscore::move_path(t / "src", t / "dest", true));
  EXPECT_FALSE(test::exists(t / "src"));
  auto want = before;
  want["sub/extra.txt"] = "f:extra";
  EXPECT_EQ(tree_of(t / "dest/src"), want);

  make_tree(t / "again");
  test::make_dirs(t / "d2/again/sub/mid.txt");  // a folder where a file must go
  auto r = fscore::move_path(t / "again", t / "d2", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), FsError::make_io("Is a directory (os error 21)"));
  EXPECT_EQ(tree_of(t / "again"), before);
  EXPECT_EQ(fscore::move_path(t / "again/top.txt", t / "again", true).error(), FsError::of(K::DestExists));
}

// A folder on another volume, or none when the machine has no such place.
std::optional<std::string> other_volume(const std::string& here) {
  struct stat a {
  }, b{};
  if (::stat("/dev/shm", &b) != 0 || ::stat(here.c_str(), &a) != 0 || a.st_dev == b.st_dev) return std::nullopt;
  std::string dir = "/dev/shm/tw-move-XXXXXX";
  if (!::mkdtemp(dir.data())) return std::nullopt;
  return dir;
}

TEST(Move, AcrossVolumesCopiesThenRemovesTheSource) {
  test::TempDir t;
  auto shm = other_volume(t.path());
  if (!shm) GTEST_SKIP() << "no second volume at /dev/shm";
  make_tree(t / "src");
  const auto before = tree_of(t / "src");
  std::string big(3 * 1024 * 1024 + 5, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 >> 7);
  test::write_file(t / "file.txt", big);
  ASSERT_EQ(::symlink("file.txt", (t / "alias").c_str()), 0);

  auto tree = fscore::move_path(t / "src", *shm, false);
  ASSERT_TRUE(tree) << tree.error().text();
  EXPECT_EQ(*tree, *shm + "/src");
  EXPECT_FALSE(test::exists(t / "src"));
  EXPECT_EQ(tree_of(*shm + "/src"), before);
  auto file = fscore::move_path(t / "file.txt", *shm, false);
  ASSERT_TRUE(file);
  EXPECT_FALSE(test::exists(t / "file.txt"));
  EXPECT_EQ(test::read_file(*shm + "/file.txt"), big);
  ASSERT_TRUE(fscore::move_path(t / "alias", *shm, false));
  EXPECT_TRUE(is_link(*shm + "/alias"));
  EXPECT_FALSE(test::exists(t / "alias"));

  // A failing copy leaves the source whole: a file where a folder must go.
  make_tree(t / "src");
  test::make_dirs(*shm + "/again");
  ASSERT_EQ(::rename((t / "src").c_str(), (t / "again").c_str()), 0);
  test::write_file(*shm + "/again/sub", "in the way");
  auto r = fscore::move_path(t / "again", *shm, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(tree_of(t / "again"), before);
  test::remove_tree(*shm);
}

TEST(Move, AcrossVolumesKeepsThePermissionBitsAndTimesOfFolders) {
  // Another user could not take the entries out of the source's read-only folders.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  test::TempDir t;
  auto shm = other_volume(t.path());
  if (!shm) GTEST_SKIP() << "no second volume at /dev/shm";
  const auto want = test::make_folders_with_attributes(t / "tree");
  auto moved = fscore::move_path(t / "tree", *shm, false);
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_FALSE(test::exists(t / "tree"));
  EXPECT_EQ(test::folder_attributes(*shm + "/tree"), want);
  test::remove_tree(*shm);
}

// A move that fails midway removes what it created, and only that: the
// destination is as before, the retry works, the source stays whole.
TEST(Move, AFailureMidwayRemovesWhatItCreated) {
  test::TempDir t;
  auto shm = other_volume(t.path());
  if (!shm) GTEST_SKIP() << "no second volume at /dev/shm";
  make_tree(t / "src");
  ASSERT_EQ(::mkfifo((t / "src/sub/deeper/pipe").c_str(), 0644), 0);
  const auto before = tree_of(t / "src");

  auto r = fscore::move_path(t / "src", *shm, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), FsError::make_io("Operation not supported (os error 95)"));
  EXPECT_FALSE(test::exists(*shm + "/src"));
  EXPECT_EQ(tree_of(t / "src"), before);

  // A merge keeps what the destination held; a file it replaced stays replaced.
  test::make_dirs(*shm + "/src/sub");
  test::write_file(*shm + "/src/sub/theirs.txt", "theirs");
  r = fscore::move_path(t / "src", *shm, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(tree_of(*shm + "/src"), (std::map<std::string, std::string>{{"sub", "d"}, {"sub/theirs.txt", "f:theirs"}}));
  EXPECT_EQ(tree_of(t / "src"), before);

  ASSERT_EQ(::unlink((t / "src/sub/deeper/pipe").c_str()), 0);
  test::remove_tree(*shm + "/src");
  auto again = fscore::move_path(t / "src", *shm, false);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_FALSE(test::exists(t / "src"));
  test::remove_tree(*shm);
}

// The bytes this process has written so far (its writes and its copies in
// the kernel).
uint64_t written_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

// The first `n` bytes of the file at `path`.
std::string head_of(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string out(n, '\0');
  in.read(out.data(), static_cast<std::streamsize>(n));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

// A writer that changes a source file while a move to another volume is
// copying it: once the move has copied the first 64 MiB of the big file,
// after which the file's first bytes are in the copy already.
TEST(Move, ASourceChangedWhileMovedAcrossVolumesStaysAndTheMoveFails) {
  test::TempDir t;
  auto shm = other_volume(t.path());
  if (!shm) GTEST_SKIP() << "no second volume at /dev/shm";
  constexpr off_t kBig = off_t{192} << 20;
  struct Racer {
    std::string what;
    // False when the file was gone already.
    std::function<bool(const std::string& path)> change;
  };
  const std::string news = "changed while it was moved";
  auto write_in_place = [&](const std::string& path) {
    os::Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    return fd && ::pwrite(fd.get(), news.data(), news.size(), 0) == static_cast<ssize_t>(news.size());
  };
  // The file's times, to be put back after a change.
  auto times_of = [](const std::string& path, struct timespec times[2]) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    times[0] = st.st_atim;
    times[1] = st.st_mtim;
    return true;
  };
  const Racer racers[] = {
      {"written in place, the same size", write_in_place},
      {"written in place, its times put back",
       [&](const std::string& path) {
         struct timespec times[2];
         return times_of(path, times) && write_in_place(path) && ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
       }},
      {"replaced by a file of the same size and times",
       [&](const std::string& path) {
         struct timespec times[2];
         if (!times_of(path, times)) return false;
         const std::string other = path + ".next";
         test::write_file(other, news);
         return ::truncate(other.c_str(), kBig) == 0 && ::utimensat(AT_FDCWD, other.c_str(), times, 0) == 0 &&
                test::exists(path) && ::rename(other.c_str(), path.c_str()) == 0;
       }},
  };
  for (const auto& racer : racers) {
    for (const bool tree : {true, false}) {
      SCOPED_TRACE(racer.what + (tree ? ", in a tree" : ", alone"));
      bool raced = false;
      // A move that ended before the writer could write proves nothing: again.
      for (int attempt = 0; attempt < 10 && !raced; ++attempt) {
        test::remove_tree(t / "src");
        test::remove_tree(t / "big.bin");
        test::remove_tree(*shm + "/src");
        test::remove_tree(*shm + "/big.bin");
        test::make_dirs(t / "src/sub");
        test::write_file(t / "src/a.txt", "a");
        test::write_file(t / "src/sub/b.txt", "b");
        const std::string big = tree ? t / "src/sub/big.bin" : t / "big.bin";
        test::write_file(big, "");
        ASSERT_EQ(::truncate(big.c_str(), kBig), 0);
        std::atomic<bool> over{false}, changed{false};
        const uint64_t start = written_so_far();
        std::thread writer([&] {
          while (!over.load() && written_so_far() < start + (uint64_t{64} << 20)) {
          }
          if (!over.load()) changed.store(racer.change(big));
        });
        auto moved = fscore::move_path(tree ? t / "src" : big, *shm, false);
        over.store(true);
        writer.join();
        // The move was over first, or the new file came after it.
        if (!changed.load() || (moved && test::exists(big))) continue;
        raced = true;
        ASSERT_FALSE(moved) << "the changed source is gone";
        EXPECT_EQ(moved.error(), FsError::make_io("changed during the move: " + big));
        // The changed file stays, and the copy of what it was.
        EXPECT_EQ(head_of(big, news.size()), news);
        const std::string copy = tree ? *shm + "/src/sub/big.bin" : *shm + "/big.bin";
        EXPECT_EQ(fs::file_size(copy), static_cast<uintmax_t>(kBig));
        EXPECT_EQ(head_of(copy, news.size()), std::string(news.size(), '\0'));
        if (tree) {
          // The rest is moved.
          EXPECT_FALSE(test::exists(t / "src/a.txt"));
          EXPECT_FALSE(test::exists(t / "src/sub/b.txt"));
          EXPECT_EQ(test::read_file(*shm + "/src/a.txt"), "a");
          EXPECT_EQ(test::read_file(*shm + "/src/sub/b.txt"), "b");
        }
      }
      EXPECT_TRUE(raced) << "the writer never wrote while the move ran";
    }
  }
  test::remove_tree(*shm);
}

// Taking one name of a file away changes the file's change time, which is
// no change of the file for the names after it.
TEST(Move, AcrossVolumesTakesEveryNameOfAFileWithSeveralNames) {
  test::TempDir t;
  auto shm = other_volume(t.path());
  if (!shm) GTEST_SKIP() << "no second volume at /dev/shm";
  test::make_dirs(t / "src/sub");
  test::write_file(t / "src/a.txt", "shared");
  ASSERT_EQ(::link((t / "src/a.txt").c_str(), (t / "src/b.txt").c_str()), 0);
  ASSERT_EQ(::link((t / "src/a.txt").c_str(), (t / "src/sub/c.txt").c_str()), 0);
  // And one name outside the moved folder, which stays.
  ASSERT_EQ(::link((t / "src/a.txt").c_str(), (t / "kept.txt").c_str()), 0);
  auto moved = fscore::move_path(t / "src", *shm, false);
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_FALSE(test::exists(t / "src"));
  for (const char* name : {"/src/a.txt", "/src/b.txt", "/src/sub/c.txt"})
    EXPECT_EQ(test::read_file(*shm + name), "shared") << name;
  EXPECT_EQ(test::read_file(t / "kept.txt"), "shared");
  test::remove_tree(*shm);
}

// The names in `dir` in the order a read of the folder gives them.
std::vector<std::string> listed(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d))
    if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") out.emplace_back(e->d_name);
  ::closedir(d);
  return out;
}

// A read-only folder the failed move had completed goes too. Run without
// root's power to pass permission bits, which would hide the fault.
TEST(Move, AFailureMidwayRemovesTheReadOnlyFoldersItCompleted) {
  test::TempDir t;
  auto shm = other_volume(t.path());
  if (!shm) GTEST_SKIP() << "no second volume at /dev/shm";
  ASSERT_EQ(::chmod(test::process_root().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(t.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shm->c_str(), 0777), 0);
  {
    test::Unprivileged nobody;
    if (::access(t.path().c_str(), W_OK | X_OK) != 0)
      GTEST_SKIP() << "the test folders cannot be reached by another user";
    test::make_dirs(t / "src/ro");
    test::write_file(t / "src/ro/f", "f");
    ASSERT_EQ(::chmod((t / "src/ro").c_str(), 0555), 0);
    // A FIFO that the copy reaches after the finished folder fails the move.
    bool after = false;
    for (int i = 0; i < 64 && !after; ++i) {
      const std::string pipe = t / ("src/pipe" + std::to_string(i));
      ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
      after = listed(t / "src") == std::vector<std::string>{"ro", "pipe" + std::to_string(i)};
      if (!after) {
        ASSERT_EQ(::unlink(pipe.c_str()), 0);
      }
    }
    ASSERT_TRUE(after);
    auto r = fscore::move_path(t / "src", *shm, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), FsError::make_io("Operation not supported (os error 95)"));
    EXPECT_EQ(listed(*shm), std::vector<std::string>{});
    EXPECT_EQ(test::read_file(t / "src/ro/f"), "f");
  }
  test::remove_tree(*shm);
}

// ---- durable writing ---------------------------------------------------------------------

// Both ways of writing files: with no name, and under temporary names (as
// on a file system without O_TMPFILE).
class Durable : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { file_batch::force_temp_names(GetParam()); }
  void TearDown() override {
    file_batch::force_temp_names(false);
    file_batch::fail_flushes(0);
  }
};

INSTANTIATE_TEST_SUITE_P(Ways, Durable, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TemporaryNames" : "NoName"; });

// The files below `root` whose names are temporary ones of ours.
std::vector<std::string> temps_in(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& [rel, what] : tree_of(root))
    if (os::is_temp_name(fs::path(rel).filename().string())) out.push_back(rel);
  return out;
}

void make_files(const std::string& root, int n, size_t size) {
  test::make_dirs(root);
  for (int i = 0; i < n; ++i) {
    std::string data(size, static_cast<char>('a' + i % 26));
    data[0] = static_cast<char>(i);
    test::write_file(root + "/f" + std::to_string(100 + i), data);
  }
}

TEST_P(Durable, AFailedFlushNamesNothingAndAMoveKeepsItsSource) {
  test::TempDir t;
  make_files(t / "src", 6, 100);
  test::make_dirs(t / "src/sub");
  test::write_file(t / "src/sub/inner", "inner");
  const auto before = tree_of(t / "src");
  test::make_dirs(t / "dest");
  file_batch::fail_flushes(EIO);
  auto copied = fscore::copy_path(t / "src", t / "dest", false);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), FsError::make_io("Input/output error (os error 5)"));
  // The folders were made; no file of the failed batch has a name.
  EXPECT_EQ(tree_of(t / "dest/src"), (std::map<std::string, std::string>{{"sub", "d"}}));
  auto one = fscore::copy_path(t / "src/f100", t / "dest", false);
  ASSERT_FALSE(one);
  EXPECT_FALSE(test::exists(t / "dest/f100"));

  auto shm = other_volume(t.path());
  if (shm) {
    auto moved = fscore::move_path(t / "src", *shm, false);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), FsError::make_io("Input/output error (os error 5)"));
    EXPECT_EQ(tree_of(t / "src"), before);
    EXPECT_FALSE(test::exists(*shm + "/src"));
    moved = fscore::move_path(t / "src/f101", *shm, false);
    ASSERT_FALSE(moved);
    EXPECT_EQ(test::read_file(t / "src/f101"), before.at("f101").substr(2));
    EXPECT_FALSE(test::exists(*shm + "/f101"));
    test::remove_tree(*shm);
  }
  file_batch::fail_flushes(0);
  EXPECT_TRUE(temps_in(t.path()).empty());
  ASSERT_TRUE(fscore::copy_path(t / "src", t / "dest", true));
  EXPECT_EQ(tree_of(t / "dest/src"), before);
}

TEST_P(Durable, UsersFilesNamedLikeTemporariesAreCopiedMovedAndLeftAlone) {
  test::TempDir t;
  test::make_dirs(t / "src/.tw-tmp-2-2-2");
  test::write_file(t / "src/.tw-tmp-1-1-1", "a user's file");
  test::write_file(t / "src/.tw-tmp-999999-0-0", "another");
  test::write_file(t / "src/.tw-tmp-2-2-2/inside", "in a folder of that name");
  test::write_file(t / "src/plain", "plain");
  const auto before = tree_of(t / "src");
  test::make_dirs(t / "dest");
  test::write_file(t / "dest/.tw-tmp-5-5-5", "the destination's own");
  ASSERT_TRUE(fscore::copy_path(t / "src", t / "dest", false));
  EXPECT_EQ(tree_of(t / "dest/src"), before);
  // A merge, which cleans up what earlier copies left, leaves them too.
  ASSERT_TRUE(fscore::copy_path(t / "src", t / "dest", true));
  EXPECT_EQ(tree_of(t / "dest/src"), before);
  EXPECT_EQ(test::read_file(t / "dest/.tw-tmp-5-5-5"), "the destination's own");

  auto shm = other_volume(t.path());
  if (!shm) GTEST_SKIP() << "no second volume at /dev/shm";
  test::write_file(*shm + "/.tw-tmp-7-7-7", "on the other volume");
  auto moved = fscore::move_path(t / "src", *shm, false);
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_FALSE(test::exists(t / "src"));
  EXPECT_EQ(tree_of(*shm + "/src"), before);
  EXPECT_EQ(test::read_file(*shm + "/.tw-tmp-7-7-7"), "on the other volume");
  test::remove_tree(*shm);
}

// A small file system of its own, mounted for as long as it lives (root
// only: the tests run as root in CI).
class SmallVolume {
 public:
  SmallVolume(const std::string& at, const char* size) : at_(at) {
    test::make_dirs(at);
    mounted_ = ::mount("tw-small", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallVolume() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

TEST_P(Durable, AFullFileSystemPartWayNamesWhatWasWrittenWholeAndLeavesNoTemporary) {
  test::TempDir t;
  SmallVolume small(t / "small", "512k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  make_files(t / "src", 40, 32 * 1024);  // 1.25 MiB into 512 KiB
  const auto want = tree_of(t / "src");
  auto r = fscore::copy_path(t / "src", t / "small", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), FsError::make_io("No space left on device (os error 28)"));
  const auto got = tree_of(t / "small/src");
  EXPECT_FALSE(got.empty()) << "what was written before the disk was full has its name";
  for (const auto& [rel, what] : got) {
    ASSERT_TRUE(want.contains(rel)) << rel;
    EXPECT_EQ(what, want.at(rel)) << rel;  // whole
  }
  EXPECT_TRUE(temps_in(t / "small").empty());
  // Replacing what is there fails the same way and keeps each old file whole.
  test::remove_tree(t / "small/src");
  make_files(t / "small/src", 10, 16 * 1024);
  const auto old = tree_of(t / "small/src");
  r = fscore::copy_path(t / "src", t / "small", true);
  ASSERT_FALSE(r);
  for (const auto& [rel, what] : tree_of(t / "small/src")) {
    EXPECT_TRUE(what == want.at(rel) || (old.contains(rel) && what == old.at(rel))) << rel;
  }
  EXPECT_TRUE(temps_in(t / "small").empty());
}

// A tree holding a link to a folder, to a special file or to nothing
// fails at that link with the error of copying it as a file, and keeps
// what it copied before it, each file whole.
TEST(Copy, ALinkToAFolderASpecialFileOrNothingStopsATreeCopyPartWay) {
  struct Case {
    std::string what;
    std::function<void(const std::string& link)> make;
    FsError want;
  };
  test::TempDir t;
  test::make_dirs(t / "folder");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
  const Case cases[] = {
      {"a folder", [&](const std::string& l) { ASSERT_EQ(::symlink((t / "folder").c_str(), l.c_str()), 0); },
       FsError::make_io("Is a directory (os error 21)")},
      {"a FIFO", [&](const std::string& l) { ASSERT_EQ(::symlink((t / "fifo").c_str(), l.c_str()), 0); },
       FsError::make_io("Operation not supported (os error 95)")},
      {"nothing", [&](const std::string& l) { ASSERT_EQ(::symlink("nowhere", l.c_str()), 0); },
       FsError::of(K::NotFound)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = t / ("src" + std::to_string(n)), dest = t / ("dest" + std::to_string(n++));
    make_files(src, 12, 3000);
    c.make(src + "/the-link");
    test::make_dirs(dest);
    const auto order = listed(src);
    auto r = fscore::copy_path(src, dest, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
    const std::string base = fs::path(src).filename().string();
    std::map<std::string, std::string> want;
    for (const auto& name : order) {
      if (name == "the-link") break;
      want[name] = "f:" + test::read_file(src + "/" + name);
    }
    EXPECT_EQ(tree_of(dest + "/" + base), want);
    EXPECT_TRUE(temps_in(dest).empty());
  }
}

// ---- the command ------------------------------------------------------------------------

TEST(TransferCommand, ActionsRepliesAndErrors) {
  test::Harness h;
  test::LogCapture logs;
  test::TempDir t;
  test::make_dirs(t / "a");
  test::make_dirs(t / "b");
  test::make_dirs(t / "c");
  test::write_file(t / "a/x.txt", "x");
  auto args = [&](std::string action, std::string dest, std::optional<bool> overwrite = std::nullopt) {
    json::Value a{{"src", t / "a/x.txt"}, {"destDir", dest}, {"action", action}};
    if (overwrite) a["overwrite"] = *overwrite;
    return json::Value{{"args", a}}.dump();
  };
  EXPECT_EQ(h.ok("fs_transfer", args("copy", t / "b")).dump(), (json::Value{{"dest", t / "b/x.txt"}}.dump()));
  EXPECT_EQ(h.err("fs_transfer", args("copy", t / "b")).dump(),
            R"({"code":"destExists","message":"destination already exists"})");
  EXPECT_EQ(h.ok("fs_transfer", args("copy", t / "b", true))["dest"], t / "b/x.txt");
  auto copied = logs.with_message("fs copy");
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[0].field("src"), t / "a/x.txt");
  EXPECT_EQ(copied[0].field("dest"), t / "b/x.txt");

  for (std::string action : {"Copy", "delete", ""}) {
    EXPECT_EQ(h.err("fs_transfer", args(action, t / "c")).dump(),
              json::Value({{"code", "invalidPath"}, {"message", "unknown action: " + action}}).dump());
  }
  EXPECT_EQ(logs.with_message("fs_transfer unknown action").size(), 3u);
  EXPECT_TRUE(fs::is_empty(t / "c"));
  EXPECT_EQ(h.ok("fs_transfer", args("move", t / "c"))["dest"], t / "c/x.txt");
  EXPECT_FALSE(test::exists(t / "a/x.txt"));
  EXPECT_EQ(logs.with_message("fs move").size(), 1u);

  auto missing = h.err("fs_transfer", R"({"args":{"destDir":"/tmp","action":"copy"}})");
  EXPECT_EQ(missing, "invalid args `args` for command `fs_transfer`: missing field `src`");
  auto not_object = h.err("fs_transfer", R"({"args":"copy"})");
  ASSERT_TRUE(not_object.is_string());
  EXPECT_NE(not_object.get<std::string>().find("struct FsTransferArgs"), std::string::npos) << not_object;
}

}  // namespace
}  // namespace tw
