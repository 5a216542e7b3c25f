// Batch rename from a plan file and folder sync, run for real: dry runs
// that change nothing, applies with their summaries and per-item failures,
// and the plan file's strict reading.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "cli/cli_runner.h"
#include "helpers/process.h"
#include "helpers/temp.h"

namespace tw::test {
namespace {

class CliBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    env = isolated_env(root.path());
    make_dirs(root / "r/x.dir");
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) write_file(root / ("r/" + std::string(n)), n);
  }
  // Writes a plan file (with "{T}" expanded) and returns its path.
  std::string plan(const std::string& name, const std::string& text) {
    write_file(root / name, expand(text, root.path()));
    return root / name;
  }
  TempDir root;
  CliEnv env;
};

const std::string kUpperExt = R"([{"kind":"case","mode":"upper","scope":"ext"}])";

TEST_F(CliBatch, PlanFileIsReadStrictly) {
  plan("empty.json", R"({"dir":"{T}/r","items":[],"rules":[]})");
  plan("norules.json", R"({"dir":"{T}/r","items":["a.txt"]})");
  plan("twice.json", R"({"dir":"{T}/r","dir":"{T}/r","items":["a.txt"],"rules":[]})");
  plan("trailing.json", R"({"dir":"x","items":["a"],"rules":[]} x)");
  plan("number.json", "5");
  plan("badrule.json", R"({"dir":"{T}/r","items":["a.txt"],"rules":[{"kind":"replace","find":"","replacement":"x"}]})");
  plan("latin1.json", "{\"dir\":\"\xe9\"}");
  expect_cases(
      {
          fails({"rename", "--batch", "{T}/empty.json"}, "[badPlan] 计划文件 items 为空"),
          fails({"rename", "--batch", "{T}/norules.json"},
                "[badPlan] 计划文件解析失败: missing field `rules` at line 1 column {N}"),
          fails({"rename", "--batch", "{T}/twice.json", "-n"},
                "[badPlan] 计划文件解析失败: duplicate field `dir` at line 1 column {N}"),
          fails({"rename", "--batch", "{T}/trailing.json"},
                "[badPlan] 计划文件解析失败: trailing characters at line 1 column 38"),
          fails({"rename", "--batch", "{T}/number.json"},
                "[badPlan] 计划文件解析失败: invalid type: integer `5`, expected struct CliRenamePlan "
                "at line 1 column 1"),
          fails({"rename", "--batch", "{T}/badrule.json", "-n"}, "[badRule] 替换规则的查找内容不能为空"),
          fails({"rename", "--batch", "nope.json"},
                "[badPlan] 计划文件读取失败 nope.json: No such file or directory (os error 2)"),
          fails({"rename", "--batch", "{T}/r"}, "[badPlan] 计划文件读取失败 {T}/r: Is a directory (os error 21)"),
          fails({"rename", "--batch", "/dev/zero"}, "[badPlan] 计划文件读取失败 /dev/zero: not a regular file"),
          fails({"rename", "--batch", "{T}/latin1.json"},
                "[badPlan] 计划文件读取失败 {T}/latin1.json: stream did not contain valid UTF-8"),
      },
      env, root.path());
  EXPECT_TRUE(exists(root / "r/a.txt"));
}

TEST_F(CliBatch, DryRunRenamesNothing) {
  // A folder has no extension, so "x.dir" stays as it is (named twice, as
  // a folder both times); "b.txt" and "B.txt" meet on one new name.
  plan("p.json", R"({"dir":"{T}/r","comment":"ignored","items":["a.txt","x.dir","b.txt","B.txt","x.dir"],"rules":)" +
                     kUpperExt + "}");
  plan("arr.json", R"(["{T}/r",["c.txt"],[{"kind":"insert","position":"prefix","text":"a:"}]])");
  expect_cases(
      {
          {{"rename", "--batch", "{T}/p.json", "-n"},
           "{T}/r  (5 items, DRY-RUN)\n"
           "OK       a.txt -> a.TXT\n"
           "SAME     x.dir -> x.dir\n"
           "CONFLICT b.txt -> b.TXT\n"
           "CONFLICT B.txt -> B.TXT\n"
           "SAME     x.dir -> x.dir\n"
           "ok=1 unchanged=2 conflict=2 invalid=0 canApply=false\n",
           "",
           0},
          {{"rename", "--dry-run", "--batch", "{T}/arr.json"},
           "{T}/r  (1 items, DRY-RUN)\n"
           "INVALID  c.txt -> a:c.txt\n"
           "ok=0 unchanged=0 conflict=0 invalid=1 canApply=false\n",
           "",
           0},
          // Applied, the same plan is refused whole.
          fails({"rename", "--batch", "{T}/p.json"}, "[badPlan] 批量改名被拒绝：冲突 2 项、非法 0 项、可执行 1 项"),
      },
      env, root.path());
  for (const char* n : {"a.txt", "b.txt", "c.txt", "x.dir"}) EXPECT_TRUE(exists(root / ("r/" + std::string(n)))) << n;
}

TEST_F(CliBatch, ApplyReportsEachFailureAndEndsWithStatusOne) {
  plan("ok.json", R"({"dir":"{T}/r","items":["a.txt","b.txt"],"rules":)" + kUpperExt + "}");
  expect_cases({{{"rename", "--batch", "{T}/ok.json"}, "rename → 2 ok, 0 failed\n", "", 0}}, env, root.path());
  EXPECT_EQ(read_file(root / "r/a.TXT"), "a.txt");
  EXPECT_EQ(read_file(root / "r/b.TXT"), "b.txt");

  // An item that is not in the folder plans as "ok" and fails alone.
  plan("one_missing.json", R"({"dir":"{T}/r","items":["c.txt","gone.txt","x.dir"],"rules":)"
                           R"([{"kind":"insert","position":"prefix","text":"n-"}]})");
  expect_cases({{{"rename", "--batch", "{T}/one_missing.json"},
                 "rename → 2 ok, 1 failed\n",
                 "  [notFound] gone.txt: path not found\n1 项未改名\n",
                 1}},
               env, root.path());
  EXPECT_EQ(read_file(root / "r/n-c.txt"), "c.txt");
  EXPECT_TRUE(exists(root / "r/n-x.dir"));
}

// Names that are not UTF-8, named in the plan file by their escaped bytes:
// planned, printed and renamed as those bytes.
TEST_F(CliBatch, NamesThatAreNotUtf8AreRenamedByTheirBytes) {
  make_dirs(root / "odd");
  std::string items, listing;
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string name = "h" + std::string(1, static_cast<char>(b)) + ".txt";
    write_file(root / ("odd/" + name), name);
    items += fmt::format("{}\"h\\udc{:02x}.txt\"", b == 0x80 ? "" : ",", b);
    listing += "OK       " + name + " -> x" + name + "\n";
  }
  plan("odd.json", R"({"dir":"{T}/odd","items":[)" + items + R"(],"rules":[{"kind":"insert","text":"x"}]})");
  expect_cases(
      {{{"rename", "--batch", "{T}/odd.json", "-n"},
        "{T}/odd  (128 items, DRY-RUN)\n" + listing + "ok=128 unchanged=0 conflict=0 invalid=0 canApply=true\n",
        "",
        0},
       {{"rename", "--batch", "{T}/odd.json"}, "rename → 128 ok, 0 failed\n", "", 0}},
      env, root.path());
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string name = "h" + std::string(1, static_cast<char>(b)) + ".txt";
    EXPECT_EQ(read_file(root / ("odd/x" + name)), name);
  }
}

TEST_F(CliBatch, LinksPlanAsWhatTheyPointAt) {
  // The folder's listing gives a link's type as a link: a link to a folder
  // plans as a folder (no extension), one to a file as a file.
  std::filesystem::create_directory_symlink("x.dir", std::filesystem::path(root / "r/to.dir"));
  std::filesystem::create_symlink("a.txt", std::filesystem::path(root / "r/to.txt"));
  plan("links.json", R"({"dir":"{T}/r","items":["to.dir","to.txt"],"rules":)" + kUpperExt + "}");
  expect_cases({{{"rename", "--batch", "{T}/links.json", "-n"},
                 "{T}/r  (2 items, DRY-RUN)\n"
                 "SAME     to.dir -> to.dir\n"
                 "OK       to.txt -> to.TXT\n"
                 "ok=1 unchanged=1 conflict=0 invalid=0 canApply=true\n",
                 "",
                 0}},
               env, root.path());
}

// How many names of the folder start with each prefix.
struct Census {
  size_t temp = 0, renamed = 0, old = 0;
};
Census census(const std::string& dir) {
  Census c;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n.starts_with(".tw-rn-")) ++c.temp;
      else if (n.starts_with("n-")) ++c.renamed;
      else if (n.starts_with("f")) ++c.old;
    }
    ::closedir(d);
  }
  return c;
}

// A batch killed at any point between its two stages is settled by the
// next start of the program: each entry under its old name or its new one.
TEST_F(CliBatch, AnApplyKilledMidwayIsSettledByTheNextStart) {
  constexpr size_t kCount = 20000;
  std::string items;
  for (size_t i = 0; i < kCount; ++i) items += fmt::format("{}\"f{}\"", i ? "," : "", i);
  plan("big.json", R"({"dir":"{T}/big","items":[)" + items + R"(],"rules":[{"kind":"insert","text":"n-"}]})");
  std::vector<std::string> vars;
  for (const auto& [k, v] : env.vars)
    if (v) vars.push_back(k + "=" + *v);

  struct Point {
    const char* what;
    bool (*reached)(const Census&);
  };
  const Point points[] = {
      {"early in the first stage", [](const Census& c) { return c.temp > 0; }},
      {"late in the first stage", [](const Census& c) { return c.temp >= kCount / 2; }},
      {"early in the second stage", [](const Census& c) { return c.renamed > 0; }},
      {"late in the second stage", [](const Census& c) { return c.renamed >= kCount / 2; }},
  };
  size_t cut_short = 0;
  for (const auto& p : points) {
    const std::string dir = root / "big";
    remove_tree(dir);
    make_dirs(dir);
    for (size_t i = 0; i < kCount; ++i) write_file(dir + "/f" + std::to_string(i), "");
    {
      ChildProcess run({cli_path(), "rename", "--batch", root / "big.json"}, vars);
      while (run.running() && !p.reached(census(dir))) {
      }
      if (run.pid() > 0) ::kill(run.pid(), SIGKILL);
    }  // and waited for
    if (census(dir).temp > 0) ++cut_short;

    CliRun next = run_cli({"log", "1"}, env);
    EXPECT_EQ(next.status, 0) << p.what << ": " << next.err;
    const Census after = census(dir);
    EXPECT_EQ(after.temp, 0u) << p.what;
    EXPECT_EQ(after.old + after.renamed, kCount) << p.what;
    for (size_t i = 0; i < kCount; ++i) {
      const bool old = exists(dir + "/f" + std::to_string(i)), renamed = exists(dir + "/n-f" + std::to_string(i));
      ASSERT_NE(old, renamed) << p.what << ": f" << i;
    }
    // Nothing is left to settle.
    std::vector<std::string> journals;
    for (const auto& e : std::filesystem::directory_iterator(root / "appdata/com.tarnwick.app"))
      if (e.path().filename().string().starts_with("rename-journal-")) journals.push_back(e.path());
    EXPECT_TRUE(journals.empty()) << p.what;
  }
  // At least one kill caught the batch between its stages.
  EXPECT_GT(cut_short, 0u);
  CliRun log = run_cli({"log", "20"}, env);
  EXPECT_NE(log.out.find("[files] renameBatchRecovered"), std::string::npos) << log.out;
}

// Where the journals of batches live now, whatever the state folder is.
std::string journal_dir(const TempDir& root) { return root / "home/.local/state/com.tarnwick.app/rename-journals"; }

std::vector<std::string> journals_in(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename().string().starts_with("rename-journal-")) out.push_back(e.path());
  return out;
}

// A batch of `count` files "f<i>" in `dir` with the prefix "n-", written as
// the plan file `name`.
void big_batch(const std::function<std::string(const std::string&, const std::string&)>& plan, const std::string& dir,
               const std::string& name, size_t count) {
  remove_tree(dir);
  make_dirs(dir);
  std::string items;
  for (size_t i = 0; i < count; ++i) {
    write_file(dir + "/f" + std::to_string(i), "");
    items += fmt::format("{}\"f{}\"", i ? "," : "", i);
  }
  plan(name, R"({"dir":")" + dir + R"(","items":[)" + items + R"(],"rules":[{"kind":"insert","text":"n-"}]})");
}

// The journal lives in the user's own state folder, so a batch is protected
// with no state folder at all, or one that cannot be written; without a
// place for it the batch is refused before any rename.
TEST_F(CliBatch, EveryBatchIsJournalledInTheUsersOwnFolder) {
  auto planner = [this](const std::string& n, const std::string& t) { return plan(n, t); };
  constexpr size_t kCount = 20000;
  const std::string dir = root / "big";
  struct Case {
    const char* what;
    std::function<void(CliEnv&)> setup;
  };
  const Case cases[] = {
      {"no state folder", [](CliEnv& e) { e.vars["APPDATA"] = std::nullopt; }},
      {"a state folder that cannot be written", [this](CliEnv&) { write_file(root / "appdata/com.tarnwick.app", ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CliEnv e = env;
    c.setup(e);
    big_batch(planner, dir, "big.json", kCount);
    {
      CliProcess run({"rename", "--batch", root / "big.json"}, e);
      ASSERT_TRUE(eventually([&] { return !run.running() || census(dir).temp > 0; }));
      ASSERT_TRUE(run.running()) << "the batch ended before it could be cut short";
      EXPECT_EQ(journals_in(journal_dir(root)).size(), 1u);
      ::kill(run.pid(), SIGKILL);
      run.finish();
    }
    // The next start settles it: every entry under its old name or its new one.
    CliRun next = run_cli({"list", dir}, e);
    EXPECT_EQ(next.status, 0) << next.err;
    const Census after = census(dir);
    EXPECT_EQ(after.temp, 0u);
    EXPECT_EQ(after.old + after.renamed, kCount);
    EXPECT_TRUE(journals_in(journal_dir(root)).empty());
    remove_tree(root / "appdata/com.tarnwick.app");
  }

  // No place for the journal: refused whole, with what and where.
  make_dirs(root / "r2");
  write_file(root / "r2/a.txt", "a");
  plan("r2.json", R"({"dir":"{T}/r2","items":["a.txt"],"rules":[{"kind":"insert","text":"n-"}]})");
  remove_tree(root / "home/.local/state");
  write_file(root / "home/.local/state", "");
  CliEnv no_home = env;
  no_home.vars["HOME"] = std::nullopt;
  no_home.vars["XDG_STATE_HOME"] = std::nullopt;
  expect_cases({fails({"rename", "--batch", "{T}/r2.json"},
                      "[io] cannot write the rename journal in {T}/home/.local/state/com.tarnwick.app/rename-journals: "
                      "Not a directory (os error 20)")},
               env, root.path());
  expect_cases({fails({"rename", "--batch", "{T}/r2.json"},
                      "[io] cannot write the rename journal: unknown home folder: HOME is not set")},
               no_home, root.path());
  EXPECT_EQ(read_file(root / "r2/a.txt"), "a");
  EXPECT_FALSE(exists(root / "r2/n-a.txt"));
}

// Other runs starting while a batch runs leave its journal and its entries
// alone: the batch ends with every entry renamed.
TEST_F(CliBatch, AnotherRunNeverSettlesABatchStillRunning) {
  auto planner = [this](const std::string& n, const std::string& t) { return plan(n, t); };
  constexpr size_t kCount = 20000;
  const std::string dir = root / "big";
  big_batch(planner, dir, "big.json", kCount);
  CliProcess run({"rename", "--batch", root / "big.json"}, env);
  ASSERT_TRUE(eventually([&] { return !run.running() || census(dir).temp > 0; }));
  int starts = 0;
  while (run.running()) {
    EXPECT_EQ(run_cli({"list", root.path()}, env).status, 0);
    ++starts;
  }
  CliRun done = run.finish();
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, fmt::format("rename → {} ok, 0 failed\n", kCount));
  EXPECT_GT(starts, 0);
  const Census after = census(dir);
  EXPECT_EQ(after.renamed, kCount);
  EXPECT_EQ(after.temp + after.old, 0u);
  EXPECT_TRUE(journals_in(journal_dir(root)).empty());
}

// A folder among the items takes its own new name (it has no extension),
// and so does its journal entry: a batch cut short in its second stage,
// with the folder still under its temporary name, is settled to that name.
TEST_F(CliBatch, AFolderOfABatchCutShortIsSettledToItsOwnNewName) {
  constexpr size_t kCount = 20000;
  const std::string dir = root / "mixed";
  std::string items;
  for (size_t i = 0; i < kCount; ++i) items += fmt::format("\"f{}\",", i);
  // Last, so that it is still under its temporary name early in the second stage.
  plan("mixed.json", R"({"dir":")" + dir + R"(","items":[)" + items +
                         R"("d.x"],"rules":[{"kind":"insert","text":"-n","position":"suffix"}]})");
  // As after any earlier batch: the journals' folder is there.
  make_dirs(journal_dir(root));
  bool caught = false;
  for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
    remove_tree(dir);
    make_dirs(dir + "/d.x");
    write_file(dir + "/d.x/inside", "i");
    for (size_t i = 0; i < kCount; ++i) write_file(dir + "/f" + std::to_string(i), "");
    {
      CliProcess run({"rename", "--batch", root / "mixed.json"}, env);
      ASSERT_TRUE(eventually([&] { return !run.running() || exists(dir + "/f0-n"); }));
      if (run.running()) ::kill(run.pid(), SIGKILL);
      run.finish();
    }
    caught = !exists(dir + "/d.x") && !exists(dir + "/d.x-n");
    // The next start settles it.
    CliRun next = run_cli({"list", dir}, env);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(exists(dir + "/d-n.x"));
    const std::string folder = exists(dir + "/d.x-n") ? dir + "/d.x-n" : dir + "/d.x";
    EXPECT_EQ(read_file(folder + "/inside"), "i");
    const Census after = census(dir);
    EXPECT_EQ(after.temp, 0u);
    for (size_t i = 0; i < kCount; i += 997)
      EXPECT_NE(exists(dir + "/f" + std::to_string(i)), exists(dir + "/f" + std::to_string(i) + "-n")) << i;
    EXPECT_TRUE(journals_in(journal_dir(root)).empty());
  }
  EXPECT_TRUE(caught) << "no run was cut short with the folder under its temporary name";
}

// An entry already at one of the batch's own temporary names (a process of
// the same id left it) is none of the batch's: neither the batch nor the
// next start after a kill moves it, and its entry keeps its old name. The
// program is started with a known id: forked, it waits until the entry is
// there, then runs.
TEST_F(CliBatch, AnEntryAtTheBatchsOwnTemporaryNameIsLeftAlone) {
  constexpr size_t kCount = 20000;
  const std::string dir = root / "own";
  big_batch([&](const std::string& n, const std::string& t) { return plan(n, t); }, dir, "own.json", kCount);
  make_dirs(journal_dir(root));
  std::vector<std::string> vars;
  for (const auto& [k, v] : env.vars)
    if (v) vars.push_back(k + "=" + *v);
  for (const bool cut : {false, true}) {
    if (cut) big_batch([&](const std::string& n, const std::string& t) { return plan(n, t); }, dir, "own.json", kCount);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const std::string cli = cli_path(), batch = root / "own.json";
    std::vector<char*> argv = {const_cast<char*>(cli.c_str()), const_cast<char*>("rename"),
                               const_cast<char*>("--batch"), const_cast<char*>(batch.c_str()), nullptr};
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      char c;
      ::close(go[1]);
      if (::read(go[0], &c, 1) != 1) ::_exit(2);
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(3);
    }
    ::close(go[0]);
    const std::string foreign = dir + "/.tw-rn-" + std::to_string(child) + "-0-f0";
    make_dirs(foreign);
    write_file(foreign + "/keep", "mine");
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    int status = 0;
    if (cut) {
      while (::waitpid(child, &status, WNOHANG) == 0 && census(dir).renamed == 0) {
      }
      ::kill(child, SIGKILL);
    }
    ::waitpid(child, &status, 0);
    if (!cut) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;  // f0 failed
    }

    CliRun next = run_cli({"log", "1"}, env);
    EXPECT_EQ(next.status, 0) << cut << ": " << next.err;
    EXPECT_EQ(read_file(foreign + "/keep"), "mine") << cut;
    EXPECT_TRUE(exists(dir + "/f0")) << cut;
    const Census after = census(dir);
    EXPECT_EQ(after.temp, 1u) << cut;  // the foreign entry alone
    EXPECT_EQ(after.old + after.renamed, kCount) << cut;
    if (!cut) {
      EXPECT_EQ(after.renamed, kCount - 1);
    }
    EXPECT_TRUE(journals_in(journal_dir(root)).empty()) << cut;
    remove_tree(foreign);
  }
}

// A journal an earlier version left in the state folder is settled at start
// as before, and recorded in the operation log there.
TEST_F(CliBatch, JournalsLeftInTheStateFolderByEarlierVersionsAreSettled) {
  make_dirs(root / "old");
  write_file(root / "old/.tw-rn-1-0-a.txt", "a");
  struct ::stat st {};
  ASSERT_EQ(::stat((root / "old").c_str(), &st), 0);
  make_dirs(root / "appdata/com.tarnwick.app");
  // Written by a process long gone, which holds no lock on it.
  write_file(
      root / "appdata/com.tarnwick.app/rename-journal-999999999-0.json",
      fmt::format(
          R"({{"dir":"{}","dev":{},"ino":{},"steps":[{{"from":"a.txt","temp":".tw-rn-1-0-a.txt","to":"b.txt"}}]}})"
          "\nstage2\n",
          root / "old", st.st_dev, st.st_ino));
  CliRun next = run_cli({"log", "5"}, env);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(read_file(root / "old/b.txt"), "a");
  EXPECT_TRUE(journals_in(root / "appdata/com.tarnwick.app").empty());
  EXPECT_NE(next.out.find("renameBatchRecovered"), std::string::npos) << next.out;
}

class CliSync : public ::testing::Test {
 protected:
  void SetUp() override {
    env = isolated_env(root.path());
    make_dirs(root / "L/sub");
    make_dirs(root / "R");
    write_file(root / "L/a.txt", "a");
    write_file(root / "L/sub/b.txt", "b");
    write_file(root / "L/same.txt", "s");
    write_file(root / "R/same.txt", "s");
    write_file(root / "R/extra.txt", "e");
    write_file(root / "R/newer.txt", "right");
    write_file(root / "L/newer.txt", "left!");
    set_mtime(root / "L/same.txt", 1714540020);
    set_mtime(root / "R/same.txt", 1714540020);
    set_mtime(root / "R/newer.txt", 1714540020);
    set_mtime(root / "L/newer.txt", 1714540080);
  }
  TempDir root;
  CliEnv env;
};

TEST_F(CliSync, DryRunListsOperationsAndChangesNothing) {
  make_dirs(root / "L2");
  write_file(root / "L2/same.txt", "s");
  set_mtime(root / "L2/same.txt", 1714540020);
  make_dirs(root / "R2");
  write_file(root / "R2/same.txt", "s");
  set_mtime(root / "R2/same.txt", 1714540020);
  expect_cases(
      {
          {{"sync", "{T}/L", "{T}/R", "--delete", "-n"},
           "{T}/L ↔ {T}/R  (DRY-RUN, 4 项操作)\n"
           "拷贝 左→右     missing  a.txt\n"
           "删除 右       extra    extra.txt\n"
           "拷贝 左→右     newer    newer.txt\n"
           "拷贝 左→右     missing  sub/b.txt\n"
           "拷贝左→右=3 拷贝右→左=0 删左=0 删右=1 跳过=1 歧义=0\n",
           "",
           0},
          {{"sync", "{T}/L", "{T}/R", "-d", "rtl", "--dry-run"},
           "{T}/L ↔ {T}/R  (DRY-RUN, 1 项操作)\n"
           "拷贝 右→左     missing  extra.txt\n"
           "拷贝左→右=0 拷贝右→左=1 删左=0 删右=0 跳过=4 歧义=0\n",
           "",
           0},
          {{"sync", "{T}/L2", "{T}/R2", "-n"},
           "{T}/L2 ↔ {T}/R2  (DRY-RUN, 0 项操作)\n拷贝左→右=0 拷贝右→左=0 删左=0 删右=0 跳过=1 歧义=0\n",
           "",
           0},
      },
      env, root.path());
  EXPECT_TRUE(exists(root / "R/extra.txt"));
  EXPECT_FALSE(exists(root / "R/a.txt"));
  EXPECT_EQ(read_file(root / "R/newer.txt"), "right");
}

TEST_F(CliSync, FoldersThatCannotBeSynced) {
  expect_cases(
      {
          fails({"sync", "{T}/L", "{T}/L"}, "[sameDir] sameDir: left and right are the same directory"),
          fails({"sync", "{T}/L", "{T}/L/sub", "-n"},
                "[overlap] overlap: directories overlap (one contains the other)"),
          fails({"sync", "{T}/L", "{T}/missing"}, "[notFound] notFound: path not found"),
          fails({"sync", "{T}/L/a.txt", "{T}/R"}, "[notADir] notADir: not a directory: {T}/L/a.txt"),
      },
      env, root.path());
}

TEST_F(CliSync, ApplyCopiesTrashesAndReportsFailures) {
  // A folder where a file must go: that one copy fails, the rest goes on.
  write_file(root / "L/c.txt", "c");
  make_dirs(root / "R/c.txt");
  expect_cases({{{"sync", "{T}/L", "{T}/R", "--delete"},
                 "sync → 4 ok, 1 failed\n",
                 "  [io] c.txt: io error: Is a directory (os error 21)\n1 项未同步\n",
                 1}},
               env, root.path());
  EXPECT_EQ(read_file(root / "R/a.txt"), "a");
  EXPECT_EQ(read_file(root / "R/sub/b.txt"), "b");
  EXPECT_EQ(read_file(root / "R/newer.txt"), "left!");
  EXPECT_FALSE(exists(root / "R/extra.txt"));
  EXPECT_EQ(read_file(root / "home/.local/share/Trash/files/extra.txt"), "e");
}

// Another program edits a file of a sync's target while the sync runs: once
// the sync's scan has read the file's folder (its reading closes the
// folder), and long before the sync's own turn comes to that file (1,000
// copies or deletions come first). Whatever the timing, the edit must
// survive: the sync either leaves the file and reports it, or acted before
// the edit.
class CliSyncRace : public ::testing::Test {
 protected:
  void SetUp() override {
    env = isolated_env(root.path());
    make_dirs(root / "L/zz");
    make_dirs(root / "R/zz");
  }
  // Runs `args`; as soon as the sync has read R/zz, writes `victim` there.
  CliRun run_while_editing(const std::vector<std::string>& args, const std::string& victim) {
    const int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(in, 0);
    EXPECT_GE(::inotify_add_watch(in, (root / "R/zz").c_str(), IN_CLOSE_NOWRITE | IN_ONLYDIR), 0);
    CliProcess sync(args, env);
    const bool read = wait_for_close(in);
    if (read) write_file(victim, kEdit);
    ::close(in);
    CliRun r = sync.finish();
    EXPECT_TRUE(read) << "the sync never read " << root / "R/zz";
    return r;
  }
  static bool wait_for_close(int in) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{in, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      for (ssize_t n = ::read(in, buf, sizeof buf); n > 0; n = ::read(in, buf, sizeof buf)) {
        for (char* at = buf; at < buf + n;) {
          auto* e = reinterpret_cast<inotify_event*>(at);
          if ((e->mask & IN_CLOSE_NOWRITE) && (e->mask & IN_ISDIR) && e->len == 0) return true;
          at += sizeof(inotify_event) + e->len;
        }
      }
    }
    return false;
  }
  void expect_edit_kept(const CliRun& r, const std::string& victim, const std::string& rel) {
    ASSERT_TRUE(exists(victim)) << r.out << r.err;
    EXPECT_EQ(read_file(victim), kEdit) << r.out << r.err;
    if (r.status != 0)
      EXPECT_NE(r.err.find("changed during the sync: " + std::string(root / "R") + "/" + rel), std::string::npos)
          << r.err;
    else EXPECT_EQ(r.err, "");
  }
  static constexpr const char* kEdit = "edited by another program";
  TempDir root;
  CliEnv env;
};

TEST_F(CliSyncRace, ATwoWaySyncNeverReplacesAFileEditedWhileItRuns) {
  for (int i = 0; i < 1000; ++i) write_file(root / fmt::format("L/a{:04}.txt", i), "x");
  write_file(root / "L/zz/t.txt", "left, newer");
  write_file(root / "R/zz/t.txt", "right, older");
  set_mtime(root / "R/zz/t.txt", 1714540020);
  set_mtime(root / "L/zz/t.txt", 1714540080);
  const std::string victim = root / "R/zz/t.txt";
  CliRun r = run_while_editing({"sync", root / "L", root / "R", "--direction", "both"}, victim);
  expect_edit_kept(r, victim, "zz/t.txt");
  EXPECT_EQ(read_file(root / "R/a0999.txt"), "x");
}

TEST_F(CliSyncRace, ASyncNeverTrashesAnExtraEditedWhileItRuns) {
  for (int i = 0; i < 1000; ++i) write_file(root / fmt::format("R/a{:04}.txt", i), "x");
  const std::string victim = root / "R/zz/t.txt";
  write_file(victim, "extra");
  CliRun r = run_while_editing({"sync", root / "L", root / "R", "--delete"}, victim);
  expect_edit_kept(r, victim, "zz/t.txt");
  EXPECT_FALSE(exists(root / "R/a0999.txt"));
}

}  // namespace
}  // namespace tw::test
