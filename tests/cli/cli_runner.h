// Runs the real console program in a folder of its own and captures what
// it prints on both streams and its exit status.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::test {

struct CliRun {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the program did not exit normally
};

struct CliEnv {
  // Variables to set (a value) or to remove (none) on top of this
  // process's environment.
  std::map<std::string, std::optional<std::string>> vars;
  std::string cwd;          // empty: this process's working folder
  std::string stdout_path;  // empty: captured
  // A program with its arguments that the console program runs under
  // (strace, unshare, setpriv), looked up on PATH; empty: none.
  std::vector<std::string> prefix;
};

// HOME, the data and state folders (the trash, the rename journals), APPDATA and the working folder
// all below `root`; a time zone far from UTC+8, which the output must ignore.
CliEnv isolated_env(const std::string& root);

// The path of the console program under test.
const std::string& cli_path();

// True when `err` holds a sanitizer's closing line ("SUMMARY: …Sanitizer: …"
// at the start of a line), as a run under the sanitizer pass ends after a
// leak or an error it found.
bool sanitizer_report(std::string_view err);

// Runs the program with `args` (no shell), standard input from /dev/null.
CliRun run_cli(const std::vector<std::string>& args, const CliEnv& env = {});

// Polls `done` until it holds; false once a minute has gone by, so a busy
// machine does not trip it.
bool eventually(const std::function<bool()>& done);

class TempDir;

// The program started in the background, as run_cli runs it; killed when
// it is dropped still running.
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const CliEnv& env = {});
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;
  pid_t pid() const { return pid_; }
  bool running() const;
  // Waits for the end; what it printed and its status.
  CliRun finish();

 private:
  std::unique_ptr<TempDir> capture_;
  std::string out_path_, err_path_;
  bool captured_out_ = true;
  pid_t pid_ = -1;
};

// One command line with its exact output. In `args`, `out` and `err`, "{T}"
// stands for the fixture's root folder; in `out` and `err`, "{N}" stands
// for one or more digits (a duration).
struct CliCase {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status = 0;
};

// A case that prints `out` and succeeds; one that prints `text` and a line
// feed on standard error and ends with status 1.
inline CliCase ok(std::vector<std::string> args, std::string out) { return {std::move(args), std::move(out), "", 0}; }
inline CliCase fails(std::vector<std::string> args, std::string text) {
  return {std::move(args), "", std::move(text) + "\n", 1};
}

// Runs every case and reports each difference with its command line.
void expect_cases(const std::vector<CliCase>& cases, const CliEnv& env, const std::string& root);

// True when `actual` is `expected` with each "{N}" matching digits.
bool matches(const std::string& expected, const std::string& actual);

// "{T}" replaced by `root`.
std::string expand(std::string text, const std::string& root);

// Sets the modification (and access) time of a path, in seconds since 1970.
void set_mtime(const std::string& path, int64_t seconds);

}  // namespace tw::test
