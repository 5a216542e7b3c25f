// The runner and the file commands, run for real on folders with set
// times: exact output, errors in their "[code] text" form, status, and what
// is left on disk.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "cli/cli_runner.h"
#include "helpers/temp.h"

namespace tw::test {
namespace {

// Times are in whole seconds since the epoch, and the expected rows print them eight hours ahead
// of UTC: 1714540020 is 05:07 UTC and shows as 13:07. The test environment has to keep that zone,
// or the date columns below stop matching.
constexpr int64_t k1307 = 1714540020;  // 2024-05-01 13:07 in UTC+8
constexpr int64_t k1308 = 1714540080;
constexpr int64_t kLeapDay = 951782400;  // 2000-02-29 08:00 in UTC+8

// Makes the file empty, then extends it with truncate, so its size is exact and its content reads
// as zero bytes. The ASSERT leaves only this helper on failure; the calling test goes on.
void sized_file(const std::string& path, off_t size) {
  write_file(path, "");
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// googletest builds a new fixture object for each test, so a test may rename or trash entries of d
// without affecting the others.
class CliFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    env = isolated_env(root.path());
    // d: a folder, four files and a hidden one, each with its own time.
    make_dirs(root / "d/sub");
    write_file(root / "d/a.txt", "hello\n");
    write_file(root / "d/b.TXT", "abc");
    sized_file(root / "d/big.bin", 1048576);
    write_file(root / "d/zero.txt", "");
    sized_file(root / "d/.h", 1536);
    // The times are set after the contents are in place, because writing or truncating a file
    // would move its modification time to now.
    set_mtime(root / "d/sub", k1307);
    set_mtime(root / "d/a.txt", k1307);
    set_mtime(root / "d/b.TXT", k1308);
    set_mtime(root / "d/big.bin", kLeapDay);
    // Time 0 is the edge case for the date column: the listing prints "-" for it instead of a date
    // in 1970.
    set_mtime(root / "d/zero.txt", 0);
    set_mtime(root / "d/.h", 1700000000);
    make_dirs(root / "empty");
  }
  TempDir root;
  CliEnv env;
};

// Expected listing rows: flags and a right-aligned size fill 18 characters, then come two spaces,
// the time and the name. Units step by 1024, so 1536 bytes print as 1.5 KB and 1048576 as 1.0 MB.
// A changed column width has to be changed in each of these rows.
const std::string kSub = "<DIR>          0 B  2024-05-01 13:07  sub\n";
const std::string kA = "               6 B  2024-05-01 13:07  a.txt\n";
const std::string kB = "               3 B  2024-05-01 13:08  b.TXT\n";
const std::string kBig = "            1.0 MB  2000-02-29 08:00  big.bin\n";
const std::string kZero = "               0 B  -  zero.txt\n";
const std::string kHidden = "      H     1.5 KB  2023-11-15 06:13  .h\n";

TEST_F(CliFiles, List) {
  // A case holds the arguments, the expected output, the expected error text and the status. The
  // folder stays first under each sort key, even by descending time. By size the files run 0, 3,
  // 6, 1048576 bytes; by type, bin comes before txt, the case of the extension is ignored, and
  // equal types fall back to the name, giving a.txt, b.TXT, zero.txt.
  expect_cases(
      {
          {{"list", "{T}/d"}, "{T}/d  (5 items, {N} ms)\n" + kSub + kA + kB + kBig + kZero, "", 0},
          {{"list", "{T}/d", "--all"},
           "{T}/d  (6 items, all, {N} ms)\n" + kSub + kHidden + kA + kB + kBig + kZero,
           "",
           0},
          {{"list", "{T}/d", "--sort", "size"}, "{T}/d  (5 items, {N} ms)\n" + kSub + kZero + kB + kA + kBig, "", 0},
          {{"list", "{T}/d", "--sort", "mtime", "--dir", "desc"},
           "{T}/d  (5 items, {N} ms)\n" + kSub + kB + kA + kBig + kZero,
           "",
           0},
          {{"list", "{T}/d", "--sort", "type"}, "{T}/d  (5 items, {N} ms)\n" + kSub + kBig + kA + kB + kZero, "", 0},
          // Unknown keys sort by name; only the exact "desc" descends.
          {{"list", "{T}/d", "--sort", "weird", "--dir", "DESC"},
           "{T}/d  (5 items, {N} ms)\n" + kSub + kA + kB + kBig + kZero,
           "",
           0},
          // Which rows a limit keeps follows the order the folder is read in.
          {{"list", "{T}/d", "--limit", "0"}, "{T}/d  (0 items, TRUNCATED, {N} ms)\n", "", 0},
          {{"list", "{T}/empty", "-a"}, "{T}/empty  (0 items, all, {N} ms)\n", "", 0},
          fails({"list", "{T}/missing"}, "[notFound] path not found"),
      },
      env, root.path());
}

TEST_F(CliFiles, CopyAndMove) {
  make_dirs(root / "dest");
  write_file(root / "m.txt", "m");
  // The cases depend on their order, since they share one folder. The second copy is refused
  // because the first created dest/a.txt, and the second move finds no source because the first
  // took it away.
  expect_cases(
      {
          {{"copy", "{T}/d/a.txt", "{T}/dest"}, "copy → {T}/dest/a.txt\n", "", 0},
          fails({"copy", "{T}/d/a.txt", "{T}/dest"}, "[destExists] destination already exists"),
          {{"copy", "{T}/d/a.txt", "{T}/dest", "-y"}, "copy → {T}/dest/a.txt\n", "", 0},
          {{"move", "{T}/m.txt", "{T}/dest"}, "move → {T}/dest/m.txt\n", "", 0},
          fails({"move", "{T}/m.txt", "{T}/dest"}, "[notFound] path not found"),
          fails({"copy", "{T}/d", "{T}/d/sub"}, "[intoSelf] cannot transfer a directory into itself"),
      },
      env, root.path());
  EXPECT_EQ(read_file(root / "dest/a.txt"), "hello\n");
  EXPECT_EQ(read_file(root / "dest/m.txt"), "m");
  EXPECT_FALSE(exists(root / "m.txt"));
}

// The folders of a copied tree keep their own bits and times.
TEST_F(CliFiles, CopyKeepsTheAttributesOfFolders) {
  // The expected attributes come from building the source tree, before the program runs, so they
  // cannot be influenced by the copy.
  const auto want = make_folders_with_attributes(root / "tree");
  make_dirs(root / "dest");
  expect_cases({ok({"copy", "{T}/tree", "{T}/dest"}, "copy → {T}/dest/tree\n")}, env, root.path());
  EXPECT_EQ(folder_attributes(root / "dest/tree"), want);
}

TEST_F(CliFiles, OpenTrashRename) {
  write_file(root / "t.txt", "t");
  // A missing path gives notFound while an existing one gives the io error, so open checks the
  // path before it reports that the platform has no shell open. The later renames work on c.txt,
  // the name that the first rename gave to a.txt.
  expect_cases(
      {
          fails({"open", "{T}/d/a.txt"}, "[io] io error: shell open not supported on this platform"),
          fails({"open", "{T}/d", "--reveal"}, "[io] io error: shell open not supported on this platform"),
          fails({"open", "{T}/missing"}, "[notFound] path not found"),
          {{"trash", "{T}/t.txt"}, "已移入回收站 {T}/t.txt\n", "", 0},
          fails({"trash", "{T}/t.txt"}, "[notFound] path not found"),
          {{"rename", "one", "{T}/d", "a.txt", "c.txt"}, "a.txt → {T}/d/c.txt\n", "", 0},
          fails({"rename", "one", "{T}/d", "c.txt", "b.TXT"}, "[destExists] destination already exists"),
          fails({"rename", "one", "{T}/d", "gone.txt", "x.txt"}, "[notFound] path not found"),
      },
      env, root.path());
  EXPECT_FALSE(exists(root / "t.txt"));
  // The trash lies under the home folder inside the test's own root, so the run leaves the real
  // user's trash alone.
  EXPECT_EQ(read_file(root / "home/.local/share/Trash/files/t.txt"), "t");
  // The refused rename onto b.TXT must leave both files as they were: neither name lost, neither
  // content replaced.
  EXPECT_EQ(read_file(root / "d/c.txt"), "hello\n");
  EXPECT_EQ(read_file(root / "d/b.TXT"), "abc");
}

// Names that are not UTF-8 are taken and printed as their bytes on disk; a
// look-alike whose name is the replacement character is never touched, and a
// path that names no entry exactly is refused.
TEST_F(CliFiles, NamesThatAreNotUtf8) {
  // The byte C3 opens a two-byte UTF-8 sequence, but a dot follows, so the name is invalid.
  // Decoding it with replacement would turn C3 into U+FFFD, bytes EF BF BD, which is exactly the
  // look-alike's name. A command that passed names through such a decoding would then act on the
  // wrong file.
  const std::string bad = "bad\xC3.txt", look_alike = "bad\xEF\xBF\xBD.txt";
  make_dirs(root / "n");
  make_dirs(root / "dest");
  write_file(root / ("n/" + bad), "raw");
  write_file(root / ("n/" + look_alike), "look-alike");
  set_mtime(root / ("n/" + bad), k1307);
  set_mtime(root / ("n/" + look_alike), k1308);
  // The name with C4 exists nowhere, yet it would decode to the look-alike too, so notFound shows
  // that bytes are compared. The raw file is then followed through copy, rename and trash, after
  // which its first name must be gone.
  expect_cases(
      {
          {{"list", "{T}/n"},
           "{T}/n  (2 items, {N} ms)\n               3 B  2024-05-01 13:07  " + bad +
               "\n              10 B  2024-05-01 13:08  " + look_alike + "\n",
           "",
           0},
          {{"copy", "{T}/n/" + bad, "{T}/dest"}, "copy → {T}/dest/" + bad + "\n", "", 0},
          fails({"copy", "{T}/n/bad\xC4.txt", "{T}/dest"}, "[notFound] path not found"),
          {{"rename", "one", "{T}/n", bad, "r\xFF.txt"}, bad + " → {T}/n/r\xFF.txt\n", "", 0},
          {{"trash", "{T}/n/r\xFF.txt"}, "已移入回收站 {T}/n/r\xFF.txt\n", "", 0},
          fails({"trash", "{T}/n/" + bad}, "[notFound] path not found"),
      },
      env, root.path());
  EXPECT_EQ(read_file(root / ("dest/" + bad)), "raw");
  EXPECT_EQ(read_file(root / ("n/" + look_alike)), "look-alike");
  EXPECT_FALSE(exists(root / ("n/" + bad)));
  EXPECT_EQ(read_file(root / "home/.local/share/Trash/files/r\xFF.txt"), "raw");
}

TEST_F(CliFiles, Search) {
  // Matching ignores case and finds the query anywhere in the name, so "A.T" hits a.txt. Hidden
  // entries count only with --all. A hit starts with a six-character column, either "<DIR> " or
  // blanks, and the total closes the output.
  expect_cases(
      {
          {{"search", "{T}/d", "A.T"}, "      {T}/d/a.txt\n1 项\n", "", 0},
          {{"search", "{T}/d", "su"}, "<DIR> {T}/d/sub\n1 项\n", "", 0},
          {{"search", "{T}/d", "nothing"}, "0 项\n", "", 0},
          {{"search", "{T}/d", ".h"}, "0 项\n", "", 0},
          {{"search", "{T}/d", ".h", "--all"}, "      {T}/d/.h\n1 项\n", "", 0},
          fails({"search", "{T}/missing", "q"}, "[notFound] path not found"),
      },
      env, root.path());

  // Three names hold "txt": a limit of 2 keeps two of them, in walk order.
  const CliRun r = run_cli({"search", root / "d", "txt", "--limit", "2"}, env);
  std::vector<std::string> lines = lines_of(r.out);
  // Two hits, the truncation notice and the total make four lines. This must stop the test on
  // failure, because the code below takes lines by fixed index.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  std::vector<std::string> hits(lines.begin(), lines.begin() + 2);
  for (const std::string& h : hits) {
    EXPECT_TRUE(h == "      " + root / "d/a.txt" || h == "      " + root / "d/b.TXT" ||
                h == "      " + root / "d/zero.txt")
        << h;
  }
  // Without this check, the same file printed twice would pass the loop above.
  EXPECT_NE(hits[0], hits[1]);
  EXPECT_EQ(lines[2], "（命中超上限，结果截断）");
  // The total counts the hits kept, 2, not the three names that match.
  EXPECT_EQ(lines[3], "2 项");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(CliFiles, Preview) {
  // 20000 characters exceed the preview's limit, so 16384 are printed, followed by the notice.
  write_file(root / "long.txt", repeat("x", 20000));
  // Preview adds a newline after the text, which is why "hello\n" ends in two and an empty file
  // prints one. The hidden file holds only zero bytes and is therefore reported as binary.
  expect_cases(
      {
          {{"preview", "{T}/d/a.txt"}, "hello\n\n", "", 0},
          {{"preview", "{T}/d/zero.txt"}, "\n", "", 0},
          {{"preview", "{T}/d/.h"}, "[二进制文件，不预览文本]\n", "", 0},
          {{"preview", "{T}/long.txt"}, repeat("x", 16384) + "\n…（已截断）\n", "", 0},
          fails({"preview", "{T}/d"}, "[io] io error: Is a directory (os error 21)"),
          fails({"preview", "{T}/missing"}, "[notFound] path not found"),
      },
      env, root.path());
}

TEST_F(CliFiles, StateFolderFromAppdata) {
  CliEnv unset = env;
  // nullopt removes the variable from the environment, which differs from the empty value tried
  // further down.
  unset.vars["APPDATA"] = std::nullopt;
  CliEnv not_text = env;
  // The byte FF cannot occur in UTF-8. Unlike a path argument, which is taken as raw bytes, such a
  // value is refused just as if the variable were unset.
  not_text.vars["APPDATA"] = "\xff/x";
  const std::string no_folder = "APPDATA 环境变量不可用";
  // Every stored-record family refuses at once; the file commands work.
  expect_cases(
      {
          fails({"fav", "list"}, no_folder),
          fails({"log"}, no_folder),
          fails({"shelf", "list"}, no_folder),
          fails({"remote", "list"}, no_folder),
          fails({"template", "list"}, no_folder),
          {{"list", "{T}/empty"}, "{T}/empty  (0 items, {N} ms)\n", "", 0},
          {{"drives"}, "{T}/home home     可用 0.0 GB / 共 0.0 GB\n", "", 0},
      },
      unset, root.path());
  expect_cases({fails({"log"}, no_folder)}, not_text, root.path());

  // An empty value puts the folder under the working folder.
  CliEnv empty = env;
  empty.vars["APPDATA"] = "";
  make_dirs(root / "work");
  // The working folder is set to a fresh one, so the relative state folder lands inside the test's
  // root.
  empty.cwd = root / "work";
  expect_cases({{{"log"}, "", "", 0}}, empty, root.path());
  // Even log, which only prints, creates the state folder.
  EXPECT_TRUE(exists(root / "work/com.tarnwick.app"));
}

TEST_F(CliFiles, Log) {
  // No log yet: nothing printed.
  expect_cases({{{"log"}, "", "", 0}}, env, root.path());
  // The ts values are milliseconds: 1714540080000 is k1308 times 1000. The lines mix good records
  // with ones that are not objects, not JSON, or have fields of the wrong type.
  write_file(root / "appdata/com.tarnwick.app/state-log.ndjson",
             "{\"action\":\"add\",\"detail\":\"2\",\"section\":\"shelf\",\"ts\":0}\n"
             "{\"action\":\"set\",\"detail\":\"x y\",\"section\":\"prefs\",\"ts\":1714540020000}\n"
             "[1,2]\n"
             "not json\n"
             "{\"section\":5,\"ts\":\"soon\",\"detail\":null}\n"
             "{\"action\":\"a\",\"detail\":\"d\",\"section\":\"s\",\"ts\":1714540080000}\n");
  // The last line of the file is printed first. Six lines give five rows: "not json" is dropped,
  // while the array and the record with wrong types keep a row with "-" for the time and empty
  // fields. A limit of 3 yields exactly these three rows, so the dropped line does not use up the
  // limit.
  const std::string newest = "2024-05-01 13:08 [s] a d\n- []  \n- []  \n";
  const std::string older = "2024-05-01 13:07 [prefs] set x y\n- [shelf] add 2\n";
  expect_cases(
      {
          {{"log"}, newest + older, "", 0},
          {{"log", "3", "ignored"}, newest, "", 0},
          {{"log", "+0"}, "", "", 0},
      },
      env, root.path());
}

TEST_F(CliFiles, Drives) {
  // An unset HOME and an empty one give the same result: no row, no error and status 0.
  CliEnv no_home = env, empty_home = env;
  no_home.vars["HOME"] = std::nullopt;
  empty_home.vars["HOME"] = "";
  expect_cases({{{"drives"}, "{T}/home home     可用 0.0 GB / 共 0.0 GB\n", "", 0}}, env, root.path());
  expect_cases({{{"drives"}, "", "", 0}}, no_home, root.path());
  expect_cases({{{"drives"}, "", "", 0}}, empty_home, root.path());
}

}  // namespace
}  // namespace tw::test
