// New files from templates: seeding, listing, free names and the commands.
#include "files/file_template.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "helpers/harness.h"
#include "helpers/temp.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// Counts direct children, files and folders alike, by walking to the default-constructed end
// iterator. The iterator throws when the folder is missing, so a count of 0 also shows that the
// folder exists.
size_t entries_in(const std::string& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(Templates, FirstListSeedsTheFolder) {
  test::Harness h;
  auto list = h.ok("template_list_cmd");
  const std::string dir = h.data_dir() + "/data/templates";
  // Sizes are UTF-8 bytes, not characters: each CSV line is 3+1+1+3+1+1 = 10 bytes, so 20 in all,
  // and the Markdown heading is 2+6+2 = 10.
  EXPECT_EQ(list.dump(), json::Value({{"dir", dir},
                                      {"items",
                                       {{{"name", "新建 CSV.csv"}, {"size", 20}},
                                        {{"name", "新建 Markdown.md"}, {"size", 10}},
                                        {{"name", "新建 文本文件.txt"}, {"size", 0}}}}})
                             .dump());
  EXPECT_EQ(test::read_file(dir + "/新建 Markdown.md"), "# 标题\n\n");
  EXPECT_EQ(test::read_file(dir + "/新建 CSV.csv"), "列1,列2\n值1,值2\n");

  // Deleted seed files stay deleted.
  ASSERT_EQ(::unlink((dir + "/新建 CSV.csv").c_str()), 0);
  // The folder still exists at this second call, so seeding is skipped and the two remaining files
  // are listed.
  EXPECT_EQ(h.ok("template_list_cmd")["items"].size(), 2u);
}

TEST(Templates, SeedsOnlyWhenNothingExists) {
  test::TempDir t;
  test::make_dirs(t / "empty");
  ASSERT_TRUE(file_template::ensure_templates(t / "empty"));
  EXPECT_EQ(entries_in(t / "empty"), 0u);

  // A regular file at the path counts as existing too: seeding succeeds without touching it, and
  // the problem surfaces when list_in tries to read it as a folder.
  test::write_file(t / "a-file", "x");
  ASSERT_TRUE(file_template::ensure_templates(t / "a-file"));
  EXPECT_EQ(test::read_file(t / "a-file"), "x");
  auto listed = file_template::list_in(t / "a-file");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), (OpError{"Not a directory (os error 20)", "io"}));

  // The link target is relative and would resolve to t/nowhere. A check that followed the link
  // would find nothing there and could seed through it, so the link itself has to count as
  // existing.
  ASSERT_EQ(::symlink("nowhere", (t / "dangling").c_str()), 0);
  ASSERT_TRUE(file_template::ensure_templates(t / "dangling"));
  EXPECT_FALSE(test::exists(t / "nowhere"));

  ASSERT_TRUE(file_template::ensure_templates(t / "new/deeper/templates"));
  EXPECT_EQ(entries_in(t / "new/deeper/templates"), 3u);

  // A NUL would leave only the part before it: another folder.
  auto nul = file_template::ensure_templates((t / "cut") + std::string("\0x", 2));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().err, EINVAL);
  EXPECT_FALSE(test::exists(t / "cut"));
}

TEST(Templates, SeedsARelativeFolderWithItsMissingParents) {
  test::TempDir t;
  std::string here = fs::current_path();
  // The working directory belongs to the whole process. It is restored before the result is
  // asserted, because a failing ASSERT returns at once and would leave later tests running inside
  // a deleted temporary folder.
  ASSERT_EQ(::chdir(t.path().c_str()), 0);
  auto made = file_template::ensure_templates("rel/deeper/templates");
  ASSERT_EQ(::chdir(here.c_str()), 0);
  ASSERT_TRUE(made) << os::error_text(made.error());
  EXPECT_EQ(entries_in(t / "rel/deeper/templates"), 3u);
}

TEST(Templates, ListsRegularFilesWithTextNamesSorted) {
  test::TempDir t;
  test::make_dirs(t / "tpl/sub");
  test::write_file(t / "tpl/b.txt", "bb");
  test::write_file(t / "tpl/A.txt", "a");
  test::write_file(t / "tpl/Ä.md", "");
  test::write_file(t / "tpl/bad-\xff.txt", "");
  // The link is left out of the listing although it points to a regular file, so the entry's own
  // type decides, not its target's.
  ASSERT_EQ(::symlink("b.txt", (t / "tpl/link").c_str()), 0);
  auto r = file_template::list_in(t / "tpl");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->dir, t / "tpl");
  // The order matches a byte comparison: 'A' is 0x41, 'b' is 0x62 and the first byte of "Ä" is
  // 0xC3, so "Ä.md" comes last instead of next to "A.txt".
  std::vector<TemplateItem> want = {{"A.txt", 1}, {"b.txt", 2}, {"Ä.md", 0}};
  EXPECT_EQ(r->items, want);
}

TEST(Templates, FreeNames) {
  // The taken names are in lower case, and candidates match them regardless of case. "A.TAR.GZ"
  // splits at its last dot; "a.tar (2).gz" is taken as well, so the number moves on to 3. A
  // leading dot starts no extension, hence ".bashrc (2)", while a trailing dot is kept after the
  // number.
  std::unordered_set<std::string> taken = {"readme", "notes.", "a.tar.gz", "a.tar (2).gz", ".bashrc", "x (2)", "x"};
  struct Case {
    std::string name, want;
  } cases[] = {
      {"fresh.txt", "fresh.txt"},   {"README", "README (2)"},   {"notes.", "notes (2)."},
      {"A.TAR.GZ", "A.TAR (3).GZ"}, {".bashrc", ".bashrc (2)"}, {"X", "X (3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_template::dedupe_name(taken, c.name), c.want) << c.name;
}

TEST(Templates, CreateNumbersTakenNames) {
  test::TempDir t;
  test::make_dirs(t / "tpl");
  test::make_dirs(t / "out");
  test::write_file(t / "tpl/新建 Markdown.md", "# 标题\n\n");
  test::write_file(t / "tpl/README", "template");
  test::write_file(t / "out/readme", "mine");
  // Each pass finds the files made by the passes before it, so the same request gives the plain
  // name, then (2), then (3).
  for (std::string want : {"新建 Markdown.md", "新建 Markdown (2).md", "新建 Markdown (3).md"}) {
    auto r = file_template::create_in(t / "tpl", t / "out", "新建 Markdown.md");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, t / ("out/" + want));
    EXPECT_EQ(test::read_file(*r), "# 标题\n\n");
  }
  // Blanks around the template name are dropped and the trailing slash is not doubled. The
  // existing "readme" blocks "README" even on a case-sensitive file system.
  auto readme = file_template::create_in(t / "tpl", t.path() + "/out/", " README ");
  ASSERT_TRUE(readme);
  EXPECT_EQ(*readme, t / "out/README (2)");
  EXPECT_EQ(test::read_file(t / "out/readme"), "mine");
}

TEST(Templates, CreateErrors) {
  test::TempDir t;
  test::make_dirs(t / "tpl/folder");
  test::make_dirs(t / "out");
  test::write_file(t / "tpl/ok.txt", "");
  test::write_file(t / "tpl/.hidden", "");
  // The error message quotes the name after trimming, so "   " leaves nothing after the colon. The
  // explicit length 3 keeps the NUL and the "b" behind it in the string.
  struct Bad {
    std::string name, trimmed;
  } bad[] = {
      {"", ""},
      {"   ", ""},
      {"../x", "../x"},
      {"a/b", "a/b"},
      {".", "."},
      {".hidden", ".hidden"},
      {" .. ", ".."},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"bad-\xff", "bad-\xff"},
  };
  for (const auto& c : bad) {
    auto r = file_template::create_in(t / "tpl", t / "out", c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), (OpError{"bad template name: " + c.trimmed, "invalidName"})) << c.name;
  }
  // A backslash is an ordinary character in a Linux file name, so this passes the name check and
  // fails later, at the lookup.
  EXPECT_EQ(file_template::create_in(t / "tpl", t / "out", "a\\b").error(),
            (OpError{"template not found: a\\b", "notFound"}));
  EXPECT_EQ(file_template::create_in(t / "tpl", t / "out", "folder").error(),
            (OpError{"template not found: folder", "notFound"}));
  EXPECT_EQ(file_template::create_in(t / "tpl", t / "missing", "ok.txt").error(),
            (OpError{"dest dir missing: " + (t / "missing"), "notFound"}));
  EXPECT_EQ(file_template::create_in(t / "tpl", t / "tpl/ok.txt", "ok.txt").error().code, "notFound");
  // None of the failed calls may leave a file behind in the destination.
  EXPECT_EQ(entries_in(t / "out"), 0u);
}

TEST(Templates, CreateCommandRepliesWithTheFolderAsReceived) {
  test::Harness h;
  test::LogCapture logs;
  test::TempDir t;
  // Listing seeds the templates folder, which provides the template used below.
  h.ok("template_list_cmd");
  // The "/./" must come back unchanged in both the reply and the log: the folder is not
  // normalised, and no second slash is added before the name.
  std::string dir = t.path() + "/./";
  auto r = h.ok("template_create_cmd", json::Value{{"dir", dir}, {"name", "新建 文本文件.txt"}}.dump());
  EXPECT_EQ(r, dir + "新建 文本文件.txt");
  EXPECT_TRUE(test::exists(t / "新建 文本文件.txt"));
  auto created = logs.with_message("template create");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].field("template"), "新建 文本文件.txt");
  EXPECT_EQ(created[0].field("dest"), dir + "新建 文本文件.txt");
  EXPECT_EQ(h.err("template_create_cmd", json::Value{{"dir", dir}, {"name", "nope"}}.dump()).dump(),
            R"({"code":"notFound","message":"template not found: nope"})");
  EXPECT_TRUE(logs.with_message("fs command error").empty());  // these errors log nothing
}

}  // namespace
}  // namespace tw
