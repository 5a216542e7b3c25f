// The stored-record families run for real on one state folder: each table
// is a session of command lines in order, with exact output and status.
#include <gtest/gtest.h>

#include "cli/cli_runner.h"
#include "helpers/temp.h"

namespace tw::test {
namespace {

// GoogleTest builds a new fixture for each test, so each starts with an empty state folder and ids
// count from 1 again. Within one test the runs share the folder, and a row relies on the rows
// before it: moving or removing one changes later ids, counts and listings.
class CliRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    env = isolated_env(root.path());
    // `group item-add` refuses a path that does not exist, so a real folder and a real file are
    // needed.
    make_dirs(root / "d");
    write_file(root / "f.txt", "x");
  }
  std::string state_file() const { return root / "appdata/com.tarnwick.app/state.json"; }
  TempDir root;
  CliEnv env;
};

TEST_F(CliRecords, EveryFamilyNeedsTheStateFolder) {
  // The empty optional leaves the variable unset for the runs of this test, which is how the
  // program loses its state folder.
  env.vars["APPDATA"] = std::nullopt;
  const std::string no = "APPDATA 环境变量不可用";
  // Listing fails just like adding, so a reader never sees an empty list when the state cannot be
  // located. The text has no bracketed kind in front, unlike the refusals in the other tests.
  // `{N}` stands for the elapsed time, which varies between runs.
  expect_cases(
      {
          fails({"fav", "list"}, no),
          fails({"fav", "add", "{T}/d"}, no),
          fails({"group", "list"}, no),
          fails({"group", "add", "x"}, no),
          fails({"folderview", "list"}, no),
          fails({"folderview", "set", "/x", "--view", "icons"}, no),
          fails({"preset", "list"}, no),
          fails({"shelf", "list"}, no),
          fails({"shelf", "copy", "{T}/d"}, no),
          fails({"color", "list"}, no),
          fails({"shortcut", "list"}, no),
          fails({"ql", "list"}, no),
          fails({"template", "list"}, no),
          // File commands do not need it.
          ok({"list", "{T}/d"}, "{T}/d  (0 items, {N} ms)\n"),
      },
      env, root.path());
  // The folder must not appear at its usual place either: the program may not fall back to another
  // location.
  EXPECT_FALSE(exists(root / "appdata/com.tarnwick.app"));
}

// Paths are compared by a key that ignores a trailing backslash and letter case, so the second add
// keeps the count at 1 and the lower-case path removes the Projects entry. Removing an unknown
// path succeeds and leaves the count at 3. In the listing the name is the part after the last
// backslash: `Projects` has 8 characters, padded to 24, and one more space separates the columns,
// which makes 17 spaces. A path with forward slashes is shown whole.
TEST_F(CliRecords, Favourites) {
  expect_cases(
      {
          ok({"fav", "list"}, "（无收藏；右键文件或 fav add <path> 加入）\n"),
          ok({"fav", "add", "文档"}, "已收藏（共 1 项）\n"),
          // The same path key again changes nothing.
          ok({"fav", "add", "文档\\"}, "已收藏（共 1 项）\n"),
          ok({"fav", "add", "{T}/d"}, "已收藏（共 2 项）\n"),
          ok({"fav", "add", "C:\\Users\\demo\\Projects"}, "已收藏（共 3 项）\n"),
          // Names pad to 24 characters (not bytes); a longer one stays whole.
          ok({"fav", "list"}, "文档" + repeat(" ", 23) + "文档\n" + "{T}/d {T}/d\n" + "Projects" + repeat(" ", 17) +
                                  "C:\\Users\\demo\\Projects\n"),
          ok({"fav", "remove", "{T}/nothing"}, "已取消收藏（剩 3 项）\n"),
          ok({"fav", "remove", "c:\\users\\DEMO\\projects"}, "已取消收藏（剩 2 项）\n"),
      },
      env, root.path());
}

// Names are trimmed before they are checked, so one made of spaces is refused. After `sg-1` is
// removed, the next group is `sg-3`: a number taken from the count of groups would be 2 and clash
// with the one that remains. Adding the same item twice succeeds but lists it once. Removing an
// absent group or item is no error, but changing the items of an absent group is.
TEST_F(CliRecords, Groups) {
  expect_cases(
      {
          ok({"group", "list"}, "（无自定义分组；group add <name> 新建）\n"),
          ok({"group", "add", "工作"}, "已新建分组 sg-1 [工作]\n"),
          ok({"group", "add", "  家  "}, "已新建分组 sg-2 [家]\n"),
          fails({"group", "add", "  "}, "[invalidEntry] invalidEntry: group name required (≤40 chars)"),
          ok({"group", "rename", "sg-1", "工作区"}, "已重命名 sg-1 → 工作区\n"),
          fails({"group", "rename", "sg-9", "x"}, "[notFound] notFound: group not found: sg-9"),
          ok({"group", "item-add", "sg-1", "{T}/d"}, "已入组 sg-1: {T}/d\n"),
          ok({"group", "item-add", "sg-1", "{T}/f.txt"}, "已入组 sg-1: {T}/f.txt\n"),
          ok({"group", "item-add", "sg-1", "{T}/d"}, "已入组 sg-1: {T}/d\n"),
          fails({"group", "item-add", "sg-1", "/no/such/path"},
                "[notFound] notFound: No such file or directory (os error 2)"),
          fails({"group", "item-add", "sg-1", "sftp://h/x"},
                "[invalidPath] invalidPath: bad group item path: sftp://h/x"),
          fails({"group", "item-add", "sg-9", "{T}/d"}, "[notFound] notFound: group not found: sg-9"),
          ok({"group", "list"}, "sg-1 [工作区]\n    {T}/d\n    {T}/f.txt\nsg-2 [家]\n"),
          ok({"group", "item-remove", "sg-1", "{T}/D"}, "已出组 sg-1: {T}/D\n"),
          ok({"group", "item-remove", "sg-1", "{T}/none"}, "已出组 sg-1: {T}/none\n"),
          fails({"group", "item-remove", "sg-9", "{T}/d"}, "[notFound] notFound: group not found: sg-9"),
          ok({"group", "remove", "sg-404"}, "已删除分组 sg-404\n"),
          ok({"group", "remove", "sg-1"}, "已删除分组 sg-1\n"),
          ok({"group", "list"}, "sg-2 [家]\n"),
          ok({"group", "add", "三"}, "已新建分组 sg-3 [三]\n"),
      },
      env, root.path());
}

// A second `set` on a folder merges with the first: `/data` gets a view, then a direction, and the
// listing shows both. The confirmation echoes only the options of its own command, hence view=None
// the second time. Keys are lower-cased, so `/Zed` lists as `/zed` and `/DATA` clears `/data`. The
// allowed values differ by option: `kind` is a grouping but no sort key, and `size` the reverse.
// The refused sets on `/x` leave no entry behind.
TEST_F(CliRecords, FolderViews) {
  expect_cases(
      {
          ok({"folderview", "list"}, "（无文件夹视图覆盖；folderview set <path> --view ... 设置）\n"),
          ok({"folderview", "set", "/data", "--view", "icons"},
             "已设置 /data（view=Some(\"icons\") sort=None: group=None）\n"),
          ok({"folderview", "set", "/data", "--dir", "desc"}, "已设置 /data（view=None sort=None:desc group=None）\n"),
          ok({"folderview", "set", "/Zed", "--sort", "size", "--group", "kind", "--view", "columns"},
             "已设置 /Zed（view=Some(\"columns\") sort=Some(\"size\"): group=Some(\"kind\")）\n"),
          ok({"folderview", "set", "/Apple", "--sort", "mtime"},
             "已设置 /Apple（view=None sort=Some(\"mtime\"): group=None）\n"),
          fails({"folderview", "set", "/x", "--sort", "kind"},
                "[invalidEntry] invalidEntry: sort key must be name|size|mtime|type, got: kind"),
          fails({"folderview", "set", "/x", "--view", "tiles"},
                "[invalidEntry] invalidEntry: view mode must be details|icons|columns, got: tiles"),
          fails({"folderview", "set", "/x", "--dir", "up"},
                "[invalidEntry] invalidEntry: sort dir must be asc|desc, got: up"),
          fails({"folderview", "set", "/x", "--group", "size"},
                "[invalidEntry] invalidEntry: group by must be one of [\"none\", \"kind\", \"date\", \"ext\"]"),
          fails({"folderview", "set", "", "--view", "icons"}, "[invalidPath] invalidPath: empty folder path"),
          // In the order of the lower-cased keys, not the order of setting.
          ok({"folderview", "list"},
             "/apple\n    view=- sort=mtime:- group=-\n"
             "/data\n    view=icons sort=-:desc group=-\n"
             "/zed\n    view=columns sort=size:- group=kind\n"),
          ok({"folderview", "clear", "/DATA"}, "已清除 /DATA 的视图覆盖（恢复全局默认）\n"),
          ok({"folderview", "clear", "/nothing"}, "已清除 /nothing 的视图覆盖（恢复全局默认）\n"),
          ok({"folderview", "list"},
             "/apple\n    view=- sort=mtime:- group=-\n"
             "/zed\n    view=columns sort=size:- group=kind\n"),
      },
      env, root.path());
}

// The column text is split at commas, each part is trimmed and empty parts are dropped, so ` size,
// ,mtime` becomes size+mtime and ` , ` leaves nothing and is refused. One unknown column refuses
// the whole preset. Five refused adds lie between `vp-2` and the next success, which still gets
// `vp-3`: a refusal uses up no number.
TEST_F(CliRecords, Presets) {
  expect_cases(
      {
          ok({"preset", "list"}, "（无视图预设；preset add <name> --view ... 新建）\n"),
          ok({"preset", "add", "紧凑"}, "已新建预设 vp-1 [紧凑]\n"),
          ok({"preset", "add", " 宽 ", "--view", "icons", "--sort", "size", "--dir", "desc", "--group", "ext",
              "--columns", " size, ,mtime"},
             "已新建预设 vp-2 [宽]\n"),
          fails({"preset", "add", "紧凑"}, "[duplicate] duplicate: preset name exists: 紧凑"),
          fails({"preset", "add", "x", "--view", "tiles"},
                "[invalidEntry] invalidEntry: view mode must be details|icons|columns, got: tiles"),
          fails({"preset", "add", "x", "--sort", "kind"},
                "[invalidEntry] invalidEntry: sort key must be name|size|mtime|type, got: kind"),
          fails({"preset", "add", "x", "--columns", " , "}, "[invalidEntry] invalidEntry: columns must not be empty"),
          fails({"preset", "add", "x", "--columns", "size,width"},
                "[invalidEntry] invalidEntry: unknown column: width (one of [\"size\", \"mtime\", \"created\", "
                "\"type\", \"ext\", \"attrs\"])"),
          ok({"preset", "list"},
             "vp-1 [紧凑] view=details sort=name:asc group=none columns=size+mtime+type\n"
             "vp-2 [宽] view=icons sort=size:desc group=ext columns=size+mtime\n"),
          fails({"preset", "rename", "vp-404", "x"}, "[notFound] notFound: preset not found: vp-404"),
          fails({"preset", "rename", "vp-1", ""}, "[invalidEntry] invalidEntry: group name required (≤40 chars)"),
          ok({"preset", "rename", "vp-1", "小"}, "已重命名 vp-1 → 小\n"),
          ok({"preset", "remove", "vp-404"}, "已删除预设 vp-404\n"),
          ok({"preset", "remove", "vp-1"}, "已删除预设 vp-1\n"),
          ok({"preset", "add", "again"}, "已新建预设 vp-3 [again]\n"),
          ok({"preset", "list"},
             "vp-2 [宽] view=icons sort=size:desc group=ext columns=size+mtime\n"
             "vp-3 [again] view=details sort=name:asc group=none columns=size+mtime+type\n"),
      },
      env, root.path());
}

TEST_F(CliRecords, ARefusalSavesNothing) {
  // These two records make the later refusals happen for the intended reason: `sg-1` exists, so
  // only the item's path is wrong, and `P` clashes with the stored `p`, because preset names are
  // compared without regard to case.
  ASSERT_EQ(run_cli({"group", "add", "a"}, env).status, 0);
  ASSERT_EQ(run_cli({"preset", "add", "p"}, env).status, 0);
  const std::string before = read_file(state_file());
  const std::string log_before = read_file(root / "appdata/com.tarnwick.app/state-log.ndjson");
  // All of these lines parse, so each refusal comes from the checks on the record itself, the
  // stage closest to a save.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"group", "rename", "sg-9", "x"},
           {"group", "item-add", "sg-1", "{T}/none"},
           {"preset", "add", "P"},
           {"folderview", "set", "/x", "--view", "tiles"},
           {"color", "add", "r1", "ext", "", "red"},
           {"shortcut", "set", "rename", "Hyper+R"},
           {"ql", "add", "x", "n", "p"},
       }) {
    std::vector<std::string> expanded;
    // The words go straight to the runner here, so the `{T}` placeholder has to be replaced first.
    for (const auto& a : args) expanded.push_back(expand(a, root.path()));
    EXPECT_EQ(run_cli(expanded, env).status, 1) << args[0] << " " << args[1];
  }
  // The files are compared once, after all the rows. A difference shows that some refusal wrote
  // something, but not which one; running the rows singly would tell.
  EXPECT_EQ(read_file(state_file()), before);
  EXPECT_EQ(read_file(root / "appdata/com.tarnwick.app/state-log.ndjson"), log_before);
}

// An overlong path or text is refused in the family's form, and nothing is
// written.
TEST_F(CliRecords, OverlongTextsAreRefusedInTheFamilysForm) {
  // The first add creates the state file, so there is real content to compare afterwards.
  ASSERT_EQ(run_cli({"fav", "add", "a"}, env).status, 0);
  const std::string before = read_file(state_file());
  // The slash and 4095 letters make 4096 bytes, one more than a path may have. The program text of
  // a `ql` entry has its own limit of 4096, so that row needs 4097.
  const std::string path = "/" + repeat("p", 4095);
  expect_cases(
      {
          fails({"fav", "add", path}, "[io] path too long: 4096 bytes (at most 4095)"),
          fails({"folderview", "set", path, "--view", "icons"},
                "[invalidEntry] invalidEntry: path too long: 4096 bytes (at most 4095)"),
          fails({"ql", "add", "c-1", "n", repeat("p", 4097)},
                "[invalidEntry] invalidEntry: program too long: 4097 bytes (at most 4096)"),
      },
      env, root.path());
  EXPECT_EQ(read_file(state_file()), before);
}

TEST_F(CliRecords, AFailedSaveIsReportedInTheFamilysForm) {
  // This save has to come before the block below, since the last row reads the stored favourite
  // back.
  ASSERT_EQ(run_cli({"fav", "add", "a"}, env).status, 0);
  // A folder where the next state file must be written: no save succeeds.
  make_dirs(root / "appdata/com.tarnwick.app/state.json.tmp/x");
  // Opening a folder for writing fails with EISDIR, error 21 on Linux. The inner folder `x` keeps
  // it from being empty, so a plain rmdir could not clear the way.
  const std::string save_error = "Is a directory (os error 21)";
  // The prefix depends on the command, not only on the family: `shelf add` and `group add` repeat
  // the kind as `io:`, while `shelf clear` and the `fav` commands do not. The final listing shows
  // `a` alone, so neither the failed add nor the failed remove took effect, and reading still
  // works while saving does not.
  expect_cases(
      {
          fails({"fav", "add", "b"}, "[io] " + save_error),
          fails({"fav", "remove", "a"}, "[io] " + save_error),
          fails({"shelf", "add", "{T}/d"}, "[io] io: " + save_error),
          fails({"shelf", "clear"}, "[io] " + save_error),
          fails({"group", "add", "g"}, "[io] io: " + save_error),
          ok({"fav", "list"}, "a" + repeat(" ", 24) + "a\n"),
      },
      env, root.path());
}

}  // namespace
}  // namespace tw::test
