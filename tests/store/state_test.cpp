// The state text, the store on a real folder, and the operation log.
#include "store/state.h"
#include "support/json_value.h"
#include "support/text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "helpers/temp.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The exact text of a default state. It fixes the key order, the absence of blanks and the default
// preferences and workspace, so a changed default or a reordered field shows up here. The raw
// strings join with nothing between them.
const char* kDefaultText =
    R"({"favorites":[],"recents":[],"prefs":{"sortBy":"name","sortDir":"asc","showHidden":false,"theme":"system",)"
    R"("lang":"en","viewMode":"details","keymap":"explorer","groupBy":"none","columns":["size","mtime","type"]},)"
    R"("workspace":{"layout":"two","panes":[]},"remoteConns":[],"shelf":[],"quickLaunch":{"disabled":[],"custom":[]},)"
    R"("colorRules":[],"shortcuts":{},"sideGroups":[],"folderViews":{},"viewPresets":[]})";

// Writing is compared byte for byte and the text is then read back, so a field lost on either side
// is noticed.
TEST(StateText, DefaultsAndFullStateWriteExactly) {
  EXPECT_EQ(state::write_state(AppState{}), kDefaultText);
  auto empty = state::read_state("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, AppState{});

  // Every one of the twelve sections gets at least one value of its own, so none can go missing
  // unnoticed.
  AppState s;
  s.favorites = {{"C:\\Work", "Work", 1}};
  s.recents = {{"sftp://box/", "sftp://box/", 2}};
  s.prefs.theme = "dark";
  s.workspace = {"four", {{"/a"}, {"/b"}}};
  s.remoteConns = {RemoteConn{"c1", "box", "ftp", "h", 21, "u", "password", "", "SHA256:x"}};
  // The tab has to come out as the escape \t, just as the backslash in C:\Work has to be doubled.
  s.shelf = {{"/a\tb", "a\tb", true, 3}};
  s.quickLaunch = {{"vscode"}, {{"my", "Mine", "/bin/ed", {"{path}"}, "file"}}};
  s.colorRules = {{"cr-1", "ext", "rs", "red"}};
  // Given out of order, like /b and /a in the folder views below. Maps are written sorted by key,
  // so copy comes before rename in the text.
  s.shortcuts = {{"rename", "F2"}, {"copy", "Ctrl+C"}};
  s.sideGroups = {{"sg-1", "G", {{"/x", "x"}}}};
  // An unset field of a folder view is written as null and not left out.
  s.folderViews = {{"/b", FolderView{"icons", {}, {}, {}}}, {"/a", FolderView{{}, "size", "desc", "kind"}}};
  s.viewPresets = {{"vp-1", "P", "icons", "size", "desc", "ext", {"attrs"}}};
  const std::string text = state::write_state(s);
  EXPECT_EQ(text,
            R"({"favorites":[{"path":"C:\\Work","name":"Work","addedAt":1}],"recents":[{"path":"sftp://box/",)"
            R"("name":"sftp://box/","visitedAt":2}],"prefs":{"sortBy":"name","sortDir":"asc","showHidden":false,)"
            R"("theme":"dark","lang":"en","viewMode":"details","keymap":"explorer","groupBy":"none","columns":)"
            R"(["size","mtime","type"]},"workspace":{"layout":"four","panes":[{"path":"/a"},{"path":"/b"}]},)"
            R"("remoteConns":[{"id":"c1","name":"box","kind":"ftp","host":"h","port":21,"username":"u",)"
            R"("auth":"password","keyPath":"","knownHostKey":"SHA256:x"}],"shelf":[{"path":"/a\tb","name":"a\tb",)"
            R"("isDir":true,"addedAt":3}],"quickLaunch":{"disabled":["vscode"],"custom":[{"id":"my","name":"Mine",)"
            R"("program":"/bin/ed","args":["{path}"],"scope":"file"}]},"colorRules":[{"id":"cr-1","kind":"ext",)"
            R"("value":"rs","color":"red"}],"shortcuts":{"copy":"Ctrl+C","rename":"F2"},"sideGroups":[{"id":"sg-1",)"
            R"("name":"G","items":[{"path":"/x","name":"x"}]}],"folderViews":{"/a":{"viewMode":null,"sortBy":"size",)"
            R"("sortDir":"desc","groupBy":"kind"},"/b":{"viewMode":"icons","sortBy":null,"sortDir":null,)"
            R"("groupBy":null}},"viewPresets":[{"id":"vp-1","name":"P","viewMode":"icons","sortBy":"size",)"
            R"("sortDir":"desc","groupBy":"ext","columns":["attrs"]}]})");
  auto back = state::read_state(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
}

// Reading is lenient about what is absent and strict about what is present. Missing fields take
// their defaults and unknown keys are skipped, but a wrong type, a number out of range or a
// repeated field refuses the text as a whole.
TEST(StateText, ReadingRules) {
  auto read = [](std::string_view t) { return state::read_state(t); };
  auto dark = read(R"({"prefs":{"theme":"dark"}})");
  ASSERT_TRUE(dark);
  EXPECT_EQ(dark->prefs.theme, "dark");
  EXPECT_EQ(dark->prefs.sortBy, "name");
  EXPECT_EQ(dark->prefs.columns, default_columns());

  // The unknown key zzz holds a nested array, so skipping it means passing over a complete value
  // and not just one token.
  auto fav = read(R"({"favorites":[{"path":"/p"}],"extra":1,"recents":[{"path":"r","zzz":[{}]}]})");
  ASSERT_TRUE(fav);
  EXPECT_EQ(fav->favorites[0], (FavItem{"/p", "", 0}));
  EXPECT_EQ(state::write_state(*fav).find("extra"), std::string::npos);  // unknown keys are gone on write

  // A repeated key is allowed in a map, though not among the fields of a struct. The later value
  // counts, and its null leaves viewMode unset where the first had icons.
  auto views = read(R"({"folderViews":{"/a":{"viewMode":"icons"},"/a":{"viewMode":null,"sortBy":"size"}}})");
  ASSERT_TRUE(views);
  EXPECT_EQ(views->folderViews.at("/a"), (FolderView{{}, "size", {}, {}}));

  auto conn = read(R"({"remoteConns":[{"name":"a"}]})");
  ASSERT_TRUE(conn);
  EXPECT_EQ(conn->remoteConns[0].kind, "sftp");
  EXPECT_EQ(conn->remoteConns[0].port, 22);
  EXPECT_EQ(conn->remoteConns[0].auth, "password");

  EXPECT_EQ(read(R"({"favorites":[{"addedAt":-5}]})")->favorites[0].addedAt, -5);
  EXPECT_TRUE(read("{}\n \t\r\n"));
  // A struct may also be given as an array, read by position: favorites, recents, then prefs,
  // whose own array begins with sortBy. Positions beyond the end keep their defaults, so sortDir
  // is still asc.
  auto positional = read(R"([[{"path":"/f"}],[],["size"]])");
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->prefs.sortBy, "size");
  EXPECT_EQ(positional->prefs.sortDir, "asc");

  struct Bad {
    const char* text;
    const char* starts;
  };
  // 70000 is above 65535, the largest value a u16 holds. The state has twelve positions, so the
  // array with a thirteenth element is refused as too long.
  const Bad bad[] = {
      {R"({"prefs":{"sortBy":"a","sortBy":"b"}})", "duplicate field `sortBy` at line 1 column"},
      {R"({"favorites":[{"name":null}]})", "invalid type: null, expected a string"},
      {R"({"favorites":[{"addedAt":1.5}]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"remoteConns":[{"port":70000}]})", "invalid value: integer `70000`, expected u16"},
      {R"({"remoteConns":[{"port":"22"}]})", "invalid type: string \"22\", expected u16"},
      {R"({"prefs":"x"})", "invalid type: string \"x\", expected struct ViewPrefs"},
      {"[]1", "trailing characters"},
      {"{} {}", "trailing characters"},
      {"[[],[],{},{},[],[],{},[],{},[],{},[],1]", "invalid length 13, expected 12 elements in sequence"},
      {"", "EOF while parsing a value"},
      {"true", "invalid type: boolean `true`, expected struct AppState"},
  };
  for (const auto& b : bad) {
    auto r = read(b.text);
    ASSERT_FALSE(r) << b.text;
    // Only the start of the message is fixed. The next check asks that a position follows,
    // whatever its numbers are.
    EXPECT_TRUE(r.error().starts_with(b.starts)) << b.text << " -> " << r.error();
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
}

// Values are compared exactly, so Kind, Name and " asc" are refused for a capital or a blank. The
// message repeats the value unchanged: of the two blanks after the last "got:", one belongs to the
// message and one to the value. Columns may repeat but not be empty.
TEST(StateText, ValueRules) {
  EXPECT_TRUE(state::validate_columns({"type", "type"}));
  EXPECT_EQ(state::validate_columns({}).error(), (state::ShelfError{"columns must not be empty", "invalidEntry"}));
  EXPECT_EQ(state::validate_columns({"size", "name"}).error().message,
            R"(unknown column: name (one of ["size", "mtime", "created", "type", "ext", "attrs"]))");
  EXPECT_EQ(state::validate_group_by("Kind").error().message,
            R"(group by must be one of ["none", "kind", "date", "ext"])");
  EXPECT_EQ(state::validate_sort_by("Name").error().message, "sort key must be name|size|mtime|type, got: Name");
  EXPECT_EQ(state::validate_view_mode("list").error().message, "view mode must be details|icons|columns, got: list");
  EXPECT_EQ(state::validate_sort_dir(" asc").error().message, "sort dir must be asc|desc, got:  asc");
  EXPECT_TRUE(state::validate_group_by("date"));
}

// A path key is the path in lower case without its trailing backslashes. A trailing slash stays
// and makes a different key.
TEST(StatePaths, KeysAndDisplayNames) {
  EXPECT_EQ(path_key("C:\\Work\\\\"), path_key("c:\\work"));
  EXPECT_EQ(path_key("/Users/A"), "/users/a");
  EXPECT_NE(path_key("/users/a/"), path_key("/users/a"));
  EXPECT_EQ(path_key("ΟΔΟΣ"), "οδος");    // final sigma, whatever the process locale
  // The result is a plain i followed by U+0307, the combining dot above. Two bytes become three,
  // so a key can be longer than its path.
  EXPECT_EQ(path_key("İ"), "i\xCC\x87");  // one character may become two
  // Bytes that are not UTF-8 stay as they are: such names never share a key
  // with each other or with a look-alike holding the replacement character.
  EXPECT_EQ(path_key("/A\xC3/\xFFÉ"), "/a\xC3/\xFFé");
  EXPECT_NE(path_key("/bad\xC3"), path_key("/bad\xC4"));
  EXPECT_NE(path_key("/bad\xC3"), path_key("/bad\uFFFD"));
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {{"D:\\Music\\", "Music"},
                        {"C:\\", "C:"},
                        {"\\\\\\", ""},
                        {"report.txt", "report.txt"},
                        {"/Users/me/Documents", "/Users/me/Documents"}};
  for (const auto& c : cases) EXPECT_EQ(state::display_name(c.path), c.name) << c.path;
}

// Each test gets its own folder and a store on a subfolder of it. Members are initialised in the
// order they are declared, so tmp must stay before dir and dir before store.
class Store : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string dir = tmp / "state";
  StateStore store = StateStore::make(dir);
  // A log that does not exist yet reads as empty text, so tests can compare the log before and
  // after without asking whether it is there.
  std::string log_text() { return test::exists(dir + "/state-log.ndjson") ? read_file(dir + "/state-log.ndjson") : ""; }
};

// The names the folder watcher leaves unreported in the state folder.
TEST(StoreFiles, OwnFileNames) {
  for (const char* n : {"state.json", "state.json.tmp", "state-log.ndjson", "state.json.corrupt-1734200000000"})
    EXPECT_TRUE(StateStore::is_own_file(n)) << n;
  // Names are matched with letter case, and sharing the start "state.json" is not enough:
  // state.json.bak is not one of the store's files.
  for (const char* n : {"state.json.bak", "templates", "notes.txt", "", "State.json"})
    EXPECT_FALSE(StateStore::is_own_file(n)) << n;
}

// Opening a store creates its folder, and loading creates no state file. That file appears with
// the first save, which must not leave its temporary file behind.
TEST_F(Store, FreshFolderGivesDefaultsAndFirstSaveCreatesFiles) {
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(store.load(), AppState{});
  EXPECT_FALSE(test::exists(dir + "/state.json"));
  ASSERT_TRUE(state::add_favorite(store, "/a"));
  EXPECT_TRUE(test::exists(dir + "/state.json"));
  EXPECT_FALSE(test::exists(dir + "/state.json.tmp"));
  auto log = store.read_log(10);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["section"], "favorites");
  EXPECT_EQ(store.templates_dir(), dir + "/templates");
}

// The window reads the stored theme before anything may be logged or made:
// the same state a load gives, and nothing written, recorded or created.
TEST(StoredState, ReadsAsALoadDoesWithNoSideEffect) {
  TempDir tmp;
  const std::string dir = tmp.path() + "/app";
  // read_stored takes a folder path and not a store, because opening a store would already create
  // the folder.
  EXPECT_EQ(state::read_stored(dir), AppState{});
  EXPECT_FALSE(test::exists(dir));

  StateStore store = StateStore::make(dir);
  AppState s;
  s.prefs.theme = "light";
  ASSERT_TRUE(store.save(s, "prefs", "set", ""));
  EXPECT_EQ(state::read_stored(dir), store.load());
  EXPECT_EQ(state::read_stored(dir).prefs.theme, "light");

  write_file(dir + "/state.json", "not json");
  const std::string log = read_file(dir + "/state-log.ndjson");
  // Damaged text gives the defaults here too, but without the corrupt-reset record that a load
  // would add.
  EXPECT_EQ(state::read_stored(dir), AppState{});
  EXPECT_EQ(read_file(dir + "/state-log.ndjson"), log);
  EXPECT_EQ(read_file(dir + "/state.json"), "not json");
}

// Loading a damaged file gives the defaults and logs the damage, but leaves the file as it is. The
// next save keeps the old bytes under a state.json.corrupt- name and puts the new state in their
// place.
TEST_F(Store, DamagedFileIsResetLoggedAndKeptAside) {
  write_file(dir + "/state.json", "not json");
  EXPECT_EQ(store.load(), AppState{});
  EXPECT_EQ(store.load(), AppState{});
  auto log = store.read_log(10);
  ASSERT_EQ(log.size(), 2u);  // one record per load
  EXPECT_EQ(log[0]["section"], "state");
  EXPECT_EQ(log[0]["action"], "corrupt-reset");
  // The detail is the reader's own message. The n of "not" begins like null, and the o in column 2
  // breaks that off.
  EXPECT_EQ(log[0]["detail"], "expected ident at line 1 column 2");
  EXPECT_EQ(read_file(dir + "/state.json"), "not json");  // left until a save

  ASSERT_TRUE(state::add_favorite(store, "/a"));
  int aside = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("state.json.corrupt-")) {
      ++aside;
      EXPECT_EQ(read_file(e.path()), "not json");
    }
  // One copy in all: the two loads before the save made none.
  EXPECT_EQ(aside, 1);
  EXPECT_EQ(store.load().favorites.size(), 1u);
}

// The corrupt-reset record belongs to loading. A direct save replaces the damaged text and logs
// only the action it was given.
TEST_F(Store, SaveOverADamagedFileLogsOnlyItsOwnRecord) {
  write_file(dir + "/state.json", "not json");
  ASSERT_TRUE(store.save(AppState{}, "files", "trash", "/a"));
  auto log = store.read_log(10);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["section"], "files");
  EXPECT_EQ(state::read_state(read_file(dir + "/state.json")).value(), AppState{});
}

// All three contents load as defaults, but only those that are valid text are logged. The byte FF
// never occurs in UTF-8, so the first leaves no record. A file of blanks is text without a value
// and counts as damaged, as does anything after the closing brace.
TEST_F(Store, UnreadableBytesAndBlankFiles) {
  write_file(dir + "/state.json", "{\"prefs\":{\"theme\":\"\xFF\"}}");
  EXPECT_EQ(store.load(), AppState{});
  EXPECT_TRUE(store.read_log(5).empty());  // not text: no record
  write_file(dir + "/state.json", "  \n");
  EXPECT_EQ(store.load(), AppState{});
  EXPECT_EQ(store.read_log(5).size(), 1u);
  write_file(dir + "/state.json", "{} x");
  store.load();
  EXPECT_EQ(store.read_log(5).size(), 2u);
}

TEST_F(Store, LeftoverTemporaryFileIsOverwritten) {
  // Much longer than the new state, so a save that wrote over the old bytes without cutting them
  // off would leave a tail of x and spoil the file.
  write_file(dir + "/state.json.tmp", std::string(10000, 'x'));
  ASSERT_TRUE(state::add_favorite(store, "/a"));
  EXPECT_EQ(store.load().favorites[0].path, "/a");
  EXPECT_FALSE(test::exists(dir + "/state.json.tmp"));
}

// Links planted at the store's own names are never written through: the
// state's temporary file is always created anew, the log never followed.
TEST_F(Store, PlantedLinksAreNeverWrittenThrough) {
  TempDir other;
  const std::string victim = other / "victim";
  // Both kinds of link are tried because they fail differently: a hard link is the victim file
  // under a second name, so a check for symbolic links alone would not notice it.
  for (bool hard : {false, true}) {
    write_file(victim, "precious");
    const std::string tmp = dir + "/state.json.tmp";
    if (hard) fs::create_hard_link(victim, tmp);
    else fs::create_symlink(victim, tmp);
    ASSERT_TRUE(state::add_favorite(store, hard ? "/hard" : "/soft"));
    EXPECT_EQ(read_file(victim), "precious") << (hard ? "hard link" : "symbolic link");
    EXPECT_EQ(store.load().favorites.back().path, hard ? "/hard" : "/soft");
    // symlink_status looks at the name itself. Following the link instead would miss one whose
    // target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
  }

  // The saves above have already created the log, so it must go before a link can take its name.
  fs::remove(dir + "/state-log.ndjson");
  fs::create_symlink(victim, dir + "/state-log.ndjson");
  store.append_log("files", "trash", "x");
  EXPECT_EQ(read_file(victim), "precious");
}

// A log record stands for a change that was saved, so when the save fails the log must stay as it
// was, along with the state.
TEST_F(Store, FailedSaveLeavesStateAndLogUntouched) {
  ASSERT_TRUE(state::add_favorite(store, "/a"));
  const std::string before = read_file(dir + "/state.json");
  const std::string log_before = log_text();
  fs::create_directory(dir + "/state.json.tmp");  // root cannot write a file where a folder is
  auto r = state::add_favorite(store, "/b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_file(dir + "/state.json"), before);
  EXPECT_EQ(log_text(), log_before);
  // The lock was released: the next cycle runs.
  fs::remove(dir + "/state.json.tmp");
  EXPECT_TRUE(state::add_favorite(store, "/b"));
}

// Adding a favourite is a cycle of load, change and save. If two cycles overlapped, the later save
// would overwrite the other's entry and fewer than 8 * 10 = 80 would remain. Every thread opens
// its own store, so the lock has to hold between separate stores on one folder.
TEST_F(Store, CyclesRacedByThreadsLoseNothing) {
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      StateStore own = StateStore::make(dir);  // each call opens its own store
      for (int i = 0; i < kEach; ++i)
        ASSERT_TRUE(state::add_favorite(own, "/t" + std::to_string(t) + "/" + std::to_string(i)));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(store.load().favorites.size(), size_t{kThreads * kEach});
  EXPECT_EQ(store.read_log(1000).size(), size_t{kThreads * kEach});
}

// The same race between processes, where a lock that lives only in one process's memory would not
// help.
TEST_F(Store, CyclesRacedByTwoProcessesLoseNothing) {
  constexpr int kEach = 25;
  std::vector<pid_t> kids;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Opened after the fork, so the child does not use the store it inherited from the parent.
      StateStore own = StateStore::make(dir);
      for (int i = 0; i < kEach; ++i)
        if (!state::push_recent(own, "/p" + std::to_string(p) + "/" + std::to_string(i)) ||
            !state::add_favorite(own, "/p" + std::to_string(p) + "/" + std::to_string(i)))
          _exit(1);
      // _exit skips destructors and exit handlers, so the child does not tear down objects that
      // the parent still uses. The exit status is what tells the parent whether all its cycles
      // succeeded.
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t k : kids) {
    int status = 0;
    waitpid(k, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(store.load().favorites.size(), size_t{2 * kEach});
  // Two processes, 25 rounds and two saves a round make 100 records. Only half of them are
  // favourites, hence 50 above.
  EXPECT_EQ(store.read_log(1000).size(), size_t{4 * kEach});
}

// A record must stay on one line, so the line feed at the end of the detail is written as an
// escape. The only real line feed is the one that ends the record.
TEST_F(Store, AppendLogWritesOneCompactLine) {
  store.append_log("files", "rename", "a -> b\n");
  const std::string text = log_text();
  ASSERT_TRUE(text.starts_with(R"({"action":"rename","detail":"a -> b\n","section":"files","ts":)")) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

// Four of the eight lines are usable. Blanks around a value, a carriage return and a missing final
// line feed do no harm; an empty line, text after the value or a byte that is not UTF-8 makes the
// reader skip the line.
TEST_F(Store, ReadLogNewestFirstSkippingDamage) {
  write_file(dir + "/state-log.ndjson",
             "{\"n\":1}\n"
             "garbage\n"
             "\n"
             "[1,2]\r\n"
             "{\"n\":3} x\n"
             "  \"text\"  \n"
             "{\"bad\xFF\":1}\n"
             "{\"n\":5}");
  EXPECT_TRUE(store.read_log(0).empty());
  auto all = store.read_log(200);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]["n"], 5);
  EXPECT_EQ(all[1], "text");
  EXPECT_EQ(all[2], json::Value::array({1, 2}));
  EXPECT_EQ(all[3]["n"], 1);
  // The limit counts usable records, not lines: after {"n":5} the damaged line is passed over and
  // "text" is the second.
  auto two = store.read_log(2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1], "text");
}

TEST_F(Store, ReadLogAcrossBlocks) {
  // Lines longer than the read block and many short lines after them.
  std::string text;
  // Over 200000 bytes, more than three blocks of 64 KiB (196608), so the line has to be pieced
  // together from several reads.
  text += "{\"long\":\"" + std::string(200000, 'a') + "\"}\n";
  for (int i = 0; i < 5000; ++i) text += "{\"i\":" + std::to_string(i) + "}\n";
  write_file(dir + "/state-log.ndjson", text);
  auto last = store.read_log(3);
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0]["i"], 4999);
  auto all = store.read_log(10000);
  // 5000 short records and the long one. The long line was written first, so it comes last.
  ASSERT_EQ(all.size(), 5001u);
  EXPECT_EQ(all.back()["long"].get<std::string>().size(), 200000u);
}

// Line ends at and around the read block's edges give what splitting the
// whole text gives.
TEST_F(Store, ReadLogLineEndsAtBlockEdges) {
  // A plain second way to read the log, used as the yardstick: split the whole text, drop one
  // carriage return per line, parse, skip what fails and return the newest first.
  auto reference = [](const std::string& text) {
    std::vector<json::Value> out;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(text.substr(start, nl - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      std::string line = *it;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (auto v = json::parse(line)) out.push_back(*v);
    }
    return out;
  };
  // The lengths below are worked out for blocks of this size. With another size the comparison
  // would still hold, but the line ends would no longer fall on the edges.
  constexpr size_t kBlock = 64 * 1024;
  // Moves the line ends over the edges one byte at a time. At -1 the line feed after "b" is the
  // first byte of its block and its carriage return is the last byte of the block before.
  for (int shift = -3; shift <= 3; ++shift) {
    SCOPED_TRACE(shift);
    // Counted from the end: the line feed after "b" and the one after "a"
    // sit `shift` bytes from the edges of the third and fourth blocks.
    const std::string c(static_cast<size_t>(static_cast<int>(3 * kBlock - 16) + shift), 'c');
    // At shift 0 the bytes after the line feed behind "b" are 6 + 196592 + 2 + 1 + 7 = 196608,
    // exactly three blocks. The "b" line with its \r\n takes 6 + 65526 + 2 + 2 = 65536, one block
    // more, which puts the line feed behind "a" on the next edge.
    const std::string text =
        "{\"a\":1}\n{\"b\":\"" + std::string(kBlock - 10, 'b') + "\"}\r\n{\"c\":\"" + c + "\"}\n{\"d\":2}";
    write_file(dir + "/state-log.ndjson", text);
    const auto all = reference(text);
    // Makes sure that all four lines parse, so the comparison is not made between shorter lists.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(store.read_log(100), all);
    EXPECT_EQ(store.read_log(2), (std::vector<json::Value>{all[0], all[1]}));
  }
}

// Paths that are not UTF-8 are stored as \udcXX escapes and load back as the
// same bytes: two of them and a look-alike with the replacement character
// stay three favourites, and removing one removes only it.
TEST_F(Store, PathsThatAreNotUtf8AreStoredExactly) {
  const std::string bad = "/d/bad\xC3", other = "/d/bad\xC4", look_alike = "/d/bad\uFFFD";
  for (const auto& p : {bad, other, look_alike}) ASSERT_TRUE(state::add_favorite(store, p));
  const std::string text = read_file(dir + "/state.json");
  EXPECT_NE(text.find(R"("path":"/d/bad\udcc3")"), std::string::npos) << text;
  EXPECT_TRUE(text::valid_utf8(text));
  auto loaded = store.load();
  ASSERT_EQ(loaded.favorites.size(), 3u);
  EXPECT_EQ(loaded.favorites[0].path, bad);
  EXPECT_EQ(loaded.favorites[0].name, "/d/bad\xC3");
  EXPECT_EQ(loaded.favorites[1].path, other);
  auto removed = state::remove_favorite(store, bad);
  ASSERT_TRUE(removed);
  ASSERT_EQ(removed->favorites.size(), 2u);
  EXPECT_EQ(removed->favorites[0].path, other);
  EXPECT_EQ(removed->favorites[1].path, look_alike);
  EXPECT_EQ(store.load(), *removed);
}

// Goes through the simple operations on one store, so the counts and the newest log record at each
// point depend on the calls before it.
TEST_F(Store, FavouritesRecentsPrefsWorkspace) {
  ASSERT_TRUE(state::add_favorite(store, "C:\\Work\\"));
  const std::string before = read_file(dir + "/state.json");
  // The same key as C:\Work\, so the favourite is already known and the loaded state comes back
  // unsaved.
  auto same = state::add_favorite(store, "c:\\work");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->favorites.size(), 1u);
  EXPECT_EQ(read_file(dir + "/state.json"), before);
  EXPECT_EQ(store.read_log(10).size(), 1u);  // nothing written for a known favourite
  EXPECT_EQ(state::add_favorite(store, "C:\\Work/")->favorites.size(), 2u);
  // Removing a path that is not there still succeeds and is logged as a removal.
  EXPECT_EQ(state::remove_favorite(store, "/none")->favorites.size(), 2u);
  EXPECT_EQ(store.read_log(1)[0]["action"], "remove");

  // 31 visits overfill the list of 30, so /r0 drops out. /R19 has the same key as /r19 and
  // replaces it, moving to the front with the new spelling. The list stays at 30 and still ends
  // with /r1.
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(state::push_recent(store, "/r" + std::to_string(i)));
  auto s = state::push_recent(store, "/R19");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->recents.size(), 30u);
  EXPECT_EQ(s->recents[0].path, "/R19");
  EXPECT_EQ(s->recents[1].path, "/r30");
  EXPECT_EQ(s->recents.back().path, "/r1");

  // The theme is valid but comes with a bad group by, so the call is refused as a whole and the
  // theme stays "system". The empty column list is wrong too, yet group by is reported, so it is
  // checked first.
  auto bad = state::set_prefs(store, {}, {}, {}, "dark", {}, {}, {}, "nope", std::vector<std::string>{});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), R"(group by must be one of ["none", "kind", "date", "ext"])");
  auto cols = state::set_prefs(store, {}, {}, {}, "dark", {}, {}, {}, {}, std::vector<std::string>{});
  EXPECT_EQ(cols.error(), "columns must not be empty");
  EXPECT_EQ(store.load().prefs.theme, "system");
  // Empty arguments leave their preferences unchanged. The log detail holds all preferences after
  // the change, not only the one that was set.
  auto p = state::set_prefs(store, {}, {}, true, {}, {}, {}, {}, {}, {});
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->prefs.showHidden);
  EXPECT_EQ(store.read_log(1)[0]["detail"], json::write(p->prefs));

  // Panes may have an empty path or share one, and all three are kept.
  auto ws = state::save_workspace(store, "three", {"", "/a", "/a"});
  ASSERT_TRUE(ws);
  EXPECT_EQ(ws->workspace.panes.size(), 3u);
  EXPECT_EQ(store.read_log(1)[0]["detail"], "three");
}

}  // namespace
}  // namespace tw
