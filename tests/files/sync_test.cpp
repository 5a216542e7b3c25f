// Folder synchronisation: the comparison table, scans and their shared
// budget, the folder checks, applying a plan (failures, FIFOs, links, the
// trash, emptied folders, letter-case clashes) and the two commands.
#include "files/sync_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "commands/commands.h"
#include "commands/sync.h"
#include "helpers/harness.h"
#include "helpers/temp.h"
#include "platform/trash.h"
#include "store/state.h"
#include "support/text.h"

namespace tw {

// Failures read as what the report says.
void PrintTo(const SyncOpError& e, std::ostream* os) { *os << e.rel << " [" << e.code << "] " << e.message; }

namespace {

namespace fs = std::filesystem;
using sync_dir::Clock;
using sync_dir::ScanItem;
using sync_dir::ScanMap;
using D = SyncDirection;

constexpr int64_t kT = 1'700'000'000;  // a fixed time in seconds

// A file with its parents, content and modification time (seconds).
void put(const std::string& path, std::string_view data, int64_t mtime = kT) {
  test::make_dirs(fs::path(path).parent_path());
  test::write_file(path, data);
  struct timespec t[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string canon(const std::string& p) { return fs::canonical(p).string(); }

std::vector<std::string> trashed() {
  std::vector<std::string> out;
  const fs::path files = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash" / "files";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(files, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (os::is_temp_name(e.path().filename().string())) out.push_back(e.path().string());
  return out;
}

// How a file changes behind a scan's back: its content, only its time by a
// nanosecond, or only its inode (a new file of the same size and time
// renamed over it, as editors save).
enum class Change { Content, Nanosecond, Inode };

void change(const std::string& path, Change how) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  if (how == Change::Content) {
    test::write_file(path, "edited while the sync ran");
    return;
  }
  struct timespec t[2] = {st.st_atim, st.st_mtim};
  if (how == Change::Nanosecond) {
    t[1].tv_nsec += 1;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    return;
  }
  const std::string fresh = path + ".saved";
  test::write_file(fresh, test::read_file(path));
  ASSERT_EQ(::utimensat(AT_FDCWD, fresh.c_str(), t, 0), 0);
  ASSERT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
}

SyncOpError changed(const std::string& dir, const std::string& rel) {
  return SyncOpError{rel, "io", "changed during the sync: " + canon(dir) + "/" + rel};
}

// Two folders "l" and "r" in a temp folder.
struct Trees {
  test::TempDir t;
  std::string l = t / "l", r = t / "r";
  Trees() {
    test::make_dirs(l);
    test::make_dirs(r);
  }
};

SyncPlan plan_ok(const std::string& l, const std::string& r, D d, bool del) {
  auto p = sync_dir::plan_sync(l, r, d, del);
  EXPECT_TRUE(p) << (p ? "" : p.error().text());
  return p ? *p : SyncPlan{};
}

SyncError plan_err(const std::string& l, const std::string& r) {
  auto p = sync_dir::plan_sync(l, r, D::Ltr, false);
  EXPECT_FALSE(p);
  return p ? SyncError{} : p.error();
}

// ---- comparison ----------------------------------------------------------------

ScanMap map_of(std::optional<FileMeta> meta, std::string rel = "Dir/A.txt") {
  ScanMap m;
  if (meta) m.items.push_back(ScanItem{"dir/a.txt", std::move(rel), {}, *meta, false});
  return m;
}

TEST(SyncCompare, TableOfStatesPerDirection) {
  const FileMeta base{10, 5000};
  struct Case {
    const char* name;
    std::optional<FileMeta> left, right;
    bool del;
    // "skip", "conflict" or "action reason", for ltr, rtl and both.
    const char* ltr;
    const char* rtl;
    const char* both;
  };
  const Case cases[] = {
      {"equal", base, base, true, "skip", "skip", "skip"},
      {"left newer", FileMeta{10, 6000}, base, true, "copyLtr newer", "skip", "copyLtr newer"},
      {"right newer", base, FileMeta{10, 6000}, true, "skip", "copyRtl newer", "copyRtl newer"},
      {"left newer, smaller", FileMeta{1, 6000}, base, false, "copyLtr newer", "skip", "copyLtr newer"},
      {"same time, sizes differ", FileMeta{11, 5000}, base, false, "copyLtr newer", "copyRtl newer", "conflict"},
      {"times before 1970 compare as numbers", FileMeta{10, 0}, FileMeta{10, -1}, false, "copyLtr newer", "skip",
       "copyLtr newer"},
      {"left only", base, std::nullopt, false, "copyLtr missing", "skip", "copyLtr missing"},
      {"left only, extras deleted", base, std::nullopt, true, "copyLtr missing", "deleteL extra", "copyLtr missing"},
      {"right only", std::nullopt, base, false, "skip", "copyRtl missing", "copyRtl missing"},
      {"right only, extras deleted", std::nullopt, base, true, "deleteR extra", "copyRtl missing", "copyRtl missing"},
  };
  for (const Case& c : cases) {
    const std::pair<D, const char*> wants[] = {{D::Ltr, c.ltr}, {D::Rtl, c.rtl}, {D::Both, c.both}};
    for (auto [d, want] : wants) {
      SCOPED_TRACE(std::string(c.name) + " / " + std::string(sync_dir::direction_text(d)));
      // The two sides spell the name differently: the key is shared, `rel`
      // follows the side the operation reads.
      auto cmp = sync_dir::compare(map_of(c.left, "Dir/A.txt"), map_of(c.right, "dir/a.TXT"), d, c.del);
      const std::string w = want;
      const uint32_t copies = cmp.copyLtr + cmp.copyRtl, deletes = cmp.deleteL + cmp.deleteR;
      if (w == "skip" || w == "conflict") {
        EXPECT_TRUE(cmp.ops.empty());
        EXPECT_EQ(cmp.skip, w == "skip" ? 1u : 0u);
        EXPECT_EQ(cmp.conflict, w == "conflict" ? 1u : 0u);
        EXPECT_EQ(copies + deletes, 0u);
        continue;
      }
      ASSERT_EQ(cmp.ops.size(), 1u);
      const SyncOp& op = cmp.ops[0];
      EXPECT_EQ(op.action + " " + op.reason, w);
      const bool reads_left = op.action == "copyLtr" || op.action == "deleteL";
      EXPECT_EQ(op.rel, reads_left ? "Dir/A.txt" : "dir/a.TXT");
      EXPECT_EQ(cmp.skip + cmp.conflict, 0u);
      EXPECT_EQ(copies + deletes, 1u);
      const uint32_t mine = op.action == "copyLtr"   ? cmp.copyLtr
                            : op.action == "copyRtl" ? cmp.copyRtl
                            : op.action == "deleteL" ? cmp.deleteL
                                                     : cmp.deleteR;
      EXPECT_EQ(mine, 1u);
    }
  }
}

TEST(SyncCompare, OpsFollowKeyOrderAcrossBothMaps) {
  ScanMap l, r;
  l.items = {{"a", "a", {}, {1, 1}, false}, {"c", "c", {}, {1, 1}, false}, {"d", "d", {}, {1, 9}, false}};
  r.items = {{"b", "b", {}, {1, 1}, false}, {"c", "c", {}, {1, 1}, false}, {"d", "d", {}, {1, 1}, false}};
  auto cmp = sync_dir::compare(l, r, D::Both, false);
  ASSERT_EQ(cmp.ops.size(), 3u);
  EXPECT_EQ(cmp.ops[0].rel, "a");
  EXPECT_EQ(cmp.ops[1].rel, "b");
  EXPECT_EQ(cmp.ops[2].rel, "d");
  EXPECT_EQ(cmp.skip, 1u);
}

// ---- scanning -----------------------------------------------------------------

TEST(SyncScan, RecordsFilesAndLinksUnderLowerCasedKeys) {
  test::TempDir t;
  put(t / "Top.TXT", "12345");
  put(t / "Sub/Deep/Ä.md", "x");
  test::make_dirs(t / "Empty");
  ASSERT_EQ(::symlink("Sub", (t / "link").c_str()), 0);
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0644), 0);

  auto s = sync_dir::scan_tree(canon(t.path()), 100, Clock::now() + std::chrono::hours(1));
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->truncated);
  // Top.TXT, Sub, Sub/Deep, Sub/Deep/Ä.md, Empty, link, pipe.
  EXPECT_EQ(s->visited, 7u);
  std::vector<std::string> keys, rels;
  for (const auto& i : s->map.items) {
    keys.push_back(i.key);
    rels.push_back(i.rel);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"link", "pipe", "sub/deep/ä.md", "top.txt"}));
  EXPECT_EQ(rels, (std::vector<std::string>{"link", "pipe", "Sub/Deep/Ä.md", "Top.TXT"}));
  const ScanItem* top = s->map.find("top.txt");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->meta, (FileMeta{5, kT * 1000}));
  EXPECT_FALSE(top->clash);
}

TEST(SyncScan, NamesWithInvalidBytesKeepTheirDiskSpelling) {
  Trees tr;
  const std::string bad = "bad\xff";
  put(tr.l + "/" + bad + "/f", "payload");
  auto plan = plan_ok(tr.l, tr.r, D::Ltr, false);
  ASSERT_EQ(plan.ops.size(), 1u);
  EXPECT_EQ(plan.ops[0].rel, bad + "/f");
  EXPECT_EQ(plan.ops[0].source, "");  // the record itself names the file
  auto report = sync_dir::apply_sync(plan);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->done, 1u);
  EXPECT_EQ(test::read_file(tr.r + "/" + bad + "/f"), "payload");
}

TEST(SyncScan, RootThatCannotBeReadFails) {
  test::TempDir t;
  auto s = sync_dir::scan_tree(t / "missing", 10, Clock::now() + std::chrono::hours(1));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), (SyncError{"path not found", "notFound"}));
}

// ---- planning: checks and the shared budget ----------------------------------------

TEST(SyncPlanChecks, FailInOrder) {
  Trees tr;
  put(tr.t / "file", "x");
  test::make_dirs(tr.l + "/inner");
  test::make_dirs(tr.t / "l-old");
  ASSERT_EQ(::symlink(tr.l.c_str(), (tr.t / "alias").c_str()), 0);
  const std::string missing = tr.t / "missing";
  struct Case {
    std::string left, right, code, message;
  };
  const Case cases[] = {
      {"  ", missing, "invalidPath", "empty sync path"},
      {missing, "\t", "invalidPath", "empty sync path"},
      {missing, tr.t / "file", "notFound", "path not found"},
      {tr.t / "file", missing, "notFound", "path not found"},
      {" " + (tr.t / "file") + " ", tr.t / "file", "notADir", "not a directory: " + (tr.t / "file")},
      {tr.l, tr.t / "file", "notADir", "not a directory: " + (tr.t / "file")},
      {tr.l, tr.l + "/", "sameDir", "left and right are the same directory"},
      {tr.t / "alias", tr.l, "sameDir", "left and right are the same directory"},
      {tr.l, tr.l + "/inner", "overlap", "directories overlap (one contains the other)"},
      {tr.l + "/inner", tr.t / "alias", "overlap", "directories overlap (one contains the other)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left + " | " + c.right);
    EXPECT_EQ(plan_err(c.left, c.right), (SyncError{c.message, c.code}));
  }
  // A folder whose name merely begins with the other's is beside it.
  EXPECT_TRUE(sync_dir::plan_sync(tr.l, tr.t / "l-old", D::Ltr, false));
  auto p = plan_ok(" " + tr.l + " ", tr.r, D::Ltr, false);
  EXPECT_EQ(p.left, canon(tr.l));
  EXPECT_EQ(p.right, canon(tr.r));
}

TEST(SyncPlanChecks, OneBudgetForBothScans) {
  Trees tr;
  for (int i = 0; i < 5; ++i) put(tr.l + "/f" + std::to_string(i), "x");
  for (int i = 0; i < 4; ++i) put(tr.r + "/g" + std::to_string(i), "x");
  auto plan = [&](uint64_t max) {
    auto p = sync_dir::plan_sync_with_limit(tr.l, tr.r, D::Ltr, false, max, 30);
    EXPECT_TRUE(p);
    return p ? *p : SyncPlan{};
  };
  // The left takes 5 of 9; the right gets the other 4.
  auto whole = plan(9);
  EXPECT_FALSE(whole.truncated);
  EXPECT_EQ(whole.scanned, 9u);
  EXPECT_EQ(whole.copyLtr, 5u);
  EXPECT_EQ(whole.skip, 4u);
  // One short: the right scan stops on its 4th entry.
  auto short_right = plan(8);
  EXPECT_TRUE(short_right.truncated);
  EXPECT_EQ(short_right.scanned, 9u);
  // The left uses the whole budget: the right still gets one entry.
  auto exact_left = plan(5);
  EXPECT_TRUE(exact_left.truncated);
  EXPECT_EQ(exact_left.scanned, 7u);
  // The left overruns: the right is not scanned, and the comparison runs on
  // what the left saw (4 files, all missing on the "empty" right).
  auto over = plan(4);
  EXPECT_TRUE(over.truncated);
  EXPECT_EQ(over.scanned, 5u);
  EXPECT_EQ(over.copyLtr, 4u);
  EXPECT_EQ(over.skip, 0u);

  auto refused = sync_dir::apply_sync(over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            (SyncError{"plan is incomplete (scan limit hit) — rescan with narrower scope", "truncated"}));
  EXPECT_FALSE(test::exists(tr.r + "/f0"));
}

TEST(SyncPlanChecks, OneDeadlineForBothScans) {
  Trees tr;
  for (int i = 0; i < 3; ++i) put(tr.l + "/f" + std::to_string(i), "x");
  for (int i = 0; i < 3; ++i) put(tr.r + "/g" + std::to_string(i), "x");
  // Each reading of the clock moves it one second on; the deadline is read
  // once before the scans and once per visited entry.
  const auto start = Clock::now();
  auto clock_at = [start](int* reads) { return [start, reads] { return start + std::chrono::seconds((*reads)++); }; };
  int reads = 0;
  auto all = sync_dir::plan_sync_with_limit(tr.l, tr.r, D::Ltr, false, 100, 6, clock_at(&reads));
  ASSERT_TRUE(all);
  EXPECT_FALSE(all->truncated);
  EXPECT_EQ(all->scanned, 6u);
  reads = 0;
  auto cut = sync_dir::plan_sync_with_limit(tr.l, tr.r, D::Ltr, false, 100, 4, clock_at(&reads));
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->truncated);
  // Entries 1-4 pass (clock 1..4 s), the 5th sees 5 s: the right scan
  // stops on its 2nd entry.
  EXPECT_EQ(cut->scanned, 5u);
}

// ---- applying -------------------------------------------------------------------

TEST(SyncApply, OneWayCopiesAndTrashesExtras) {
  Trees tr;
  put(tr.l + "/same.txt", "same");
  put(tr.r + "/same.txt", "same");
  put(tr.l + "/new/deep/n.txt", "new");
  put(tr.l + "/upd.txt", "fresh", kT + 60);
  put(tr.r + "/upd.txt", "old content");
  put(tr.r + "/keepnewer.txt", "mine", kT + 60);
  put(tr.l + "/keepnewer.txt", "theirs");
  put(tr.r + "/gone/away/x.txt", "extra");
  put(tr.r + "/half/y.txt", "extra");
  put(tr.l + "/half/stays.txt", "s");
  put(tr.r + "/half/stays.txt", "s");
  ASSERT_EQ(::chmod((tr.l + "/upd.txt").c_str(), 0640), 0);

  auto plan = plan_ok(tr.l, tr.r, D::Ltr, true);
  std::vector<std::string> got;
  for (const auto& op : plan.ops) got.push_back(op.action + " " + op.rel + " " + op.reason);
  EXPECT_EQ(got, (std::vector<std::string>{"deleteR gone/away/x.txt extra", "deleteR half/y.txt extra",
                                           "copyLtr new/deep/n.txt missing", "copyLtr upd.txt newer"}));
  EXPECT_EQ(plan.skip, 3u);

  auto report = sync_dir::apply_sync(plan);
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, (SyncReport{4, 0, {}}));
  EXPECT_EQ(test::read_file(tr.r + "/new/deep/n.txt"), "new");
  EXPECT_EQ(test::read_file(tr.r + "/upd.txt"), "fresh");
  EXPECT_EQ(test::read_file(tr.r + "/keepnewer.txt"), "mine");
  struct stat st {};
  ASSERT_EQ(::stat((tr.r + "/upd.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, kT + 60);
  // Extras are in the trash; folders they left empty are gone, up to the
  // synchronised folder; a folder that still holds a file stays.
  EXPECT_FALSE(test::exists(tr.r + "/gone"));
  EXPECT_FALSE(test::exists(tr.r + "/half/y.txt"));
  EXPECT_TRUE(test::exists(tr.r + "/half/stays.txt"));
  EXPECT_TRUE(test::exists(tr.r));
  auto t = trashed();
  EXPECT_NE(std::find(t.begin(), t.end(), "x.txt"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "y.txt"), t.end());
  EXPECT_TRUE(leftovers(tr.r).empty());

  // The copies keep their times, so the trees now agree.
  auto again = plan_ok(tr.l, tr.r, D::Ltr, true);
  EXPECT_TRUE(again.ops.empty());
  EXPECT_EQ(again.skip, 5u);
}

TEST(SyncApply, BothWaysAndIdenticalTrees) {
  Trees tr;
  put(tr.l + "/a", "L", kT + 5);
  put(tr.r + "/a", "R");
  put(tr.r + "/only-r/b", "B");
  put(tr.l + "/same", "s");
  put(tr.r + "/same", "s");
  auto plan = plan_ok(tr.l, tr.r, D::Both, true);
  EXPECT_EQ(plan.copyLtr, 1u);
  EXPECT_EQ(plan.copyRtl, 1u);
  EXPECT_EQ(plan.deleteL + plan.deleteR, 0u);
  ASSERT_TRUE(sync_dir::apply_sync(plan));
  EXPECT_EQ(test::read_file(tr.r + "/a"), "L");
  EXPECT_EQ(test::read_file(tr.l + "/only-r/b"), "B");

  auto same = plan_ok(tr.l, tr.r, D::Ltr, true);
  EXPECT_TRUE(same.ops.empty());
  EXPECT_EQ(same.skip, 3u);
  EXPECT_EQ(sync_dir::apply_sync(same).value_or(SyncReport{9, 9, {}}), (SyncReport{0, 0, {}}));
}

TEST(SyncApply, OneFailedItemDoesNotStopTheOthers) {
  Trees tr;
  test::LogCapture logs;
  put(tr.l + "/a.txt", "a");
  put(tr.l + "/blocked", "file");
  put(tr.l + "/z.txt", "z");
  put(tr.r + "/z.txt", "old z", kT - 10);
  // A folder where the file must go: root cannot write through that.
  put(tr.r + "/blocked/inside", "keep");
  auto plan = plan_ok(tr.l, tr.r, D::Ltr, false);
  ASSERT_EQ(plan.copyLtr, 3u);
  auto report = sync_dir::apply_sync(plan);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->done, 2u);
  EXPECT_EQ(report->failed, 1u);
  ASSERT_EQ(report->errors.size(), 1u);
  EXPECT_EQ(report->errors[0].rel, "blocked");
  EXPECT_EQ(report->errors[0].code, "io");
  EXPECT_EQ(report->errors[0].message, "io error: Is a directory (os error 21)");
  EXPECT_EQ(test::read_file(tr.r + "/blocked/inside"), "keep");
  EXPECT_EQ(test::read_file(tr.r + "/a.txt"), "a");
  EXPECT_EQ(test::read_file(tr.r + "/z.txt"), "z");
  EXPECT_TRUE(leftovers(tr.r).empty());
  auto failed = logs.with_message("sync op failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].target, "tarnwick::sync_dir");
  EXPECT_EQ(failed[0].field("code"), "io");
  EXPECT_EQ(failed[0].field("rel"), "blocked");
  EXPECT_EQ(failed[0].field("action"), "copyLtr");
  auto finished = logs.with_message("sync apply finished");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].field("done"), "2");
  EXPECT_EQ(finished[0].field("failed"), "1");
}

TEST(SyncApply, OnlyRegularFilesAreCopied) {
  Trees tr;
  ASSERT_EQ(::mkfifo((tr.l + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("fifo", (tr.l + "/to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", (tr.l + "/to-zero").c_str()), 0);
  put(tr.l + "/real", "content");
  ASSERT_EQ(::symlink("real", (tr.l + "/to-real").c_str()), 0);
  auto plan = plan_ok(tr.l, tr.r, D::Ltr, false);
  ASSERT_EQ(plan.copyLtr, 5u);
  // A FIFO with no writer would block a reader, /dev/zero never ends: both
  // fail at once instead.
  auto report = sync_dir::apply_sync(plan);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->done, 2u);
  std::vector<std::string> failed;
  for (const auto& e : report->errors) {
    failed.push_back(e.rel);
    EXPECT_EQ(e.code, "io");
    EXPECT_EQ(e.message, "io error: not a regular file");
  }
  EXPECT_EQ(failed, (std::vector<std::string>{"fifo", "to-fifo", "to-zero"}));
  EXPECT_FALSE(test::exists(tr.r + "/fifo"));
  // A link to a file is copied as the content it points to.
  EXPECT_EQ(test::read_file(tr.r + "/to-real"), "content");
  EXPECT_FALSE(fs::is_symlink(tr.r + "/to-real"));
  EXPECT_TRUE(leftovers(tr.r).empty());
}

TEST(SyncApply, NeverWritesThroughALinkedFolderOrALinkedTarget) {
  Trees tr;
  test::TempDir outside;
  put(tr.l + "/sub/f.txt", "new");
  put(tr.l + "/victim", "from left", kT + 10);
  put(outside / "victim", "outside");
  ASSERT_EQ(::symlink(outside.path().c_str(), (tr.r + "/sub").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "victim").c_str(), (tr.r + "/victim").c_str()), 0);
  struct timespec old[2] = {{kT, 0}, {kT, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (tr.r + "/victim").c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  auto plan = plan_ok(tr.l, tr.r, D::Ltr, false);
  auto report = sync_dir::apply_sync(plan);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->errors.size(), 1u);
  EXPECT_EQ(report->errors[0].rel, "sub/f.txt");
  EXPECT_FALSE(test::exists(outside / "f.txt"));
  // The newer left file replaces the link itself, not the file behind it.
  EXPECT_EQ(test::read_file(outside / "victim"), "outside");
  EXPECT_FALSE(fs::is_symlink(tr.r + "/victim"));
  EXPECT_EQ(test::read_file(tr.r + "/victim"), "from left");
}

TEST(SyncApply, TemporaryFilesOfCopiesAreNeverComparedCopiedOrTrashed) {
  Trees tr;
  // Debris of a copy that ended (nothing holds its lock), and a copy in
  // progress (this process holds it).
  const std::string dead = os::temp_name();
  put(tr.l + "/a.txt", "a");
  put(tr.l + "/sub/" + dead, "half of the left");
  put(tr.r + "/" + dead, "half");
  auto sub = os::open(tr.r + "/sub", O_RDONLY | O_DIRECTORY);
  if (!sub) {
    test::make_dirs(tr.r + "/sub");
    sub = os::open(tr.r + "/sub", O_RDONLY | O_DIRECTORY);
  }
  ASSERT_TRUE(sub);
  auto live = os::create_temp(sub->get(), "x", 0644);
  ASSERT_TRUE(live);
  ASSERT_TRUE(os::write_all(live->fd.get(), "being written"));
  const std::string live_rel = "sub/" + live->path;
  put(tr.r + "/.tw-rn-1-0-photo.jpg", "batch rename's");
  put(tr.r + "/x.tw-partial", "a download's");
  const auto trash_before = trashed();
  for (D d : {D::Ltr, D::Both}) {
    auto plan = plan_ok(tr.l, tr.r, d, true);
    std::vector<std::string> got;
    for (const auto& op : plan.ops) got.push_back(op.action + " " + op.rel);
    // Other mechanisms' names are ordinary files here.
    if (d == D::Ltr)
      EXPECT_EQ(got,
                (std::vector<std::string>{"deleteR .tw-rn-1-0-photo.jpg", "copyLtr a.txt", "deleteR x.tw-partial"}));
    else
      EXPECT_EQ(got,
                (std::vector<std::string>{"copyRtl .tw-rn-1-0-photo.jpg", "copyLtr a.txt", "copyRtl x.tw-partial"}));
  }
  auto plan = plan_ok(tr.l, tr.r, D::Ltr, false);
  auto report = sync_dir::apply_sync(plan);
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, (SyncReport{1, 0, {}}));
  // The debris goes from the side written; the live file stays, and so
  // does the left debris, on a side this sync does not write.
  EXPECT_FALSE(test::exists(tr.r + "/" + dead));
  EXPECT_EQ(test::read_file(tr.r + "/" + live_rel), "being written");
  EXPECT_EQ(test::read_file(tr.l + "/sub/" + dead), "half of the left");
  EXPECT_EQ(trashed(), trash_before);

  // A plan naming such a file is refused for it.
  SyncPlan forged = plan_ok(tr.l, tr.r, D::Ltr, true);
  forged.ops = {SyncOp{"deleteR", live_rel, "extra", "", "", {}},
                SyncOp{"copyLtr", "sub/" + dead, "missing", "", "", {}}};
  report = sync_dir::apply_sync(forged);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->failed, 2u);
  EXPECT_TRUE(test::exists(tr.r + "/" + live_rel));
  EXPECT_FALSE(test::exists(tr.r + "/sub/" + dead));
  EXPECT_EQ(trashed(), trash_before);
}

// A user's own files and folders named like temporary files are files and
// folders like any other: compared, copied both ways, trashed as extras,
// never removed as debris.
TEST(SyncApply, LookAlikesOfTemporaryNamesAreSyncedLikeOtherFiles) {
  Trees tr;
  put(tr.l + "/.tw-tmp-1-1-1", "a user's file");
  put(tr.l + "/.tw-tmp-2-2-2/inside.txt", "in a folder of that name");
  put(tr.r + "/.tw-tmp-999999-0-0", "another, on the right");
  put(tr.r + "/x/.tw-tmp-3-3-3", "an extra");
  auto plan = plan_ok(tr.l, tr.r, D::Both, false);
  std::vector<std::string> got;
  for (const auto& op : plan.ops) got.push_back(op.action + " " + op.rel);
  EXPECT_EQ(got, (std::vector<std::string>{"copyLtr .tw-tmp-1-1-1", "copyLtr .tw-tmp-2-2-2/inside.txt",
                                           "copyRtl .tw-tmp-999999-0-0", "copyRtl x/.tw-tmp-3-3-3"}));
  auto report = sync_dir::apply_sync(plan);
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, (SyncReport{4, 0, {}}));
  for (const std::string& side : {tr.l, tr.r}) {
    EXPECT_EQ(test::read_file(side + "/.tw-tmp-1-1-1"), "a user's file");
    EXPECT_EQ(test::read_file(side + "/.tw-tmp-2-2-2/inside.txt"), "in a folder of that name");
    EXPECT_EQ(test::read_file(side + "/.tw-tmp-999999-0-0"), "another, on the right");
    EXPECT_EQ(test::read_file(side + "/x/.tw-tmp-3-3-3"), "an extra");
  }
  EXPECT_TRUE(plan_ok(tr.l, tr.r, D::Both, false).ops.empty());

  // One way with deletions: the look-alike on the right is an extra.
  test::remove_tree(tr.l + "/x");
  const auto trash_before = trashed().size();
  plan = plan_ok(tr.l, tr.r, D::Ltr, true);
  got.clear();
  for (const auto& op : plan.ops) got.push_back(op.action + " " + op.rel);
  EXPECT_EQ(got, (std::vector<std::string>{"deleteR x/.tw-tmp-3-3-3"}));
  report = sync_dir::apply_sync(plan);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->done, 1u);
  EXPECT_EQ(trashed().size(), trash_before + 1);
}

TEST(SyncApply, AFolderThatCannotBeReadIsUnknownNotAbsent) {
  Trees tr;
  put(tr.l + "/ok.txt", "ok");
  put(tr.l + "/locked/a.txt", "a");
  put(tr.l + "/locked/b/c.txt", "c");
  put(tr.l + "/half/h.txt", "h");
  put(tr.r + "/locked/a.txt", "a");
  put(tr.r + "/locked/b/c.txt", "c");
  put(tr.r + "/locked/only-right.txt", "r");
  put(tr.r + "/half/h.txt", "h", kT + 5);
  put(tr.r + "/half/only-right.txt", "r");
  put(tr.r + "/gone.txt", "extra");
  ASSERT_EQ(::chmod(test::process_root().c_str(), 0711), 0);
  for (const std::string& d : {tr.t.path(), tr.r, tr.r + "/locked", tr.r + "/locked/b", tr.r + "/half"})
    ASSERT_EQ(::chmod(d.c_str(), 0777), 0);
  ASSERT_EQ(::chmod((tr.l + "/locked").c_str(), 0), 0);   // cannot be opened
  ASSERT_EQ(::chmod((tr.l + "/half").c_str(), 0444), 0);  // listed, but no entry's metadata
  const auto trash_before = trashed();
  {
    test::Unprivileged nobody;
    if (::access(tr.l.c_str(), X_OK) != 0) GTEST_SKIP() << "the test folders cannot be reached by another user";
    for (D d : {D::Ltr, D::Both}) {
      auto plan = plan_ok(tr.l, tr.r, d, true);
      std::vector<std::string> got;
      for (const auto& op : plan.ops) got.push_back(op.action + " " + op.rel);
      if (d == D::Ltr) EXPECT_EQ(got, (std::vector<std::string>{"deleteR gone.txt", "copyLtr ok.txt"}));
      else EXPECT_EQ(got, (std::vector<std::string>{"copyRtl gone.txt", "copyLtr ok.txt"}));
      EXPECT_EQ(plan.skip, 5u);
    }
    auto plan = plan_ok(tr.l, tr.r, D::Ltr, false);
    auto report = sync_dir::apply_sync(plan);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->done, 1u);
    EXPECT_EQ(report->failed, 2u);
    EXPECT_EQ(report->errors, (std::vector<SyncOpError>{{"half", "permission", "access denied"},
                                                        {"locked", "permission", "access denied"}}));
  }
  ASSERT_EQ(::chmod((tr.l + "/locked").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((tr.l + "/half").c_str(), 0755), 0);
  // Nothing below either folder was deleted or written over.
  for (const char* rel : {"locked/a.txt", "locked/b/c.txt", "locked/only-right.txt", "half/only-right.txt"})
    EXPECT_TRUE(test::exists(tr.r + "/" + rel)) << rel;
  EXPECT_EQ(test::read_file(tr.r + "/ok.txt"), "ok");
  EXPECT_EQ(trashed(), trash_before);
}

// Folders an apply makes get their source folder's bits and times once
// filled, on either side; one a failed copy was to fill stays writable, so
// the next run completes it. Run without root's power to pass permission
// bits, so a read-only folder made before its files would refuse them.
TEST(SyncApply, FoldersItMakesKeepTheirSourcesBitsAndTimes) {
  Trees tr;
  ASSERT_EQ(::chmod(test::process_root().c_str(), 0711), 0);
  for (const std::string& d : {tr.t.path(), tr.l, tr.r}) ASSERT_EQ(::chmod(d.c_str(), 0777), 0);
  const mode_t old_mask = ::umask(022);
  {
    test::Unprivileged nobody;
    if (::access(tr.l.c_str(), W_OK | X_OK) != 0) {
      ::umask(old_mask);
      GTEST_SKIP() << "the test folders cannot be reached by another user";
    }
    test::make_folders_with_attributes(tr.l + "/a");
    test::make_folders_with_attributes(tr.r + "/b");
    auto report = sync_dir::apply_sync(plan_ok(tr.l, tr.r, D::Both, false));
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (SyncReport{12, 0, {}}));
    EXPECT_EQ(test::folder_attributes(tr.r + "/a"), test::folder_attributes(tr.l + "/a"));
    EXPECT_EQ(test::folder_attributes(tr.l + "/b"), test::folder_attributes(tr.r + "/b"));
    auto again = plan_ok(tr.l, tr.r, D::Both, false);
    EXPECT_TRUE(again.ops.empty());
    EXPECT_EQ(again.skip, 12u);

    // A read-only folder whose big file does not fit this time.
    put(tr.l + "/c/small", "s");
    put(tr.l + "/c/big", std::string(1 << 20, 'z'));
    ASSERT_EQ(::chmod((tr.l + "/c").c_str(), 0555), 0);
    {
      test::FileSizeLimit limit(64 * 1024);
      report = sync_dir::apply_sync(plan_ok(tr.l, tr.r, D::Ltr, false));
    }
    ASSERT_TRUE(report);
    EXPECT_EQ(report->done, 1u);
    EXPECT_EQ(report->failed, 1u);
    struct stat st {};
    ASSERT_EQ(::stat((tr.r + "/c").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    report = sync_dir::apply_sync(plan_ok(tr.l, tr.r, D::Ltr, false));
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (SyncReport{1, 0, {}}));
    EXPECT_EQ(test::read_file(tr.r + "/c/big"), std::string(1 << 20, 'z'));
  }
  ::umask(old_mask);
}

// Folders swapped for links between plan and apply: neither side's
// operations reach outside its tree, and a link deleted goes itself.
TEST(SyncApply, FoldersSwappedForLinksAfterThePlanAreNeverFollowed) {
  Trees tr;
  test::TempDir outside;
  put(tr.r + "/sub/deep/x.txt", "extra");
  put(tr.l + "/src/f.txt", "left's own");
  put(tr.r + "/link", "extra link");  // becomes a link below
  put(outside / "deep/x.txt", "not the sync's");
  put(outside / "f.txt", "secret");
  put(outside / "target", "pointed at");
  ASSERT_EQ(::symlink((outside / "target").c_str(), (tr.r + "/was-link").c_str()), 0);
  const auto trash_before = trashed();
  auto plan = plan_ok(tr.l, tr.r, D::Ltr, true);
  ASSERT_EQ(plan.ops.size(), 4u);
  // The planned folders become links to a folder outside both trees.
  fs::rename(tr.r + "/sub", tr.t / "sub-was");
  fs::rename(tr.l + "/src", tr.t / "src-was");
  ASSERT_EQ(::symlink(outside.path().c_str(), (tr.r + "/sub").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (tr.l + "/src").c_str()), 0);
  fs::remove(tr.r + "/link");
  ASSERT_EQ(::symlink((outside / "target").c_str(), (tr.r + "/link").c_str()), 0);

  auto report = sync_dir::apply_sync(plan);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->done, 1u);
  ASSERT_EQ(report->failed, 3u);
  // The file swapped for a link is no longer what the scan saw: it stays.
  EXPECT_EQ(report->errors[0], changed(tr.r, "link"));
  EXPECT_TRUE(fs::is_symlink(tr.r + "/link"));
  EXPECT_EQ(report->errors[1].rel, "src/f.txt");
  EXPECT_EQ(report->errors[2].rel, "sub/deep/x.txt");
  EXPECT_EQ(test::read_file(outside / "deep/x.txt"), "not the sync's");
  EXPECT_TRUE(fs::is_directory(outside / "deep"));
  EXPECT_FALSE(test::exists(tr.r + "/src/f.txt"));
  EXPECT_EQ(test::read_file(outside / "target"), "pointed at");
  // Only the link the scan saw went to the trash, as the link.
  EXPECT_FALSE(test::exists(tr.r + "/was-link"));
  EXPECT_EQ(trashed().size(), trash_before.size() + 1);
}

// A thread swaps the target folder for a link to an outside folder and
// back, over and over, while the deletions run: whatever goes to the trash
// comes from inside the tree, and its record names the place it came from.
TEST(SyncApply, AFolderSwappedForALinkDuringTheDeletionsSendsNothingFromOutside) {
  constexpr int kFiles = 1500;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Trees tr;
    test::TempDir outside;
    const std::string sub = tr.r + "/sub", hidden = tr.r + "/sub-real";
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "/x" + std::to_string(i) + ".txt";
      test::make_dirs(sub);
      test::write_file(sub + name, "inside");
      test::write_file(outside / name, "outside");
    }
    put(tr.l + "/keep.txt", "k");
    const auto trash_before = trashed();
    auto plan = plan_ok(tr.l, tr.r, D::Ltr, true);
    ASSERT_EQ(plan.ops.size(), static_cast<size_t>(kFiles) + 1);

    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
      // Each turn leaves the real folder in place again, so the deletions
      // go on; a turn with the link in place is a chance for the fault.
      while (!stop.load()) {
        if (::rename(sub.c_str(), hidden.c_str()) != 0) continue;
        if (::symlink(outside.path().c_str(), sub.c_str()) == 0) {
          std::this_thread::yield();
          ::unlink(sub.c_str());
        }
        if (::rename(hidden.c_str(), sub.c_str()) == 0) ++swaps;
      }
    });
    // The deletions must overlap swaps: start once the thread has swapped.
    while (swaps.load() == 0) std::this_thread::yield();
    auto report = sync_dir::apply_sync(plan);
    stop = true;
    swapper.join();
    ASSERT_TRUE(report);
    EXPECT_GT(swaps.load(), 0);

    // Nothing from outside went, and every record names a file of the tree.
    int outside_left = 0;
    for (int i = 0; i < kFiles; ++i)
      if (test::exists(outside / ("x" + std::to_string(i) + ".txt"))) ++outside_left;
    EXPECT_EQ(outside_left, kFiles);
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    size_t fresh = 0;
    for (const std::string& name : trashed()) {
      if (std::find(trash_before.begin(), trash_before.end(), name) != trash_before.end()) continue;
      ++fresh;
      EXPECT_EQ(test::read_file((trash / "files" / name).string()), "inside") << name;
      const std::string info = test::read_file((trash / "info" / (name + ".trashinfo")).string());
      EXPECT_NE(info.find("\nPath=" + trash::escape_path(sub) + "/x"), std::string::npos) << info;
    }
    EXPECT_EQ(fresh + report->failed, static_cast<size_t>(kFiles));
    fs::remove_all(trash);
  }
}

TEST(SyncApply, NamesDifferingOnlyInCaseOnOneSideAreLeftAlone) {
  Trees tr;
  test::LogCapture logs;
  put(tr.l + "/Notes.txt", "upper", kT + 100);
  put(tr.l + "/notes.txt", "lower", kT + 100);
  put(tr.r + "/NOTES.txt", "right's own");
  put(tr.r + "/Twice/x", "1");
  put(tr.r + "/twice/x", "2");
  auto plan = plan_ok(tr.l, tr.r, D::Ltr, true);
  // Neither left file is compared; the right's clashing pair is not deleted.
  EXPECT_TRUE(plan.ops.empty());
  EXPECT_EQ(plan.conflict, 2u);
  EXPECT_EQ(logs.with_message("sync case conflict").size(), 2u);
  ASSERT_TRUE(sync_dir::apply_sync(plan));
  EXPECT_EQ(test::read_file(tr.r + "/NOTES.txt"), "right's own");
  EXPECT_TRUE(test::exists(tr.r + "/Twice/x"));
  EXPECT_TRUE(test::exists(tr.r + "/twice/x"));
}

TEST(SyncApply, ACopyReplacesTheTargetSpelledInAnotherCase) {
  Trees tr;
  put(tr.l + "/Report.TXT", "new", kT + 100);
  put(tr.r + "/report.txt", "old");
  auto plan = plan_ok(tr.l, tr.r, D::Ltr, false);
  ASSERT_EQ(plan.ops.size(), 1u);
  EXPECT_EQ(plan.ops[0].rel, "Report.TXT");
  ASSERT_TRUE(sync_dir::apply_sync(plan));
  EXPECT_EQ(test::read_file(tr.r + "/report.txt"), "new");
  EXPECT_FALSE(test::exists(tr.r + "/Report.TXT"));
}

// The folders an apply works on are the very ones the plan was made from,
// even where their display text would name another folder: a trailing
// blank (which trimming would drop) or bytes that are not valid text.
TEST(SyncApply, WorksOnTheFoldersThePlanWasMadeFrom) {
  for (const std::string name : {"dst ", "dst\xff"}) {
    SCOPED_TRACE(name);
    Trees tr;
    const std::string planned = tr.t / name;
    const std::string other = tr.t / (name == "dst " ? std::string("dst") : text::lossy(name));
    put(tr.l + "/a.txt", "a");
    put(planned + "/extra.txt", "planned");
    put(other + "/extra.txt", "bystander");
    auto plan = plan_ok(tr.l, planned + "/", D::Ltr, true);
    ASSERT_EQ(plan.ops.size(), 2u);
    auto report = sync_dir::apply_sync(plan);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (SyncReport{2, 0, {}}));
    EXPECT_TRUE(test::exists(planned + "/a.txt"));
    EXPECT_FALSE(test::exists(planned + "/extra.txt"));
    EXPECT_FALSE(test::exists(other + "/a.txt"));
    ASSERT_TRUE(test::exists(other + "/extra.txt"));
    EXPECT_EQ(test::read_file(other + "/extra.txt"), "bystander");
  }
}

// Names that are not UTF-8 get keys of their own bytes: two such names never
// share a key, and neither shares one with a look-alike holding the
// replacement character, so a mirror deletes exactly the extra entry.
TEST(SyncApply, NamesThatAreNotUtf8KeepKeysOfTheirOwn) {
  Trees tr;
  const std::string bad = "bad\xC3", other = "bad\xC4", look_alike = "bad\uFFFD";
  put(tr.l + "/" + look_alike, "same");
  put(tr.l + "/" + other, "other");
  put(tr.r + "/" + look_alike, "same");
  put(tr.r + "/" + bad, "extra");
  auto plan = plan_ok(tr.l, tr.r, D::Ltr, true);
  ASSERT_EQ(plan.ops.size(), 2u);
  EXPECT_EQ(plan.skip, 1u);
  auto report = sync_dir::apply_sync(plan);
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, (SyncReport{2, 0, {}}));
  EXPECT_EQ(test::read_file(tr.r + "/" + other), "other");
  EXPECT_FALSE(test::exists(tr.r + "/" + bad));
  EXPECT_EQ(test::read_file(tr.r + "/" + look_alike), "same");
  EXPECT_EQ(test::read_file(tr.l + "/" + look_alike), "same");
  // The plan travels as JSON and comes back naming the same entries.
  const std::string written = json::write(plan);
  EXPECT_TRUE(text::valid_utf8(written));
  auto back = json::read<SyncPlan>(written);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(json::write(*back), written);
  // What the scan saw of each file stays on the native side.
  std::vector<SyncOp> unseen = plan.ops;
  for (SyncOp& op : unseen) op.seen.reset();
  EXPECT_EQ(back->ops, unseen);
  const std::vector<std::pair<std::string, std::string>> ops = {{"deleteR", bad}, {"copyLtr", other}};
  for (const auto& [action, rel] : ops)
    EXPECT_TRUE(std::ranges::any_of(back->ops, [&](const SyncOp& op) { return op.action == action && op.rel == rel; }))
        << action;
}

TEST(SyncApply, CorruptOperationsTouchNothing) {
  Trees tr;
  test::LogCapture logs;
  put(tr.t / "secret", "s");
  put(tr.l + "/ok", "ok");
  SyncPlan plan;
  plan.left = tr.l;
  plan.right = tr.r;
  plan.deleteR = 1;
  plan.ops = {{"moveLtr", "ok", "missing", {}, {}, {}},
              {"copyLtr", "../secret", "missing", {}, {}, {}},
              {"deleteR", "/etc/passwd", "extra", {}, {}, {}},
              {"wipe", "../secret", "extra", {}, {}, {}},
              {"copyLtr", "ok", "missing", {}, {}, {}}};
  auto report = sync_dir::apply_sync(plan);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->done, 1u);
  EXPECT_EQ(report->failed, 4u);
  for (const auto& e : report->errors) EXPECT_EQ(e.code + ": " + e.message, "invalidPath: invalid path syntax");
  // An unknown action is reported as such, whatever its path holds.
  auto unknown = logs.with_message("unknown sync action (plan corrupt?)");
  ASSERT_EQ(unknown.size(), 2u);
  EXPECT_EQ(unknown[0].field("action"), "moveLtr");
  EXPECT_EQ(unknown[1].field("action"), "wipe");
  EXPECT_EQ(unknown[1].field("rel"), "../secret");
  EXPECT_TRUE(test::exists("/etc/passwd"));
  EXPECT_EQ(test::read_file(tr.t / "secret"), "s");
  EXPECT_EQ(test::read_file(tr.r + "/ok"), "ok");

  plan.left = tr.t / "missing";
  auto gone = sync_dir::apply_sync(plan);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, "notFound");
}

// ---- what changes while a sync runs ---------------------------------------------------

TEST(SyncApply, ATargetChangedSinceTheScanIsLeftAndCountedFailed) {
  for (Change how : {Change::Content, Change::Nanosecond, Change::Inode})
    for (D d : {D::Both, D::Ltr, D::Rtl}) {
      SCOPED_TRACE(testing::Message() << "change " << static_cast<int>(how) << " direction " << int(d));
      Trees tr;
      // The newer side is the source: left for "both" and "ltr", right for "rtl".
      const bool to_right = d != D::Rtl;
      const std::string& src = to_right ? tr.l : tr.r;
      const std::string& dst = to_right ? tr.r : tr.l;
      put(src + "/a.txt", "newer", kT + 10);
      put(dst + "/a.txt", "older", kT);
      put(src + "/b.txt", "b", kT + 10);
      auto plan = plan_ok(tr.l, tr.r, d, false);
      ASSERT_EQ(plan.ops.size(), 2u);
      change(dst + "/a.txt", how);
      const std::string edited = test::read_file(dst + "/a.txt");
      auto report = sync_dir::apply_sync(plan);
      ASSERT_TRUE(report);
      EXPECT_EQ(report->done, 1u);
      EXPECT_EQ(report->errors, (std::vector<SyncOpError>{changed(dst, "a.txt")}));
      EXPECT_EQ(test::read_file(dst + "/a.txt"), edited);
      EXPECT_EQ(test::read_file(dst + "/b.txt"), "b");
      EXPECT_TRUE(leftovers(dst).empty());
    }
}

TEST(SyncApply, AFileThatAppearsWhereACopyGoesIsLeftAndCountedFailed) {
  Trees tr;
  put(tr.l + "/new.txt", "from left");
  auto plan = plan_ok(tr.l, tr.r, D::Both, false);
  ASSERT_EQ(plan.copyLtr, 1u);
  test::write_file(tr.r + "/new.txt", "written meanwhile");
  auto report = sync_dir::apply_sync(plan);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->errors, (std::vector<SyncOpError>{changed(tr.r, "new.txt")}));
  EXPECT_EQ(test::read_file(tr.r + "/new.txt"), "written meanwhile");
}

TEST(SyncApply, AnExtraChangedSinceTheScanIsNotTrashed) {
  for (Change how : {Change::Content, Change::Nanosecond, Change::Inode})
    for (D d : {D::Ltr, D::Rtl}) {
      SCOPED_TRACE(testing::Message() << "change " << static_cast<int>(how) << " direction " << int(d));
      Trees tr;
      const std::string& side = d == D::Ltr ? tr.r : tr.l;
      put(side + "/sub/extra.txt", "extra");
      put(side + "/gone.txt", "gone");
      const size_t trash_before = trashed().size();
      auto plan = plan_ok(tr.l, tr.r, d, true);
      ASSERT_EQ(plan.ops.size(), 2u);
      change(side + "/sub/extra.txt", how);
      auto report = sync_dir::apply_sync(plan);
      ASSERT_TRUE(report);
      EXPECT_EQ(report->done, 1u);
      EXPECT_EQ(report->errors, (std::vector<SyncOpError>{changed(side, "sub/extra.txt")}));
      EXPECT_TRUE(test::exists(side + "/sub/extra.txt"));
      EXPECT_FALSE(test::exists(side + "/gone.txt"));
      // Only the unchanged extra went to the trash.
      EXPECT_EQ(trashed().size(), trash_before + 1);
    }
}

TEST(SyncApply, ALinkToAFileIsComparedByWhatItPointsTo) {
  for (D d : {D::Ltr, D::Both}) {
    SCOPED_TRACE(int(d));
    Trees tr;
    test::TempDir outside;
    put(outside / "target.txt", "pointed at", kT);
    put(tr.l + "/real.txt", "real", kT);
    ASSERT_EQ(::symlink((outside / "target.txt").c_str(), (tr.l + "/far.txt").c_str()), 0);
    ASSERT_EQ(::symlink("real.txt", (tr.l + "/near.txt").c_str()), 0);
    auto first = plan_ok(tr.l, tr.r, d, false);
    EXPECT_EQ(first.copyLtr, 3u);
    ASSERT_TRUE(sync_dir::apply_sync(first));
    EXPECT_EQ(test::read_file(tr.r + "/far.txt"), "pointed at");

    // Settled: nothing more to do, run after run.
    for (int run = 0; run < 3; ++run) {
      auto again = plan_ok(tr.l, tr.r, d, false);
      EXPECT_TRUE(again.ops.empty()) << run << ": " << json::write(again);
      EXPECT_EQ(again.skip, 3u);
    }
    // What the link points to changes: it is copied again, as a file would be.
    put(outside / "target.txt", "pointed at, edited", kT + 20);
    auto edited = plan_ok(tr.l, tr.r, d, false);
    ASSERT_EQ(edited.ops.size(), 1u);
    EXPECT_EQ(json::write(edited.ops[0]), R"({"action":"copyLtr","rel":"far.txt","reason":"newer"})");
  }
}

TEST(SyncScan, DanglingLinksAndLinksToFoldersKeepTheirOwnMetadata) {
  test::TempDir t;
  test::make_dirs(t / "dir");
  put(t / "file", "12345", kT);
  ASSERT_EQ(::symlink("missing-target", (t / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("dir", (t / "to-dir").c_str()), 0);
  ASSERT_EQ(::symlink("file", (t / "to-file").c_str()), 0);
  auto s = sync_dir::scan_tree(canon(t.path()), 100, Clock::now() + std::chrono::hours(1));
  ASSERT_TRUE(s);
  struct stat own {};
  ASSERT_EQ(::lstat((t / "dangling").c_str(), &own), 0);
  EXPECT_EQ(s->map.find("dangling")->meta.size, std::string("missing-target").size());
  EXPECT_EQ(s->map.find("dangling")->meta.mtimeMs, fscore::mtime_ms(own));
  EXPECT_EQ(s->map.find("to-dir")->meta.size, 3u);
  EXPECT_EQ(s->map.find("to-file")->meta, (FileMeta{5, kT * 1000}));
}

// ---- the commands ------------------------------------------------------------------

std::string args_json(const std::string& l, const std::string& r, std::string_view dir, bool del) {
  return R"({"args":{"left":)" + json::quote(l) + R"(,"right":)" + json::quote(r) + R"(,"direction":)" +
         json::quote(dir) + R"(,"deleteExtras":)" + (del ? "true" : "false") + "}}";
}

TEST(SyncCommands, ArgumentChecksInOrder) {
  test::Harness h;
  test::LogCapture logs;
  Trees tr;
  struct Case {
    std::string left, right, dir, code, message;
  };
  const Case cases[] = {
      {"sftp://x/a", "", "Both", "badDirection", "direction must be ltr|rtl|both, got: Both"},
      {"sftp://x/a", "", " sideways ", "badDirection", "direction must be ltr|rtl|both, got:  sideways "},
      {" sftp://srv/a", "webdav://srv/b", " both ", "unsupported",
       "remote path not supported in sync (v1): sftp://srv/a"},
      {tr.l, "ftp://srv/b", "ltr", "unsupported", "remote path not supported in sync (v1): ftp://srv/b"},
      {"", tr.r, "rtl", "invalidPath", "empty sync path"},
      {tr.l, tr.l, "ltr", "sameDir", "left and right are the same directory"},
      {tr.t.path(), tr.r, "ltr", "overlap", "directories overlap (one contains the other)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    for (const char* name : {"sync_preview_cmd", "sync_apply_cmd"})
      EXPECT_EQ(h.err(name, args_json(c.left, c.right, c.dir, false)),
                json::Value({{"code", c.code}, {"message", c.message}}));
  }
  // The argument checks are not logged; the engine's errors are, once per call.
  auto logged = logs.with_message("sync command error");
  EXPECT_EQ(logged.size(), 6u);
  EXPECT_EQ(logged[0].target, "tarnwick::sync");
  EXPECT_EQ(logged[0].field("code"), "invalidPath");
  EXPECT_EQ(logged[0].field("message"), "empty sync path");
  EXPECT_TRUE(commands::store(h.app).read_log(10).empty());

  // Keys inside "args" are checked by the shell before the body runs.
  auto missing = h.call("sync_preview_cmd", R"({"args":{"left":"a","right":"b","direction":"ltr"}})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json,
            json::quote("invalid args `args` for command `sync_preview_cmd`: missing field `deleteExtras`"));
  auto typed = h.call("sync_apply_cmd", R"({"args":"ltr"})");
  EXPECT_EQ(typed.json, json::quote("invalid args `args` for command `sync_apply_cmd`: invalid type: string "
                                    "\"ltr\", expected struct SyncArgs"));
}

TEST(SyncCommands, PreviewThenApplyWithItsLogRecord) {
  test::Harness h;
  Trees tr;
  put(tr.l + "/a.txt", "a");
  put(tr.l + "/blocked", "b");
  put(tr.r + "/blocked/in", "keep");
  put(tr.r + "/extra.txt", "x");
  const std::string L = canon(tr.l), R = canon(tr.r);
  const std::string args = args_json(" " + tr.l, tr.r + " ", " ltr", true);

  auto preview = h.call("sync_preview_cmd", args);
  ASSERT_TRUE(preview.ok) << preview.json;
  EXPECT_EQ(preview.json, R"({"left":)" + json::quote(L) + R"(,"right":)" + json::quote(R) +
                              R"(,"direction":"ltr","ops":[)"
                              R"({"action":"copyLtr","rel":"a.txt","reason":"missing"},)"
                              R"({"action":"copyLtr","rel":"blocked","reason":"missing"},)"
                              R"({"action":"deleteR","rel":"blocked/in","reason":"extra"},)"
                              R"({"action":"deleteR","rel":"extra.txt","reason":"extra"}],)"
                              R"("copyLtr":2,"copyRtl":0,"deleteL":0,"deleteR":2,"skip":0,"conflict":0,)"
                              R"("truncated":false,"scanned":5})");
  // A preview writes nothing.
  EXPECT_FALSE(test::exists(tr.r + "/a.txt"));
  EXPECT_TRUE(commands::store(h.app).read_log(10).empty());

  // The apply plans again. The copy of "blocked" comes before the deletion
  // that empties the folder in its way, so it fails; the rest proceed and
  // the emptied folder is removed afterwards.
  auto apply = h.call("sync_apply_cmd", args);
  ASSERT_TRUE(apply.ok) << apply.json;
  EXPECT_EQ(
      apply.json,
      R"j({"done":3,"failed":1,"errors":[{"rel":"blocked","code":"io","message":"io error: Is a directory (os error 21)"}]})j");
  EXPECT_FALSE(test::exists(tr.r + "/blocked"));
  EXPECT_EQ(test::read_file(tr.r + "/a.txt"), "a");
  auto log = commands::store(h.app).read_log(10);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["section"], "sync");
  EXPECT_EQ(log[0]["action"], "apply");
  EXPECT_EQ(log[0]["detail"], L + " -> " + R + ": done=3 failed=1");
  std::vector<std::string> keys;
  for (const auto& [k, v] : log[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "detail", "section", "ts"}));

  // A truncated plan is refused and logs nothing to the operation log.
  for (int i = 0; i < 10; ++i) put(tr.l + "/many/" + std::to_string(i), "m");
  auto small = sync_dir::plan_sync_with_limit(tr.l, tr.r, D::Ltr, false, 3, 30);
  ASSERT_TRUE(small);
  EXPECT_EQ(sync::sync_err(sync_dir::apply_sync(*small).error()).code, "truncated");
  EXPECT_EQ(commands::store(h.app).read_log(10).size(), 1u);
}

}  // namespace
}  // namespace tw
