// The shelf family run for real: filling and listing it, and copying or
// moving the whole shelf with per-item failures, the summary and what is
// left on disk and on the shelf.
#include <gtest/gtest.h>

#include "cli/cli_runner.h"
#include "helpers/temp.h"

namespace tw::test {
namespace {

// Fills the shelf through the real console program, then copies or moves it and checks both the
// printed report and the disk. The shelf is kept in the state folder between runs, so each case
// builds on the ones before it. A transfer handles the items in shelf order, prints successes and
// the summary on standard output and failures on standard error, and ends with status 1 if one
// item failed.
class CliShelf : public ::testing::Test {
 protected:
  void SetUp() override {
    env = isolated_env(root.path());
    write_file(root / "a.txt", "A");
    write_file(root / "b.txt", "B");
    make_dirs(root / "sub/inner");
    write_file(root / "sub/inner/c.txt", "C");
    make_dirs(root / "dest");
  }
  TempDir root;
  CliEnv env;
};

TEST_F(CliShelf, AddListRemoveClear) {
  expect_cases(
      {
          ok({"shelf", "list"}, "（暂存架为空；shelf add <path> 加入）\n"),
          // One bad path adds none of the others.
          fails({"shelf", "add", "{T}/a.txt", "{T}/missing"}, "[notFound] notFound: path not found"),
          fails({"shelf", "add", "sftp://work/a"},
                "[unsupported] unsupported: remote path not supported in shelf (v1): sftp://work/a"),
          ok({"shelf", "list"}, "（暂存架为空；shelf add <path> 加入）\n"),
          ok({"shelf", "add", "{T}/a.txt", "{T}/sub"}, "已加入暂存架（共 2 项）\n"),
          ok({"shelf", "add", "{T}/a.txt"}, "已加入暂存架（共 2 项）\n"),
          ok({"shelf", "add", " {T}/b.txt ", "{T}/b.txt"}, "已加入暂存架（共 3 项）\n"),
          ok({"shelf", "list"}, "  1       {T}/a.txt\n  2 <DIR> {T}/sub\n  3       {T}/b.txt\n"),
          ok({"shelf", "remove", "{T}/x"}, "已移出暂存架（剩 3 项）\n"),
          ok({"shelf", "remove", "{T}/A.TXT", "{T}/b.txt"}, "已移出暂存架（剩 1 项）\n"),
          ok({"shelf", "clear"}, "暂存架已清空\n"),
          ok({"shelf", "list"}, "（暂存架为空；shelf add <path> 加入）\n"),
          fails({"shelf", "copy", "{T}/dest"}, "[emptyShelf] 暂存架为空"),
          fails({"shelf", "move", "{T}/dest"}, "[emptyShelf] 暂存架为空"),
      },
      env, root.path());
}

// The file already in dest makes the first item fail, which shows that the two after it are still
// copied. With -y the existing targets are replaced, sub from the first run included.
TEST_F(CliShelf, CopyGoesOnPastAFailedItemAndKeepsTheShelf) {
  write_file(root / "dest/a.txt", "old");
  ASSERT_EQ(run_cli({"shelf", "add", root / "a.txt", root / "sub", root / "b.txt"}, env).status, 0);
  expect_cases(
      {
          {{"shelf", "copy", "{T}/dest"},
           "{T}/sub → {T}/dest/sub\n{T}/b.txt → {T}/dest/b.txt\nshelf copy → 2 ok, 1 failed\n",
           "  [destExists] {T}/a.txt: destination already exists\n1 项未转移\n",
           1},
          ok({"shelf", "list"}, "  1       {T}/a.txt\n  2 <DIR> {T}/sub\n  3       {T}/b.txt\n"),
          ok({"shelf", "copy", "{T}/dest", "-y"},
             "{T}/a.txt → {T}/dest/a.txt\n{T}/sub → {T}/dest/sub\n{T}/b.txt → {T}/dest/b.txt\n"
             "shelf copy → 3 ok, 0 failed\n"),
      },
      env, root.path());
  EXPECT_EQ(read_file(root / "dest/a.txt"), "A");
  EXPECT_EQ(read_file(root / "dest/sub/inner/c.txt"), "C");
  EXPECT_EQ(read_file(root / "a.txt"), "A");
}

// The folders of a tree copied from the shelf keep their own bits and times.
TEST_F(CliShelf, CopyKeepsTheAttributesOfFolders) {
  const auto want = make_folders_with_attributes(root / "tree");
  ASSERT_EQ(run_cli({"shelf", "add", root / "tree"}, env).status, 0);
  expect_cases({ok({"shelf", "copy", "{T}/dest"}, "{T}/tree → {T}/dest/tree\nshelf copy → 1 ok, 0 failed\n")}, env,
               root.path());
  // Making an entry in a folder changes the folder's modification time, so this holds only if the
  // copy sets the times after filling it.
  EXPECT_EQ(folder_attributes(root / "dest/tree"), want);
}

// The blocked item sits in the middle, between two that succeed.
TEST_F(CliShelf, MoveTakesOnlyTheMovedItemsOffTheShelf) {
  write_file(root / "dest/b.txt", "taken");
  ASSERT_EQ(run_cli({"shelf", "add", root / "a.txt", root / "b.txt", root / "sub"}, env).status, 0);
  expect_cases(
      {
          {{"shelf", "move", "{T}/dest"},
           "{T}/a.txt → {T}/dest/a.txt\n{T}/sub → {T}/dest/sub\nshelf move → 2 ok, 1 failed\n",
           "  [destExists] {T}/b.txt: destination already exists\n1 项未转移\n",
           1},
          ok({"shelf", "list"}, "  1       {T}/b.txt\n"),
          ok({"shelf", "add", "{T}/dest/a.txt"}, "已加入暂存架（共 2 项）\n"),
      },
      env, root.path());
  // Moved sources are gone; the blocked file is intact on both sides.
  EXPECT_FALSE(exists(root / "a.txt"));
  EXPECT_FALSE(exists(root / "sub"));
  EXPECT_EQ(read_file(root / "dest/sub/inner/c.txt"), "C");
  EXPECT_EQ(read_file(root / "b.txt"), "B");
  EXPECT_EQ(read_file(root / "dest/b.txt"), "taken");

  // An item gone from the disk fails in its own words and stays shelved.
  make_dirs(root / "dest2");
  // The shelf now holds b.txt and dest/a.txt. Nothing blocks b.txt in dest2, so one item succeeds
  // and one fails.
  remove_tree(root / "dest/a.txt");
  expect_cases(
      {
          {{"shelf", "move", "{T}/dest2"},
           "{T}/b.txt → {T}/dest2/b.txt\nshelf move → 1 ok, 1 failed\n",
           "  [notFound] {T}/dest/a.txt: path not found\n1 项未转移\n",
           1},
          ok({"shelf", "list"}, "  1       {T}/dest/a.txt\n"),
      },
      env, root.path());
}

// The files move before the shelf is saved, so a failed save ends the run without a summary line
// and without undoing the move.
TEST_F(CliShelf, MovedFilesStayMovedWhenTheShelfCannotBeSaved) {
  ASSERT_EQ(run_cli({"shelf", "add", root / "a.txt"}, env).status, 0);
  // A folder at the name of the temporary state file makes the save fail. It must come after the
  // add, which has to save.
  make_dirs(root / "appdata/com.tarnwick.app/state.json.tmp/x");
  expect_cases(
      {
          {{"shelf", "move", "{T}/dest"}, "{T}/a.txt → {T}/dest/a.txt\n", "[io] Is a directory (os error 21)\n", 1},
      },
      env, root.path());
  EXPECT_EQ(read_file(root / "dest/a.txt"), "A");
}

}  // namespace
}  // namespace tw::test
