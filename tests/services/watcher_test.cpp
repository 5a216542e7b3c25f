/*
 * Tests the folder watcher from its pure functions up to the running thread. The first group folds
 * paths to keys, groups them into targets, and diffs and matches them in memory. The second drives
 * a Watcher against real inotify in temporary folders: apply() sets the watches, the test changes
 * the disk, and a batch then drains what is queued, so the order of those steps matters and events
 * left unread would show up in the next batch. The last group sends the sync command through a
 * harness while the thread runs, so it has to poll logs and events before going on.
 */
#include "services/watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers/harness.h"
#include "helpers/temp.h"
#include "store/state.h"

namespace tw::watcher {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Goes through set_watch_targets on a throwaway state, so the Watcher receives spellings already
// grouped under their keys instead of a map written by hand.
WatchTargets targets(const std::vector<std::string>& dirs) {
  WatchState st;
  set_watch_targets(st, dirs);
  return st.targets;
}

// A batch of what is already queued (inotify queues events during the
// system call that causes them, so nothing can still be on its way).
std::vector<std::string> batch(Watcher& w, size_t max_more = kMaxMore) { return w.collect(0ms, 0ms, max_more); }

// ---- keys, targets, diffing and matching -----------------------------------------------------

TEST(WatchKeys, Normalize) {
  // Folding reaches beyond ASCII and depends on position: the first Σ becomes σ, while the one
  // that ends the word becomes ς. Trailing backslashes all go, so two of them after "C:\Foo" leave
  // "c:\foo".
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/Users/Ann/Docs", "/users/ann/docs"},
      {"/a/b/", "/a/b/"},  // forward slashes stay
      {"C:\\Foo\\\\", "c:\\foo"},
      {"/ÄRGER/ΣΟΦΟΣ", "/ärger/σοφος"},
      {"/a\xff", "/a\xff"},  // a byte that is not UTF-8 stays, so it never meets "/a\uFFFD"
      {"/A\xEF\xBF\xBD", "/a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_watch_key(c.in), c.out) << c.in;
}

TEST(WatchTargets, EqualKeysCollapseAndEveryCallRaisesTheGeneration) {
  WatchState st;
  set_watch_targets(st, {"/x/Docs", "/x/docs", "/x/DOCS\\", "/y"});
  // The three spellings fold to "/x/docs" and are kept in the order sent, case and backslash
  // included. The folder to open on disk is named by a spelling, which the folded key may not
  // match.
  EXPECT_EQ(st.targets, (WatchTargets{{"/x/docs", {"/x/Docs", "/x/docs", "/x/DOCS\\"}}, {"/y", {"/y"}}}));
  EXPECT_EQ(st.generation.load(), 1u);
  set_watch_targets(st, {"/x/Docs", "/y"});
  EXPECT_EQ(st.generation.load(), 2u);
  // An empty list is an update like the others: it clears the targets and still raises the
  // generation from 2 to 3.
  set_watch_targets(st, {});
  EXPECT_TRUE(st.targets.empty());
  EXPECT_EQ(st.generation.load(), 3u);
}

TEST(WatchTargets, Diff) {
  // The first list is what is wanted, the second what is in place. "/B" meets "/b" by key, so it
  // is neither added nor dropped, and the repeated "/c" is added once.
  auto [add, drop] = diff_targets({"/a", "/B", "/c", "/c"}, {"/b", "/d"});
  EXPECT_THAT(add, UnorderedElementsAre("/a", "/c"));
  EXPECT_THAT(drop, ElementsAre("/d"));
  auto [add2, drop2] = diff_targets({"/a"}, {"/A\\"});
  EXPECT_THAT(add2, IsEmpty());
  EXPECT_THAT(drop2, IsEmpty());
}

TEST(WatchMatch, PrefixOfTheKeyIgnoringCase) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> watched;
    // The expected entries are watched keys, not the paths of the events: "/a/x", "/a/y" and
    // "/a/z" together give the single entry "/a".
    std::vector<std::string> expected;
  } cases[] = {
      {{"/a/bc/x"}, {"/a/b", "/a/bc"}, {"/a/b", "/a/bc"}},  // a plain text prefix
      {{"/a/b"}, {"/a/b"}, {"/a/b"}},                       // the folder itself
      {{"/A/B/File.txt"}, {"/a/b"}, {"/a/b"}},
      {{"/a/x", "/a/y", "/a/z"}, {"/a"}, {"/a"}},  // once per batch
      {{"/a"}, {"/a/b"}, {}},
      {{"/q/r"}, {"/a"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> b;
    // Matches are added to the vector passed in, which may already hold entries, so each case
    // starts with an empty one.
    match_event_dirs(c.paths, c.watched, b);
    EXPECT_EQ(b, c.expected) << c.paths[0];
  }
  std::vector<std::string> b{"/A"};
  match_event_dirs({"/a/x"}, {"/a"}, b);
  EXPECT_THAT(b, ElementsAre("/A"));  // already there, ASCII case aside
}

// ---- real inotify ----------------------------------------------------------------

TEST(Watch, BurstOfChangesIsOneEventUnderTheKey) {
  TempDir root;
  const std::string docs = root / "Docs";  // no "docs" exists: the folder is watched as sent
  test::make_dirs(docs);
  test::LogCapture logs;
  Watcher w("");
  EXPECT_EQ(w.apply(targets({docs})), Watcher::Applied::Changed);
  EXPECT_THAT(logs.with_message("watch failed"), IsEmpty());
  ASSERT_EQ(logs.with_message("watching directory").size(), 1u);
  EXPECT_EQ(logs.with_message("watching directory")[0].field("dir"), normalize_watch_key(docs));

  for (int i = 0; i < 20; ++i) test::write_file(docs + "/f" + std::to_string(i), "x");
  ::rename((docs + "/f0").c_str(), (docs + "/g0").c_str());
  ::unlink((docs + "/f1").c_str());
  EXPECT_THAT(batch(w), ElementsAre(normalize_watch_key(docs)));
  // Empty only because the batch before it took the whole burst, so all those events have to fit
  // within the first event plus kMaxMore.
  EXPECT_THAT(batch(w), IsEmpty());
}

TEST(Watch, SameFolderUnderTwoKeysSharesOneCountedWatch) {
  TempDir root;
  const std::string a = root / "a";
  test::make_dirs(a);
  const std::string link = root / "link";
  ASSERT_EQ(::symlink(a.c_str(), link.c_str()), 0);
  // Three different keys for one folder: normalizing keeps the forward slash at the end, and it
  // does not resolve the link.
  const std::string ka = normalize_watch_key(a), ka_slash = normalize_watch_key(a + "/"),
                    klink = normalize_watch_key(link);

  Watcher w("");
  w.apply(targets({a, a + "/", link}));
  // inotify hands back the same watch descriptor when a folder is added again by another path, so
  // the three keys share one watch. It may be removed only when the last of them goes.
  EXPECT_EQ(w.os_watch_count(), 1u);
  test::write_file(a + "/x", "1");
  // One event on the shared watch has to be reported under each key that relies on it.
  EXPECT_THAT(batch(w), UnorderedElementsAre(ka, ka_slash, klink));

  // Dropping two of the keys must not end the watch the third relies on.
  w.apply(targets({link}));
  EXPECT_EQ(w.os_watch_count(), 1u);
  test::write_file(a + "/y", "2");
  EXPECT_THAT(batch(w), ElementsAre(klink));

  w.apply(targets({}));
  EXPECT_EQ(w.os_watch_count(), 0u);
  EXPECT_TRUE(w.has_os_watcher());  // the instance stays
  test::write_file(a + "/z", "3");
  EXPECT_THAT(batch(w), IsEmpty());
}

TEST(Watch, ListingAFolderIsNoChange) {
  TempDir root;
  test::write_file(root / "file.txt", "content");
  test::make_dirs(root / "sub");
  Watcher w("");
  w.apply(targets({root.path()}));

  // Opening, reading and closing are things inotify can report too. If they counted as changes, a
  // listener that lists the folder again on each change would keep triggering itself.
  DIR* d = ::opendir(root.path().c_str());
  ASSERT_NE(d, nullptr);
  while (::readdir(d)) {
  }
  ::closedir(d);
  struct stat st {};
  ::stat((root / "file.txt").c_str(), &st);
  EXPECT_EQ(test::read_file(root / "file.txt"), "content");
  EXPECT_THAT(batch(w), IsEmpty());

  // A real write on the same watch shows that the empty batch above came from ignoring reads, not
  // from a watch that was never working.
  test::write_file(root / "file.txt", "changed");
  EXPECT_THAT(batch(w), ElementsAre(normalize_watch_key(root.path())));
}

TEST(Watch, TheStoresOwnFilesAreNotReportedInTheStateFolder) {
  TempDir root;
  const std::string data = root / "data";
  test::make_dirs(data);
  test::write_file(data + "/state.json", "{damaged");  // the next cycle sets it aside
  // The Watcher is told the state folder here. The tests that pass an empty string have no such
  // folder to treat specially.
  Watcher w(data);
  w.apply(targets({data}));

  auto store = StateStore::make(data);
  ASSERT_TRUE(state::add_favorite(store, "/home/ann").has_value());
  ASSERT_TRUE(state::push_recent(store, "/home/ann/docs").has_value());
  store.append_log("test", "note", "x");
  std::vector<std::string> names;
  // Looks on disk for the set-aside file, so the empty batch below means its events were left out,
  // not that the store wrote nothing.
  for (const auto& e : std::filesystem::directory_iterator(data)) names.push_back(e.path().filename());
  EXPECT_THAT(names, ::testing::Contains(::testing::StartsWith("state.json.corrupt-")));
  EXPECT_THAT(batch(w), IsEmpty());

  // Leaving out goes by file name: another file in the same state folder is still reported.
  test::write_file(data + "/notes.txt", "a real change");
  EXPECT_THAT(batch(w), ElementsAre(normalize_watch_key(data)));

  // The same names elsewhere are ordinary files.
  const std::string other = root / "other";
  test::make_dirs(other);
  w.apply(targets({data, other}));
  test::write_file(other + "/state.json", "{}");
  EXPECT_THAT(batch(w), ElementsAre(normalize_watch_key(other)));
}

TEST(Watch, FailedWatchesAreLoggedAndStillCounted) {
  TempDir root;
  const std::string missing = root / "missing";
  test::LogCapture logs;
  Watcher w("");
  w.apply(targets({missing, "relative/dir"}));
  auto failed = logs.with_message("watch failed");
  ASSERT_EQ(failed.size(), 2u);
  // Keyed by folder so that the checks do not depend on the order in which the two failures were
  // logged.
  std::map<std::string, std::string> err_by_dir;
  for (const auto& r : failed) {
    EXPECT_EQ(r.level, log::Level::Warn);
    EXPECT_EQ(r.target, "tarnwick::watcher");
    err_by_dir[r.field("dir")] = r.field("err");
  }
  EXPECT_EQ(err_by_dir[normalize_watch_key(missing)], "No such file or directory (os error 2)");
  EXPECT_EQ(err_by_dir["relative/dir"], "not an absolute path");
  // A key whose watch failed still counts as watched. That is why the same targets applied again
  // below compare as unchanged and log no second failure.
  EXPECT_THAT(w.watched_keys(), UnorderedElementsAre(normalize_watch_key(missing), "relative/dir"));

  // Not retried while it stays in the targets, even once it exists.
  test::make_dirs(missing);
  EXPECT_EQ(w.apply(targets({missing, "relative/dir"})), Watcher::Applied::Unchanged);
  EXPECT_EQ(logs.with_message("watch failed").size(), 2u);
}

TEST(Watch, SameListAgainChangesNothingAndEmptyListUnwatchesAll) {
  TempDir root;
  test::LogCapture logs;
  Watcher w("");
  w.apply(targets({root.path()}));
  EXPECT_EQ(w.apply(targets({root.path()})), Watcher::Applied::Unchanged);
  EXPECT_EQ(logs.records().size(), 1u);  // the first "watching directory" only

  EXPECT_EQ(w.apply(targets({})), Watcher::Applied::Changed);
  auto un = logs.with_message("unwatching directory");
  ASSERT_EQ(un.size(), 1u);
  EXPECT_EQ(un[0].field("dir"), normalize_watch_key(root.path()));
  EXPECT_THAT(w.watched_keys(), IsEmpty());
  EXPECT_TRUE(w.has_os_watcher());
}

TEST(Watch, ABatchTakesTheFirstEventAndAtMostTheGivenNumberMore) {
  TempDir root;
  Watcher w("");
  w.apply(targets({root.path()}));
  // Creating a folder queues exactly one event in its parent, which makes the count exact. Writing
  // a file would queue several, such as create, modify and close.
  for (int i = 0; i < 6; ++i) test::make_dirs(root / ("d" + std::to_string(i)));  // six events
  const std::string key = normalize_watch_key(root.path());
  // The limit counts events after the first, so 3 means up to 1 + 3 = 4 per batch, and six events
  // split into 4 and 2. What is over the limit stays queued for the next call.
  EXPECT_THAT(batch(w, 3), ElementsAre(key));  // four of them
  EXPECT_THAT(batch(w, 3), ElementsAre(key));  // the other two
  EXPECT_THAT(batch(w, 3), IsEmpty());
}

TEST(Watch, AFolderThatKeepsChangingStillEndsItsBatches) {
  TempDir root;
  Watcher w("");
  w.apply(targets({root.path()}));
  // Writers that would only stop by themselves long after a batch should
  // have ended: a batch must not wait for the folder to fall quiet.
  constexpr int kWrites = 2'000'000;
  std::atomic<bool> stop{false};
  // Counts the writers that ran through all their writes before being told to stop.
  std::atomic<int> exhausted{0};
  std::vector<std::thread> writers;
  // inotify merges an event with the one before it when the two are identical. Three files written
  // at once keep the events different, so the queue keeps filling.
  for (int t = 0; t < 3; ++t)
    writers.emplace_back([&, t] {
      const int fd = ::open((root / ("f" + std::to_string(t))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      int i = 0;
      for (; i < kWrites && !stop; ++i) (void)!::write(fd, "x", 1);
      if (i == kWrites) ++exhausted;
      ::close(fd);
    });
  // Runs with the real waits and limit while the writers are still busy. Only after it returns is
  // the stop flag set.
  auto touched = w.collect(kFirstWait, kDrainWait, kMaxMore);
  stop = true;
  // Each thread must be joined before the vector goes away, since destroying a joinable
  // std::thread ends the program.
  for (auto& t : writers) t.join();
  EXPECT_THAT(touched, ElementsAre(normalize_watch_key(root.path())));
  // Zero means that no writer finished by itself, so the batch ended while the folder was still
  // changing.
  EXPECT_EQ(exhausted.load(), 0);
}

TEST(Watch, RemovedFolderIsReportedAndItsWatchEnds) {
  TempDir root;
  const std::string gone = root / "gone";
  test::make_dirs(gone);
  Watcher w("");
  w.apply(targets({gone}));
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  EXPECT_THAT(batch(w), ElementsAre(normalize_watch_key(gone)));
  // The kernel drops the watch together with the folder, and the count has to follow. The key
  // stays among the watched ones because the targets still list it.
  EXPECT_EQ(w.os_watch_count(), 0u);
  EXPECT_THAT(w.watched_keys(), ElementsAre(normalize_watch_key(gone)));
}

TEST(Watch, AnotherSpellingOfTheSameKeyIsWatchedAnew) {
  TempDir root;
  const std::string upper = root / "Dir", lower = root / "dir";
  test::make_dirs(upper);
  test::make_dirs(lower);
  Watcher w("");
  w.apply(targets({upper}));
  // The key is the same as before and only the spelling differs, so comparing keys alone would
  // leave the old folder watched. The count of 1 below shows that the old watch was released.
  w.apply(targets({lower}));
  EXPECT_EQ(w.os_watch_count(), 1u);
  test::write_file(upper + "/x", "1");
  EXPECT_THAT(batch(w), IsEmpty());
  test::write_file(lower + "/x", "1");
  EXPECT_THAT(batch(w), ElementsAre(normalize_watch_key(lower)));
}

TEST(Watch, EverySpellingThatNamesAFolderIsWatchedUnderTheKey) {
  TempDir root;
  const std::string pane = root / "pane", upper = root / "PANE";
  test::make_dirs(pane);
  const std::string key = normalize_watch_key(pane);
  test::LogCapture logs;
  Watcher w("");
  // Only the last spelling exists: a trailing backslash and capitals name no folder here.
  w.apply(targets({pane + "\\", upper, pane}));
  // A spelling that cannot be watched is not logged as a failure as long as another spelling under
  // the same key works.
  EXPECT_THAT(logs.with_message("watch failed"), IsEmpty());
  auto watching = logs.with_message("watching directory");
  ASSERT_EQ(watching.size(), 1u);
  EXPECT_EQ(watching[0].field("dir"), key);
  test::write_file(pane + "/x", "1");
  EXPECT_THAT(batch(w), ElementsAre(key));

  // Once the capitals name a folder of their own, both are watched under the one key.
  test::make_dirs(upper);
  w.apply(targets({upper, pane}));
  EXPECT_EQ(w.os_watch_count(), 2u);
  test::write_file(upper + "/y", "1");
  EXPECT_THAT(batch(w), ElementsAre(key));
  test::write_file(pane + "/y", "1");
  EXPECT_THAT(batch(w), ElementsAre(key));
  ASSERT_TRUE(std::filesystem::remove_all(upper));
  // Removing one of the two folders is itself a change under the key. It ends only that folder's
  // watch, and the other goes on reporting.
  EXPECT_THAT(batch(w), ElementsAre(key));
  EXPECT_EQ(w.os_watch_count(), 1u);
  test::write_file(pane + "/z", "1");
  EXPECT_THAT(batch(w), ElementsAre(key));

  // None exists: one failure under the key, with the first spelling's error.
  w.apply(targets({root / "Gone\\", root / "gone"}));
  auto failed = logs.with_message("watch failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].field("dir"), normalize_watch_key(root / "gone"));
  EXPECT_EQ(failed[0].field("err"), "No such file or directory (os error 2)");
  for (const auto& r : logs.with_message("unwatching directory")) EXPECT_EQ(r.field("dir"), key);
  EXPECT_EQ(w.os_watch_count(), 0u);
}

// ---- the thread and the command ---------------------------------------------------------

template <class F>
bool eventually(F pred) {
  // Polls for about 10 seconds at most (1000 times 10 ms) but returns as soon as the condition
  // holds, so the long limit costs time only when a test fails.
  for (int i = 0; i < 1000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

// The watcher thread, started before its state is registered as at start-up.
struct RunningWatcher {
  // Declared before the thread because members are destroyed in reverse order: the jthread asks
  // for a stop and joins while the harness still exists.
  test::Harness h;
  std::jthread thread{[app = h.app](std::stop_token st) { run(app, st); }};
  RunningWatcher() { h.app->manage(std::make_shared<WatchState>()); }

  // Waits for the first event, stops the thread, and checks that every event
  // reported `key` (usually one; a batch may end between a file's events on
  // a busy machine).
  void expect_changes_of(const std::string& key) {
    ASSERT_TRUE(eventually([&] { return !h.events().empty(); }));
    // The thread is stopped and joined before the events are read, so no event can be added during
    // the loop and later clean-up of the folder is not reported.
    thread.request_stop();
    thread.join();
    for (const auto& [name, payload] : h.events()) {
      EXPECT_EQ(name, "fs-changed");
      EXPECT_EQ(payload, json::write(json::Value{{"path", key}}));
    }
  }
};

TEST(WatchThread, CommandToEvent) {
  test::LogCapture logs;
  RunningWatcher w;
  TempDir root;
  const std::string dir = root / "Pane";
  test::make_dirs(dir);
  auto reply = w.h.call("watch_sync_cmd", json::write(json::Value{{"dirs", {dir, dir + "\\"}}}));
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, "null");
  // The command's reply does not tell that the watch is in place. A file written before that would
  // raise no event, and the test would wait in vain.
  ASSERT_TRUE(eventually([&] { return !logs.with_message("watching directory").empty(); }));

  test::write_file(dir + "/new.txt", "x");
  w.expect_changes_of(normalize_watch_key(dir));
}

TEST(WatchThread, AKeySentInSpellingsOfWhichOneExistsIsWatchedAndReported) {
  test::LogCapture logs;
  RunningWatcher w;
  TempDir root;
  const std::string dir = root / "pane";
  test::make_dirs(dir);
  const std::string key = normalize_watch_key(dir);
  w.h.call("watch_sync_cmd", json::write(json::Value{{"dirs", {dir + "\\"}}}));
  // Waits until the first list has been handled. Sent straight after it, the second list could
  // replace the first before the thread saw it, and no failure would be logged.
  ASSERT_TRUE(eventually([&] { return !logs.with_message("watch failed").empty(); }));
  w.h.call("watch_sync_cmd", json::write(json::Value{{"dirs", {dir + "\\", root / "PANE", dir}}}));
  ASSERT_TRUE(eventually([&] { return !logs.with_message("watching directory").empty(); }));
  // Still the one failure from the first list. The second list has the same key but more
  // spellings, so it counts as changed and the folder is tried again, this time with success.
  EXPECT_EQ(logs.with_message("watch failed").size(), 1u);
  EXPECT_EQ(logs.with_message("watch failed")[0].field("dir"), key);
  EXPECT_EQ(logs.with_message("watching directory")[0].field("dir"), key);

  test::write_file(dir + "/new.txt", "x");
  w.expect_changes_of(key);
}

TEST(WatchThread, CommandArguments) {
  test::Harness h;
  // No watcher state registered yet: accepted, nothing happens.
  EXPECT_EQ(h.ok("watch_sync_cmd", R"({"dirs":["/a"]})"), json::Value());
  EXPECT_EQ(h.err("watch_sync_cmd", "{}"),
            "invalid args `dirs` for command `watch_sync_cmd`: command watch_sync_cmd missing required key dirs");
  // A string in place of a list is refused. Only the start of the message is compared, leaving the
  // wording of the type error open.
  auto bad = h.err("watch_sync_cmd", R"({"dirs":"/a"})");
  EXPECT_THAT(bad.get<std::string>(), ::testing::StartsWith("invalid args `dirs` for command `watch_sync_cmd`: "));

  auto st = std::make_shared<WatchState>();
  // The test keeps its own pointer to the registered state, so it can see directly what the
  // command stored.
  h.app->manage(st);
  h.ok("watch_sync_cmd", R"({"dirs":["/A","/a"]})");
  EXPECT_EQ(st->generation.load(), 1u);
  EXPECT_EQ(st->targets, (WatchTargets{{"/a", {"/A", "/a"}}}));

  // A NUL would cut the watched path short: refused, the targets kept.
  const std::string nul = json::write(json::Value{{"dirs", {"/b", std::string("/a\0/x", 5)}}});
  EXPECT_EQ(h.err("watch_sync_cmd", nul), (json::Value{{"code", "invalidPath"}, {"message", "invalid path syntax"}}));
  // Still 1, so the paths are checked before anything is stored: a refused list neither replaces
  // the targets nor raises the generation.
  EXPECT_EQ(st->generation.load(), 1u);
  EXPECT_EQ(st->targets, (WatchTargets{{"/a", {"/A", "/a"}}}));
}

}  // namespace
}  // namespace tw::watcher
