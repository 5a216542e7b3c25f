/*
 * Starts the console program as a child process for the tests, captures what it writes and
 * compares the result with expected text. The constructor of CliProcess spawns the child with its
 * output going to files, and finish() waits for it and reads those files back into a CliRun. A
 * test that must act on a live child keeps the CliProcess and uses running() or eventually()
 * before finish(). run_cli() does both steps at once, and expect_cases() runs a table of commands
 * through it one after another. finish() may be called once per process, since it reaps the child
 * and forgets its pid.
 */
#include "cli/cli_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "helpers/temp.h"

extern char** environ;

namespace tw::test {

const std::string& cli_path() {
  static const std::string path = TW_CLI_PATH;
  return path;
}

CliProcess::CliProcess(const std::vector<std::string>& args, const CliEnv& env)
    : capture_(std::make_unique<TempDir>()) {
  captured_out_ = env.stdout_path.empty();
  out_path_ = captured_out_ ? *capture_ / "stdout" : env.stdout_path;
  err_path_ = *capture_ / "stderr";

  std::vector<std::string> vars;
  // An inherited variable is dropped when env.vars names it, even with no value. So a name mapped
  // to nullopt is unset in the child, and one with a value appears once instead of twice.
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    const std::string name = kv.substr(0, kv.find('='));
    if (!env.vars.contains(name)) vars.push_back(std::move(kv));
  }
  for (const auto& [name, value] : env.vars)
    if (value) vars.push_back(name + "=" + *value);

  // The pointers borrow from args, env, cli_path() and vars, so none of these may change before
  // the spawn call returns.
  std::vector<char*> argv;
  for (const auto& a : env.prefix) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(const_cast<char*>(cli_path().c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added, so a relative stdout_path is opened from the
  // parent's working folder, not from env.cwd.
  if (!env.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, env.cwd.c_str());
  // With a prefix, argv[0] is the prefix command and is looked up in PATH; without one, the
  // program's path is used as it stands.
  const int rc = env.prefix.empty() ? posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data())
                                    : posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number itself, so the message is built from rc and not errno.
  if (rc != 0) throw std::runtime_error(std::string("cannot start the console program: ") + std::strerror(rc));
}

CliProcess::~CliProcess() {
  // After finish() the pid is -1, and passing that to kill would signal every process the user may
  // signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

bool CliProcess::running() const {
  if (pid_ <= 0) return false;
  siginfo_t info{};
  // Looks without reaping: finish() still collects the status.
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Both marks must stand on one line: "SUMMARY: AddressSanitizer: 8 byte(s) leaked" counts, while
// the same words spread over two lines do not.
bool sanitizer_report(std::string_view err) {
  for (size_t at = 0; at < err.size();) {
    size_t end = err.find('\n', at);
    if (end == std::string_view::npos) end = err.size();
    const std::string_view line = err.substr(at, end - at);
    if (line.starts_with("SUMMARY: ") && line.find("Sanitizer: ") != std::string_view::npos) return true;
    at = end + 1;
  }
  return false;
}

CliRun CliProcess::finish() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  pid_ = -1;
  CliRun r;
  // A child ended by a signal has no exit code and is reported as -1, which no normal exit can
  // give.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (captured_out_) r.out = read_file(out_path_);
  r.err = read_file(err_path_);
  // Whatever the test reads of the run: a leak's exit status is the
  // program's own failure status, 1, under the address sanitizer.
  if (sanitizer_report(r.err)) ADD_FAILURE() << "the console program's run ended with a sanitizer report:\n" << r.err;
  return r;
}

CliRun run_cli(const std::vector<std::string>& args, const CliEnv& env) { return CliProcess(args, env).finish(); }

// Polls about every 5 ms for up to a minute. The condition is tested before the clock, so it is
// tried at least once.
bool eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

CliEnv isolated_env(const std::string& root) {
  make_dirs(root + "/home/.local/share");
  make_dirs(root + "/appdata");
  CliEnv env;
  env.vars = {{"HOME", root + "/home"},
              {"XDG_DATA_HOME", root + "/home/.local/share"},
              {"XDG_STATE_HOME", root + "/home/.local/state"},
              {"APPDATA", root + "/appdata"},
              {"TZ", "America/New_York"}};
  env.cwd = root;
  return env;
}

// The search resumes behind the inserted root, so a root that itself contained "{T}" could not
// loop forever.
std::string expand(std::string text, const std::string& root) {
  for (size_t at = text.find("{T}"); at != std::string::npos; at = text.find("{T}", at + root.size()))
    text.replace(at, 3, root);
  return text;
}

// "{N}" takes the longest run of digits, at least one, and never gives any back: "{N} B" matches
// "15 B", but "{N}5" does not match "15". All other text must be equal up to the end of both
// strings.
bool matches(const std::string& expected, const std::string& actual) {
  size_t e = 0, a = 0;
  while (e < expected.size()) {
    if (expected.compare(e, 3, "{N}") == 0) {
      const size_t start = a;
      while (a < actual.size() && actual[a] >= '0' && actual[a] <= '9') ++a;
      if (a == start) return false;
      e += 3;
      continue;
    }
    if (a >= actual.size() || actual[a] != expected[e]) return false;
    ++a;
    ++e;
  }
  return a == actual.size();
}

// Cases share one env and run in order, so a later one sees what an earlier one saved. A mismatch
// does not stop the rest.
void expect_cases(const std::vector<CliCase>& cases, const CliEnv& env, const std::string& root) {
  for (const CliCase& c : cases) {
    std::vector<std::string> args;
    std::string line = "tarnwick";
    for (const auto& a : c.args) {
      args.push_back(expand(a, root));
      line += " [" + a + "]";
    }
    const CliRun r = run_cli(args, env);
    const std::string out = expand(c.out, root), err = expand(c.err, root);
    EXPECT_TRUE(matches(out, r.out)) << line << "\nstdout:\n" << r.out << "\nexpected:\n" << out;
    EXPECT_TRUE(matches(err, r.err)) << line << "\nstderr:\n" << r.err << "\nexpected:\n" << err;
    EXPECT_EQ(r.status, c.status) << line;
  }
}

// Sets the access time as well, and for a symbolic link changes the link itself, not its target.
void set_mtime(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("cannot set the time of " + path);
}

}  // namespace tw::test
