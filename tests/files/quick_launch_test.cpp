// Quick launch: environment references and PATH detection on fixture
// folders, placeholders, the custom-launcher checks, the store changes as
// they land on disk, and real starts of a recording script.
#include "files/quick_launch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "commands/quick_launch_cmd.h"
#include "helpers/harness.h"
#include "helpers/temp.h"
#include "platform/spawn.h"

namespace tw {

// GoogleTest finds this by argument-dependent lookup, which does not look into the unnamed
// namespace below, so it has to sit directly in tw. A failed comparison of errors then prints as
// "notFound: entry not found: c-none" instead of raw bytes.
void PrintTo(const OpError& e, std::ostream* os) { *os << e.code << ": " << e.message; }

namespace {

using test::lines_of;
using test::TempDir;
namespace ql = quick_launch;

// Sets (or unsets, with nullopt) one environment variable for a scope.
class EnvGuard {
 public:
  // The old value is copied before the change because setenv and unsetenv may invalidate the
  // pointer getenv returned. An empty string is a real value and sets the variable to nothing;
  // nullopt removes it.
  EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  // Guards end in reverse order of their making, so two on the same variable in nested scopes
  // unwind to the outermost value.
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  // A copy would put the old value back a second time, at whatever moment it went out of scope.
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  // Kept as a bare pointer, so the name must outlive the guard; the callers here pass string
  // literals.
  const char* name_;
  // Empty means the variable did not exist before, which the destructor must tell apart from a
  // variable set to "".
  std::optional<std::string> old_;
};

// Must return void because ASSERT_EQ leaves the function with a plain return. A failed chmod
// therefore ends this helper and marks the test failed, but the calling test carries on.
void write_exec(const std::string& path, std::string_view body) {
  test::write_file(path, body);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// Waits for a file the started program writes last; the bound only keeps a
// broken start from hanging the suite.
bool wait_for(const std::string& path) {
  // The steady clock does not jump when the system time is set, so the bound stays a true 30
  // seconds.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Existence is enough, with no check of the content, because the recorder renames a finished
  // file to this name as its last step.
  while (!test::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Processes whose parent is this one, with their state letter.
std::vector<std::string> own_children() {
  // Scans /proc rather than calling a wait function, which would itself reap a child and hide what
  // the tests look for.
  std::vector<std::string> out;
  const std::string me = std::to_string(::getpid());
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    // Process folders have purely numeric names; entries such as "self" or "meminfo" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    // pid (comm) state ppid ...; comm may hold blanks and parentheses.
    size_t close = stat.rfind(')');
    // A process may end between the listing and the read. Its stat then reads as empty, no ")" is
    // found, and it is passed over.
    if (close == std::string::npos) continue;
    // For "123 (a b) S 45 ..." the rest is " S 45 ...", which gives state "S" and ppid "45".
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    // A child that has exited but was not waited for still shows up here, with state Z. An empty
    // result therefore means neither a running child nor a zombie is left.
    if (ppid == me) out.push_back(name + " " + state);
  }
  return out;
}

// A launcher program that records its working folder, its arguments and
// its open descriptors (as `ls` inherits them) under $QL_OUT.
constexpr std::string_view kRecorder = R"sh(#!/bin/sh
out="$QL_OUT"
{ echo "cwd=$(pwd -P)"; for a in "$@"; do printf 'arg=%s\n' "$a"; done; } > "$out.tmp"
ls -l /proc/self/fd > "$out.fds" 2>&1
env > "$out.env"
mv "$out.tmp" "$out"
)sh";

// One run of the recorder script, put together by read_recorded from the three files it leaves
// behind.
struct Recorded {
  std::string cwd;
  std::vector<std::string> args;
  std::map<int, std::string> fds;  // descriptor → link target
  std::vector<std::string> env;    // NAME=value
};

// Call it after wait_for(out) has succeeded: the script writes ".fds" and ".env" before renaming
// the main file into place, so all three are complete by then.
Recorded read_recorded(const std::string& out) {
  Recorded r;
  for (const auto& line : lines_of(test::read_file(out))) {
    if (line.starts_with("cwd=")) r.cwd = line.substr(4);
    else if (line.starts_with("arg=")) r.args.push_back(line.substr(4));
  }
  for (const auto& line : lines_of(test::read_file(out + ".fds"))) {
    // Each descriptor is a link line of `ls -l` ending like "0 -> /dev/null". Lines without an
    // arrow, such as the "total" line, describe no descriptor.
    size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    // The search starts at the last digit before the arrow and runs backwards, so it stops at the
    // blank in front of the number. Starting at the arrow itself would find the arrow's own
    // leading blank.
    size_t blank = line.rfind(' ', arrow - 1);
    // With "... 12 -> /x" the number is the text between the two blanks, "12", and the target
    // begins 4 characters after the arrow's leading blank.
    r.fds[std::stoi(line.substr(blank + 1, arrow - blank - 1))] = line.substr(arrow + 4);
  }
  r.env = lines_of(test::read_file(out + ".env"));
  return r;
}

// The recorder reports `pwd -P`, which has symbolic links resolved, so an expected folder must be
// resolved too, or a linked temp folder would fail the comparison. Throws if the path does not
// exist.
std::string canonical(const std::string& p) { return std::filesystem::canonical(p).string(); }

// The name is fixed to "Tool"; tests that need another name, or a blank one, build the struct
// themselves.
QuickLaunchEntry entry(std::string id, std::string program, std::vector<std::string> args, std::string scope = "both") {
  return QuickLaunchEntry{std::move(id), "Tool", std::move(program), std::move(args), std::move(scope)};
}

// A log that was never created counts as zero lines, which lets the tests check that a refused
// change did not even create it.
size_t log_lines(const StateStore& st) {
  if (!test::exists(st.log_path())) return 0;
  return lines_of(test::read_file(st.log_path())).size();
}

// Gives a null value when nothing was logged, so a comparison on it fails instead of reading past
// an empty list.
json::Value last_log(const StateStore& st) {
  auto records = st.read_log(1);
  return records.empty() ? json::Value() : records.front();
}

// ---- environment references and detection ------------------------------------

TEST(QuickLaunchDetect, ExpandEnv) {
  // QL_T_EQ is stored in the environment as "QL_T_EQ=x=y". A plain lookup of the name "QL_T_EQ=x"
  // could match that text and return "y", so the "%QL_T_EQ=x%" case shows that names holding "="
  // are refused. QL_T_BAD holds a byte that is not UTF-8.
  EnvGuard a("QL_T_A", "va"), pct("QL_T_PCT", "%QL_T_A%"), none("QL_T_NONE", std::nullopt), eq("QL_T_EQ", "x=y"),
      bad("QL_T_BAD", "\xff"), home("HOME", "/home/me");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%QL_T_A%\\x", "va\\x"},
      {"a%QL_T_A%b%QL_T_A%c", "avabvac"},
      {"%HOME%\\AppData", "/home/me\\AppData"},
      {"%QL_T_NONE%\\x", "%QL_T_NONE%\\x"},
      {"50% done", "50% done"},
      {"x%QL_T_A", "x%QL_T_A"},
      {"%%", "%%"},
      {"%%QL_T_A%", "%%QL_T_A%"},
      {"%QL_T_PCT%", "%QL_T_A%"},      // a value is not expanded again
      {"%QL_T_EQ=x%", "%QL_T_EQ=x%"},  // not a variable name
      {"%QL_T_BAD%", "%QL_T_BAD%"},    // not valid text
      {"", ""},
  };
  // In "%%QL_T_A%" the first two signs belong together and stay. Had the second one opened a new
  // reference, the result would be "%va".
  for (const auto& c : cases) EXPECT_EQ(ql::expand_env(c.in), c.out) << c.in;
}

TEST(QuickLaunchDetect, FindInPath) {
  TempDir t;
  test::make_dirs(t / "a/tool");  // a folder of that name is no match
  test::make_dirs(t / "b");
  write_exec(t / "b/tool", "#!/bin/sh\n");
  {
    // Walks through a relative entry, a folder holding only a directory called "tool", an empty
    // entry, and one with a trailing slash. The expected path has a single slash although "b/"
    // already ends in one.
    EnvGuard path("PATH", "rel:" + (t / "a") + "::" + (t / "b/"));
    EXPECT_EQ(ql::find_in_path("tool"), t / "b/tool");
    EXPECT_EQ(ql::find_in_path("missing"), std::nullopt);
  }
  {
    // Only absolute folders count: the current folder never does.
    EnvGuard path("PATH", ".:b");
    TempDir cwd;
    // Puts a matching program exactly where "." would lead, so a search that accepted relative
    // entries would find it.
    write_exec(cwd / "tool", "#!/bin/sh\n");
    // The working folder belongs to the whole process. It is put back before the check and before
    // the temp folder is removed, so later tests do not run from a deleted folder.
    std::string old = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    auto found = ql::find_in_path("tool");
    std::filesystem::current_path(old);
    EXPECT_EQ(found, std::nullopt);
  }
  // Without PATH nothing is found; there is no built-in default list of folders to fall back on.
  EnvGuard path("PATH", std::nullopt);
  EXPECT_EQ(ql::find_in_path("tool"), std::nullopt);
}

TEST(QuickLaunchDetect, Candidates) {
  TempDir t;
  // Backslashes are ordinary bytes of a name here: with the variable
  // ending in "/", the Windows-style rest is one file name in that folder.
  write_exec(t / "\\Apps\\prog.exe", "#!/bin/sh\n");
  // A directory bearing a candidate's name, used below to show that existing is not enough to be
  // chosen.
  test::make_dirs(t / "\\Apps\\folder.exe");
  test::make_dirs(t / "bin");
  write_exec(t / "bin/prog.cmd", "#!/bin/sh\n");
  EnvGuard root("QL_T_ROOT", t.path() + "/"), none("QL_T_NONE", std::nullopt), path("PATH", t / "bin");

  // The first candidate keeps its unresolved "%QL_T_NONE%" and matches no file, so the search
  // moves on. The second expands to the temp folder, "/", and the name "\Apps\prog.exe".
  EXPECT_EQ(ql::detect_candidates({"%QL_T_NONE%\\prog.exe", "%QL_T_ROOT%\\Apps\\prog.exe"}, std::nullopt),
            t / "\\Apps\\prog.exe");
  // The PATH name is the fallback once no listed location fits; without one, as in the next line,
  // the result is empty.
  EXPECT_EQ(ql::detect_candidates({"%QL_T_ROOT%\\Apps\\folder.exe"}, "prog.cmd"), t / "bin/prog.cmd");
  EXPECT_EQ(ql::detect_candidates({"%QL_T_ROOT%\\Apps\\folder.exe"}, std::nullopt), std::nullopt);
  EXPECT_EQ(ql::detect_candidates({"%QL_T_ROOT%\\Apps\\missing.exe"}, "missing.cmd"), std::nullopt);
}

// Checks the whole listing: built-ins first in a fixed order, then custom launchers, each with its
// detected program and its availability.
TEST(QuickLaunchDetect, ListingThroughTheCommand) {
  TempDir local, bin;
  write_exec(local / "\\Microsoft\\WindowsApps\\wt.exe", "#!/bin/sh\n");
  write_exec(bin / "code.cmd", "#!/bin/sh\n");
  // Unsetting SystemRoot and ProgramFiles and narrowing PATH to one fixture folder makes the
  // result independent of what the test machine has installed.
  EnvGuard la("LOCALAPPDATA", local.path() + "/"), sr("SystemRoot", std::nullopt), pf("ProgramFiles", std::nullopt),
      path("PATH", bin.path());
  test::Harness h;
  // No program called "ed" exists in the PATH folder, yet the last check expects available to be
  // true: custom launchers are listed as given, without detection.
  h.ok("quick_launch_add_cmd",
       R"({"entry":{"id":"c-ed","name":"Ed","program":"ed","args":["{path}"],"scope":"file"}})");
  h.ok("quick_launch_set_enabled_cmd", R"({"id":"builtin-cmd","enabled":false})");
  h.ok("quick_launch_set_enabled_cmd", R"({"id":"c-ed","enabled":false})");

  auto r = h.call("quick_launch_detect_cmd");
  ASSERT_TRUE(r.ok) << r.json;
  auto items = *json::parse(r.json);
  // Five built-ins plus the one custom launcher.
  ASSERT_EQ(items.size(), 6u);
  // Keys in the listed order.
  EXPECT_EQ(items[0].dump(),
            json::Value::parse(R"({"id":"builtin-wt","name":"Windows Terminal","program":")" + local.path() +
                               R"(/\\Microsoft\\WindowsApps\\wt.exe","args":["-d","{dir}"],)" +
                               R"("scope":"dir","builtin":true,"available":true,"enabled":true})")
                .dump());
  // A built-in that was not detected shows its unexpanded location, with available false, rather
  // than an empty program.
  EXPECT_EQ(items[1]["program"], "%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(items[1]["available"], false);
  EXPECT_EQ(items[2]["id"], "builtin-cmd");
  EXPECT_EQ(items[2]["program"], "%SystemRoot%\\System32\\cmd.exe");
  EXPECT_EQ(items[2]["available"], false);
  // Switching a launcher off does not take it out of the listing; enabled and available are
  // independent.
  EXPECT_EQ(items[2]["enabled"], false);
  EXPECT_EQ(items[3]["id"], "builtin-code");  // through PATH
  EXPECT_EQ(items[3]["program"], bin / "code.cmd");
  EXPECT_EQ(items[3]["available"], true);
  EXPECT_EQ(items[3]["scope"], "both");
  EXPECT_EQ(items[4]["id"], "builtin-notepad");
  EXPECT_EQ(items[4]["scope"], "file");
  EXPECT_EQ(items[5].dump(), R"({"id":"c-ed","name":"Ed","program":"ed","args":["{path}"],"scope":"file",)"
                             R"("builtin":false,"available":true,"enabled":false})");
}

// ---- placeholders ------------------------------------------------------------------

TEST(QuickLaunchArgs, PlaceholderTexts) {
  // For PowerShell each single quote is doubled, including the typographic ones it also accepts as
  // quotes, and the rest is untouched. For cmd the trailing separators go and the text is put in
  // double quotes, so "/a/b//" becomes "\"/a/b\"". A drive root stays bare, since cutting "C:\" to
  // "C:" would mean the current folder of that drive.
  struct Case {
    const char* dir;
    const char* ps;
    const char* cmd;
  } cases[] = {
      {"/a/b", "/a/b", "\"/a/b\""},
      {"/a/b//", "/a/b//", "\"/a/b\""},
      {"C:\\x\\\\", "C:\\x\\\\", "\"C:\\x\""},
      {"C:\\", "C:\\", "C:\\"},
      {"C:/", "C:/", "C:/"},
      {"/", "/", "\"\""},
      {"/it's", "/it''s", "\"/it's\""},
      {"/a\u2019b\u2018", "/a\u2019\u2019b\u2018\u2018", "\"/a\u2019b\u2018\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ql::dir_ps(c.dir), c.ps) << c.dir;
    EXPECT_EQ(ql::dir_cmd(c.dir), c.cmd) << c.dir;
  }
}

// In "{{dir}}" the first brace starts no known placeholder and is copied, then "{dir}" is replaced
// and the last brace copied, giving "{/w}". Names are case-sensitive, so "{DIR}" stays. Inserted
// text is never scanned again, which the folder called "x{path}" would reveal.
TEST(QuickLaunchArgs, OnePassLeftToRight) {
  struct Case {
    std::string dir, path;
    std::vector<std::string> templates, out;
  } cases[] = {
      {"/w", "/w/f.txt", {"-d", "{dir}", "{path}", "x{dir}y{path}z{dir}"}, {"-d", "/w", "/w/f.txt", "x/wy/w/f.txtz/w"}},
      {"/w", "/w", {"{dir_ps}", "{dir_cmd}", "cd /d {dir_cmd}"}, {"/w", "\"/w\"", "cd /d \"/w\""}},
      // Unknown or broken braces stay as written.
      {"/w", "/w", {"{file}", "{", "}{", "{{dir}}", "{dir", "{DIR}"}, {"{file}", "{", "}{", "{/w}", "{dir", "{DIR}"}},
      // Names holding placeholders are inserted literally, never expanded.
      {"/t/x{path}",
       "/t/x{path}/a{dir}b{dir_ps}",
       {"{dir}", "{path}", "{path}{dir}"},
       {"/t/x{path}", "/t/x{path}/a{dir}b{dir_ps}", "/t/x{path}/a{dir}b{dir_ps}/t/x{path}"}},
      {"/t/{dir_cmd}", "/t/{dir_cmd}", {"{dir_ps}", "{dir_cmd}"}, {"/t/{dir_cmd}", "\"/t/{dir_cmd}\""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ql::resolve_args(c.templates, c.dir, c.path), c.out) << c.path;
}

// ---- custom-launcher checks ------------------------------------------------------------

TEST(QuickLaunchStore, EntryChecks) {
  // The exact wording is part of what is checked, since the commands hand these messages to their
  // caller unchanged.
  const std::string id_msg = "custom quick launch id must start with 'c-' (no surrounding spaces, len>=3)";
  const std::string req_msg = "name and program are required";
  struct Case {
    QuickLaunchEntry e;
    std::string message;  // empty: accepted
  } cases[] = {
      {entry("c-a", "/bin/x", {"{path}", "a{dir}b", "}{dir}", "plain"}), ""},
      {entry("c-", "/bin/x", {}), id_msg},
      {entry("x-a", "/bin/x", {}), id_msg},
      {entry(" c-a", "/bin/x", {}), id_msg},
      {entry("c-a ", "/bin/x", {}), id_msg},
      {entry("c-a\u3000", "/bin/x", {}), id_msg},  // Unicode white space
      {entry("c-", "", {}), id_msg},               // the id is checked first
      {QuickLaunchEntry{"c-a", " \t", "/bin/x", {}, "both"}, req_msg},
      {entry("c-a", "  ", {}), req_msg},
      {entry("c-a", "/bin/x", {}, "DIR"), "scope must be dir|file|both, got: DIR"},
      {entry("c-a", "/bin/x", {}, ""), "scope must be dir|file|both, got: "},
      {entry("c-a", "/bin/x", {"ok", "{path"}), "unbalanced '{' in args"},
      {entry("c-a", "/bin/x", {"{dir}{"}), "unbalanced '{' in args"},
      {entry("c-a", "/bin/x", {"{file}"}), "unknown placeholder {file} (only {dir}/{path})"},
      {entry("c-a", "/bin/x", {"{dir_ps}"}), "unknown placeholder {dir_ps} (only {dir}/{path})"},
      {entry("c-a", "/bin/x", {"{}"}), "unknown placeholder {} (only {dir}/{path})"},
      {entry("c-a", "/bin/x", {"{a{path}"}), "unknown placeholder {a{path} (only {dir}/{path})"},
  };
  // A placeholder name runs from the first "{" to the next "}", so "{a{path}" is reported as
  // "{a{path}". A lone "}" is accepted, while a "{" that is never closed is not. The check allows
  // {dir} and {path} alone, although resolve_args also knows {dir_ps} and {dir_cmd}.
  for (const auto& c : cases) {
    auto r = state::validate_ql_entry(c.e);
    if (c.message.empty()) {
      EXPECT_TRUE(r.has_value()) << c.e.id << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r.has_value()) << c.message;
      // The braces list the message first and the code second.
      EXPECT_EQ(r.error(), (state::ShelfError{c.message, "invalidEntry"}));
    }
  }
}

// ---- store changes on disk ------------------------------------------------------

TEST(QuickLaunchStore, AddAndUpdate) {
  TempDir t;
  auto st = StateStore::make(t / "state");

  // A refused entry writes nothing at all.
  EXPECT_EQ(state::ql_custom_add(st, entry("c-", "/bin/x", {})).error().code, "invalidEntry");
  // The state file is created by the first accepted change, not by making the store.
  EXPECT_FALSE(test::exists(st.state_path()));
  EXPECT_EQ(log_lines(st), 0u);

  ASSERT_TRUE(state::ql_custom_add(st, entry("c-one", "/bin/one", {"{path}"})));
  auto s = state::ql_custom_add(st, entry("c-two", "/bin/two", {}, "dir"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->quickLaunch.custom.size(), 2u);
  // The returned state must equal what a fresh load reads back, so callers can go on with it
  // without loading again.
  EXPECT_EQ(st.load(), *s);
  // Looks at the raw file because a load would hide the stored key names and their order.
  EXPECT_NE(test::read_file(st.state_path()).find(R"("quickLaunch":{"disabled":[],"custom":[{"id":"c-one")"),
            std::string::npos);
  EXPECT_EQ(last_log(st)["section"], "quickLaunch");
  EXPECT_EQ(last_log(st)["action"], "add");
  // For an add the detail is the number of custom launchers afterwards, unlike update, which logs
  // the id.
  EXPECT_EQ(last_log(st)["detail"], "2");

  const std::string before = test::read_file(st.state_path());
  auto dup = state::ql_custom_add(st, entry("c-one", "/bin/other", {}));
  EXPECT_EQ(dup.error(), (state::ShelfError{"quick launch id exists: c-one", "duplicate"}));
  // A duplicate is found before saving: the file keeps its exact bytes and the log its two lines.
  EXPECT_EQ(test::read_file(st.state_path()), before);
  EXPECT_EQ(log_lines(st), 2u);

  // The given id wins over the entry's own; the place in the list stays.
  auto up = state::ql_custom_update(st, "c-one", QuickLaunchEntry{"c-zzz", "One", "/bin/uno", {"-x"}, "file"});
  ASSERT_TRUE(up);
  ASSERT_EQ(up->quickLaunch.custom.size(), 2u);
  // All fields but the id come from the new entry, so an update can change the name, program,
  // arguments and scope but never rename a launcher.
  EXPECT_EQ(up->quickLaunch.custom[0], (QuickLaunchEntry{"c-one", "One", "/bin/uno", {"-x"}, "file"}));
  EXPECT_EQ(last_log(st)["action"], "update");
  EXPECT_EQ(last_log(st)["detail"], "c-one");

  EXPECT_EQ(state::ql_custom_update(st, "c-nope", entry("c-x", "/bin/x", {})).error(),
            (state::ShelfError{"quick launch id not found: c-nope", "notFound"}));
  // The id rule is applied before the lookup, which is why a built-in id gives invalidEntry and
  // not notFound.
  EXPECT_EQ(state::ql_custom_update(st, "builtin-cmd", entry("c-x", "/bin/x", {})).error().code, "invalidEntry");
  // Two adds and one update; the three refusals left no line.
  EXPECT_EQ(log_lines(st), 3u);
}

TEST(QuickLaunchStore, EnableDisableRemove) {
  TempDir t;
  auto st = StateStore::make(t / "state");
  ASSERT_TRUE(state::ql_custom_add(st, entry("c-a", "/bin/a", {})));

  // An id made of blanks counts as empty.
  EXPECT_EQ(state::ql_set_disabled(st, " \t", true).error(),
            (state::ShelfError{"empty quick launch id", "invalidEntry"}));
  EXPECT_EQ(log_lines(st), 1u);

  // Twice disabled is listed once; any id may be disabled.
  ASSERT_TRUE(state::ql_set_disabled(st, "c-a", true));
  ASSERT_TRUE(state::ql_set_disabled(st, "builtin-wt", true));
  auto s = state::ql_set_disabled(st, "c-a", true);
  ASSERT_TRUE(s);
  // The list keeps the order in which ids were first disabled; the repeat neither adds "c-a" again
  // nor moves it.
  EXPECT_EQ(s->quickLaunch.disabled, (std::vector<std::string>{"c-a", "builtin-wt"}));
  EXPECT_EQ(last_log(st)["action"], "disable");
  // One add and three disables: the repeat is logged although it changed nothing.
  EXPECT_EQ(log_lines(st), 4u);

  // Enabling what is not disabled still saves and logs.
  s = state::ql_set_disabled(st, "c-unknown", false);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->quickLaunch.disabled.size(), 2u);
  EXPECT_EQ(last_log(st)["action"], "enable");
  EXPECT_EQ(last_log(st)["detail"], "c-unknown");
  EXPECT_EQ(log_lines(st), 5u);

  // Removing drops the launcher and its id from the disabled list.
  s = state::ql_custom_remove(st, "c-a");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->quickLaunch.custom.empty());
  EXPECT_EQ(s->quickLaunch.disabled, (std::vector<std::string>{"builtin-wt"}));
  EXPECT_EQ(st.load(), *s);
  EXPECT_EQ(last_log(st)["action"], "remove");
  // Removing an id that does not exist succeeds and is logged like a real removal.
  ASSERT_TRUE(state::ql_custom_remove(st, "c-never"));
  EXPECT_EQ(last_log(st)["detail"], "c-never");
  EXPECT_EQ(log_lines(st), 7u);
}

TEST(QuickLaunchStore, FailedSaveIsIoAndWritesNothing) {
  TempDir t;
  auto st = StateStore::make(t / "state");
  ASSERT_TRUE(state::ql_custom_add(st, entry("c-a", "/bin/a", {})));
  const std::string before = test::read_file(st.state_path());
  // Opening a folder for writing fails with EISDIR even for root, so the failure does not depend
  // on who runs the suite, as removed write permission would.
  test::make_dirs(st.state_path() + ".tmp");  // a folder where the next state file must go

  auto r = state::ql_set_disabled(st, "c-a", true);
  EXPECT_EQ(r.error(), (state::ShelfError{os::error_text(EISDIR), "io"}));
  EXPECT_EQ(state::ql_custom_remove(st, "c-a").error().code, "io");
  EXPECT_EQ(test::read_file(st.state_path()), before);
  // The single line comes from the add above. A change whose save failed must not be logged, or
  // the log would tell of a state that never reached the disk.
  EXPECT_EQ(log_lines(st), 1u);
}

// ---- the commands ------------------------------------------------------------

TEST(QuickLaunchCommands, ChangesAndTheirErrors) {
  test::Harness h;
  // The extra key "x" in the entry is ignored, not refused.
  auto s = h.ok("quick_launch_add_cmd",
                R"({"entry":{"id":"c-a","name":"A","program":"/bin/a","args":["{dir}"],"scope":"dir","x":1}})");
  EXPECT_EQ(s["quickLaunch"]["custom"][0]["id"], "c-a");

  // Capturing starts after the successful add, so the single record expected below can only come
  // from the refusal.
  test::LogCapture logs;
  auto e = h.err("quick_launch_add_cmd",
                 R"({"entry":{"id":"c-b","name":"B","program":"/bin/b","args":["{file}"],"scope":"dir"}})");
  EXPECT_EQ(e.dump(), R"j({"code":"invalidEntry","message":"unknown placeholder {file} (only {dir}/{path})"})j");
  auto recs = logs.with_message("quick launch command error");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].level, log::Level::Warn);
  EXPECT_EQ(recs[0].target, "tarnwick::quick_launch");
  EXPECT_EQ(recs[0].field("code"), "invalidEntry");
  EXPECT_EQ(recs[0].field("message"), "unknown placeholder {file} (only {dir}/{path})");

  EXPECT_EQ(h.err("quick_launch_add_cmd",
                  R"({"entry":{"id":"c-a","name":"A","program":"/bin/a","args":[],"scope":"dir"}})")["code"],
            "duplicate");
  // Arguments of the wrong shape fail before the command runs and come back as a plain string, not
  // as an object with code and message.
  EXPECT_EQ(h.err("quick_launch_add_cmd", R"({"entry":{"id":"c-b","name":"B","program":"/bin/b","args":[]}})"),
            "invalid args `entry` for command `quick_launch_add_cmd`: missing field `scope`");

  // The id argument decides, whatever the entry's own id says.
  s = h.ok("quick_launch_update_cmd",
           R"({"id":"c-a","entry":{"id":"c-other","name":"A2","program":"/bin/a","args":[],"scope":"both"}})");
  EXPECT_EQ(s["quickLaunch"]["custom"][0]["id"], "c-a");
  EXPECT_EQ(s["quickLaunch"]["custom"][0]["name"], "A2");
  EXPECT_EQ(
      h.err("quick_launch_update_cmd",
            R"({"id":"builtin-cmd","entry":{"id":"c-x","name":"X","program":"x","args":[],"scope":"dir"}})")
          .dump(),
      R"j({"code":"invalidEntry","message":"custom quick launch id must start with 'c-' (no surrounding spaces, len>=3)"})j");

  s = h.ok("quick_launch_set_enabled_cmd", R"({"id":"c-a","enabled":false})");
  EXPECT_EQ(s["quickLaunch"]["disabled"], json::Value::parse(R"(["c-a"])"));
  s = h.ok("quick_launch_set_enabled_cmd", R"({"id":"c-a","enabled":true})");
  EXPECT_TRUE(s["quickLaunch"]["disabled"].empty());
  EXPECT_EQ(h.err("quick_launch_set_enabled_cmd", R"({"id":"","enabled":true})")["message"], "empty quick launch id");

  s = h.ok("quick_launch_remove_cmd", R"({"id":"c-a"})");
  EXPECT_TRUE(s["quickLaunch"]["custom"].empty());
  auto log = h.ok("state_log_cmd", R"({"max":1})");
  EXPECT_EQ(log[0]["section"], "quickLaunch");
  EXPECT_EQ(log[0]["action"], "remove");
}

// ---- starting a launcher ------------------------------------------------------

class QuickLaunchOpen : public ::testing::Test {
 protected:
  // The recorder learns its output path from QL_OUT, which it inherits from this process, so no
  // launcher argument is needed and the recorded arguments stay exactly those under test.
  void SetUp() override {
    write_exec(bin_ / "ql-recorder", kRecorder);
    out_ = work_ / "out";
    out_env_.emplace("QL_OUT", out_);
    // Held open without close-on-exec: a started program must not get it.
    canary_ = ::open((work_ / "canary").c_str(), O_CREAT | O_RDWR, 0600);
    // A canary that failed to open would leave nothing to leak, and the descriptor check in
    // started() would pass without testing anything.
    ASSERT_GE(canary_, 0);
  }
  void TearDown() override { ::close(canary_); }

  // Entries made here have scope "both". As in write_exec, a failed assertion ends the helper and
  // not the test.
  void add(const std::string& id, const std::string& program, std::vector<std::string> args) {
    ASSERT_TRUE(state::ql_custom_add(store_, entry(id, program, std::move(args))));
  }

  // Waits for the run, reads it and checks the inherited descriptors on the way. A test that
  // starts a second program must remove out_ first, otherwise the old file satisfies the wait at
  // once.
  Recorded started() {
    // EXPECT and not ASSERT, because this function returns a value and ASSERT needs a void one.
    EXPECT_TRUE(wait_for(out_)) << "the launcher never ran";
    Recorded r = read_recorded(out_);
    // Nothing of ours but stdin (/dev/null), stdout and stderr; ls adds one
    // descriptor of its own for the folder it lists.
    EXPECT_EQ(r.fds[0], "/dev/null");
    // Descriptors 0 to 2 plus the one `ls` opens make 3 the highest allowed number. The canary is
    // also looked for by name, since it could have landed on a low number.
    for (const auto& [fd, target] : r.fds) {
      EXPECT_LE(fd, 3) << fd << " -> " << target;
      EXPECT_EQ(target.find("canary"), std::string::npos) << fd;
    }
    return r;
  }

  // Order matters: store_ is initialised from state_, so state_ must be declared first. On the way
  // out the guard goes before the folders, so QL_OUT is restored while they still exist.
  TempDir bin_, work_, state_;
  StateStore store_ = StateStore::make(state_ / "state");
  std::string out_;
  // Optional because its value is known only in SetUp, and an EnvGuard can be neither copied nor
  // assigned.
  std::optional<EnvGuard> out_env_;
  int canary_ = -1;
};

TEST_F(QuickLaunchOpen, CustomLauncherOnAFileAndAFolder) {
  test::make_dirs(work_ / "docs");
  // The blank in the name shows that the path reaches the program as one argument, with no shell
  // splitting it.
  test::write_file(work_ / "docs/a b.txt", "x");
  add("c-rec", bin_ / "ql-recorder", {"{path}", "{dir}", "p={path};d={dir}", "plain"});
  test::LogCapture logs;

  ASSERT_TRUE(ql::open_with_st(store_.load().quickLaunch, work_ / "docs/a b.txt", "c-rec"));
  // Checked right after the start: the launcher must not remain a child of this process, where it
  // would turn into a zombie once it ended.
  EXPECT_EQ(own_children(), std::vector<std::string>{});
  Recorded r = started();
  EXPECT_EQ(r.cwd, canonical(work_ / "docs"));
  const std::string f = work_ / "docs/a b.txt", d = work_ / "docs";
  EXPECT_EQ(r.args, (std::vector<std::string>{f, d, "p=" + f + ";d=" + d, "plain"}));
  auto opened = logs.with_message("quick launch open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].level, log::Level::Info);
  EXPECT_EQ(opened[0].target, "tarnwick::quick_launch");
  EXPECT_EQ(opened[0].field("program"), bin_ / "ql-recorder");
  EXPECT_EQ(opened[0].field("entry"), "c-rec");
  EXPECT_TRUE(logs.with_message("quick launch command error").empty());

  // Clears the first run's record so that started() waits for the second one.
  std::filesystem::remove(out_);
  ASSERT_TRUE(ql::open_with_st(store_.load().quickLaunch, d, "c-rec"));
  r = started();
  EXPECT_EQ(r.cwd, canonical(d));
  // For a folder, {path} and {dir} are the same text, and the folder itself becomes the working
  // folder.
  EXPECT_EQ(r.args[0], d);
  EXPECT_EQ(r.args[1], d);
  EXPECT_EQ(own_children(), std::vector<std::string>{});
}

TEST_F(QuickLaunchOpen, NamesHoldingPlaceholdersPassLiterally) {
  const std::string dir = work_ / "x{path}", file = dir + "/a{dir}b.txt";
  test::make_dirs(dir);
  test::write_file(file, "x");
  // The third argument would show a second pass: the inserted folder name contains "{path}" and
  // the file name "{dir}", and both must survive as written.
  add("c-rec", bin_ / "ql-recorder", {"{path}", "{dir}", "{dir}|{path}"});
  ASSERT_TRUE(ql::open_with_st(store_.load().quickLaunch, file, "c-rec"));
  Recorded r = started();
  EXPECT_EQ(r.args, (std::vector<std::string>{file, dir, dir + "|" + file}));
  EXPECT_EQ(r.cwd, canonical(dir));
}

TEST_F(QuickLaunchOpen, BuiltinAndBareNamesOnPath) {
  // The built-in terminal launcher finds our recorder at its Windows-style
  // location inside the folder LOCALAPPDATA names.
  TempDir local;
  write_exec(local / "\\Microsoft\\WindowsApps\\wt.exe", kRecorder);
  // The trailing slash makes the expanded location one file name inside the fixture folder, as in
  // the detection tests.
  EnvGuard la("LOCALAPPDATA", local.path() + "/");
  ASSERT_TRUE(ql::open_with_st(store_.load().quickLaunch, work_.path(), "builtin-wt"));
  Recorded r = started();
  EXPECT_EQ(r.args, (std::vector<std::string>{"-d", work_.path()}));

  // A custom program without a folder is looked up on PATH.
  std::filesystem::remove(out_);
  // The system folders are needed for the recorder itself, which calls ls, env and mv.
  EnvGuard path("PATH", bin_.path() + ":/usr/bin:/bin");
  add("c-bare", "ql-recorder", {"{dir}"});
  ASSERT_TRUE(ql::open_with_st(store_.load().quickLaunch, work_.path(), "c-bare"));
  r = started();
  EXPECT_EQ(r.args, (std::vector<std::string>{work_.path()}));

  // A relative program is taken from this process's folder, never from the
  // folder being opened (which may hold a file of that name).
  std::filesystem::remove(out_);
  // Were this one started, the output would hold "planted" and no "arg=" line, so the argument
  // check below would fail.
  write_exec(work_ / "ql-recorder", "#!/bin/sh\necho planted > \"$QL_OUT\"\n");
  add("c-rel", "./ql-recorder", {"{dir}"});
  std::string old = std::filesystem::current_path();
  // Moves to the folder holding the real recorder for the start alone, and goes back before
  // anything is asserted.
  std::filesystem::current_path(bin_.path());
  auto opened = ql::open_with_st(store_.load().quickLaunch, work_.path(), "c-rel");
  std::filesystem::current_path(old);
  ASSERT_TRUE(opened);
  r = started();
  EXPECT_EQ(r.args, (std::vector<std::string>{work_.path()}));
  // The relative program is resolved in this process's folder, while the program still runs in the
  // folder being opened.
  EXPECT_EQ(r.cwd, canonical(work_.path()));
}

TEST_F(QuickLaunchOpen, RefusalsBeforeStarting) {
  // Leaves the built-in cmd launcher without a location, which gives the "program not found" case
  // below.
  EnvGuard sr("SystemRoot", std::nullopt);
  test::write_file(work_ / "f.txt", "x");
  add("c-rec", bin_ / "ql-recorder", {"{path}"});
  add("c-off", bin_ / "ql-recorder", {"{path}"});
  ASSERT_TRUE(state::ql_set_disabled(store_, "c-off", true));
  ASSERT_TRUE(state::ql_set_disabled(store_, "builtin-wt", true));
  test::LogCapture logs;

  // The entry cases use a file that exists and the path cases a launcher that works, so each case
  // has a single reason to be refused. The explicit length 6 keeps the NUL byte inside the string;
  // built from the literal alone it would end at "/tmp".
  struct Case {
    std::string path, id, code, message;
  } cases[] = {
      {work_ / "f.txt", "c-off", "disabled", "entry disabled: c-off"},
      {work_ / "f.txt", "builtin-wt", "disabled", "entry disabled: builtin-wt"},
      {work_ / "f.txt", "builtin-cmd", "notFound", "program not found: builtin-cmd"},
      {work_ / "f.txt", "c-none", "notFound", "entry not found: c-none"},
      {work_ / "f.txt", "BUILTIN-CMD", "notFound", "entry not found: BUILTIN-CMD"},
      {work_ / "missing", "c-rec", "notFound", os::error_text(ENOENT)},
      {work_ / "f.txt/x", "c-rec", "notADir", os::error_text(ENOTDIR)},
      {std::string("/tmp\0x", 6), "c-rec", "invalidPath", os::error_text(EINVAL)},
  };
  for (const auto& c : cases) {
    auto r = ql::open_with_st(store_.load().quickLaunch, c.path, c.id);
    ASSERT_FALSE(r.has_value()) << c.id;
    EXPECT_EQ(r.error(), (OpError{c.message, c.code})) << c.path;
  }

  // A relative file name has no parent folder by the path rules.
  {
    // The file exists in this folder, so the refusal comes from the missing parent in the path
    // text, not from a failed lookup.
    std::string old = std::filesystem::current_path();
    std::filesystem::current_path(work_.path());
    auto r = ql::open_with_st(store_.load().quickLaunch, "f.txt", "c-rec");
    std::filesystem::current_path(old);
    EXPECT_EQ(r.error(), (OpError{"no parent dir: f.txt", "invalidPath"}));
  }
  // None of these is logged, and none started anything.
  EXPECT_TRUE(logs.with_message("quick launch command error").empty());
  EXPECT_TRUE(logs.with_message("quick launch open").empty());
  EXPECT_FALSE(test::exists(out_));
}

TEST_F(QuickLaunchOpen, CmdQuotingRefusesWhatItCannotQuote) {
  TempDir root;
  write_exec(root / "\\System32\\cmd.exe", kRecorder);
  EnvGuard sr("SystemRoot", root.path() + "/");
  // The quotes in this name would close the quoted part of the cd command, and cmd would read "&"
  // as the start of another command.
  const std::string bad = work_ / "a\" & x & \"";
  test::make_dirs(bad);
  auto r = ql::open_with_st(store_.load().quickLaunch, bad, "builtin-cmd");
  EXPECT_EQ(r.error(), (OpError{"folder name cannot be quoted for cmd: " + bad, "invalidPath"}));
  EXPECT_FALSE(test::exists(out_));

  ASSERT_TRUE(ql::open_with_st(store_.load().quickLaunch, work_.path(), "builtin-cmd"));
  // The cd text is one argument after "/K", with the quotes around the folder inside it.
  EXPECT_EQ(started().args, (std::vector<std::string>{"/K", "cd /d \"" + work_.path() + "\""}));
}

TEST_F(QuickLaunchOpen, ProgramsThatCannotStart) {
  test::write_file(bin_ / "plain", "not a program");  // no execute bit: refused even for root
  // The script exists and is executable, yet the system reports ENOENT for its interpreter, which
  // is why this case shares the error of a missing file.
  write_exec(bin_ / "badinterp", "#!/nonexistent/interpreter\n");
  test::make_dirs(work_ / "gone");
  EnvGuard path("PATH", bin_.path());
  // Adding succeeds for programs that do not exist: the store checks the text of an entry, and the
  // failure appears at the start.
  add("c-missing", "/nonexistent/prog", {"{path}"});
  add("c-plain", bin_ / "plain", {});
  add("c-interp", bin_ / "badinterp", {});
  add("c-bare", "no-such-program-anywhere", {});

  struct Case {
    std::string id, program;
    int err;
  } cases[] = {
      {"c-missing", "/nonexistent/prog", ENOENT},
      {"c-plain", bin_ / "plain", EACCES},
      {"c-interp", bin_ / "badinterp", ENOENT},
      {"c-bare", "no-such-program-anywhere", ENOENT},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case, so exactly one warning is expected every time.
    test::LogCapture logs;
    auto r = ql::open_with_st(store_.load().quickLaunch, work_.path(), c.id);
    // The message names the program as the entry gives it, followed by the system's error text;
    // for "c-bare" that is the bare name and not a searched path.
    const std::string message = "spawn " + c.program + " failed: " + os::error_text(c.err);
    ASSERT_FALSE(r.has_value()) << c.id;
    EXPECT_EQ(r.error(), (OpError{message, "io"}));
    auto warned = logs.with_message("quick launch command error");
    ASSERT_EQ(warned.size(), 1u) << c.id;
    EXPECT_EQ(warned[0].level, log::Level::Warn);
    EXPECT_EQ(warned[0].target, "tarnwick::quick_launch");
    EXPECT_EQ(warned[0].field("message"), message);
    // A failed start must clean up too, leaving no half-started process behind.
    EXPECT_EQ(own_children(), std::vector<std::string>{}) << c.id;
  }

  // The working folder vanishing between the check and the start.
  auto r = spawn::start_detached(bin_ / "ql-recorder", {}, work_ / "gone/deeper");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().err, ENOENT);
  // A NUL byte cannot reach the program's arguments.
  r = spawn::start_detached(bin_ / "ql-recorder", {std::string("a\0b", 3)}, work_.path());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().err, EINVAL);
  EXPECT_FALSE(test::exists(out_));
}

// What this process set for its web engine's helpers alone stays out of the
// programs it starts; the rest of its environment passes as it is.
TEST_F(QuickLaunchOpen, VariablesKeptFromChildren) {
  EnvGuard kept("TW_HELPERS_ONLY", "1");
  EnvGuard passed("TW_PASSED_ON", "a=b");
  spawn::keep_from_children("TW_HELPERS_ONLY");
  ASSERT_TRUE(spawn::start_detached(bin_ / "ql-recorder", {}, work_.path()));
  Recorded r = started();
  auto has = [&](std::string_view prefix) {
    // The prefixes include the "=", so a longer variable name with the same beginning cannot
    // match.
    return std::ranges::any_of(r.env, [&](const std::string& e) { return e.starts_with(prefix); });
  };
  EXPECT_FALSE(has("TW_HELPERS_ONLY="));
  EXPECT_TRUE(has("TW_PASSED_ON=a=b"));
  EXPECT_TRUE(has("QL_OUT=" + out_));
  // This process keeps it for its own helpers.
  EXPECT_STREQ(std::getenv("TW_HELPERS_ONLY"), "1");
  // The list ends in a null pointer, as the exec functions require, so the checks below test each
  // pointer before reading it.
  std::vector<char*> env = spawn::child_environment();
  EXPECT_EQ(env.back(), nullptr);
  EXPECT_TRUE(
      std::ranges::none_of(env, [](char* e) { return e && std::string_view(e).starts_with("TW_HELPERS_ONLY="); }));
  EXPECT_TRUE(std::ranges::any_of(env, [](char* e) { return e && std::string_view(e) == "TW_PASSED_ON=a=b"; }));
}

TEST_F(QuickLaunchOpen, ThroughTheCommand) {
  test::Harness h;
  h.ok("quick_launch_add_cmd", R"({"entry":{"id":"c-rec","name":"R","program":")" + bin_ / "ql-recorder" +
                                   R"(","args":["{path}"],"scope":"both"}})");
  auto r = h.call("quick_launch_open_cmd", R"({"path":")" + work_.path() + R"(","entryId":"c-rec"})");
  EXPECT_TRUE(r.ok) << r.json;
  // A successful open carries no data and answers with JSON null.
  EXPECT_EQ(r.json, "null");
  EXPECT_EQ(started().args, (std::vector<std::string>{work_.path()}));

  // "/" is a folder that exists, so the unknown entry is the reason for the refusal.
  EXPECT_EQ(h.err("quick_launch_open_cmd", R"({"path":"/","entryId":"c-none"})").dump(),
            R"({"code":"notFound","message":"entry not found: c-none"})");
  EXPECT_EQ(h.err("quick_launch_open_cmd", R"({"path":"/"})"),
            "invalid args `entryId` for command `quick_launch_open_cmd`: command quick_launch_open_cmd missing "
            "required key entryId");
}

}  // namespace
}  // namespace tw
