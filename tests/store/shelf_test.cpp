/*
 * Covers the shelf from the probe of a single path up to the commands that add, remove and clear
 * items. Real files, folders and links in a temporary directory serve the probe, because adding by
 * command looks each path up on disk; removal works on stored paths alone. Items are matched by a
 * path key, not by exact text. An add that fails for one path adds none, and leaves the stored
 * state and its log unchanged.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "commands/shelf_cmd.h"
#include "helpers/harness.h"
#include "helpers/store_steps.h"
#include "store/shelf.h"

namespace tw::test {
namespace {

std::string args_paths(const std::vector<std::string>& paths) { return json::Value{{"paths", paths}}.dump(); }

// These paths need not exist on disk, as they are seeded straight into the state. Their distinct
// numbers keep them from counting as the same item.
AppState with_shelf(size_t n) {
  AppState s;
  for (size_t i = 0; i < n; ++i) s.shelf.push_back(ShelfItem{"/shelved/" + std::to_string(i), "", false, 1});
  return s;
}

TEST(ShelfProbe, Cases) {
  TempDir t;
  write_file(t / "f.txt", "x");
  make_dirs(t / "dir");
  ASSERT_EQ(::symlink((t / "dir").c_str(), (t / "link").c_str()), 0);
  // The target is never created, so the link exists but leads nowhere.
  ASSERT_EQ(::symlink((t / "gone").c_str(), (t / "dangling").c_str()), 0);
  struct Case {
    std::string path;
    std::string code;  // empty: success
    std::string message_or_path;
    bool is_dir = false;
  };
  // Surrounding blanks, including the wide space U+3000, are dropped before the other checks, so
  // the sftp message shows the trimmed path. The zero byte is appended as a counted string,
  // because a plain literal would end there. A link to a folder counts as a folder but keeps its
  // own path.
  const std::vector<Case> cases = {
      {"", "invalidPath", "empty shelf path"},
      {" \t\u3000 ", "invalidPath", "empty shelf path"},
      {" sftp://host/x ", "unsupported", "remote path not supported in shelf (v1): sftp://host/x"},
      {"webdavs://h/", "unsupported", "remote path not supported in shelf (v1): webdavs://h/"},
      {"SFTP://host/x", "notFound", "path not found"},  // upper case is no remote prefix
      {t / "missing", "notFound", "path not found"},
      {t / "dangling", "notFound", "path not found"},
      {t / "f.txt/below", "notADir", "target is not a directory"},
      {std::string(t / "f.txt") + std::string(1, '\0') + "x", "invalidPath", "invalid path syntax"},
      {"  " + (t / "f.txt") + " ", "", t / "f.txt", false},
      {t / "dir", "", t / "dir", true},
      {t / "link", "", t / "link", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = state::probe_shelf_item(c.path);
    if (c.code.empty()) {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(r->path, c.message_or_path);
      EXPECT_EQ(r->name, c.message_or_path);  // no backslash: the path is its own name
      EXPECT_EQ(r->isDir, c.is_dir);
      // The exact value is not known beforehand, so it is only checked to be above zero.
      EXPECT_GT(r->addedAt, 0);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), (state::ShelfError{c.message_or_path, c.code}));
    }
  }
}

TEST(ShelfStore, EmptyPathItemRefusesTheWholeCall) {
  TempDir t;
  auto store = StateStore::make(t.path());
  // The first item is valid, yet it must not be stored on its own: neither the state file nor the
  // log may appear.
  auto r = state::shelf_add(store, {ShelfItem{"/a", "a", false, 1}, ShelfItem{" ", "", false, 1}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (state::ShelfError{"empty shelf path", "invalidPath"}));
  EXPECT_FALSE(exists(t / "state.json"));
  EXPECT_FALSE(exists(t / "state-log.ndjson"));
}

TEST(ShelfCommands, Steps) {
  Harness h;
  TempDir t;
  write_file(t / "a", "");
  write_file(t / "A", "");
  write_file(t / "b", "");
  // Three spellings of one path in a single call give one item. In the two refused calls b is a
  // good file listed before the bad path, and it still must not reach the shelf. Empty lists are
  // accepted.
  run_steps(h, {
                   {"shelf_add_cmd", args_paths({t / "a", t / "a", " " + (t / "a") + " "})},
                   {"shelf_add_cmd", args_paths({t / "A"})},  // same path key as a: nothing added
                   {"shelf_add_cmd", args_paths({t / "b", t / "missing"}), "notFound", "path not found"},
                   {"shelf_add_cmd", args_paths({t / "b", "ftp://h/x"}), "unsupported",
                    "remote path not supported in shelf (v1): ftp://h/x"},
                   {"shelf_add_cmd", args_paths({})},
                   {"shelf_add_cmd", "{}", kText,
                    "invalid args `paths` for command `shelf_add_cmd`: command shelf_add_cmd missing required key "
                    "paths"},
                   {"shelf_remove_cmd", args_paths({t / "nothing"})},
                   {"shelf_remove_cmd", args_paths({})},
               });
  AppState s = stored_state(h);
  ASSERT_EQ(s.shelf.size(), 1u);
  // Stored without the blanks, and A did not replace it.
  EXPECT_EQ(s.shelf[0].path, t / "a");
  // The number is the length of the shelf after the call, not the count of paths sent: the calls
  // sent 3, 1, 0, 1 and 0 paths, and each line says 1.
  EXPECT_EQ(log_lines(h), (std::vector<std::string>{"shelf/add/1", "shelf/add/1", "shelf/add/1", "shelf/remove/1",
                                                    "shelf/remove/1"}));

  auto cleared = h.ok("shelf_clear_cmd");
  EXPECT_EQ(cleared["shelf"], json::Value::array());
  // Clearing a shelf that is already empty succeeds too, and the record read next is this call's.
  h.ok("shelf_clear_cmd");
  auto last = log_records(h).back();
  EXPECT_EQ(last["section"], "shelf");
  EXPECT_EQ(last["action"], "clear");
  EXPECT_EQ(last["detail"], "");
}

TEST(ShelfCommands, RemoveByPathKey) {
  Harness h;
  AppState s;
  s.shelf = {ShelfItem{"C:\\Work\\Doc", "Doc", true, 1}, ShelfItem{"/x", "/x", false, 1},
             ShelfItem{"C:\\Other", "Other", true, 1}};
  seed_state(h, s);
  // The first path matches C:\Work\Doc, since case and trailing backslashes do not count. The
  // second keeps its blank and so does not match /x: removal does not trim as adding does. The two
  // remaining items keep their order.
  auto r = h.ok("shelf_remove_cmd", args_paths({"c:\\work\\doc\\\\", "/x "}));
  ASSERT_EQ(r["shelf"].size(), 2u);
  EXPECT_EQ(r["shelf"][0]["path"], "/x");
  EXPECT_EQ(r["shelf"][1]["path"], "C:\\Other");
}

TEST(ShelfCommands, Cap) {
  TempDir t;
  write_file(t / "n1", "");
  write_file(t / "n2", "");
  const std::string full = "shelf cap 500 reached";
  struct Case {
    size_t stored;
    std::vector<std::string> add;  // "old" = a path already shelved
    std::string code;
    size_t after;
  };
  // The cap applies to the shelf as it would be after the call, and paths already there add
  // nothing. 499 with two new files would make 501, so neither is added; 499 with one new and one
  // old makes exactly 500 and passes. A full shelf still accepts an old path.
  const std::vector<Case> cases = {
      {499, {t / "n1", t / "n2"}, "shelfFull", 499},
      {499, {t / "n1", "old"}, "", 500},
      {500, {"old"}, "", 500},
      {500, {t / "n1"}, "shelfFull", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " + " + std::to_string(c.add.size()));
    // Each case gets its own harness, so no stored shelf or log carries over, while the files in t
    // are shared.
    Harness h;
    AppState s = with_shelf(c.stored);
    write_file(t / "old", "");
    // Replaces the last item instead of appending, so the count stays at c.stored. The path must
    // be a real file, because the add command probes it again.
    s.shelf.back() = ShelfItem{t / "old", "", false, 1};
    seed_state(h, s);
    const std::string before = state_text(h);
    // The cases are const, so the word old is swapped for the real path in a copy.
    std::vector<std::string> add = c.add;
    for (auto& p : add)
      if (p == "old") p = t / "old";
    if (c.code.empty()) {
      h.ok("shelf_add_cmd", args_paths(add));
    } else {
      EXPECT_EQ(h.err("shelf_add_cmd", args_paths(add)), (json::Value{{"code", c.code}, {"message", full}}));
      // In the first case n1 alone would have fitted, so an unchanged text shows that nothing was
      // added in part.
      EXPECT_EQ(state_text(h), before);
      EXPECT_TRUE(log_records(h).empty());
    }
    EXPECT_EQ(stored_state(h).shelf.size(), c.after);
  }
}

TEST(ShelfCommands, OnDisk) {
  Harness h;
  TempDir t;
  make_dirs(t / "d");
  auto reply = h.ok("shelf_add_cmd", args_paths({t / "d"}));
  // Baseline for the refused call at the end of the test.
  const std::string text = state_text(h);
  EXPECT_EQ(json::parse(text).value(), reply);
  EXPECT_EQ(reply["shelf"][0]["isDir"], true);
  auto logs = log_records(h);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["section"], "shelf");
  EXPECT_EQ(logs[0]["action"], "add");
  EXPECT_EQ(logs[0]["detail"], "1");

  // A path that is not on disk fails in the probe, so the file and the single record stay as they
  // were.
  h.err("shelf_add_cmd", args_paths({t / "nope"}));
  EXPECT_EQ(state_text(h), text);
  EXPECT_EQ(log_records(h).size(), 1u);
}

TEST(ShelfCommands, WrappersLog) {
  Harness h;
  // Stays in place for both parts of the test, so records add up.
  LogCapture logs;
  h.err("shelf_add_cmd", args_paths({""}));
  auto recs = logs.with_message("shelf command error");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].level, log::Level::Warn);
  EXPECT_EQ(recs[0].target, "tarnwick::shelf");
  EXPECT_EQ(recs[0].fields, (std::vector<std::pair<std::string, std::string>>{{"code", "invalidPath"},
                                                                              {"message", "empty shelf path"}}));

  // Called directly, without a command. The returned error has the code io, but the logged record
  // carries the message alone.
  CmdError e = shelf::io_err("disk full");
  EXPECT_EQ(e, (CmdError{"io", "disk full"}));
  recs = logs.with_message("shelf command error");
  // The earlier warning is still held, so the new one is at index 1.
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].fields, (std::vector<std::pair<std::string, std::string>>{{"message", "disk full"}}));
}

}  // namespace
}  // namespace tw::test
