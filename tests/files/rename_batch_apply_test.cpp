// Batch rename on real folders: planning from the disk, the two-stage
// apply with its rollback, and both commands through the dispatcher.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "commands/rename_batch_apply.h"
#include "commands/rename_batch_preview.h"
#include "files/rename_batch.h"
#include "files/rename_journal.h"
#include "helpers/harness.h"
#include "helpers/os_hooks.h"
#include "helpers/rename_rules.h"
#include "helpers/temp.h"
#include "store/state.h"
#include "store/state_rename_journal.h"
#include "support/text.h"

namespace tw {

// gtest prints a failed OpError comparison through this overload, which it finds by
// argument-dependent lookup. That lookup skips unnamed namespaces, so the function has to stay
// outside the one below.
void PrintTo(const OpError& e, std::ostream* os) { *os << e.code << ": " << e.message; }

namespace {

namespace fs = std::filesystem;
using rename_batch::apply_batch;
using rename_batch::plan_dir;
using test::LogCapture;
using test::rules_of;
using test::TempDir;

// Builds the selection in the order given, and that order matters: an item's position is the index
// in its temporary name and the number a numbering rule hands out. A name that is not on disk gets
// isDir false, since is_directory reports a missing path as no directory.
std::vector<BatchItem> items_in(const TempDir& dir, std::initializer_list<const char*> names) {
  std::vector<BatchItem> out;
  for (const char* n : names) out.push_back({dir / n, n, fs::is_directory(dir / n)});
  return out;
}

// Each file's name and content, sorted by name ("name=content"; folders "name/").
std::vector<std::string> contents(const TempDir& dir) {
  std::vector<std::string> out;
  // Looks at this one level only; a folder's own entries never show up in the result.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    std::string name = e.path().filename().string();
    out.push_back(e.is_directory() ? name + "/" : name + "=" + test::read_file(e.path().string()));
  }
  // directory_iterator gives no fixed order. The sort compares bytes, so the expected lists below
  // must put "." before capitals and capitals before small letters: ".tw-rn-…", "A.txt=…",
  // "a.txt=…".
  std::sort(out.begin(), out.end());
  return out;
}

using Names = std::vector<std::string>;

// A file under the name of each item, holding that name.
void fill(const TempDir& dir, std::initializer_list<const char*> names) {
  // As the content is the name a file started with, a later "ab.txt=b.txt" from contents() shows
  // which file arrived there, not just that the name exists.
  for (const char* n : names) test::write_file(dir / n, n);
}

// The temporary name apply_batch will give the item at `index` when it runs in this process. Tests
// put a folder there beforehand to make that one item fail in the first stage. The index counts
// from 0 and must match the item's place in the selection.
std::string temp_of(uint64_t index, std::string_view name) {
  return rename_batch::temp_name(static_cast<long>(::getpid()), index, name);
}

TEST(RenameApply, ChainsSwapsAndLetterCase) {
  struct Case {
    const char* what;
    std::initializer_list<const char*> files;
    std::initializer_list<const char*> selected;
    const char* rules;
    Names after;
  };
  // The first two cases need the detour through temporary names: b.txt becomes ab.txt while ab.txt
  // is still there. In the swap the rules run in order on each stem: "a" goes to "x", then to "b";
  // "b" goes to "a" and is left alone by the last rule. The "x" in ".txt" survives, so the
  // extension is out of the rules' reach here.
  const Case cases[] = {
      {"a chain",
       {"b.txt", "ab.txt"},
       {"b.txt", "ab.txt"},
       R"([{"kind":"insert","text":"a"}])",
       {"aab.txt=ab.txt", "ab.txt=b.txt"}},
      {"a swap",
       {"a.txt", "b.txt"},
       {"a.txt", "b.txt"},
       R"([{"kind":"replace","find":"a","replacement":"x"},{"kind":"replace","find":"b","replacement":"a"},
           {"kind":"replace","find":"x","replacement":"b"}])",
       {"a.txt=b.txt", "b.txt=a.txt"}},
      {"letter case only",
       {"a.txt", "keep"},
       {"a.txt"},
       R"([{"kind":"case","mode":"upper"}])",
       {"A.txt=a.txt", "keep=keep"}},
      {"numbering by position",
       {"x", "y.jpg"},
       {"x", "y.jpg"},
       R"([{"kind":"number","pad":2,"sep":"_","position":"suffix"}])",
       {"x_01=x", "y_02.jpg=y.jpg"}},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so names left by one case cannot collide with the next.
    TempDir dir;
    fill(dir, c.files);
    auto report = apply_batch(dir.path(), items_in(dir, c.selected), rules_of(c.rules));
    ASSERT_TRUE(report) << c.what << ": " << report.error().message;
    // The fields are done, failed and errors; every selected item must count as done.
    EXPECT_EQ(*report, (ApplyReport{c.selected.size(), 0, {}})) << c.what;
    EXPECT_EQ(contents(dir), c.after) << c.what;
  }
}

// Every name a plan accepts can be applied: the temporary name of a long
// name is cut to fit, on a character boundary.
TEST(RenameApply, LongNamesFitTheirTemporaryNames) {
  const std::string long_name = test::repeat("é", 125) + ".txt";  // 254 bytes
  // The prefix ".tw-rn-4194304-19999-" takes 21 bytes, and 21 + 254 = 275 is more than a Linux
  // file name may hold, so the original name has to lose its end. "é" is two bytes, so a cut made
  // by byte count alone could leave half a character.
  const std::string temp = rename_batch::temp_name(4194304, 19999, long_name);
  EXPECT_LE(temp.size(), rename_batch::kMaxNameBytes);
  EXPECT_TRUE(temp.starts_with(".tw-rn-4194304-19999-é"));
  EXPECT_TRUE(text::valid_utf8(temp));
  EXPECT_EQ(rename_batch::temp_name(1, 2, "a.txt"), ".tw-rn-1-2-a.txt");

  TempDir dir;
  test::write_file(dir / long_name, "x");
  auto report =
      apply_batch(dir.path(), {{dir / long_name, long_name, false}}, rules_of(R"([{"kind":"case","mode":"upper"}])"));
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(*report, (ApplyReport{1, 0, {}}));
  // "É" is two bytes like "é", so the new name is again 254 bytes and only the temporary name ever
  // needed cutting.
  EXPECT_EQ(contents(dir), (Names{test::repeat("É", 125) + ".txt=x"}));
}

// The 128 names "h" + one byte that is not UTF-8 + ".txt" (as a listing
// gives them), each file holding its own name.
std::vector<BatchItem> byte_names(const TempDir& dir) {
  std::vector<BatchItem> out;
  // An int counter, because an unsigned char could never pass 0xFF and the loop would not end.
  // Every byte in this range is invalid UTF-8 here: it is either a continuation byte with no lead
  // or a lead followed by a plain ".".
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string name = "h" + std::string(1, static_cast<char>(b)) + ".txt";
    test::write_file(dir / name, name);
    out.push_back({dir / name, name, false});
  }
  return out;
}

// Names that are not UTF-8 are planned and renamed by their bytes; each
// row keeps its own, however alike they look as text.
TEST(RenameApply, NamesThatAreNotUtf8AreRenamedToTheirOwnBytes) {
  TempDir dir;
  const auto items = byte_names(dir);
  const auto rules = rules_of(R"([{"kind":"insert","position":"prefix","text":"x"}])");
  auto plan = plan_dir(dir.path(), items, rules);
  ASSERT_TRUE(plan) << plan.error().message;
  // If the odd bytes were turned into one replacement character, all 128 rows would ask for the
  // same new name and conflict. 128 ok rows show that the names stayed distinct.
  EXPECT_EQ(plan->okCount, 128u);
  EXPECT_TRUE(plan->canApply);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(plan->entries[i].from, items[i].name);
    EXPECT_EQ(plan->entries[i].to, "x" + items[i].name);
  }
  // Still refused by its bytes: a slash, a final dot, too long.
  const std::string bad = "h\xE9";
  // The name has no extension, so a suffix lands at its very end: the second rule gives a name
  // ending in a dot, and the third gives 2 + 260 = 262 bytes.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {R"([{"kind":"insert","position":"suffix","text":"a/b"}])", "slash"},
      {R"([{"kind":"insert","position":"suffix","text":"."}])", "final dot"},
      {R"([{"kind":"insert","position":"suffix","text":")" + std::string(260, 'x') + R"("}])", "length"}};
  for (const auto& [rule, why] : refusals) {
    auto refused = rename_batch::plan_items({{bad, bad, false}}, rules_of(rule), {});
    // A refused name does not fail the planning call; the plan comes back and the row carries the
    // Invalid status.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->entries[0].status, PlanStatus::Invalid) << why;
  }

  auto report = apply_batch(dir.path(), items, rules);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(*report, (ApplyReport{128, 0, {}}));
  Names want;
  // New name on the left, old name as the content: each file kept its own byte through both
  // stages.
  for (const auto& item : items) want.push_back("x" + item.name + "=" + item.name);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(contents(dir), want);
}

// ---- the journal ---------------------------------------------------------------

using rename_journal::Step;

// Leaves the journal of a batch as a process killed after writing it would
// (after its first stage with `second`).
void leave_journal(const StateStore& store, const TempDir& dir, const std::vector<Step>& steps, bool second) {
  // The work is done in a forked child that leaves by _exit. That runs no destructors, so the
  // journal object cannot remove its file as it does when it goes out of scope normally, and the
  // end of the process drops whatever hold it had on the journal. The stat result ties the journal
  // to this very folder.
  struct stat st {};
  // A failed ASSERT in this void helper only returns from the helper; the calling test carries on
  // and fails at its own checks.
  ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
  pid_t child = ::fork();
  if (child == 0) {
    std::vector<rename_journal::StepView> views;
    for (const Step& s : steps) views.push_back({s.from, s.temp, s.to});
    auto j = rename_journal::begin(store.dir(), dir.path(), st, std::move(views));
    // Marks the journal as being in the second stage; this one mark decides whether a recovery
    // goes back to the old names or on to the new ones.
    if (j && second) j->stage_two();
    ::_exit(j ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child exits with 0 only if the journal was begun, so a setup failure shows here and not as
  // a puzzling recovery result.
  ASSERT_EQ(status, 0);
}

// Filters by the journal prefix because the state folder holds other files as well, such as the
// log that read_log reads.
std::vector<std::string> journals_in(const StateStore& store) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(store.dir()))
    if (e.path().filename().string().starts_with(rename_journal::kPrefix)) out.push_back(e.path());
  return out;
}

TEST(RenameJournal, RollsBackTheFirstStageAndFinishesTheSecond) {
  LogCapture logs;
  TempDir state_dir;
  const StateStore store = StateStore::make(state_dir.path());
  // Each step is old name, temporary name, new name.
  const std::vector<Step> steps = {{"a", "ta", "A"}, {"b", "tb", "B"}, {"c", "tc", "C"}};

  // Cut short in the first stage: a and b moved to their temporary names.
  TempDir first;
  // Sets up the folder as the first stage would have left it: a and b under ta and tb, c not yet
  // moved. The last file looks like a temporary name but is in no journal step, so the recovery
  // must leave it.
  fill(first, {"ta", "tb", "c", ".tw-rn-9-9-other"});
  leave_journal(store, first, steps, false);
  auto done = rename_journal::recover(state::rename_journals(store.dir()));
  EXPECT_EQ(done.journals, 1u);
  // Only ta and tb are moved back. c never left its name and is not counted.
  EXPECT_EQ(done.rolled_back, 2u);
  // "a=ta" reads as: the file that was found at ta is now called a.
  EXPECT_EQ(contents(first), (Names{".tw-rn-9-9-other=.tw-rn-9-9-other", "a=ta", "b=tb", "c=c"}));
  EXPECT_TRUE(journals_in(store).empty());

  // Cut short in the second stage: a done, b and c still under their
  // temporary names; C was taken meanwhile, so c goes back to its old name.
  TempDir second;
  // A is the finished step. tb can still go on to B, but C exists and is nobody's to replace, so
  // tc has to return to c.
  fill(second, {"A", "tb", "tc", "C"});
  leave_journal(store, second, steps, true);
  done = rename_journal::recover(state::rename_journals(store.dir()));
  // A was in place before the recovery began and is not counted: only tb to B is finished, and
  // only tc to c is rolled back.
  EXPECT_EQ(done.finished, 1u);
  EXPECT_EQ(done.rolled_back, 1u);
  EXPECT_EQ(contents(second), (Names{"A=A", "B=tb", "C=C", "c=tc"}));
  // Both recoveries so far wrote to this store; asking for one record gives the latest, which
  // names the second folder.
  auto rec = store.read_log(1);
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0]["action"], "renameBatchRecovered");
  EXPECT_EQ(rec[0]["detail"], "1 finished / 1 rolled back / 0 left in " + second.path());
  // One log line for each recovered journal: the first folder and the second.
  EXPECT_EQ(logs.with_message("batch rename recovered").size(), 2u);

  // Names that are not UTF-8 come back byte for byte, in either stage.
  const std::vector<Step> bytes = {{"h\x80", "t\x80", "x\x80"}, {"h\xFF", "t\xFF", "x\xFF"}};
  // The same folder state is recovered both ways; only the stage in the journal differs, so t\x80
  // ends as h\x80 in the first pass and as x\x80 in the second.
  for (bool stage_two : {false, true}) {
    TempDir odd;
    fill(odd, {"t\x80", "t\xFF"});
    leave_journal(store, odd, bytes, stage_two);
    EXPECT_EQ(rename_journal::recover(state::rename_journals(store.dir())).journals, 1u);
    EXPECT_EQ(contents(odd), stage_two ? (Names{"x\x80=t\x80", "x\xFF=t\xFF"}) : (Names{"h\x80=t\x80", "h\xFF=t\xFF"}));
  }
}

TEST(RenameJournal, LeavesRunningBatchesAndOtherFoldersAlone) {
  TempDir state_dir, dir;
  const StateStore store = StateStore::make(state_dir.path());
  fill(dir, {"ta"});
  struct stat st {};
  ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
  {
    // This process's own batch holds its journal.
    auto held = rename_journal::begin(store.dir(), dir.path(), st, {{"a", "ta", "A"}});
    ASSERT_TRUE(held);
    EXPECT_EQ(rename_journal::recover(state::rename_journals(store.dir())).journals, 0u);
    EXPECT_EQ(journals_in(store).size(), 1u);
  }
  // Leaving the block destroyed the journal object, which removed its file. leave_journal relies
  // on avoiding just this.
  EXPECT_TRUE(journals_in(store).empty());

  // A folder that is no longer the one journalled (same path, another
  // folder) is not touched, and its journal is kept.
  leave_journal(store, dir, {{"a", "ta", "A"}}, false);
  TempDir aside;
  // The old folder is moved away, not deleted. While it exists its inode stays in use, so the new
  // folder at the same path is sure to be a different one.
  fs::rename(dir.path(), aside / "moved");
  test::make_dirs(dir.path());
  test::write_file(dir / "ta", "new folder");
  // The journal's process has ended, so what holds the recovery back this time is the folder and
  // not a running owner.
  EXPECT_EQ(rename_journal::recover(state::rename_journals(store.dir())).journals, 0u);
  EXPECT_EQ(contents(dir), (Names{"ta=new folder"}));
  EXPECT_EQ(journals_in(store).size(), 1u);
}

TEST(RenameJournal, AnApplyJournalsWhileItRunsAndSettlesEarlierBatches) {
  TempDir state_dir, dir;
  const StateStore store = StateStore::make(state_dir.path());
  const auto journals = state::rename_journals(store.dir());
  fill(dir, {"ta", "x"});
  // An earlier batch cut short with ta still to go back to a. The next apply selects only x, so
  // any change to ta must come from settling this journal.
  leave_journal(store, dir, {{"a", "ta", "A"}}, false);
  auto report =
      apply_batch(dir.path(), items_in(dir, {"x"}), rules_of(R"([{"kind":"case","mode":"upper"}])"), &journals);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->done, 1u);
  EXPECT_EQ(contents(dir), (Names{"X=x", "a=ta"}));
  // Both journals are gone: the earlier one once settled, and the apply's own one when it
  // finished.
  EXPECT_TRUE(journals_in(store).empty());
}

// A batch killed in either stage, in a folder where an entry that is not
// the batch's sits on one of its temporary names: the recovery leaves that
// entry alone (the journal never named it), and every entry of the batch
// ends under its old or its new name.
TEST(RenameJournal, AKilledBatchNeverTouchesAForeignEntryOnItsTemporaryName) {
  // Enough entries to keep the child renaming while the parent lists the folder and kills it. With
  // a few files the batch would mostly be over before the first look. The checks at the end also
  // hold for a batch that ran to its end.
  constexpr int kCount = 20000;
  const struct {
    const char* what;
    bool second;  // killed once the second stage has begun
  } points[] = {{"in the first stage", false}, {"in the second stage", true}};
  for (const auto& p : points) {
    TempDir state_dir, dir;
    const StateStore store = StateStore::make(state_dir.path());
    const auto journals = state::rename_journals(store.dir());
    std::vector<BatchItem> items;
    for (int i = 0; i < kCount; ++i) {
      const std::string n = "f" + std::to_string(i);
      test::write_file(dir / n, n);
      items.push_back({dir / n, n, false});
    }
    // The pipe holds the child back. Its temporary names contain its process id, which the parent
    // knows only after fork, so the foreign entry can be placed only while the child waits.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t child = ::fork();
    if (child == 0) {
      char c;
      ::close(go[1]);
      // The child has closed its own write end, so if the parent goes away the read returns 0 and
      // the child exits instead of waiting for ever.
      if (::read(go[0], &c, 1) != 1) ::_exit(2);
      auto report = apply_batch(dir.path(), items, rules_of(R"([{"kind":"insert","text":"n-"}])"), &journals);
      ::_exit(report ? 0 : 1);
    }
    ::close(go[0]);
    // The entry at the child's temporary name for f0, before it starts.
    const std::string foreign = rename_batch::temp_name(child, 0, "f0");
    // A folder with a file inside: a plain file cannot be renamed over it, and the content of
    // "keep" shows later that it was not moved or emptied.
    test::make_dirs(dir / foreign);
    test::write_file(dir / (foreign + "/keep"), "mine");
    // One byte starts the child, after the foreign entry is complete.
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    // Tells whether the child has got as far as the case wants: a temporary name of its own for
    // the first stage, a first new name for the second. The listing runs while names change, so
    // the counts may be off; only zero or more matters. The foreign entry has a temporary name too
    // and must be left out.
    auto reached = [&] {
      int temps = 0, renamed = 0;
      for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string n = e.path().filename().string();
        temps += n.starts_with(".tw-rn-") && n != foreign;
        renamed += n.starts_with("n-");
      }
      return p.second ? renamed > 0 : temps > 0;
    };
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child runs, so the loop also ends if the batch
    // finishes before the wanted point is seen.
    while (::waitpid(child, &status, WNOHANG) == 0 && !reached()) {
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);

    // With the child dead, its journal no longer has a running owner and can be settled.
    rename_journal::recover(state::rename_journals(store.dir()));
    EXPECT_EQ(test::read_file(dir / (foreign + "/keep")), "mine") << p.what;
    // f0 could not take its temporary name, so it never moved; this holds whichever stage was cut
    // short.
    EXPECT_EQ(test::read_file(dir / "f0"), "f0") << p.what;
    int old = 0, renamed = 0, other = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string n = e.path().filename().string();
      if (n == foreign) continue;
      if (n.starts_with("n-f")) ++renamed;
      else if (n.starts_with("f")) ++old;
      else ++other;
    }
    // Anything counted here is a name neither old nor new, such as a temporary name the recovery
    // missed.
    EXPECT_EQ(other, 0) << p.what;
    // No entry was lost or replaced: the two groups add up to all 20000.
    EXPECT_EQ(old + renamed, kCount) << p.what;
    EXPECT_TRUE(journals_in(store).empty()) << p.what;
  }
}

// A file system without RENAME_NOREPLACE (the flag fails with EINVAL)
// still takes every row, through the same no-replace rename as the others.
TEST(RenameApply, EveryRowLandsWithoutNoReplace) {
  // The hook works for as long as this object lives, so it must be declared before the apply. The
  // rules swap a and b and then raise the case: "a" goes to "x", "b" and "B", while "b" goes to
  // "a" and "A".
  test::WithoutNoReplace hook;
  TempDir dir;
  fill(dir, {"a.txt", "b.txt", "c.txt"});
  auto report = apply_batch(dir.path(), items_in(dir, {"a.txt", "b.txt", "c.txt"}),
                            rules_of(R"([{"kind":"replace","find":"a","replacement":"x"},)"
                                     R"({"kind":"replace","find":"b","replacement":"a"},)"
                                     R"({"kind":"replace","find":"x","replacement":"b"},)"
                                     R"({"kind":"case","mode":"upper"}])"));
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(*report, (ApplyReport{3, 0, {}}));
  EXPECT_EQ(contents(dir), (Names{"A.txt=b.txt", "B.txt=a.txt", "C.txt=c.txt"}));
}

TEST(RenameApply, FolderItemsKeepTheirDots) {
  TempDir dir;
  test::make_dirs(dir / "Data.OLD");
  test::write_file(dir / "Data.OLD/inside", "x");
  auto report = apply_batch(dir.path(), items_in(dir, {"Data.OLD"}),
                            rules_of(R"([{"kind":"case","mode":"lower","scope":"all"}])"));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->done, 1u);
  // Reading the file through the new path shows the folder itself was renamed with what it holds.
  // The whole of "Data.OLD" was lowered, part after the dot included.
  EXPECT_EQ(test::read_file(dir / "data.old/inside"), "x");
}

TEST(RenameApply, RefusedPlansRenameNothing) {
  struct Case {
    const char* what;
    std::initializer_list<const char*> selected;
    const char* rules;
    const char* message;
  };
  // The message counts conflicts, invalid names and rows that could be applied. In the third case
  // "a" becomes "keep" and then "nkeep.txt", which is on disk and not selected: one conflict,
  // while nb, nc and nd are fine. In the fourth "a" becomes "na:.txt", and the colon makes it
  // invalid. One bad row stops the whole batch, and so does having nothing to rename.
  const Case cases[] = {
      {"only unchanged", {"a.txt", "b.txt"}, R"([])", "批量改名被拒绝：冲突 0 项、非法 0 项、可执行 0 项"},
      {"no items", {}, R"([{"kind":"insert","text":"x"}])", "批量改名被拒绝：冲突 0 项、非法 0 项、可执行 0 项"},
      {"one conflict",
       {"a.txt", "b.txt", "c.txt", "d.txt"},
       R"([{"kind":"replace","find":"^a$","replacement":"keep","regex":true},{"kind":"insert","text":"n"}])",
       "批量改名被拒绝：冲突 1 项、非法 0 项、可执行 3 项"},
      {"an invalid name",
       {"a.txt", "b.txt"},
       R"([{"kind":"replace","find":"a","replacement":"a:"},{"kind":"insert","text":"n"}])",
       "批量改名被拒绝：冲突 0 项、非法 1 项、可执行 1 项"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fill(dir, {"a.txt", "b.txt", "c.txt", "d.txt", "nkeep.txt"});
    const auto before = contents(dir);
    auto report = apply_batch(dir.path(), items_in(dir, c.selected), rules_of(c.rules));
    ASSERT_FALSE(report) << c.what;
    // OpError takes the message first and the code second, the reverse of how PrintTo shows it.
    EXPECT_EQ(report.error(), (OpError{c.message, "badPlan"})) << c.what;
    EXPECT_EQ(contents(dir), before) << c.what;
  }
}

// An item naming something outside its folder is refused, never followed.
TEST(RenameApply, ItemNamesNeverLeaveTheFolder) {
  TempDir root;
  test::make_dirs(root / "dir");
  test::write_file(root / "outside.txt", "o");
  test::write_file(root / "dir/in.txt", "i");
  // The second item is harmless on its own and counts as applicable; it must stay put all the
  // same, because the batch is refused as a whole.
  std::vector<BatchItem> items = {{root / "outside.txt", "../outside.txt", false},
                                  {root / "dir/in.txt", "in.txt", false}};
  auto plan = plan_dir(root / "dir", items, rules_of(R"([{"kind":"insert","text":"x"}])"));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->entries[0].status, PlanStatus::Invalid);
  auto report = apply_batch(root / "dir", items, rules_of(R"([{"kind":"insert","text":"x"}])"));
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message, "批量改名被拒绝：冲突 0 项、非法 1 项、可执行 1 项");
  EXPECT_TRUE(test::exists(root / "outside.txt"));
  EXPECT_TRUE(test::exists(root / "dir/in.txt"));
}

TEST(RenameApply, FolderErrors) {
  TempDir dir;
  test::write_file(dir / "file", "x");
  struct Case {
    std::string dir;
    OpError want;
  };
  // The folder is checked before the plan: with no items, a good folder would give "badPlan"
  // instead. Blanks alone count as an empty path.
  const Case cases[] = {
      {"   ", {"invalid path syntax", "invalidPath"}},
      {"", {"invalid path syntax", "invalidPath"}},
      {dir / "file", {"target is not a directory", "notADir"}},
      {dir / "missing", {"path not found", "notFound"}},
  };
  for (const auto& c : cases) {
    auto plan = plan_dir(c.dir, {}, {});
    ASSERT_FALSE(plan) << c.dir;
    EXPECT_EQ(plan.error(), c.want) << c.dir;
    auto report = apply_batch(c.dir, {}, {});
    ASSERT_FALSE(report) << c.dir;
    EXPECT_EQ(report.error(), c.want) << c.dir;
  }
  // Listing reports the system's own error text with the code "io", while planning turns the same
  // missing folder into "notFound".
  auto listing = rename_batch::list_names(dir / "missing");
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error(), (OpError{"No such file or directory (os error 2)", "io"}));
}

TEST(RenameApply, ListsEveryName) {
  TempDir dir;
  // Hidden files, leftovers of earlier batches and undecodable names all occupy a name, so a
  // listing that dropped one would hide a conflict from the planner.
  fill(dir, {"a", ".hidden", ".tw-rn-1-0-left", "bad\xC3"});
  test::make_dirs(dir / "sub");
  auto names = rename_batch::list_names(dir.path());
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  // A name that is not UTF-8 as it is on disk, never as a look-alike.
  EXPECT_EQ(*names, (Names{".hidden", ".tw-rn-1-0-left", "a", "bad\xC3", "sub"}));
}

// A folder whose reading fails (the network folder of a process that has
// ended but not been reaped fails every read): the listing ends there
// instead of asking again for ever.
TEST(RenameApply, AFolderThatFailsToReadEndsItsListing) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  siginfo_t info{};
  // WNOWAIT waits for the end but leaves the child a zombie, so its /proc entry is still there for
  // the two calls below.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);  // ended, not reaped
  const std::string folder = "/proc/" + std::to_string(child) + "/net";
  auto names = rename_batch::list_names(folder);
  auto plan = plan_dir(folder, {{folder + "/x", "x", false}}, rules_of(R"([{"kind":"insert","text":"n"}])"));
  ::waitpid(child, nullptr, 0);
  // Where the folder cannot even be opened there is nothing to test. The child has been reaped by
  // now, so skipping leaves no zombie behind.
  if (!names) GTEST_SKIP() << names.error().message;
  EXPECT_TRUE(names->empty());
  ASSERT_TRUE(plan) << plan.error().message;
  // With no names read, "nx" meets no conflict and the row is ok.
  EXPECT_EQ(plan->okCount, 1u);
}

TEST(RenameApply, PlansFromTheFolderAsItIsNow) {
  TempDir dir;
  fill(dir, {"b.txt"});
  auto items = items_in(dir, {"b.txt"});
  auto rules = rules_of(R"([{"kind":"insert","text":"a"}])");
  auto plan = plan_dir(dir.path(), items, rules);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->canApply);
  // The new name would be "ab.txt". The plan compares without regard to letter case, so AB.TXT is
  // a conflict even on a file system that could hold both.
  test::write_file(dir / "AB.TXT", "new");  // appears after the preview
  auto report = apply_batch(dir.path(), items, rules);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message, "批量改名被拒绝：冲突 1 项、非法 0 项、可执行 0 项");
  EXPECT_EQ(contents(dir), (Names{"AB.TXT=new", "b.txt=b.txt"}));
}

TEST(RenameApply, SingleFailuresAreReportedAndTheRestGoesOn) {
  LogCapture logs;
  TempDir dir;
  // 250 bytes plus at least 11 for the shortest temporary prefix is over what a file name may
  // hold, so this row also sends a cut name through a real rename; with "n" in front it ends at
  // 251.
  const std::string long_name(250, 'l');
  fill(dir, {"a.txt", "c.txt"});
  test::write_file(dir / long_name, "long");
  // c.txt is the fourth item, hence index 3; the order of the push_back calls below must keep it
  // there.
  test::make_dirs(dir / temp_of(3, "c.txt"));  // c.txt cannot leave its name
  std::vector<BatchItem> items = items_in(dir, {"a.txt"});
  // Not on disk, yet the plan accepts it: the missing file is noticed only when its rename fails.
  items.push_back({dir / "gone.txt", "gone.txt", false});
  items.push_back({dir / long_name, long_name, false});
  items.push_back({dir / "c.txt", "c.txt", false});
  auto report = apply_batch(dir.path(), items, rules_of(R"([{"kind":"insert","text":"n"}])"));
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->done, 2u);
  EXPECT_EQ(report->failed, 2u);
  EXPECT_EQ(report->errors, (std::vector<ApplyError>{{"gone.txt", "notFound", "path not found"},
                                                     {"c.txt", "destExists", "destination already exists"}}));
  EXPECT_EQ(contents(dir),
            (Names{temp_of(3, "c.txt") + "/", "c.txt=c.txt", "na.txt=a.txt", "n" + long_name + "=long"}));
  auto warned = logs.with_message("batch rename stage-1 failed");
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_EQ(warned[0].target, "tarnwick::rename_batch");
  EXPECT_EQ(warned[0].level, log::Level::Warn);
  EXPECT_EQ(warned[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                  {"from", "gone.txt"}, {"code", "notFound"}, {"fe", "path not found"}}));
  auto applied = logs.with_message("batch rename applied");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].level, log::Level::Info);
  // The log names the resolved folder, so the expected value goes through canonical too; a
  // temporary folder may be reached through a link.
  EXPECT_EQ(applied[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                   {"dir", fs::canonical(dir.path()).string()}, {"done", "2"}, {"failed", "2"}}));
}

// ab.txt cannot leave its name in stage 1 (a folder sits on its temporary
// name), so b.txt finds ab.txt still taken in stage 2 and goes back.
TEST(RenameApply, StageTwoFailureRollsBack) {
  LogCapture logs;
  TempDir dir;
  fill(dir, {"b.txt", "ab.txt"});
  // ab.txt is second in the selection, so its index is 1.
  test::make_dirs(dir / temp_of(1, "ab.txt"));
  auto report =
      apply_batch(dir.path(), items_in(dir, {"b.txt", "ab.txt"}), rules_of(R"([{"kind":"insert","text":"a"}])"));
  ASSERT_TRUE(report) << report.error().message;
  // Errors come in the order they happen: ab.txt fails in the first stage and so stands before
  // b.txt, though b.txt is first in the batch.
  EXPECT_EQ(*report, (ApplyReport{0,
                                  2,
                                  {{"ab.txt", "destExists", "destination already exists"},
                                   {"b.txt", "destExists", "destination already exists"}}}));
  EXPECT_EQ(contents(dir), (Names{temp_of(1, "ab.txt") + "/", "ab.txt=ab.txt", "b.txt=b.txt"}));
  auto warned = logs.with_message("batch rename stage-2 failed");
  // Only b.txt reached the second stage; ab.txt was reported as a first-stage failure.
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].fields, (std::vector<std::pair<std::string, std::string>>{{"from", "b.txt"},
                                                                                {"to", "ab.txt"},
                                                                                {"code", "destExists"},
                                                                                {"fe", "destination already exists"},
                                                                                {"rolled", "true"}}));
}

// y.txt stays (stage 1 blocked), w.txt takes x.txt's old name, so x.txt
// can reach neither y.txt nor its old name and keeps its temporary name.
TEST(RenameApply, FailedRestoreKeepsTheTemporaryName) {
  LogCapture logs;
  TempDir dir;
  // The order of selection matters: w.txt comes before x.txt and so has taken the name x.txt by
  // the time x.txt needs to go back. The other way round, x.txt would get its old name again and
  // w.txt would be the one to fail.
  fill(dir, {"y.txt", "w.txt", "x.txt"});
  test::make_dirs(dir / temp_of(0, "y.txt"));
  auto report = apply_batch(dir.path(), items_in(dir, {"y.txt", "w.txt", "x.txt"}),
                            rules_of(R"([{"kind":"replace","find":"y","replacement":"z"},
                                         {"kind":"replace","find":"x","replacement":"y"},
                                         {"kind":"replace","find":"w","replacement":"x"}])"));
  ASSERT_TRUE(report) << report.error().message;
  // The added text in the second message says that the rollback failed and the entry stays under
  // its temporary name, so the user can find it.
  EXPECT_EQ(*report,
            (ApplyReport{1,
                         2,
                         {{"y.txt", "destExists", "destination already exists"},
                          {"x.txt", "destExists", "destination already exists（回滚失败，条目留在临时名）"}}}));
  EXPECT_EQ(contents(dir),
            (Names{temp_of(0, "y.txt") + "/", temp_of(2, "x.txt") + "=x.txt", "x.txt=w.txt", "y.txt=y.txt"}));
  auto warned = logs.with_message("batch rename stage-2 failed");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].field("rolled"), "false");
}

// On a file system that tells letter case apart, a.txt's new name A.txt
// may belong to another entry; the rename refuses it instead of replacing.
TEST(RenameApply, NeverReplacesAnEntryTheSetsCannotSee) {
  TempDir dir;
  fill(dir, {"a.txt", "A.txt"});
  // Only a.txt is selected. To a plan that ignores case, A.txt is the item's own name, so the row
  // passes and the clash is met only at the rename itself.
  auto report = apply_batch(dir.path(), items_in(dir, {"a.txt"}), rules_of(R"([{"kind":"case","mode":"upper"}])"));
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(*report, (ApplyReport{0, 1, {{"a.txt", "destExists", "destination already exists"}}}));
  EXPECT_EQ(contents(dir), (Names{"A.txt=A.txt", "a.txt=a.txt"}));
}

// ---- commands -----------------------------------------------------------------

std::string args_json(const std::string& dir, std::string_view items, std::string_view rules) {
  return R"({"args":{"dir":)" + json::quote(dir) + R"(,"items":)" + std::string(items) + R"(,"rules":)" +
         std::string(rules) + "}}";
}

// The path is quoted but the name is pasted as it is, so it must need no escaping.
std::string item_json(const TempDir& dir, const char* name) {
  return R"({"path":)" + json::quote(dir / name) + R"(,"name":")" + name + R"(","isDir":false})";
}

TEST(RenameCommands, PreviewRepliesWithThePlanAndWritesNothing) {
  test::Harness h;
  TempDir dir;
  fill(dir, {"img.jpg", "IMG2.jpg"});
  const std::string items = "[" + item_json(dir, "img.jpg") + "," + item_json(dir, "IMG2.jpg") + "]";
  // With caseSensitive set, "IMG" matches only IMG2.jpg, giving pic2.jpg; img.jpg comes back as
  // unchanged, and one unchanged row does not keep the plan from being applied.
  auto r = h.call(
      "rename_batch_preview",
      args_json(dir.path(), items, R"([{"kind":"replace","find":"IMG","replacement":"pic","caseSensitive":true}])"));
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, R"({"plan":{"entries":[{"path":)" + json::quote(dir / "img.jpg") +
                        R"(,"from":"img.jpg","to":"img.jpg","status":"unchanged"},{"path":)" +
                        json::quote(dir / "IMG2.jpg") +
                        R"(,"from":"IMG2.jpg","to":"pic2.jpg","status":"ok"}],"okCount":1,"unchangedCount":1,)"
                        R"("conflictCount":0,"invalidCount":0,"canApply":true}})");
  EXPECT_EQ(contents(dir), (Names{"IMG2.jpg=IMG2.jpg", "img.jpg=img.jpg"}));
  // A preview leaves no record in the log, which keeps only what changed files.
  EXPECT_TRUE(StateStore::make(h.data_dir() + "/data").read_log(10).empty());
}

TEST(RenameCommands, ApplyRepliesAndRecordsTheOutcome) {
  test::Harness h;
  TempDir dir;
  fill(dir, {"a", "b", "c"});
  std::string items = "[" + item_json(dir, "a") + "," + item_json(dir, "gone") + "," + item_json(dir, "b") + "," +
                      item_json(dir, "c") + "]";
  // The folder text is recorded as it was sent, blanks and all.
  const std::string sent = " " + dir.path() + " ";
  // The command has to trim the blanks to find the folder. Numbers are given out by position
  // before anything is renamed, so "gone" uses up 2 and b becomes "3-b" though the file is
  // missing.
  auto r = h.call("rename_batch_apply", args_json(sent, items, R"([{"kind":"number","sep":"-"}])"));
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(
      r.json,
      R"({"report":{"done":3,"failed":1,"errors":[{"from":"gone","code":"notFound","message":"path not found"}]}})");
  EXPECT_EQ(contents(dir), (Names{"1-a=a", "3-b=b", "4-c=c"}));
  auto log = StateStore::make(h.data_dir() + "/data").read_log(10);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["section"], "files");
  EXPECT_EQ(log[0]["action"], "renameBatch");
  EXPECT_EQ(log[0]["detail"], "3 ok / 1 failed in " + sent);
  // The written record must begin with "action", so the order of the keys is part of what is
  // checked.
  EXPECT_EQ(json::write(log[0]).find(R"({"action":"renameBatch","detail":)"), 0u);
}

// The window's batches are journalled in the user's own folder: a state
// folder that cannot be written stops none; no place for the journal
// refuses the batch before any rename.
TEST(RenameCommands, TheJournalNeedsNoStateFolderButAPlaceOfItsOwn) {
  const char* rules = R"([{"kind":"insert","text":"n-"}])";
  {
    test::Harness h;
    TempDir dir;
    fill(dir, {"a"});
    // With a plain file at this path no folder can be made there, whatever rights the test runs
    // with; taking away write permission would not stop root.
    test::write_file(h.data_dir() + "/data", "");  // a file where the state folder must be
    auto r = h.call("rename_batch_apply", args_json(dir.path(), "[" + item_json(dir, "a") + "]", rules));
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(contents(dir), (Names{"n-a=a"}));
  }
  test::Harness h;
  TempDir dir;
  fill(dir, {"a"});
  test::write_file(h.data_dir() + "/journals", "");  // a file where the journals must go
  auto r = h.call("rename_batch_apply", args_json(dir.path(), "[" + item_json(dir, "a") + "]", rules));
  EXPECT_FALSE(r.ok);
  // The delimiter x is needed because the expected text itself contains a bracket followed by a
  // quote, which would end a plain raw string.
  EXPECT_EQ(r.json, R"({"code":"io","message":"cannot write the rename journal in )" + h.data_dir() +
                        R"x(/journals: Not a directory (os error 20)"})x");
  EXPECT_EQ(contents(dir), (Names{"a=a"}));
}

TEST(RenameCommands, ErrorsBecomeCommandErrors) {
  struct Case {
    const char* command;
    std::string dir;
    const char* rules;
    const char* reply;
  };
  TempDir dir;
  fill(dir, {"file", "a"});
  const std::string items = "[" + item_json(dir, "a") + "]";
  // All these arguments parse, so the errors come from the command itself and are replies with a
  // code and a message. Blank folders and a zero step are caught by the preview as well as by the
  // apply where both are listed; the last row fails because no rule means no change.
  const Case cases[] = {
      {"rename_batch_preview", dir / "file", "[]", R"({"code":"notADir","message":"target is not a directory"})"},
      {"rename_batch_apply", dir / "file", "[]", R"({"code":"notADir","message":"target is not a directory"})"},
      {"rename_batch_preview", "  ", "[]", R"({"code":"invalidPath","message":"invalid path syntax"})"},
      {"rename_batch_apply", "  ", "[]", R"({"code":"invalidPath","message":"invalid path syntax"})"},
      {"rename_batch_preview", dir.path(), R"([{"kind":"number","step":0}])",
       R"({"code":"badRule","message":"序号步长不能为 0"})"},
      {"rename_batch_apply", dir.path(), "[]",
       R"({"code":"badPlan","message":"批量改名被拒绝：冲突 0 项、非法 0 项、可执行 0 项"})"},
  };
  for (const auto& c : cases) {
    test::Harness h;
    // A capture for each case, so the single warning expected below belongs to this call.
    LogCapture logs;
    auto r = h.call(c.command, args_json(c.dir, items, c.rules));
    EXPECT_FALSE(r.ok) << c.command << " " << c.dir;
    EXPECT_EQ(r.json, c.reply) << c.command << " " << c.dir;
    auto warned = logs.with_message("rename batch rule error");
    ASSERT_EQ(warned.size(), 1u) << c.command;
    EXPECT_EQ(warned[0].target, std::string("tarnwick::") + c.command);
    // The logged fields are taken from the expected reply, so the log and the reply cannot drift
    // apart unnoticed.
    auto reply = json::parse(c.reply);
    EXPECT_EQ(warned[0].fields,
              (std::vector<std::pair<std::string, std::string>>{{"code", (*reply)["code"].get<std::string>()},
                                                                {"message", (*reply)["message"].get<std::string>()}}));
    // A refused batch is not recorded, not even for the apply command.
    EXPECT_TRUE(StateStore::make(h.data_dir() + "/data").read_log(10).empty()) << c.command;
  }
}

TEST(RenameCommands, ArgumentErrorsFailBeforeTheBody) {
  test::Harness h;
  TempDir dir;
  fill(dir, {"a"});
  struct Case {
    const char* command;
    std::string args;
    std::string text;
  };
  const std::string items = "[" + item_json(dir, "a") + "]";
  // The two large integers lie one step outside 64 bits: 18446744073709551616 is 2^64, and
  // -9223372036854775809 is one below the lowest signed value. "case_sensitive" and
  // "caseSensitive" name the same field, so giving both is a duplicate.
  const Case cases[] = {
      {"rename_batch_preview", "{}",
       "invalid args `args` for command `rename_batch_preview`: command rename_batch_preview missing required key "
       "args"},
      {"rename_batch_apply", "{}",
       "invalid args `args` for command `rename_batch_apply`: command rename_batch_apply missing required key args"},
      {"rename_batch_apply", args_json(dir.path(), items, R"([{"kind":"Replace","find":"a","replacement":"b"}])"),
       "invalid args `args` for command `rename_batch_apply`: unknown variant `Replace`, expected one of `replace`, "
       "`insert`, `number`, `case`"},
      {"rename_batch_apply",
       args_json(dir.path(), items,
                 R"([{"kind":"replace","find":"a","replacement":"b","case_sensitive":true,"caseSensitive":true}])"),
       "invalid args `args` for command `rename_batch_apply`: duplicate field `case_sensitive`"},
      {"rename_batch_preview", R"({"args":{"dir":"/","items":[{"path":"p","name":"n"}],"rules":[]}})",
       "invalid args `args` for command `rename_batch_preview`: missing field `isDir`"},
      {"rename_batch_preview", args_json(dir.path(), items, R"([{"kind":"number","start":18446744073709551616}])"),
       "invalid args `args` for command `rename_batch_preview`: invalid value: integer `18446744073709551616`, "
       "expected u64"},
      {"rename_batch_preview", args_json(dir.path(), items, R"([{"kind":"number","pad":-9223372036854775809}])"),
       "invalid args `args` for command `rename_batch_preview`: invalid value: integer `-9223372036854775809`, "
       "expected u32"},
      {"rename_batch_preview", R"({"args":"x"})",
       "invalid args `args` for command `rename_batch_preview`: invalid type: string \"x\", expected struct "
       "RenameBatchPreviewArgs"},
  };
  for (const auto& c : cases) {
    auto r = h.call(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.args;
    // Argument errors are answered with a bare JSON string, not with the object of code and
    // message that the command's own errors use.
    EXPECT_EQ(r.json, json::quote(c.text)) << c.args;
  }
  EXPECT_EQ(contents(dir), (Names{"a=a"}));
  EXPECT_TRUE(StateStore::make(h.data_dir() + "/data").read_log(10).empty());
}

}  // namespace
}  // namespace tw
