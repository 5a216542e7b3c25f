// The console program's command line, run for real: every parse error
// text with the exit status 1 and nothing on standard output, the usage
// text and the version line.
#include <gtest/gtest.h>

#include "cli/cli_runner.h"
#include "helpers/temp.h"

namespace tw::test {
namespace {

// The unknown-command text naming `word`.
std::string unknown(const std::string& word) { return "未知命令: " + word + "（tarnwick help 查看用法）"; }

// A top-level command is recognised by its name together with its number of words, and the name is
// case-sensitive. `copy a` therefore reads as an unknown command, and the text names only the
// first word. For `trash`, `preview` and `drives` a surplus word has the same effect, while `list
// d extra` is still taken as `list` and fails later, on its options.
TEST(CliParse, UnknownCommandsAndShortfalls) {
  TempDir root;
  expect_cases(
      {
          fails({"LIST"}, unknown("LIST")),
          fails({"frobnicate", "x"}, unknown("frobnicate")),
          // Too few positional words make the command unknown, never "missing".
          fails({"list"}, unknown("list")),
          fails({"copy", "a"}, unknown("copy")),
          fails({"move", "a"}, unknown("move")),
          fails({"sync", "a"}, unknown("sync")),
          fails({"search", "d"}, unknown("search")),
          fails({"open"}, unknown("open")),
          fails({"trash"}, unknown("trash")),
          fails({"trash", "a", "b"}, unknown("trash")),
          fails({"preview", "a", "b"}, unknown("preview")),
          fails({"drives", "x"}, unknown("drives")),
      },
      isolated_env(root.path()), root.path());
}

// Words long enough to live on the heap, refused by an option check after
// the parser has copied them: under the sanitizer pass (leak detection on)
// a word left behind makes the program exit with the sanitizer's status.
TEST(CliParse, RefusedOptionsFreeTheWordsCopied) {
  TempDir root;
  // These four words are 45, 40, 39 and 31 bytes long. The common std::string implementations keep
  // only 15 or 22 characters inside the object, so every copy of one of these words takes a heap
  // allocation that a leak check can see. Shortening them would let the test pass without testing
  // anything.
  const std::string name = "a-connection-name-longer-than-any-inline-text";
  const std::string remote = "/remote/folder/with/a/long/path/name.bin";
  const std::string local = "/local/folder/with/a/long/path/name.bin";
  const std::string bogus = "--an-option-nobody-defines-here";
  // The refused word comes last in each row, so the positional words before it have already been
  // accepted when the error is raised. Two rows put a valid `-y` or `--overwrite` in front of it,
  // so the scan has also got past one good option by then.
  expect_cases(
      {
          fails({"remote", "download", name, remote, local, bogus}, "未知选项: " + bogus),
          fails({"remote", "upload", local, name, remote, "-y", bogus}, "未知选项: " + bogus),
          fails({"shelf", "copy", local, bogus}, "未知选项: " + bogus),
          fails({"shelf", "move", local, "--overwrite", bogus}, "未知选项: " + bogus),
      },
      isolated_env(root.path()), root.path());
}

// The runner fails any run that ends with a sanitizer's report, and only
// those: a word echoed back in an error is no report.
TEST(CliParse, TheRunnerTellsASanitizerReport) {
  // Both true rows hold a line that begins with `SUMMARY: ` followed by a sanitizer's name. The
  // false rows lack one half of that: two have the same words in the middle of a line, behind the
  // program's own text, and one starts the line correctly but names no sanitizer. The first true
  // row also shows that ordinary error text may come before the report, and the second that a
  // final newline is not needed.
  const struct {
    std::string err;
    bool report;
  } cases[] = {
      {"template new 需要 <name>\n\n==9196==ERROR: LeakSanitizer: detected memory leaks\n\n"
       "SUMMARY: AddressSanitizer: 63 byte(s) leaked in 2 allocation(s).\n",
       true},
      {"src/x.cpp:3:5: runtime error: signed integer overflow\nSUMMARY: UndefinedBehaviorSanitizer: "
       "undefined-behavior src/x.cpp:3:5",
       true},
      {"未知命令: SUMMARY: AddressSanitizer: x（tarnwick help 查看用法）\n", false},
      {"  [io] a: SUMMARY: AddressSanitizer: x\n", false},
      {"SUMMARY: no sanitizer here\n", false},
      {"", false},
  };
  // The checked text is added to the failure message, because the table is a loop and the line
  // number alone would not tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(sanitizer_report(c.err), c.report) << c.err;
}

// Once the positional words are taken, a leftover word is refused as an unknown option even
// without a dash, as with `extra` or `plan.json`. The word is echoed whole: `--port=22` is not
// split at the equals sign, since a value has to be a word of its own. Short options are
// case-sensitive, so `-A` is not `-a`.
TEST(CliParse, UnknownOptions) {
  TempDir root;
  // Some rows are incomplete as well as wrong, which fixes the order of the checks. `rename
  // plan.json` has no `--batch`, and `remote update n --bogus` changes nothing, yet both report
  // the unknown word. The scan over the options thus comes before the check that something
  // required was given.
  expect_cases(
      {
          fails({"list", "d", "extra"}, "未知选项: extra"),
          fails({"list", "d", "-A"}, "未知选项: -A"),
          fails({"copy", "a", "b", "--force"}, "未知选项: --force"),
          fails({"move", "a", "b", "c"}, "未知选项: c"),
          fails({"rename", "--bogus"}, "未知选项: --bogus"),
          fails({"rename", "plan.json"}, "未知选项: plan.json"),
          fails({"sync", "a", "b", "c"}, "未知选项: c"),
          fails({"open", "p", "--bogus"}, "未知选项: --bogus"),
          fails({"search", "d", "q", "x"}, "未知选项: x"),
          fails({"remote", "add", "n", "h", "--port=22"}, "未知选项: --port=22"),
          fails({"remote", "update", "n", "--bogus"}, "未知选项: --bogus"),
          fails({"remote", "test", "n", "x"}, "未知选项: x"),
          fails({"remote", "download", "n", "r", "l", "x"}, "未知选项: x"),
          fails({"remote", "upload", "l", "n", "r", "x"}, "未知选项: x"),
          fails({"shelf", "copy", "d", "x"}, "未知选项: x"),
          fails({"shelf", "move", "d", "--all"}, "未知选项: --all"),
          fails({"ql", "add", "c-1", "n", "p", "x"}, "未知选项: x"),
          fails({"ql", "update", "c-1", "n", "p", "--bogus"}, "未知选项: --bogus"),
          fails({"folderview", "set", "p", "--bogus"}, "未知选项: --bogus"),
          fails({"preset", "add", "n", "--bogus"}, "未知选项: --bogus"),
      },
      isolated_env(root.path()), root.path());
}

// A family name alone is a known command that lacks its second word, so the answer lists the
// sub-commands instead of calling the command unknown. Adding a sub-command to a family means
// changing the list in its row here.
TEST(CliParse, FamiliesWithoutOrWithUnknownSubCommands) {
  TempDir root;
  // In the second half, several refused words are valid elsewhere: `show` belongs to `remote`,
  // `clear` to `shelf` and `set` to `shortcut`. Each family has to match against its own names
  // only. `LIST` and `itemadd` show that case and the hyphen count too.
  expect_cases(
      {
          fails({"remote"}, "remote 缺少子命令（add/list/show/update/remove/test/ls/download/upload）"),
          fails({"shelf"}, "shelf 缺少子命令（add/list/remove/clear/copy/move）"),
          fails({"ql"}, "ql 缺少子命令（list/open/add/update/remove/enable/disable）"),
          fails({"template"}, "template 缺少子命令（list/new）"),
          fails({"color"}, "color 缺少子命令（list/add/update/remove/move）"),
          fails({"shortcut"}, "shortcut 缺少子命令（list/set/clear）"),
          fails({"group"}, "group 缺少子命令（list/add/rename/remove/item-add/item-remove）"),
          fails({"folderview"}, "folderview 缺少子命令（list/set/clear）"),
          fails({"preset"}, "preset 缺少子命令（list/add/rename/remove）"),
          fails({"fav"}, "fav 缺少子命令（list/add/remove）"),
          fails({"remote", "LIST"}, "未知 remote 子命令: LIST"),
          fails({"shelf", "show"}, "未知 shelf 子命令: show"),
          fails({"ql", "run"}, "未知 ql 子命令: run"),
          fails({"template", "add"}, "未知 template 子命令: add"),
          fails({"color", "set"}, "未知 color 子命令: set"),
          fails({"shortcut", "add"}, "未知 shortcut 子命令: add"),
          fails({"group", "itemadd"}, "未知 group 子命令: itemadd"),
          fails({"folderview", "get"}, "未知 folderview 子命令: get"),
          fails({"preset", "update"}, "未知 preset 子命令: update"),
          fails({"fav", "clear"}, "未知 fav 子命令: clear"),
      },
      isolated_env(root.path()), root.path());
}

// Three forms of the text are in use. Most sub-commands give one general text without saying which
// word is absent. `fav`, `template new`, `rename one` and the two shelf transfers name the first
// absent word, and `shelf add` and `shelf remove`, which take a list, ask for at least one path. A
// new sub-command needs a row in the form its family uses.
TEST(CliParse, MissingPositionalArguments) {
  TempDir root;
  // Rows such as `remote download n /r` stop one word short of a valid command, so a check that
  // asks for too few words fails here. The `rename one` rows grow by one word at a time and move
  // the complaint from `<dir>` to `<old>` to `<new>`. Without `one`, `rename` expects a plan, and
  // the flag `-n` alone does not replace it.
  expect_cases(
      {
          fails({"remote", "add", "n"}, "remote add 缺少参数"),
          fails({"remote", "show"}, "remote show 缺少参数"),
          fails({"remote", "update"}, "remote update 缺少参数"),
          fails({"remote", "remove"}, "remote remove 缺少参数"),
          fails({"remote", "test"}, "remote test 缺少参数"),
          fails({"remote", "ls"}, "remote ls 缺少参数"),
          fails({"remote", "download", "n", "/r"}, "remote download 缺少参数"),
          fails({"remote", "upload", "l", "n"}, "remote upload 缺少参数"),
          fails({"ql", "open", "id"}, "ql open 缺少参数"),
          fails({"ql", "add", "c-1", "n"}, "ql add 缺少参数"),
          fails({"ql", "update", "c-1"}, "ql update 缺少参数"),
          fails({"ql", "remove"}, "ql remove 缺少参数"),
          fails({"ql", "enable"}, "ql enable 缺少参数"),
          fails({"ql", "disable"}, "ql disable 缺少参数"),
          fails({"color", "add", "r1", "ext", "txt"}, "color add 缺少参数"),
          fails({"color", "update", "r1"}, "color update 缺少参数"),
          fails({"color", "remove"}, "color remove 缺少参数"),
          fails({"color", "move", "r1"}, "color move 缺少参数"),
          fails({"shortcut", "set", "rename"}, "shortcut set 缺少参数"),
          fails({"shortcut", "clear"}, "shortcut clear 缺少参数"),
          fails({"group", "add"}, "group add 缺少参数"),
          fails({"group", "rename", "sg-1"}, "group rename 缺少参数"),
          fails({"group", "remove"}, "group remove 缺少参数"),
          fails({"group", "item-add", "sg-1"}, "group item-add 缺少参数"),
          fails({"group", "item-remove", "sg-1"}, "group item-remove 缺少参数"),
          fails({"folderview", "set"}, "folderview set 缺少参数"),
          fails({"folderview", "clear"}, "folderview clear 缺少参数"),
          fails({"preset", "add"}, "preset add 缺少参数"),
          fails({"preset", "rename", "vp-1"}, "preset rename 缺少参数"),
          fails({"preset", "remove"}, "preset remove 缺少参数"),
          fails({"fav", "add"}, "fav add 需要 <path>"),
          fails({"fav", "remove"}, "fav remove 需要 <path>"),
          fails({"shelf", "copy"}, "shelf copy 需要 <dest_dir>"),
          fails({"shelf", "move"}, "shelf move 需要 <dest_dir>"),
          fails({"shelf", "add"}, "shelf add 至少需要一个路径"),
          fails({"shelf", "remove"}, "shelf remove 至少需要一个路径"),
          fails({"template", "new"}, "template new 需要 <dir>"),
          fails({"template", "new", "d"}, "template new 需要 <name>（模板文件名）"),
          fails({"rename", "one"}, "rename one 需要 <dir>"),
          fails({"rename", "one", "d"}, "rename one 需要 <old>"),
          fails({"rename", "one", "d", "a"}, "rename one 需要 <new>"),
          fails({"rename"}, "rename 需要 --batch <plan.json>（批量重命名计划文件）"),
          fails({"rename", "-n"}, "rename 需要 --batch <plan.json>（批量重命名计划文件）"),
      },
      isolated_env(root.path()), root.path());
}

// Each option stands at the very end of the line, the only place where its value can be absent,
// because otherwise the next word is taken as the value whatever it looks like. The positional
// words in front are complete, or their own check would answer first.
TEST(CliParse, MissingOptionValues) {
  TempDir root;
  // The short `-d` of `sync` is reported under its long name `--direction`, so both spellings give
  // the same text. `--batch` has wording of its own. In `remote update n --host` the absent value
  // is reported, not the lack of a change to make.
  expect_cases(
      {
          fails({"list", "d", "--limit"}, "--limit 需要参数"),
          fails({"list", "d", "--sort"}, "--sort 需要参数"),
          fails({"list", "d", "--dir"}, "--dir 需要参数"),
          fails({"search", "d", "q", "--limit"}, "--limit 需要参数"),
          fails({"sync", "a", "b", "-d"}, "--direction 需要参数"),
          fails({"sync", "a", "b", "--direction"}, "--direction 需要参数"),
          fails({"rename", "--batch"}, "--batch 需要计划文件路径"),
          fails({"remote", "add", "n", "h", "--port"}, "--port 需要参数"),
          fails({"remote", "add", "n", "h", "--user"}, "--user 需要参数"),
          fails({"remote", "add", "n", "h", "--auth"}, "--auth 需要参数"),
          fails({"remote", "add", "n", "h", "--key"}, "--key 需要参数"),
          fails({"remote", "add", "n", "h", "--password"}, "--password 需要参数"),
          fails({"remote", "update", "n", "--host"}, "--host 需要参数"),
          fails({"remote", "update", "n", "--rename"}, "--rename 需要参数"),
          fails({"remote", "test", "n", "--password"}, "--password 需要参数"),
          fails({"remote", "ls", "n", "/", "--sort"}, "--sort 需要参数"),
          fails({"ql", "add", "c-1", "n", "p", "--arg"}, "--arg 需要参数"),
          fails({"ql", "add", "c-1", "n", "p", "--scope"}, "--scope 需要参数"),
          fails({"folderview", "set", "p", "--view"}, "--view 需要参数"),
          fails({"folderview", "set", "p", "--group"}, "--group 需要参数"),
          fails({"preset", "add", "n", "--view"}, "--view 需要参数"),
          fails({"preset", "add", "n", "--group"}, "--group 需要参数"),
          fails({"preset", "add", "n", "--columns"}, "--columns 需要参数"),
      },
      isolated_env(root.path()), root.path());
}

// A number may start with a plus sign but needs digits after it, and nothing may follow them. The
// 20 nines exceed the 64-bit maximum 18446744073709551615 and are refused instead of wrapping
// round. A port has two kinds of refusal: 65536 is one more than 16 bits can hold and is not a
// valid number, while `+0` reads correctly as 0 and is then refused for being zero.
TEST(CliParse, BadValuesAndCombinations) {
  TempDir root;
  // The texts differ by command and must stay so: `remote add` echoes a bad `--auth` bare, while
  // `remote update` puts it in quotes inside Some(...), with the quote, backslash and newline
  // escaped. The password pair is refused in either order, so the check cannot depend on which
  // option came first. In `shelf add a --b --c` the first bad word is the one reported.
  expect_cases(
      {
          fails({"list", "d", "--limit", "-5"}, "--limit 非法数字: -5"),
          fails({"list", "d", "--limit", "5x"}, "--limit 非法数字: 5x"),
          fails({"list", "d", "--limit", "+"}, "--limit 非法数字: +"),
          fails({"list", "d", "--limit", ""}, "--limit 非法数字: "),
          fails({"list", "d", "--limit", "99999999999999999999"}, "--limit 非法数字: 99999999999999999999"),
          // The value is the next word whatever it looks like.
          fails({"list", "d", "--limit", "--all"}, "--limit 非法数字: --all"),
          fails({"log", "x"}, "log 条数非法: x"),
          fails({"log", "-1"}, "log 条数非法: -1"),
          fails({"remote", "add", "n", "h", "--port", "0"}, "--port 不能为 0"),
          fails({"remote", "add", "n", "h", "--port", "+0"}, "--port 不能为 0"),
          fails({"remote", "add", "n", "h", "--port", "65536"}, "--port 非法: 65536"),
          fails({"remote", "update", "n", "--port", "x"}, "--port 非法: x"),
          // Checked as soon as read: the unknown word after it is never reached.
          fails({"sync", "a", "b", "-d", "sideways", "--bogus"}, "--direction 仅支持 ltr|rtl|both: sideways"),
          fails({"sync", "a", "b", "--direction", "LTR"}, "--direction 仅支持 ltr|rtl|both: LTR"),
          fails({"ql", "add", "c-1", "n", "p", "--scope", "all", "--bogus"}, "--scope 仅支持 dir|file|both: all"),
          fails({"color", "move", "r1", "left"}, "color move 方向仅支持 up|down: left"),
          fails({"remote", "add", "n", "h", "--auth", "token"}, "--auth 仅支持 password|key: token"),
          fails({"remote", "update", "n", "--auth", "to\"k\\en\n"},
                "--auth 仅支持 password|key: Some(\"to\\\"k\\\\en\\n\")"),
          fails({"remote", "update", "n"}, "remote update 至少需要一个补丁选项"),
          fails({"remote", "update", "n", "--password", "pw", "--clear-password"},
                "--clear-password 与 --password 互斥"),
          fails({"remote", "update", "n", "--clear-password", "--password", "pw"},
                "--clear-password 与 --password 互斥"),
          fails({"folderview", "set", "p"}, "folderview set 至少需要一个 --view/--sort/--dir/--group"),
          fails({"shelf", "add", "a", "--b", "--c"}, "shelf add 路径不能以 -- 开头: --b"),
          fails({"shelf", "remove", "--"}, "shelf remove 路径不能以 -- 开头: --"),
      },
      isolated_env(root.path()), root.path());
}

TEST(CliParse, ParseErrorsTouchNothing) {
  TempDir root;
  CliEnv env = isolated_env(root.path());
  // Both commands would store something if they were complete, which makes them the ones to watch
  // for early writes.
  expect_cases({fails({"shelf", "add"}, "shelf add 至少需要一个路径"), fails({"fav", "add"}, "fav add 需要 <path>")},
               env, root.path());
  // The state folder must not even be created, so parsing has to finish before the program opens
  // or prepares its stored state.
  EXPECT_FALSE(exists(root / "appdata/com.tarnwick.app"));
}

// No arguments at all means help with status 0, not an error. After `-h` or `-V` the remaining
// words are not examined, so `--bogus` passes here although other commands refuse it.
TEST(CliParse, HelpAndVersion) {
  TempDir root;
  const std::string usage = read_file(TW_CLI_USAGE);
  // The fatal assertion ends the test before any run if the expected text was not read in full;
  // otherwise an empty text could be compared with the output. A change to the usage that adds or
  // removes lines has to change this number as well.
  ASSERT_EQ(lines_of(usage).size(), 80u);
  // The version is written out here on purpose of an exact match, so raising the program's version
  // means editing this string.
  const std::string version = "tarnwick v0.1.0\n";
  expect_cases(
      {
          {{}, usage, "", 0},
          {{"help"}, usage, "", 0},
          {{"-h", "whatever", "--bogus"}, usage, "", 0},
          {{"--help"}, usage, "", 0},
          {{"version"}, version, "", 0},
          {{"-V", "x"}, version, "", 0},
          {{"--version"}, version, "", 0},
      },
      isolated_env(root.path()), root.path());
}

TEST(CliParse, OutputThatCannotBeWrittenIsAFailure) {
  TempDir root;
  CliEnv env = isolated_env(root.path());
  // On Linux, opening /dev/full succeeds and each write to it fails with ENOSPC, which is error
  // 28. That gives a full disk without filling one, but it ties the test to that platform.
  env.stdout_path = "/dev/full";
  // The version line is short enough for a buffered stream to hold until it is flushed. A check
  // made only when the text is printed could miss the error, so the result of the final flush
  // matters too.
  const CliRun r = run_cli({"version"}, env);
  // The cause must reach standard error, since standard output is the stream that failed, and the
  // status must not stay 0, or a script would take the lost output for success.
  EXPECT_EQ(r.err, "标准输出写入失败: No space left on device (os error 28)\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace tw::test
