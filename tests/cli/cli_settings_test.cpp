// Colour rules, shortcuts, quick launch and templates run for real on one
// state folder: sessions of command lines with exact output and status; a
// launcher really started; templates seeded and copied on disk.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cli/cli_runner.h"
#include "helpers/temp.h"

namespace tw::test {
namespace {

// Runs the real console program once per command line and compares its output, error text and exit
// status. What one run changes reaches the next through files below the test's root folder, so the
// cases of a list form one session: their order matters, and a failing case must leave the state
// as the next case expects it. Tests with more than one list go on from the state the earlier list
// left, with direct checks of the disk in between. Expected texts write the root folder as {T},
// while direct disk checks build real paths from `root`.
class CliSettings : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so no rule, shortcut or launcher carries
  // over from one test to another.
  void SetUp() override {
    env = isolated_env(root.path());
    make_dirs(root / "bin");
    make_dirs(root / "work");
    write_file(root / "work/f.txt", "x");
    // Launchers are found on this PATH only; the variables the built-in
    // candidates name are unset.
    env.vars["PATH"] = root / "bin";
    // An empty optional removes the variable instead of setting it to an empty text. That is why
    // kBuiltins can expect names such as %SystemRoot% unexpanded in the listing.
    for (const char* v : {"LOCALAPPDATA", "SystemRoot", "ProgramFiles"}) env.vars[v] = std::nullopt;
  }
  TempDir root;
  CliEnv env;
};

// The order starts as r1, r2, 规则三. Moving r1 up changes nothing, moving it down gives r2, r1, 规则三,
// and moving the last one down again changes nothing. An update replaces kind, value and colour
// but keeps the place. Unknown ids fail for update and move, yet removing r404 succeeds and leaves
// the count at 3.
TEST_F(CliSettings, ColourRules) {
  // The id column is padded by characters, not bytes: 规则三 is nine bytes in UTF-8 but gets eight
  // blanks where r1 gets nine.
  expect_cases(
      {
          ok({"color", "list"}, "（无着色规则；color add <id> <kind> <value> <color> 添加）\n"),
          ok({"color", "add", "r1", "ext", "txt", "red"}, "已添加着色规则（共 1 条）\n"),
          ok({"color", "add", "r2", "hidden", "", "blue"}, "已添加着色规则（共 2 条）\n"),
          ok({"color", "add", "规则三", "path", "/srv/数据", "teal"}, "已添加着色规则（共 3 条）\n"),
          fails({"color", "add", "r1", "ext", "md", "green"}, "[duplicate] duplicate: color rule id exists: r1"),
          fails({"color", "add", "r4", "ext", "txt", "magenta"},
                "[invalidEntry] invalidEntry: color must be one of [\"red\", \"orange\", \"amber\", \"green\", "
                "\"blue\", \"purple\", \"teal\", \"pink\"]"),
          fails({"color", "add", "r4", "size", "1", "red"},
                "[invalidEntry] invalidEntry: kind must be ext|hidden|readonly|path, got: size"),
          fails({"color", "add", "r4", "ext", " .. ", "red"}, "[invalidEntry] invalidEntry: ext rule requires a value"),
          ok({"color", "list"},
             " 1. r1         ext       txt                  red\n"
             " 2. r2         hidden                         blue\n"
             " 3. 规则三        path      /srv/数据              teal\n"),
          ok({"color", "update", "r1", "readonly", "", "pink"}, "已更新着色规则 r1（共 3 条）\n"),
          fails({"color", "update", "r9", "ext", "a", "red"}, "[notFound] notFound: color rule id not found: r9"),
          // At the top nothing moves; the line is the same.
          ok({"color", "move", "r1", "up"}, "已上移着色规则 r1\n"),
          ok({"color", "move", "r1", "down"}, "已下移着色规则 r1\n"),
          ok({"color", "move", "规则三", "down"}, "已下移着色规则 规则三\n"),
          fails({"color", "move", "r9", "up"}, "[notFound] notFound: color rule id not found: r9"),
          ok({"color", "list"},
             " 1. r2         hidden                         blue\n"
             " 2. r1         readonly                       pink\n"
             " 3. 规则三        path      /srv/数据              teal\n"),
          ok({"color", "remove", "r404"}, "已删除着色规则 r404（剩 3 条）\n"),
          ok({"color", "remove", "r2"}, "已删除着色规则 r2（剩 2 条）\n"),
      },
      env, root.path());
}

// Builds the expected listing from the factory table, with `overrides` replacing single
// combinations. An override for an action outside that table is silently ignored. Names must fit
// 12 bytes and combinations 16, because the unsigned subtractions for the padding would wrap
// around.
std::string shortcut_table(const std::map<std::string, std::string>& overrides) {
  // The order is part of the expected output, hence a vector: a map would sort the actions by
  // name.
  static const std::vector<std::pair<std::string, std::string>> factory = {
      {"rename", "F2"},  {"refresh", "F5"},   {"goUp", "Backspace"},  {"copy", "Ctrl+C"},
      {"cut", "Ctrl+X"}, {"paste", "Ctrl+V"}, {"selectAll", "Ctrl+A"}};
  // The headings are padded by characters: 2 + 10 = 12 and 2 + 14 = 16, the widths of the rows
  // below.
  std::string t = "动作" + repeat(" ", 10) + " 当前" + repeat(" ", 14) + " 说明\n";
  for (const auto& [action, combo] : factory) {
    auto it = overrides.find(action);
    const std::string shown = it == overrides.end() ? combo : it->second;
    // For rename overridden by Ctrl+Shift+R this gives 6 blanks after the name, 4 after the 12
    // letters of the combination, and the mark at the end.
    t += action + repeat(" ", 12 - action.size()) + " " + shown + repeat(" ", 16 - shown.size()) + " 出厂默认" +
         (it == overrides.end() ? "" : " (自定义)") + "\n";
  }
  return t;
}

// "Shift + Ctrl+R" comes back as Ctrl+Shift+R, without the blanks and with the modifiers in a
// fixed order. The number in each reply counts the overrides, and refused lines leave it alone. F6
// is refused for copy because an override holds it. Once rename is cleared, the last table shows
// F2 for both rename and copy.
TEST_F(CliSettings, Shortcuts) {
  expect_cases(
      {
          ok({"shortcut", "list"}, shortcut_table({})),
          ok({"shortcut", "set", "rename", "Shift + Ctrl+R"},
             "rename → Ctrl+Shift+R（覆盖 1 项；shortcut clear rename 恢复默认）\n"),
          ok({"shortcut", "set", "refresh", "F6"}, "refresh → F6（覆盖 2 项；shortcut clear refresh 恢复默认）\n"),
          ok({"shortcut", "list"}, shortcut_table({{"rename", "Ctrl+Shift+R"}, {"refresh", "F6"}})),
          fails({"shortcut", "set", "rename", "Hyper+R"}, "[invalidEntry] invalidEntry: bad modifier: Hyper"),
          fails({"shortcut", "set", "rename", "Q"}, "[invalidEntry] invalidEntry: bad key: Q"),
          fails({"shortcut", "set", "rename", "+"}, "[invalidEntry] invalidEntry: empty combo"),
          fails({"shortcut", "set", "copy", "F6"}, "[duplicate] duplicate: combo F6 already bound to refresh"),
          // Factory combinations are not compared.
          ok({"shortcut", "set", "copy", "F2"}, "copy → F2（覆盖 3 项；shortcut clear copy 恢复默认）\n"),
          fails({"shortcut", "set", "explode", "F9"},
                "[invalidEntry] invalidEntry: unknown shortcut action: explode (one of [\"rename\", \"refresh\", "
                "\"goUp\", \"copy\", \"cut\", \"paste\", \"selectAll\"])"),
          fails({"shortcut", "clear", "explode"},
                "[invalidEntry] invalidEntry: unknown shortcut action: explode (one of [\"rename\", \"refresh\", "
                "\"goUp\", \"copy\", \"cut\", \"paste\", \"selectAll\"])"),
          ok({"shortcut", "clear", "rename"}, "rename 已恢复默认（剩余覆盖 2 项）\n"),
          ok({"shortcut", "clear", "rename"}, "rename 已恢复默认（剩余覆盖 2 项）\n"),
          ok({"shortcut", "list"}, shortcut_table({{"refresh", "F6"}, {"copy", "F2"}})),
      },
      env, root.path());
}

// Only VS Code is found, because QuickLaunch puts a code.cmd into the one PATH folder, and its row
// shows the path found instead of a pattern. The builtin-wt row has to stay first: the second
// session cuts it off at the first line feed.
const std::string kBuiltins =
    "builtin-wt         内置   未检出  Windows Terminal [%LOCALAPPDATA%\\Microsoft\\WindowsApps\\wt.exe]\n"
    "builtin-powershell 内置   未检出  PowerShell [%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe]\n"
    "builtin-cmd        内置   未检出  CMD [%SystemRoot%\\System32\\cmd.exe]\n"
    "builtin-code       内置   可用   VS Code [{T}/bin/code.cmd]\n"
    "builtin-notepad    内置   未检出  Notepad [%SystemRoot%\\System32\\notepad.exe]\n";

// Two sessions share one state: c-mark, added in the first, is what the second disables, enables
// and removes.
TEST_F(CliSettings, QuickLaunch) {
  write_file(root / "bin/code.cmd", "");
  // The custom launcher writes the path it was given beside itself.
  write_file(root / "bin/mark", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.out\"\n");
  // The script is started by its path and needs the execute bits. With PATH reduced to bin it can
  // rely only on what the shell has built in, such as printf.
  ASSERT_EQ(::chmod((root / "bin/mark").c_str(), 0755), 0);
  expect_cases(
      {
          ok({"ql", "list"}, kBuiltins),
          ok({"ql", "add", "c-mark", "Mark", "{T}/bin/mark", "--arg", "{path}", "--scope", "file"},
             "已添加启动项（自定义共 1 项）\n"),
          fails({"ql", "add", "x", "n", "p"},
                "[invalidEntry] invalidEntry: custom quick launch id must start with 'c-' (no surrounding spaces, "
                "len>=3)"),
          fails({"ql", "add", "c-mark", "n", "p"}, "[duplicate] duplicate: quick launch id exists: c-mark"),
          fails({"ql", "add", "c-bad", "n", "p", "--arg", "{foo}"},
                "[invalidEntry] invalidEntry: unknown placeholder {foo} (only {dir}/{path})"),
          fails({"ql", "add", "c-bad", " ", "p"}, "[invalidEntry] invalidEntry: name and program are required"),
          fails({"ql", "update", "c-x", "X", "p"}, "[notFound] notFound: quick launch id not found: c-x"),
          ok({"ql", "update", "c-mark", "Marker", "{T}/bin/mark", "--arg", "{path}"},
             "已更新启动项 c-mark（自定义共 1 项）\n"),
          ok({"ql", "list"}, kBuiltins + "c-mark             自定义  可用   Marker [{T}/bin/mark]\n"),
          ok({"ql", "open", "c-mark", "{T}/work/f.txt"}, ""),
      },
      env, root.path());
  // Started without waiting: the launcher finishes on its own.
  // The shell makes the file before it writes: wait for the whole text.
  const std::string mark = root / "bin/mark.out";
  // The file may not exist yet, so that is asked before reading. An empty or half-written file
  // compares unequal and polling goes on; printf adds no line feed, so the whole text can match
  // exactly.
  EXPECT_TRUE(eventually([&] { return exists(mark) && read_file(mark) == root / "work/f.txt"; }));

  // Disabling, enabling and removing state the wanted end, so repeating one succeeds with the same
  // reply. The stored c-ghost adds no row to the listing. Opening tells three failures apart: an
  // entry that is disabled, an id without an entry, and an entry such as builtin-cmd whose program
  // is not there.
  expect_cases(
      {
          ok({"ql", "disable", "c-mark"}, "c-mark 已禁用\n"),
          ok({"ql", "disable", "c-mark"}, "c-mark 已禁用\n"),
          ok({"ql", "disable", "builtin-wt"}, "builtin-wt 已禁用\n"),
          // An id that names no launcher is stored all the same.
          ok({"ql", "disable", "c-ghost"}, "c-ghost 已禁用\n"),
          ok({"ql", "list"},
             "builtin-wt         内置   禁用   Windows Terminal [%LOCALAPPDATA%\\Microsoft\\WindowsApps\\wt.exe]\n" +
                 kBuiltins.substr(kBuiltins.find('\n') + 1) +
                 "c-mark             自定义  禁用   Marker [{T}/bin/mark]\n"),
          fails({"ql", "open", "c-mark", "{T}/work/f.txt"}, "[disabled] entry disabled: c-mark"),
          fails({"ql", "disable", "  "}, "[invalidEntry] invalidEntry: empty quick launch id"),
          ok({"ql", "enable", "c-mark"}, "c-mark 已启用\n"),
          ok({"ql", "enable", "builtin-wt"}, "builtin-wt 已启用\n"),
          ok({"ql", "list"}, kBuiltins + "c-mark             自定义  可用   Marker [{T}/bin/mark]\n"),
          fails({"ql", "open", "c-nope", "{T}/work"}, "[notFound] entry not found: c-nope"),
          fails({"ql", "open", "builtin-cmd", "{T}/work"}, "[notFound] program not found: builtin-cmd"),
          fails({"ql", "open", "c-mark", "{T}/none"}, "[notFound] No such file or directory (os error 2)"),
          ok({"ql", "remove", "c-mark"}, "已删除启动项 c-mark（自定义剩 0 项）\n"),
          ok({"ql", "remove", "c-mark"}, "已删除启动项 c-mark（自定义剩 0 项）\n"),
          ok({"ql", "list"}, kBuiltins),
      },
      env, root.path());
}

// A name already taken gets " (2)" before its extension, and a name with a path in it is refused
// as a name, not looked up. Names in the listing are padded to 40 characters, for example 14 + 26
// for the Markdown file.
TEST_F(CliSettings, Templates) {
  const std::string dir = "{T}/appdata/com.tarnwick.app/templates";
  expect_cases(
      {
          // The first listing seeds the folder with the three factory files.
          ok({"template", "list"}, "模板目录: " + dir + "\n" + "新建 CSV.csv" + repeat(" ", 30) + " 20 B\n" +
                                       "新建 Markdown.md" + repeat(" ", 26) + " 10 B\n" + "新建 文本文件.txt" +
                                       repeat(" ", 29) + " 0 B\n"),
          ok({"template", "new", "{T}/work", "新建 Markdown.md"}, "已创建 {T}/work/新建 Markdown.md\n"),
          ok({"template", "new", "{T}/work", "新建 Markdown.md"}, "已创建 {T}/work/新建 Markdown (2).md\n"),
          fails({"template", "new", "{T}/work", "不存在.txt"}, "[notFound] template not found: 不存在.txt"),
          fails({"template", "new", "{T}/work", "../x"}, "[invalidName] bad template name: ../x"),
          fails({"template", "new", "{T}/nowhere", "新建 CSV.csv"}, "[notFound] dest dir missing: {T}/nowhere"),
      },
      env, root.path());
  // These are the 10 B of the listing: 2 bytes for "# ", 6 for the two characters in UTF-8 and 2
  // line feeds.
  EXPECT_EQ(read_file(root / "work/新建 Markdown (2).md"), "# 标题\n\n");

  // The files go but their folder stays, and that keeps the next listing from seeding again.
  for (const char* f : {"新建 CSV.csv", "新建 Markdown.md", "新建 文本文件.txt"})
    remove_tree(root / ("appdata/com.tarnwick.app/templates/" + std::string(f)));
  expect_cases({ok({"template", "list"}, "模板目录: " + dir + "\n（模板目录为空）\n")}, env, root.path());
}

}  // namespace
}  // namespace tw::test
