/*
 * Runs the listing, search, sorting and path functions of fscore and compares their results with
 * exact values. Pure text and number rules are checked from tables of cases, while listing and
 * search work on real temporary folders filled just before the call. Tests that depend on elapsed
 * time hand a FakeClock to the walk through WalkBounds, so no test has to wait. The last tests
 * cover the command wrappers and the exact JSON text. The working folder and HOME belong to the
 * whole process, so the tests that change them put them back.
 */
#include "files/fscore.h"
#include "files/fs_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "commands/fscore_cmd.h"
#include "helpers/temp.h"

namespace tw {
namespace {

using fscore::SortKey;
using K = FsError::Kind;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Creates n empty files named prefix plus index, so n = 3 gives f0, f1 and f2. A failed ASSERT
// leaves this helper but not the calling test, which goes on with fewer files.
void make_files(const std::string& dir, int n, std::string_view prefix = "f") {
  for (int i = 0; i < n; ++i) {
    int fd = ::open((dir + "/" + std::string(prefix) + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
}

// Sets the access and the modification time to the same instant. A link is changed itself rather
// than its target, and a negative sec gives a time before 1970.
void set_mtime(const std::string& path, int64_t sec, long nsec) {
  struct timespec t[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

// Keeps the row order, so one comparison checks both which rows came back and how they were
// sorted.
std::vector<std::string> names_of(const std::vector<Entry>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

// A clock for the deadline tests: the first reading is the start, every
// later one lies `later` after it; `reads` counts the readings.
struct FakeClock {
  Clock::duration later;
  // Not reset between walks, so each walk needs its own clock. A reused one would give t0 + later
  // as the start too, and the elapsed time would be zero.
  int reads = 0;
  // The returned bounds hold a pointer to this clock, so the clock must stay alive and in place
  // until the walk has ended.
  fscore::WalkBounds bounds() {
    fscore::WalkBounds b;
    b.now = [this] {
      // Shared by every FakeClock in the process. That is harmless because the tests look at
      // differences between readings, not at the instant itself.
      static const Clock::time_point t0 = Clock::now();
      return reads++ == 0 ? t0 : t0 + later;
    };
    return b;
  }
};

// ---- errors and path rules -------------------------------------------------

TEST(FsClassify, NumbersAndKinds) {
  // The bare numbers 3 and 206 must give the same kinds as ENOENT and ENAMETOOLONG. EISDIR has no
  // kind of its own here, so it becomes an io error that carries the system's message and number.
  struct Case {
    int err;
    FsError want;
  } cases[] = {
      {3, FsError::of(K::NotFound)},
      {ENOENT, FsError::of(K::NotFound)},
      {206, FsError::of(K::NameTooLong)},
      {ENAMETOOLONG, FsError::of(K::NameTooLong)},
      {EACCES, FsError::of(K::Permission)},
      {EPERM, FsError::of(K::Permission)},
      {ENOTDIR, FsError::of(K::NotADir)},
      {EINVAL, FsError::of(K::InvalidPath)},
      {EISDIR, FsError::make_io("Is a directory (os error 21)")},
  };
  for (const auto& c : cases) EXPECT_EQ(fscore::classify(c.err), c.want) << c.err;
  EXPECT_EQ(fscore::classify(EISDIR).text(), "io error: Is a directory (os error 21)");
}

// A plain prefix is dropped whole, while the UNC form is cut back to the two backslashes that
// start a share path. The prefix has to be complete: \\? without its last backslash stays as it
// is. The final case joins two literals because \xff is not an escape inside a raw string.
TEST(FsPathText, StripPrefixMagic) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {R"(\\?\C:\Data)", R"(C:\Data)"},
      {R"(\\?\UNC\srv\share)", R"(\\srv\share)"},
      {R"(\\?\UNC\server\share\docs)", R"(\\server\share\docs)"},
      {"/Users/a", "/Users/a"},
      {R"(C:\plain)", R"(C:\plain)"},
      {R"(\\?)", R"(\\?)"},
      {"", ""},
      {"/bad\xff", "/bad\xff"},  // bytes that are not UTF-8 stay: the path names its entry
      {R"(\\?\UNC\srv\b)"
       "\xff",
       "\\\\srv\\b\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(fscore::strip_prefix_magic(c.in), c.want) << c.in;
}

TEST(FsPathText, JoinDisplay) {
  struct Case {
    std::string_view folder, name, want;
  } cases[] = {
      {"/", "a", "/a"},
      {"/Users/a", "b", "/Users/a/b"},
      {"/Users/a/", "b", "/Users/a/b"},
      {R"(C:\)", "b", R"(C:\b)"},
      {R"(C:\Data)", "b", R"(C:\Data\b)"},
      {"", "b", R"(\b)"},
      {R"(\\srv\share)", "x y", R"(\\srv\share\x y)"},
      // A Windows-rule folder that happens to end in "/" still gets a backslash.
      {"C:/x/", "b", R"(C:/x/\b)"},
  };
  for (const auto& c : cases) EXPECT_EQ(fscore::join_display(c.folder, c.name), c.want) << c.folder;
}

TEST(FsPathText, ParentOf) {
  struct Case {
    std::string_view in;
    std::optional<std::string> want;
  } cases[] = {
      {"", std::nullopt},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {R"(C:\)", std::nullopt},
      {"abc", std::nullopt},
      {R"(ab\)", std::nullopt},
      {"/a", "/"},
      {"/a/b/", "/a"},
      {"/a//b", "/a/"},
      {R"(C:\foo)", R"(C:\)"},
      {R"(C:\foo\bar\)", R"(C:\foo)"},
      {R"(\\server\share)", R"(\\server)"},
      {R"(\foo)", R"(\)"},
      {R"(C:\\\)", std::nullopt},
      {R"(ab\c)", R"(ab\)"},
  };
  for (const auto& c : cases) EXPECT_EQ(fscore::parent_of(c.in), c.want) << c.in;
}

// Nanoseconds are cut down to milliseconds, not rounded: 123999999 ns adds 123.
TEST(FsPathText, TimeMs) {
  EXPECT_EQ(fscore::time_ms(0, 0), 0);
  EXPECT_EQ(fscore::time_ms(1700000000, 123999999), 1700000000123);
  // One nanosecond before 1970. The sum is -1000 + 999 = -1 ms, and negative results become 0.
  EXPECT_EQ(fscore::time_ms(-1, 999999999), 0);
  // Multiplying these seconds by 1000 would overflow, so the result stops at the largest value
  // instead of wrapping.
  EXPECT_EQ(fscore::time_ms(INT64_MAX / 10, 0), INT64_MAX);
  struct statx none {};
  EXPECT_EQ(fscore::mtime_ms(none), 0);  // no STATX_MTIME in the mask
}

// The type is what follows the last dot, in lower case. A leading dot counts like any other, so
// .bashrc has the type "bashrc"; with no dot, or nothing after it, the type is empty.
TEST(FsPathText, TypeText) {
  struct Case {
    std::string_view name, want;
  } cases[] = {{".bashrc", "bashrc"}, {"archive.tar.gz", "gz"}, {"Makefile", ""}, {"notes.", ""}, {"B.TXT", "txt"}};
  for (const auto& c : cases) EXPECT_EQ(fscore::type_text(c.name), c.want) << c.name;
}

TEST(FsCanonical, FallbackTriesExtendedPrefixOnce) {
  test::TempDir t;
  // Remembered because the names below are relative and need the temporary folder as the working
  // folder, which the whole process shares.
  std::string here = fs::current_path();
  ASSERT_EQ(::chdir(t.path().c_str()), 0);
  // On this system the prefixed form is just a name; it shows the retry.
  test::make_dirs(t / R"(\\?\only-prefixed)");
  // The plain name does not exist, so the first attempt fails and success can come just from the
  // second one, with the prefix in front.
  auto got = fscore::canonicalize_fallback("only-prefixed");
  auto prefixed_missing = fscore::canonicalize_fallback(R"(\\?\missing)");
  auto both_missing = fscore::canonicalize_fallback("missing");
  // Goes back before the results are checked. A failing ASSERT leaves the test at once, and later
  // tests would then start inside a folder that is being removed.
  ASSERT_EQ(::chdir(here.c_str()), 0);

  ASSERT_TRUE(got) << got.error().err;
  // The backslashes are ordinary name bytes here, so the prefixed name appears as one component
  // after the slash.
  EXPECT_EQ(*got, fs::canonical(t.path()).string() + R"(/\\?\only-prefixed)");
  ASSERT_FALSE(prefixed_missing);
  EXPECT_EQ(prefixed_missing.error().err, ENOENT);
  ASSERT_FALSE(both_missing);
  EXPECT_EQ(both_missing.error().err, ENOENT);
}

TEST(FsNormalizeDir, ResolvesFolders) {
  test::TempDir t;
  test::make_dirs(t / "a/b");
  // The temporary folder may itself be reached through a link, so expected paths are built from
  // its resolved form.
  std::string canon = fs::canonical(t.path()).string();
  ASSERT_EQ(::symlink((t / "a").c_str(), (t / "link").c_str()), 0);

  // Four spellings of one folder: blanks around the text and a trailing slash, a step up with
  // "..", "." components, and a symbolic link. Both the canonical and the display form must end up
  // at the real folder.
  for (std::string in : {" " + t.path() + "/a/ ", t / "a/b/..", t / "./a/.", t / "link"}) {
    auto r = fscore::normalize_dir(in);
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(r->canonical, canon + "/a") << in;
    EXPECT_EQ(r->display, canon + "/a") << in;
  }
}

// A blank text is an invalid path, not the current folder. The 300-byte name is longer than the
// 255 bytes Linux file systems commonly allow for one component. C:\Data is just a relative name
// here, one that does not exist.
TEST(FsNormalizeDir, Errors) {
  test::TempDir t;
  test::write_file(t / "file", "x");
  struct Case {
    std::string in;
    K want;
  } cases[] = {
      {"   ", K::InvalidPath},
      {"", K::InvalidPath},
      {t / "missing", K::NotFound},
      {t / "file", K::NotADir},
      {t / "file/sub", K::NotADir},  // a file where a folder is needed
      {t / std::string(300, 'n'), K::NameTooLong},
      {R"(C:\Data)", K::NotFound},
  };
  for (const auto& c : cases) {
    auto r = fscore::normalize_dir(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error(), FsError::of(c.want)) << c.in;
    // The listing reports the same failure.
    auto l = fscore::list_dir(c.in, true, SortKey::Name, false);
    ASSERT_FALSE(l) << c.in;
    EXPECT_EQ(l.error(), FsError::of(c.want)) << c.in;
  }
}

TEST(FsNormalizeDir, ATextHoldingANulNamesNoFolder) {
  // The system would see only the part before the NUL: another folder.
  test::TempDir t;
  test::make_dirs(t / "dir");
  test::write_file(t / "dir/inside", "");
  // The length 10 is needed: built from the bare literal, the string would end at the leading NUL
  // and add nothing, and the path would be a valid one.
  const std::string with_nul = (t / "dir") + std::string("\0/../other", 10);
  EXPECT_EQ(fscore::normalize_dir(with_nul).error(), FsError::of(K::InvalidPath));
  EXPECT_EQ(fscore::list_dir(with_nul, true, SortKey::Name, false).error(), FsError::of(K::InvalidPath));
  EXPECT_EQ(fscore::search_dir(with_nul, "inside", 10, true).error(), FsError::of(K::InvalidPath));
  // This function reports the raw error number, the one classify turns into InvalidPath for the
  // callers above.
  EXPECT_EQ(fscore::canonicalize_fallback(with_nul).error().err, EINVAL);
}

// ---- listing ------------------------------------------------------------------

TEST(FsListDir, EntryFields) {
  test::TempDir t;
  test::write_file(t / "data.bin", "12345");
  test::make_dirs(t / "sub");
  test::write_file(t / "sub/inner", "zz");
  test::write_file(t / "ro.txt", "");
  ASSERT_EQ(::chmod((t / "ro.txt").c_str(), 0444), 0);
  ASSERT_EQ(::symlink("sub", (t / "dirlink").c_str()), 0);
  test::write_file(t / "old", "");
  // Times are set after the contents are written, since a write would move the modification time
  // again.
  set_mtime(t / "data.bin", 1700000000, 123999999);
  set_mtime(t / "old", -86400, 0);
  std::string canon = fs::canonical(t.path()).string();

  auto l = fscore::list_dir(t.path() + "/", false, SortKey::Name, false);
  ASSERT_TRUE(l) << l.error().text();
  EXPECT_EQ(l->path, canon);
  EXPECT_FALSE(l->truncated);
  // data.bin, sub, ro.txt, dirlink and old. The file sub/inner is not counted because a listing
  // does not go below its folder.
  EXPECT_EQ(l->total, 5u);
  ASSERT_EQ(names_of(l->entries), (std::vector<std::string>{"sub", "data.bin", "dirlink", "old", "ro.txt"}));

  const Entry& dir = l->entries[0];
  EXPECT_TRUE(dir.isDir);
  // Folders report size 0, whatever the file system gives for them.
  EXPECT_EQ(dir.size, 0u);
  EXPECT_EQ(dir.path, canon + "/sub");

  const Entry& data = l->entries[1];
  EXPECT_FALSE(data.isDir);
  EXPECT_FALSE(data.isHidden);
  EXPECT_FALSE(data.readonly);
  EXPECT_EQ(data.size, 5u);
  EXPECT_EQ(data.mtimeMs, 1700000000123);
  EXPECT_EQ(data.path, canon + "/data.bin");

  // A link to a folder is no folder: its own size, the length of its target.
  const Entry& link = l->entries[2];
  EXPECT_FALSE(link.isDir);
  EXPECT_EQ(link.size, 3u);

  EXPECT_EQ(l->entries[3].mtimeMs, 0);  // before 1970
  EXPECT_TRUE(l->entries[4].readonly);

  // Creation time where the file system records one, else 0.
  struct statx sx {};
  ASSERT_EQ(::statx(AT_FDCWD, (t / "data.bin").c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx), 0);
  int64_t want = (sx.stx_mask & STATX_BTIME) ? fscore::time_ms(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : 0;
  EXPECT_EQ(data.createdMs, want);
}

// A name that is not UTF-8 is handed out as its bytes (in JSON as \udcXX
// escapes), so its row's path names it and not a look-alike whose name is
// the replacement character.
TEST(FsListDir, InvalidUtf8NamesNameTheirEntryExactly) {
  test::TempDir t;
  const std::string bad = "bad\xff\xfe.txt", look_alike = "bad\uFFFD\uFFFD.txt";
  test::write_file(t / bad, "raw");
  test::write_file(t / look_alike, "look-alike");
  auto l = fscore::list_dir(t.path(), false, SortKey::Name, false);
  ASSERT_TRUE(l);
  ASSERT_EQ(l->entries.size(), 2u);
  for (const auto& [name, content] : {std::pair{bad, "raw"}, std::pair{look_alike, "look-alike"}}) {
    auto e = std::ranges::find(l->entries, name, &Entry::name);
    ASSERT_NE(e, l->entries.end()) << name;
    EXPECT_EQ(e->path, t / name);
    // Opening the row's path and finding the right content proves that it leads to this file and
    // not to its look-alike.
    auto head = fscore::read_text_head(e->path);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->text, content);
  }
  const std::string written = json::write(*l);
  EXPECT_NE(written.find(R"("name":"bad\udcff\udcfe.txt")"), std::string::npos) << written;
  auto back = json::read<Listing>(written);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->entries, l->entries);
}

TEST(FsListDir, HiddenEntries) {
  test::TempDir t;
  for (auto n : {"a", "b", "c", ".h1", ".h2"}) test::write_file(t / n, "");
  test::make_dirs(t / ".hdir");

  auto shown = fscore::list_dir(t.path(), false, SortKey::Name, false);
  ASSERT_TRUE(shown);
  EXPECT_EQ(names_of(shown->entries), (std::vector<std::string>{"a", "b", "c"}));
  // The total counts what was read, not what is shown: three visible and three hidden items.
  EXPECT_EQ(shown->total, 6u);

  auto all = fscore::list_dir(t.path(), true, SortKey::Name, false);
  ASSERT_TRUE(all);
  // The hidden folder leads because folders come first; the hidden files precede the others
  // because "." sorts before letters.
  EXPECT_EQ(names_of(all->entries), (std::vector<std::string>{".hdir", ".h1", ".h2", "a", "b", "c"}));
  EXPECT_EQ(all->total, 6u);
  for (const auto& e : all->entries) EXPECT_EQ(e.isHidden, e.name.starts_with('.')) << e.name;
}

TEST(FsListDir, RowLimit) {
  test::TempDir t;
  auto empty = fscore::list_dir(t.path(), true, SortKey::Name, false);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_FALSE(empty->truncated);
  EXPECT_EQ(empty->total, 0u);

  make_files(t.path(), 5);
  auto zero = fscore::list_dir(t.path(), true, SortKey::Name, false, 0);
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->entries.empty());
  EXPECT_TRUE(zero->truncated);
  // With a limit of 0 the first item already ends the read. A truncated total therefore says how
  // far the read got, not how many items the folder holds.
  EXPECT_EQ(zero->total, 1u);

  // The item at which the read stopped is counted, not kept.
  auto three = fscore::list_dir(t.path(), true, SortKey::Name, false, 3);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->entries.size(), 3u);
  EXPECT_TRUE(three->truncated);
  EXPECT_EQ(three->total, 4u);

  // Five items meet a limit of five and no sixth follows, so the result is complete. Truncation
  // needs one more item than the limit.
  auto exact = fscore::list_dir(t.path(), true, SortKey::Name, false, 5);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->entries.size(), 5u);
  EXPECT_FALSE(exact->truncated);
  EXPECT_EQ(exact->total, 5u);
}

TEST(FsListDir, DefaultRowLimit) {
  test::TempDir t;
  // One file more than the default limit of 20000, the least that makes the listing truncated.
  make_files(t.path(), 20001);
  auto l = fscore::list_dir(t.path(), false, SortKey::Name, false);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->entries.size(), 20000u);
  EXPECT_TRUE(l->truncated);
  EXPECT_EQ(l->total, 20001u);
}

TEST(FsListDir, DeadlineTestedEvery1024thItem) {
  test::TempDir small, big, many;
  make_files(small.path(), 1023);
  make_files(big.path(), 1000);
  make_files(big.path(), 24, ".hidden");  // hidden items count too
  make_files(many.path(), 2048);

  FakeClock late{std::chrono::seconds(6)};
  // The clock is far past the deadline, but with 1023 items the test at item 1024 is never reached
  // and the listing succeeds.
  auto ok = fscore::list_dir(small.path(), false, SortKey::Name, false, std::nullopt, late.bounds());
  ASSERT_TRUE(ok) << "fewer than 1024 items never time out";
  EXPECT_EQ(ok->entries.size(), 1023u);

  FakeClock late2{std::chrono::seconds(6)};
  // 1000 visible and 24 hidden files make 1024 items, so the clock is tested once and the whole
  // listing fails. No partial result is returned.
  auto timed_out = fscore::list_dir(big.path(), false, SortKey::Name, false, std::nullopt, late2.bounds());
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), FsError::of(K::Timeout));
  EXPECT_EQ(timed_out.error().text(), "directory read timed out");

  // The item that stops the read at the row limit is not followed by a test.
  FakeClock late3{std::chrono::seconds(6)};
  // Hidden items are included so that all 1024 files count as rows. Item 1024 goes over the limit
  // of 1023 and ends the read before the clock test that would have failed.
  auto stopped = fscore::list_dir(big.path(), true, SortKey::Name, false, 1023, late3.bounds());
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->truncated);
  EXPECT_EQ(stopped->total, 1024u);

  // In time: the clock is read at the start, at items 1024 and 2048, and at the end.
  FakeClock early{std::chrono::milliseconds(4999)};
  auto in_time = fscore::list_dir(many.path(), false, SortKey::Name, false, std::nullopt, early.bounds());
  ASSERT_TRUE(in_time);
  // A test added to or removed from the walk changes this count. The deadline lies above 4999 ms
  // and at or below 6 s, so this clock passes where the late ones fail.
  EXPECT_EQ(early.reads, 4);
  EXPECT_EQ(in_time->readMs, 4999u);
}

// ---- sorting --------------------------------------------------------------------

Entry row(std::string name, bool dir = false, uint64_t size = 0, int64_t mtime = 0) {
  Entry e;
  e.name = std::move(name);
  e.isDir = dir;
  e.size = size;
  e.mtimeMs = mtime;
  return e;
}

TEST(FsSortEntries, Table) {
  // Rows in the order the folder yielded them.
  const std::vector<Entry> mixed = {row("b.TXT"),    row("Zeta", true), row("a.txt"),     row("alpha", true),
                                    row("Makefile"), row("a.c"),        row("Beta", true)};
  // c and B tie at size 10, so the name decides: B, c, then a with 20. Descending order turns the
  // tie around as well, giving a, c, B, while the folder stays in front both ways.
  const std::vector<Entry> sized = {row("c", false, 10, 5), row("B", false, 10, -5), row("a", false, 20, 0),
                                    row("dir", true, 0, 100)};
  // é sorts after z because names are compared by their UTF-8 bytes: é starts with 0xC3, z is
  // 0x7A.
  const std::vector<Entry> ties = {row("x", false, 1), row("X", false, 1), row("é", false, 1), row("É", false, 1),
                                   row("z", false, 1)};
  // The underscore (0x5F) precedes b (0x62) but would follow B (0x42), so a_b coming first shows
  // that the comparison uses lower-case text. ABD then compares as abd and lands after abc.
  const std::vector<Entry> prefix = {row("abc"), row("ab"), row("ABD"), row("a_b")};
  struct Case {
    const char* what;
    const std::vector<Entry>* rows;
    SortKey key;
    bool desc;
    std::vector<std::string> want;
  } cases[] = {
      {"name asc", &mixed, SortKey::Name, false, {"alpha", "Beta", "Zeta", "a.c", "a.txt", "b.TXT", "Makefile"}},
      {"name desc keeps folders first",
       &mixed,
       SortKey::Name,
       true,
       {"Zeta", "Beta", "alpha", "Makefile", "b.TXT", "a.txt", "a.c"}},
      {"type asc", &mixed, SortKey::Type, false, {"alpha", "Beta", "Zeta", "Makefile", "a.c", "a.txt", "b.TXT"}},
      {"type desc", &mixed, SortKey::Type, true, {"Zeta", "Beta", "alpha", "b.TXT", "a.txt", "a.c", "Makefile"}},
      {"size asc, name breaks ties", &sized, SortKey::Size, false, {"dir", "B", "c", "a"}},
      {"size desc", &sized, SortKey::Size, true, {"dir", "a", "c", "B"}},
      {"mtime signed", &sized, SortKey::Mtime, false, {"dir", "B", "a", "c"}},
      {"mtime desc", &sized, SortKey::Mtime, true, {"dir", "c", "a", "B"}},
      // Names equal once lower-cased keep the yielded order in both directions.
      {"ties asc", &ties, SortKey::Name, false, {"x", "X", "z", "é", "É"}},
      {"ties desc", &ties, SortKey::Name, true, {"é", "É", "z", "x", "X"}},
      {"ties by size", &ties, SortKey::Size, true, {"é", "É", "z", "x", "X"}},
      {"bytes, proper prefix first", &prefix, SortKey::Name, false, {"a_b", "ab", "abc", "ABD"}},
  };
  for (const auto& c : cases) {
    // Sorting works in place, and several cases share the same rows, so each one needs a fresh
    // copy in the yielded order.
    std::vector<Entry> rows = *c.rows;
    fscore::sort_entries(rows, c.key, c.desc);
    EXPECT_EQ(names_of(rows), c.want) << c.what;
  }
}

TEST(FsSortEntries, FullUnicodeLowerCase) {
  // "ΣΑΣ" lower-cases to "σας" with the final sigma: a tie with "σας",
  // which keeps the yielded order.
  std::vector<Entry> rows = {row("ΣΑΣ"), row("σας"), row("σαρ"), row("ǅ")};
  fscore::sort_entries(rows, SortKey::Name, false);
  // ǅ lower-cases to ǆ, whose bytes come before the Greek ones. ρ comes just before ς, which puts
  // σαρ ahead of the tied pair.
  EXPECT_EQ(names_of(rows), (std::vector<std::string>{"ǅ", "σαρ", "ΣΑΣ", "σας"}));
}

TEST(FsSortEntries, TypeTextIsLowerCasedOnItsOwn) {
  // Lower-cased as part of "a.Σ" the sigma would be final ("ς"); the type
  // text "Σ" on its own lower-cases to "σ", which sorts after "ς".
  std::vector<Entry> rows = {row("a.Σ"), row("b.ς")};
  // If both types became "ς" they would tie and the name would put a.Σ first, so the expected
  // order tells the two ways apart.
  fscore::sort_entries(rows, SortKey::Type, false);
  EXPECT_EQ(names_of(rows), (std::vector<std::string>{"b.ς", "a.Σ"}));
}

// ---- search ---------------------------------------------------------------------

TEST(FsSearchDir, FindsByFoldedName) {
  test::TempDir t;
  test::make_dirs(t / "deep/er");
  test::write_file(t / "Document.txt", "abc");
  test::write_file(t / "deep/er/my.doc", "");
  test::make_dirs(t / "deep/Docs");
  test::write_file(t / "other.txt", "");
  ASSERT_EQ(::chmod((t / "deep/er/my.doc").c_str(), 0444), 0);
  set_mtime(t / "Document.txt", 1600000000, 5000000);
  std::string canon = fs::canonical(t.path()).string();

  // The query is trimmed and lower-cased to "doc", then looked for anywhere in the lower-cased
  // name, so my.doc matches as well as Document.txt.
  auto r = fscore::search_dir(t.path(), "  DOC ", 100, false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->root, canon);
  EXPECT_FALSE(r->truncated);
  // Every entry met is counted, match or not: deep, Document.txt, other.txt, er, Docs and my.doc.
  EXPECT_EQ(r->scanned, 6u);
  ASSERT_EQ(r->hits.size(), 3u);
  // Hits are ordered by name, not by path: docs, document.txt, my.doc. The folder's own time is
  // not known in advance, so that field is compared with itself.
  EXPECT_EQ(r->hits[0], (SearchHit{canon + "/deep/Docs", "Docs", true, false, 0, r->hits[0].mtimeMs}));
  EXPECT_EQ(r->hits[1], (SearchHit{canon + "/Document.txt", "Document.txt", false, false, 3, 1600000000005}));
  EXPECT_EQ(r->hits[2].path, canon + "/deep/er/my.doc");
  EXPECT_TRUE(r->hits[2].readonly);
}

TEST(FsSearchDir, Errors) {
  test::TempDir t;
  test::write_file(t / "file", "");
  auto blank = fscore::search_dir(t / "missing", "   ", 10, false);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), FsError::of(K::InvalidPath)) << "the query is checked before the root";
  auto missing = fscore::search_dir(t / "missing", "x", 10, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), FsError::of(K::NotFound));
  auto file = fscore::search_dir(t / "file", "x", 10, false);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), FsError::of(K::NotADir));
}

TEST(FsSearchDir, HiddenRules) {
  test::TempDir t;
  test::make_dirs(t / ".git");
  test::write_file(t / ".git/config", "");
  test::write_file(t / ".git/.configrc", "");
  test::make_dirs(t / ".config");

  // Without the hidden flag, hidden entries are left out of the hits but hidden folders are still
  // searched, which is how .git/config is found. All four entries count as scanned.
  auto plain = fscore::search_dir(t.path(), "config", 10, false);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->hits.size(), 1u);
  EXPECT_TRUE(plain->hits[0].path.ends_with("/.git/config"));
  EXPECT_EQ(plain->scanned, 4u);

  auto all = fscore::search_dir(t.path(), "config", 10, true);
  ASSERT_TRUE(all);
  std::vector<std::string> names;
  for (const auto& h : all->hits) names.push_back(h.name);
  EXPECT_EQ(names, (std::vector<std::string>{".config", ".configrc", "config"}));
}

TEST(FsSearchDir, DoesNotFollowLinks) {
  test::TempDir t, outside;
  test::write_file(outside / "doc-inside", "");
  ASSERT_EQ(::symlink(outside.path().c_str(), (t / "doclink").c_str()), 0);
  auto r = fscore::search_dir(t.path(), "doc", 10, false);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->hits.size(), 1u);
  EXPECT_EQ(r->hits[0].name, "doclink");
  EXPECT_FALSE(r->hits[0].isDir);
  // The link matches by its own name and is counted once. Following it would also find doc-inside
  // and raise the count to 2.
  EXPECT_EQ(r->scanned, 1u);
}

TEST(FsSearchDir, InvalidUtf8Names) {
  test::TempDir t;
  test::write_file(t / "doc\xff", "");
  auto r = fscore::search_dir(t.path(), "doc", 10, false);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->hits.size(), 1u);
  EXPECT_EQ(r->hits[0].name, "doc\xff");
  EXPECT_EQ(r->hits[0].path, t / "doc\xff");
}

TEST(FsSearchDir, DepthFirstMostRecentFolderFirst) {
  // Under a bound the order of the walk decides which hits are reported:
  // the folder the root yielded last is read first.
  test::TempDir t;
  for (auto d : {"a", "b"}) {
    test::make_dirs(t / d);
    test::write_file(t / d + "/hit", "");
  }
  std::vector<std::string> yielded;
  // The order in which a folder yields its entries is up to the file system, so the test reads it
  // here instead of assuming one. It relies on the unchanged folder yielding the same order again.
  DIR* dir = ::opendir(t.path().c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* d = ::readdir(dir))
    if (d->d_name[0] != '.') yielded.push_back(d->d_name);
  ::closedir(dir);
  ASSERT_EQ(yielded.size(), 2u);

  // Both folders are met first, then the one yielded last is opened and its file fills the limit
  // of 1. The file in the other folder is the entry that shows there was more.
  auto r = fscore::search_dir(t.path(), "hit", 1, false);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->hits.size(), 1u);
  EXPECT_EQ(r->hits[0].path, fs::canonical(t.path()).string() + "/" + yielded[1] + "/hit");
  EXPECT_TRUE(r->truncated);
  EXPECT_EQ(r->scanned, 4u);  // both folders, the hit, and the entry that ended the search
}

TEST(FsSearchDir, Bounds) {
  test::TempDir two, five;
  make_files(two.path(), 2, "doc");
  make_files(five.path(), 5, "doc");

  // Exactly as many hits as the limit and nothing after them.
  auto exact = fscore::search_dir(two.path(), "doc", 2, false);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->hits.size(), 2u);
  EXPECT_FALSE(exact->truncated);

  // A limit of 0 acts as 1: the entry after the first hit ends the search.
  auto zero = fscore::search_dir(five.path(), "doc", 0, false);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->hits.size(), 1u);
  EXPECT_TRUE(zero->truncated);
  EXPECT_EQ(zero->scanned, 2u);

  fscore::WalkBounds few;
  // Three entries may be examined. The fourth is counted and ends the search, although the hit
  // limit of 100 is far away.
  few.scan_bound = 3;
  auto scan = fscore::search_dir(five.path(), "doc", 100, false, few);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->hits.size(), 3u);
  EXPECT_TRUE(scan->truncated);
  EXPECT_EQ(scan->scanned, 4u);

  // The deadline is tested before every entry, the first one included.
  FakeClock late{std::chrono::seconds(6)};
  // Unlike a listing, a search that runs out of time succeeds and returns what it has, marked as
  // truncated. The first entry is counted before the clock is tested, hence scanned is 1 with no
  // hits.
  auto timed = fscore::search_dir(five.path(), "doc", 100, false, late.bounds());
  ASSERT_TRUE(timed);
  EXPECT_TRUE(timed->hits.empty());
  EXPECT_TRUE(timed->truncated);
  EXPECT_EQ(timed->scanned, 1u);
  EXPECT_EQ(timed->readMs, 6000u);
}

// ---- drives, commands, JSON ---------------------------------------------------

class FsDrives : public ::testing::Test {
 protected:
  // Keeps a copy of the text, because the pointer from getenv may no longer be valid once the test
  // changes HOME.
  void SetUp() override { saved_ = std::getenv("HOME"); }
  void TearDown() override { ::setenv("HOME", saved_.c_str(), 1); }
  std::string saved_;
};

TEST_F(FsDrives, HomeFolder) {
  ::setenv("HOME", "/home/someone", 1);
  // The home folder is the single drive; its path serves as both letter and root, it has no label,
  // and both sizes are 0. An empty, non-UTF-8 or unset HOME gives an empty list, not an error.
  EXPECT_EQ(fscore::list_drives(),
            (std::vector<DriveInfo>{{"/home/someone", "/home/someone", std::nullopt, "home", 0, 0}}));
  EXPECT_EQ(
      json::write(*fscore::list_drives_cmd()),
      R"([{"letter":"/home/someone","root":"/home/someone","label":null,"kind":"home","freeBytes":0,"totalBytes":0}])");
  ::setenv("HOME", "", 1);
  EXPECT_TRUE(fscore::list_drives().empty());
  ::setenv("HOME", "/bad\xff", 1);
  EXPECT_TRUE(fscore::list_drives().empty());
  ::unsetenv("HOME");
  EXPECT_TRUE(fscore::list_drives().empty());
}

TEST(FsCommands, SearchAndParent) {
  auto blank = fscore::search_cmd("/", " ", false);
  ASSERT_FALSE(blank);
  // The command layer turns the error kind into a code string for the caller and adds the readable
  // message.
  EXPECT_EQ(blank.error(), (CmdError{"invalidPath", "invalid path syntax"}));

  test::TempDir t;
  // The command applies its own limit of 500 hits, so 501 matching files are the least that makes
  // the result truncated.
  make_files(t.path(), 501, "hit");
  auto many = fscore::search_cmd(t.path(), "HIT", false);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->hits.size(), 500u);
  EXPECT_TRUE(many->truncated);

  // The outer value says the command succeeded, the inner one whether there is a parent. A root is
  // therefore a success that is written as null.
  EXPECT_EQ(*fscore::parent_dir_cmd(R"(C:\foo)"), std::optional<std::string>(R"(C:\)"));
  EXPECT_EQ(json::write(*fscore::parent_dir_cmd("/")), "null");
}

TEST(FsJson, KeyOrder) {
  // Filled by position, so moving a field in the struct breaks this test even if the types still
  // fit. The numbers differ from each other so that swapped fields show up.
  Entry e{"a", "/x/a", false, true, true, -1, 7, 2};
  EXPECT_EQ(
      json::write(e),
      R"({"name":"a","path":"/x/a","isDir":false,"isHidden":true,"readonly":true,"createdMs":-1,"size":7,"mtimeMs":2})");
  EXPECT_EQ(json::write(Listing{"/x", {}, true, 3, 4}),
            R"({"path":"/x","entries":[],"truncated":true,"total":3,"readMs":4})");
  EXPECT_EQ(json::write(SearchResult{"/x", {SearchHit{"/x/a", "a", true, false, 0, 9}}, false, 1, 0}),
            R"({"root":"/x","hits":[{"path":"/x/a","name":"a","isDir":true,"readonly":false,"size":0,"mtimeMs":9}],)"
            R"("truncated":false,"scanned":1,"readMs":0})");
  // Reads back a listing that holds a row, so nested entries must survive the round trip too,
  // including the negative creation time.
  auto back = json::read<Listing>(json::write(Listing{"/x", {e}, false, 1, 0}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->entries.at(0), e);
}

}  // namespace
}  // namespace tw
