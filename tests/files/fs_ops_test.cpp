// Preview, single rename, trash and open: the operations and their commands.
#include "files/fs_ops.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "helpers/harness.h"
#include "helpers/temp.h"

namespace tw {
namespace {

using K = FsError::Kind;
using test::repeat;

// The newest operation-log record.
json::Value last_log(test::Harness& h) {
  // Asks for one record and takes the first, which relies on the log being returned newest first.
  // An empty log gives a default value instead of an access past the end.
  auto log = h.ok("state_log_cmd", R"({"max":1})");
  return log.empty() ? json::Value() : log[0];
}

// ---- names that end in blanks -----------------------------------------------------

// Names here may end in blanks, and listings return such paths: a path that
// names an entry is used as given; only a path naming nothing is trimmed.
TEST(BlankEndedNames, CommandsActOnTheEntryNamedExactly) {
  test::Harness h;
  test::TempDir t;
  // Each blank-ended entry has a twin without the blank and with different content. A command that
  // trimmed too early would still succeed, but on the twin, and the checks on content would show
  // it.
  test::write_file(t / "report.txt", "plain");
  test::write_file(t / "report.txt ", "blank");
  test::make_dirs(t / "dir");
  test::make_dirs(t / "dir ");
  test::write_file(t / "dir/a", "a");
  test::write_file(t / "dir /b", "b");

  EXPECT_EQ(h.ok("preview_cmd", json::Value{{"path", t / "report.txt "}}.dump())["text"], "blank");

  auto listed =
      h.ok("list_dir_cmd",
           json::Value{{"path", t / "dir "}, {"showHidden", false}, {"sortBy", "name"}, {"sortDir", "asc"}}.dump());
  // "dir " holds just "b" and "dir" holds just "a", so the single name tells which folder was
  // read.
  ASSERT_EQ(listed["entries"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["entries"][0]["name"], "b");
  EXPECT_EQ(listed["path"], t / "dir ");

  // The parent folder follows the same rule: trimming it would look for "b" in "dir", where there
  // is none.
  h.ok("rename_cmd", json::Value{{"parentDir", t / "dir "}, {"oldName", "b"}, {"newName", "c"}}.dump());
  EXPECT_TRUE(test::exists(t / "dir /c"));
  EXPECT_TRUE(test::exists(t / "dir/a"));

  auto copied = h.ok(
      "fs_transfer",
      json::Value{
          {"args", {{"src", t / "report.txt "}, {"destDir", t / "dir "}, {"action", "copy"}, {"overwrite", false}}}}
          .dump());
  EXPECT_EQ(copied["dest"], t / "dir /report.txt ") << copied.dump();
  EXPECT_EQ(test::read_file(t / "dir /report.txt "), "blank");

  // The steps above left "c" and "report.txt " in the left folder, and the right one has neither,
  // so both are planned. The right folder's extra "a" is absent from the plan because deleteExtras
  // is false.
  auto plan = h.ok(
      "sync_preview_cmd",
      json::Value{{"args", {{"left", t / "dir "}, {"right", t / "dir"}, {"direction", "ltr"}, {"deleteExtras", false}}}}
          .dump());
  std::vector<std::string> rels;
  for (const auto& op : plan["ops"]) rels.push_back(op["rel"]);
  EXPECT_EQ(rels, (std::vector<std::string>{"c", "report.txt "})) << plan.dump();

  h.ok("shelf_add_cmd", json::Value{{"paths", {t / "report.txt "}}}.dump());
  EXPECT_EQ(h.ok("state_get_cmd")["shelf"][0]["path"], t / "report.txt ");

  // The blank-ended file has to go first. While it exists, its path names an entry and is used as
  // given; the plain file must survive this call.
  h.ok("trash_cmd", json::Value{{"path", t / "report.txt "}}.dump());
  EXPECT_FALSE(test::exists(t / "report.txt "));
  EXPECT_EQ(test::read_file(t / "report.txt"), "plain");

  // Stray blanks (a no-break space too) around a typed path still work.
  h.ok("trash_cmd", json::Value{{"path", " " + (t / "report.txt") + "\u00a0"}}.dump());
  EXPECT_FALSE(test::exists(t / "report.txt"));
}

// ---- preview -----------------------------------------------------------------------

TEST(Preview, SizeBoundBinaryAndText) {
  test::TempDir t;
  // The bound is 16384 bytes, so 20000 bytes are enough to be cut.
  const std::string big = repeat("abcdefghij", 2000);  // 20000 bytes
  // "é" is two bytes; placed so the bound cuts it in half.
  const std::string cut = std::string(16383, 'x') + "é";
  // The truncated flag is set once the content reaches 16384 bytes, so "exact" has it and "under",
  // one byte shorter, does not. A NUL marks the content as binary but the text is still returned
  // whole. An invalid UTF-8 byte, as in "latin1", is replaced and does not count as binary.
  struct Case {
    std::string name, content;
    TextHead want;
  } cases[] = {
      {"empty", "", {"", false, false}},
      {"big", big, {big.substr(0, 16384), true, false}},
      {"exact", std::string(16384, 'y'), {std::string(16384, 'y'), true, false}},
      {"under", std::string(16383, 'y'), {std::string(16383, 'y'), false, false}},
      {"zero", std::string("ab\0cd", 5), {std::string("ab\0cd", 5), false, true}},
      {"latin1", "caf\xe9!", {"caf\xEF\xBF\xBD!", false, false}},
      {"cut", cut, {std::string(16383, 'x') + "\xEF\xBF\xBD", true, false}},
  };
  for (const auto& c : cases) {
    test::write_file(t / c.name, c.content);
    // The padded path names no entry as given, so it is trimmed and the file is found.
    auto r = fscore::read_text_head("  " + (t / c.name) + " \t");
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    EXPECT_EQ(*r, c.want) << c.name;
  }
}

TEST(Preview, FoldersMissingPathsAndSpecialFiles) {
  test::TempDir t;
  auto dir = fscore::read_text_head(t.path());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().text(), "io error: Is a directory (os error 21)");
  EXPECT_EQ(fscore::read_text_head(t / "missing").error(), FsError::of(K::NotFound));
  // A path of blanks is reported as not found here, whereas rename_entry calls a blank parent
  // folder invalid.
  EXPECT_EQ(fscore::read_text_head("   ").error(), FsError::of(K::NotFound));
  // "/etc/hostname" is 13 bytes, and the NUL and "x" make 15. Passed on as a C string it would
  // shrink to the 13-byte path, so the NUL has to be refused beforehand.
  EXPECT_EQ(fscore::read_text_head(std::string("/etc/hostname\0x", 15)).error(), FsError::of(K::InvalidPath));

  // None of these may block: a FIFO without a writer, a socket, a device.
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock_path = t / "sock";
  // sun_path is a small fixed array. The strict comparison leaves room for the terminating NUL,
  // which the zero-initialised addr already supplies; a very long temporary path stops the test
  // here instead of overflowing the copy.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
  // Binding is what creates the socket entry in the file system.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::symlink((t / "fifo").c_str(), (t / "fifo-link").c_str()), 0);
  // The link to the FIFO checks that the type test looks at the target, since links to regular
  // files are legitimate. One message is expected for all four, so the refusal must come from the
  // file type and not from whatever error opening each of them would give.
  for (const std::string& p : {t / "fifo", sock_path, std::string("/dev/zero"), t / "fifo-link"}) {
    auto r = fscore::read_text_head(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error(), FsError::make_io("not a regular file")) << p;
  }
  ::close(sock);
}

TEST(Preview, CommandRepliesAndErrors) {
  test::Harness h;
  test::TempDir t;
  test::write_file(t / "a.txt", "hello");
  // Comparing the serialised text also fixes the order of the keys in the reply.
  EXPECT_EQ(h.ok("preview_cmd", json::Value{{"path", t / "a.txt"}}.dump()).dump(),
            R"({"text":"hello","truncated":false,"binary":false})");
  EXPECT_EQ(h.err("preview_cmd", json::Value{{"path", t.path()}}.dump())["code"], "io");
  EXPECT_EQ(h.err("preview_cmd", json::Value{{"path", t / "nope"}}.dump()).dump(),
            R"({"code":"notFound","message":"path not found"})");
}

// ---- rename --------------------------------------------------------------------------

TEST(Rename, TrimsTheNewNameAndReturnsTheDisplayPath) {
  test::TempDir t;
  test::write_file(t / "a.txt", "A");
  // The parent's trailing slash must not show up doubled in the returned path, and blanks around
  // the new name are dropped before the rename.
  auto r = fscore::rename_entry(t.path() + "/", "a.txt", "  b.txt ");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, t / "b.txt");
  EXPECT_FALSE(test::exists(t / "a.txt"));
  EXPECT_EQ(test::read_file(t / "b.txt"), "A");
}

TEST(Rename, BadNamesTouchNothing) {
  test::TempDir t;
  test::make_dirs(t / "dir/sub");
  test::write_file(t / "dir/a.txt", "A");
  test::write_file(t / "outside.txt", "O");
  test::write_file(t / "dir/sub/inner.txt", "I");
  // Old names are checked as strictly as new ones, because "../outside.txt" and "sub/inner.txt" do
  // exist and would otherwise be moved from outside the given folder. The length 7 in the last
  // case keeps the NUL and "x"; cut at the NUL, it would name the real "a.txt".
  struct Case {
    std::string old_name, new_name;
  } cases[] = {
      {"a.txt", ""},
      {"a.txt", "   "},
      {"a.txt", "."},
      {"a.txt", ".."},
      {"a.txt", "x/y"},
      {"a.txt", "x\\y"},
      {"a.txt", "c:d"},
      {"a.txt", std::string("b\0c", 3)},
      {"", "b.txt"},
      {".", "b.txt"},
      {"..", "b.txt"},
      {"../outside.txt", "b.txt"},
      {"sub/inner.txt", "b.txt"},
      {std::string("a.txt\0x", 7), "b.txt"},
  };
  // A fault in either name gives InvalidPath, so callers cannot tell from the error which one was
  // refused.
  for (const auto& c : cases) {
    auto r = fscore::rename_entry(t / "dir", c.old_name, c.new_name);
    ASSERT_FALSE(r) << c.old_name << " -> " << c.new_name;
    EXPECT_EQ(r.error(), FsError::of(K::InvalidPath)) << c.old_name << " -> " << c.new_name;
  }
  // Reading the files back shows that the refusals came before any change on disk.
  EXPECT_EQ(test::read_file(t / "dir/a.txt"), "A");
  EXPECT_EQ(test::read_file(t / "outside.txt"), "O");
  EXPECT_EQ(test::read_file(t / "dir/sub/inner.txt"), "I");
  EXPECT_TRUE(test::exists(t / "dir/sub"));
}

TEST(Rename, NeverReplacesAnotherEntry) {
  test::TempDir t;
  test::write_file(t / "a.txt", "A");
  test::write_file(t / "b.txt", "B");
  test::write_file(t / "Readme.md", "lower");
  test::write_file(t / "README.md", "upper");  // a different file on this file system
  // rename(2) on two hard links to the same inode reports success and does nothing. The clash must
  // therefore be detected by name, or the caller would be told of a rename that left "a.txt" in
  // place.
  ASSERT_EQ(::link((t / "a.txt").c_str(), (t / "hard.txt").c_str()), 0);
  // An existence check that follows links would see nothing here and let the rename replace the
  // link.
  ASSERT_EQ(::symlink("nowhere", (t / "dangling").c_str()), 0);
  struct Case {
    std::string old_name, new_name;
    FsError want;
  } cases[] = {
      {"a.txt", "b.txt", FsError::of(K::DestExists)},
      {"Readme.md", "README.md", FsError::of(K::DestExists)},  // case only, but another file
      {"a.txt", "hard.txt", FsError::of(K::DestExists)},       // same inode under another name
      {"a.txt", "dangling", FsError::of(K::DestExists)},       // a link to nothing is still an entry
      {"missing.txt", "c.txt", FsError::of(K::NotFound)},
  };
  // The sources stay in place when a case fails, which lets "a.txt" serve several cases in a row.
  for (const auto& c : cases) {
    auto r = fscore::rename_entry(t.path(), c.old_name, c.new_name);
    ASSERT_FALSE(r) << c.old_name << " -> " << c.new_name;
    EXPECT_EQ(r.error(), c.want) << c.old_name << " -> " << c.new_name;
  }
  EXPECT_EQ(test::read_file(t / "b.txt"), "B");
  EXPECT_EQ(test::read_file(t / "Readme.md"), "lower");
  EXPECT_EQ(test::read_file(t / "README.md"), "upper");
  EXPECT_EQ(test::read_file(t / "hard.txt"), "A");
  // lstat looks at the link itself; stat would follow it to the missing target and fail even
  // though the link is intact.
  struct stat st {};
  EXPECT_EQ(::lstat((t / "dangling").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(Rename, CaseOnlyAndSameName) {
  test::TempDir t;
  test::write_file(t / "Readme.md", "R");
  // No separate "README.md" exists this time, so a change of case alone is allowed. The same names
  // are refused in NeverReplacesAnotherEntry, where both files exist.
  auto up = fscore::rename_entry(t.path(), "Readme.md", "README.md");
  ASSERT_TRUE(up) << up.error().text();
  EXPECT_EQ(test::read_file(t / "README.md"), "R");
  // Renaming to the same name succeeds and keeps the content; the entry must not be taken for a
  // clash with itself.
  auto same = fscore::rename_entry(t.path(), "README.md", "README.md");
  ASSERT_TRUE(same) << same.error().text();
  EXPECT_EQ(test::read_file(t / "README.md"), "R");
}

TEST(Rename, ParentFolderErrors) {
  test::TempDir t;
  test::write_file(t / "file", "");
  EXPECT_EQ(fscore::rename_entry(t / "file", "a", "b").error(), FsError::of(K::NotADir));
  EXPECT_EQ(fscore::rename_entry(t / "missing", "a", "b").error(), FsError::of(K::NotFound));
  // A parent of blanks trims to nothing and counts as a malformed path, not a missing one.
  EXPECT_EQ(fscore::rename_entry("  ", "a", "b").error(), FsError::of(K::InvalidPath));
  // The folder is checked before the old name.
  EXPECT_EQ(fscore::rename_entry(t / "missing", "", "b").error(), FsError::of(K::NotFound));
  // ".." would give InvalidPath in a real folder; NotADir shows that the parent was examined
  // first.
  EXPECT_EQ(fscore::rename_entry(t / "file", "..", "b").error(), FsError::of(K::NotADir));
}

TEST(Rename, AParentHoldingANulIsRefused) {
  test::TempDir t;
  test::make_dirs(t / "dir");
  test::write_file(t / "dir/a.txt", "A");
  // The suffix is 11 bytes, the NUL plus "/elsewhere". Cut at the NUL, the path would be the real
  // "dir" with "a.txt" in it, and the rename would go through in a folder other than the one
  // passed.
  auto r = fscore::rename_entry((t / "dir") + std::string("\0/elsewhere", 11), "a.txt", "b.txt");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), FsError::of(K::InvalidPath));
  EXPECT_EQ(test::read_file(t / "dir/a.txt"), "A");
}

TEST(Rename, CommandLogsTheNamesAsReceived) {
  test::Harness h;
  test::LogCapture logs;
  test::TempDir t;
  test::write_file(t / "a.txt", "A");
  auto args = [&](std::string old_name, std::string new_name) {
    return json::Value{{"parentDir", t.path()}, {"oldName", old_name}, {"newName", new_name}}.dump();
  };
  EXPECT_EQ(h.ok("rename_cmd", args("a.txt", "  b.txt ")), t / "b.txt");
  auto rec = last_log(h);
  EXPECT_EQ(rec["section"], "files");
  EXPECT_EQ(rec["action"], "rename");
  // The operation log keeps the new name untrimmed: the arrow's own space plus the two leading
  // blanks make three, and the trailing blank stays. The diagnostic record checked below holds the
  // trimmed "b.txt" instead.
  EXPECT_EQ(rec["detail"], "a.txt ->   b.txt ");
  auto info = logs.with_message("rename entry");
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].field("parent"), t.path());
  EXPECT_EQ(info[0].field("from"), "a.txt");
  EXPECT_EQ(info[0].field("to"), "b.txt");

  // The first rename already produced "b.txt", so the old name is valid and the slash in the new
  // name is what causes the error.
  EXPECT_EQ(h.err("rename_cmd", args("b.txt", "x/y")).dump(),
            R"({"code":"invalidPath","message":"invalid path syntax"})");
  EXPECT_EQ(h.err("rename_cmd", args("nope", "c")).dump(), R"({"code":"notFound","message":"path not found"})");
  EXPECT_EQ(h.ok("state_log_cmd").size(), 1u);  // failures add nothing
}

// ---- trash ------------------------------------------------------------------------------

std::string trash_dir() { return std::string(std::getenv("XDG_DATA_HOME")) + "/Trash"; }

TEST(Trash, CommandMovesToTheTrashAndLogsThePathAsReceived) {
  test::Harness h;
  test::TempDir t;
  test::write_file(t / "trash-me-cmd.txt", "bye");
  // The leading blank means this path names no entry as given, so the command falls back to the
  // trimmed one, while the operation log must still show the blanks.
  std::string received = " " + (t / "trash-me-cmd.txt") + " ";
  // Success replies with null. The other trash_cmd calls leave out "force", so it is optional.
  EXPECT_TRUE(h.ok("trash_cmd", json::Value{{"path", received}, {"force", true}}.dump()).is_null());
  EXPECT_FALSE(test::exists(t / "trash-me-cmd.txt"));
  // The trash keeps the file itself under files/ and a .trashinfo record of the same name under
  // info/, and both must be present.
  EXPECT_EQ(test::read_file(trash_dir() + "/files/trash-me-cmd.txt"), "bye");
  EXPECT_TRUE(test::exists(trash_dir() + "/info/trash-me-cmd.txt.trashinfo"));
  auto rec = last_log(h);
  EXPECT_EQ(rec["section"], "files");
  EXPECT_EQ(rec["action"], "trash");
  EXPECT_EQ(rec["detail"], received);

  EXPECT_EQ(h.err("trash_cmd", json::Value{{"path", t / "missing"}}.dump()).dump(),
            R"({"code":"notFound","message":"path not found"})");
  // The failed call adds no record, so the one from the successful call is still alone.
  EXPECT_EQ(h.ok("state_log_cmd").size(), 1u);
}

TEST(Trash, APathWhoseMetadataCannotBeReadIsNotFound) {
  test::TempDir t;
  test::write_file(t / "kept.txt", "k");
  // A NUL in the path gives NotFound here, unlike read_text_head and rename_entry, which answer
  // InvalidPath. The file named by the part before the NUL must stay where it is.
  EXPECT_EQ(fscore::trash_delete((t / "kept.txt") + std::string("\0x", 2)).error(), FsError::of(K::NotFound));
  EXPECT_EQ(fscore::trash_delete("   ").error(), FsError::of(K::NotFound));
  EXPECT_EQ(test::read_file(t / "kept.txt"), "k");
}

TEST(Trash, ALinkGoesItselfAndItsTargetStays) {
  test::TempDir t;
  test::write_file(t / "target-of-link.txt", "keep");
  // The target is an absolute path, so the link still resolves after it has been moved to the
  // trash.
  ASSERT_EQ(::symlink((t / "target-of-link.txt").c_str(), (t / "trash-link").c_str()), 0);
  ASSERT_TRUE(fscore::trash_delete(t / "trash-link"));
  EXPECT_FALSE(test::exists(t / "trash-link"));
  EXPECT_EQ(test::read_file(t / "target-of-link.txt"), "keep");
  struct stat st {};
  // Since the moved link still resolves, stat would describe the target, a regular file. lstat is
  // needed to prove that the link itself was moved and not a copy of its target.
  ASSERT_EQ(::lstat((trash_dir() + "/files/trash-link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// ---- open ---------------------------------------------------------------------------------

TEST(Open, PathAndAddressChecksThenNotSupported) {
  test::Harness h;
  test::TempDir t;
  test::write_file(t / "f", "");
  // Opening ends in this error even for good input, so receiving it means that the path or address
  // passed its checks.
  const std::string unsupported = R"({"code":"io","message":"io error: shell open not supported on this platform"})";
  EXPECT_EQ(h.err("open_path_cmd", json::Value{{"path", t / "f"}, {"reveal", true}}.dump()).dump(), unsupported);
  EXPECT_EQ(h.err("open_path_cmd", json::Value{{"path", t / "missing"}, {"reveal", false}}.dump())["code"], "notFound");
  // The path is used as received: a blank makes it another path.
  EXPECT_EQ(h.err("open_path_cmd", json::Value{{"path", (t / "f") + " "}, {"reveal", false}}.dump())["code"],
            "notFound");

  struct Case {
    std::string url;
    bool accepted;
  } cases[] = {
      {"https://", false},   {"ftp://x", false}, {"HTTP://x", false},  {"", false},           {"mailto:", false},
      {" https://x ", true}, {"http://a", true}, {"mailto:a@b", true}, {"https://x y", true},
  };
  // Every address gives an error, so h.err fits both groups, and the error text tells an accepted
  // address from a refused one.
  for (const auto& c : cases) {
    auto v = h.err("open_url_cmd", json::Value{{"url", c.url}}.dump());
    EXPECT_EQ(v.dump(), c.accepted ? unsupported : R"({"code":"invalidPath","message":"invalid path syntax"})")
        << c.url;
  }
}

}  // namespace
}  // namespace tw
