/*
 * Exercises the daily log from pure functions up to a running program. Day arithmetic, line
 * formatting and filtering are called directly with fixed inputs, while the writer runs with an
 * injected clock, and in one case an injected sink, so that file names and timing are under the
 * test's control. Process-wide logging is started only inside death-test children and in a spawned
 * test host, and the parent then judges it by reading the files left on disk. The helpers at the
 * top list a folder and build timestamps, and a later pair recognizes the start record and reads
 * the single log file expected in a folder.
 */
#include "services/logging.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers/process.h"
#include "helpers/temp.h"
#include "support/version.h"

extern char** environ;

namespace tw::logging {
namespace {

using test::lines_of;
using test::TempDir;

// Returns the entry names sorted, because readdir gives them in no fixed order. A folder that
// cannot be opened yields an empty list, just as an empty folder does.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      // Copied into a string at once, since the next readdir call may overwrite the entry it
      // returned.
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Microseconds of a UTC date and time.
int64_t at(int64_t y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0, int64_t us = 0) {
  // 19:54:39 adds 19 * 3600 + 54 * 60 + 39 = 71679 seconds to the day's start. The microseconds
  // are added after the scaling, so they must stay below 1'000'000 to remain within the second.
  return (days_from_civil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss) * 1'000'000 + us;
}

// ---- dated names and the purge ------------------------------------------------------

TEST(LogNames, DateAfterTheLastDot) {
  // An empty `day` means that the name carries no usable date.
  struct Case {
    const char* name;
    std::optional<int64_t> day;
  } cases[] = {
      {"tarnwick.log.2026-11-29", days_from_civil(2026, 11, 29)},
      {"2020-01-01", days_from_civil(2020, 1, 1)},                // no dot: the whole name
      {"old.backup.0002020-1-001", days_from_civil(2020, 1, 1)},  // leading zeros
      {"x.2026-02-31", days_from_civil(2026, 3, 3)},              // counts on into March
      {"backup-2020-01-01", std::nullopt},                        // four hyphen parts
      {"x.2020-13-01", std::nullopt},                             // month 13
      {"x.2020-00-10", std::nullopt},
      {"x.2020-01-32", std::nullopt},
      {"x.2020-01-", std::nullopt},
      {"x.2020-0a-01", std::nullopt},
      {"x.2020-99999999999-01", std::nullopt},  // beyond 32 bits
      {"tarnwick.log", std::nullopt},
      {"tarnwick.log.2026-12-14.tmp", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(name_day(c.name), c.day) << c.name;
  // Day numbers count from the Unix epoch, so the day before it is -1. The next checks pin that
  // sign and the way from a day number back to a file name.
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(file_name(days_from_civil(2026, 12, 14)), "tarnwick.log.2026-12-14");
}

// Seen from 2026-12-14, the file of 11-30 is exactly 14 days old and stays, while that of 11-29 is
// 15 days old and goes. The only other name removed is the bare "2020-01-01": the prefix does not
// matter, only the date after the last dot. The name starting with byte 0xff is not valid UTF-8
// and stays in spite of its old date.
TEST(LogPurge, DeletesOnlyFilesDatedMoreThanTwoWeeksBack) {
  TempDir dir;
  for (const char* n : {"tarnwick.log.2026-11-29", "tarnwick.log.2026-11-30", "tarnwick.log", "2020-01-01",
                        "backup-2020-01-01", "x.2020-13-01", "notes.2026-12-20", "\xff.2020-01-01"})
    test::write_file(dir / n, "x");
  // The date in this name is old enough, but a folder must survive the purge.
  test::make_dirs(dir / "folder.2020-01-01");

  purge_old(dir.path(), days_from_civil(2026, 12, 14));

  // Nine entries were made and seven remain. Listing the survivors in full catches both a missed
  // deletion and one too many.
  EXPECT_THAT(names_in(dir.path()), ::testing::UnorderedElementsAre(
                                        "\xff.2020-01-01", "backup-2020-01-01", "folder.2020-01-01", "notes.2026-12-20",
                                        "tarnwick.log", "tarnwick.log.2026-11-30", "x.2020-13-01"));
}

// February 2026 has 28 days, so day 31 runs three days into March. The age is then counted from
// 2026-03-03, which puts the limit between 17 and 18 March.
TEST(LogPurge, DayPastTheMonthsEndCountsOn) {
  TempDir dir;
  test::write_file(dir / "tarnwick.log.2026-02-31", "x");  // read as 2026-03-03
  purge_old(dir.path(), days_from_civil(2026, 3, 17));     // 14 days: stays
  EXPECT_TRUE(test::exists(dir / "tarnwick.log.2026-02-31"));
  purge_old(dir.path(), days_from_civil(2026, 3, 18));  // 15 days: goes
  EXPECT_FALSE(test::exists(dir / "tarnwick.log.2026-02-31"));
}

// The purge returns nothing to compare, so the test passes if the call comes back without throwing
// or crashing.
TEST(LogPurge, MissingFolderIsIgnored) {
  TempDir dir;
  purge_old(dir / "absent", 100000);
  SUCCEED();
}

// ---- line form and filter ------------------------------------------------------------

TEST(LogLine, Form) {
  using L = log::Level;
  // The level is right-aligned in five columns, which is why INFO and WARN have two spaces before
  // them and ERROR, DEBUG and TRACE have one.
  const int64_t t = at(2026, 12, 14, 19, 54, 39, 123456);
  const log::Field dir[] = {{"dir", "/users/ann/docs"}};
  EXPECT_EQ(format_line(t, L::Info, "tarnwick::watcher", "watching directory", dir),
            "2026-12-14T19:54:39.123456Z  INFO tarnwick::watcher: watching directory dir=/users/ann/docs");

  const log::Field two[] = {{"code", "notFound"}, {"message", "gone away"}};
  // A time of 5 is five microseconds after the epoch; the fraction keeps its six digits with
  // leading zeros.
  EXPECT_EQ(format_line(5, L::Warn, "tarnwick::shelf", "shelf command error", two),
            "1970-01-01T00:00:00.000005Z  WARN tarnwick::shelf: shelf command error code=notFound message=gone away");
  // With no fields the line ends right after the message, without a trailing space.
  EXPECT_EQ(format_line(at(2026, 1, 2, 3, 4, 5), L::Error, "tarnwick", "boom", {}),
            "2026-01-02T03:04:05.000000Z ERROR tarnwick: boom");
  EXPECT_EQ(format_line(0, L::Debug, "t", "m", {}), "1970-01-01T00:00:00.000000Z DEBUG t: m");
  EXPECT_EQ(format_line(0, L::Trace, "t", "m", {}), "1970-01-01T00:00:00.000000Z TRACE t: m");
}

// One record must stay one line, or a value holding a newline could pass for a second record.
// Control characters are written as visible backslash escapes, and the lone byte 0xff, which is
// not UTF-8, becomes the three bytes of U+FFFD.
TEST(LogLine, FieldValuesCannotBreakTheLine) {
  const log::Field f[] = {{"path", "/a\nb\r\tc\x1b"}, {"bad", "\xff"}};
  EXPECT_EQ(format_line(0, log::Level::Info, "tarnwick", "m", f),
            "1970-01-01T00:00:00.000000Z  INFO tarnwick: m path=/a\\nb\\r\\tc\\x1b bad=\xEF\xBF\xBD");
}

TEST(LogFilter, ProgramTargetsAtInfoAndAbove) {
  using L = log::Level;
  // Both conditions must hold. An error from a foreign target is dropped just like a debug line
  // from the program itself, and the target is matched with its case, so "Tarnwick" fails.
  struct Case {
    L level;
    const char* target;
    bool on;
  } cases[] = {
      {L::Info, "tarnwick", true},           {L::Warn, "tarnwick::watcher", true},
      {L::Error, "tarnwick::logging", true}, {L::Debug, "tarnwick::watcher", false},
      {L::Trace, "tarnwick", false},         {L::Error, "hyper::client", false},
      {L::Info, "Tarnwick", false},          {L::Warn, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(enabled(c.level, c.target), c.on) << c.target;
}

// ---- the writer --------------------------------------------------------------------

TEST(LogWriter, WritesFilteredLinesToTheDaysFile) {
  TempDir dir;
  // The last microsecond of the day, so that the smallest step forward already needs a new file.
  int64_t now = at(2026, 12, 14, 23, 59, 59, 999999);
  Options o;
  o.dir = dir.path();
  // Captured by reference: assigning to `now` later moves the logger's time.
  o.clock = [&] { return now; };
  auto logger = Logger::start(o);
  const log::Field f[] = {{"action", "hide"}};
  // record() tells whether the line was accepted; the two calls after it are refused by level and
  // by target.
  EXPECT_TRUE(logger->record(log::Level::Info, "tarnwick::tray_menu", "tray menu action", f));
  EXPECT_FALSE(logger->record(log::Level::Debug, "tarnwick::tray_menu", "debug line"));
  EXPECT_FALSE(logger->record(log::Level::Error, "other", "foreign line"));
  // Lets the first line reach its file before the test changes the clock.
  logger->flush();
  now = at(2026, 12, 15);  // the UTC day changes: a new file
  EXPECT_TRUE(logger->record(log::Level::Warn, "tarnwick", "next day"));
  logger->stop();

  EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre("tarnwick.log.2026-12-14", "tarnwick.log.2026-12-15"));
  // Comparing the whole content also shows that neither refused line was written and that a record
  // ends in one newline.
  EXPECT_EQ(test::read_file(dir / "tarnwick.log.2026-12-14"),
            "2026-12-14T23:59:59.999999Z  INFO tarnwick::tray_menu: tray menu action action=hide\n");
  EXPECT_EQ(test::read_file(dir / "tarnwick.log.2026-12-15"), "2026-12-15T00:00:00.000000Z  WARN tarnwick: next day\n");
}

// One line ("later") logged into `dir` on the first day of 1970.
void log_later_at_epoch(const std::string& dir) {
  // A clock fixed at 0 makes the file name known in advance, tarnwick.log.1970-01-01, so callers
  // can put something at that name first. stop() comes before the return because they read the
  // result straight away.
  Options o;
  o.dir = dir;
  o.clock = [] { return int64_t{0}; };
  auto logger = Logger::start(o);
  logger->record(log::Level::Info, "tarnwick", "later");
  logger->stop();
}

// A restart on the same day must add to the day's file, not truncate it.
TEST(LogWriter, AppendsToAnExistingFile) {
  TempDir dir;
  test::write_file(dir / "tarnwick.log.1970-01-01", "earlier\n");
  log_later_at_epoch(dir.path());
  EXPECT_EQ(test::read_file(dir / "tarnwick.log.1970-01-01"),
            "earlier\n1970-01-01T00:00:00.000000Z  INFO tarnwick: later\n");
}

// A link planted at the day's name is not followed: its target keeps its
// bytes, and the lines are lost rather than written elsewhere.
TEST(LogWriter, NeverAppendsThroughALink) {
  // Two separate folders, so the link's target lies outside the log folder.
  TempDir dir, other;
  test::write_file(other / "victim", "precious\n");
  ASSERT_EQ(::symlink((other / "victim").c_str(), (dir / "tarnwick.log.1970-01-01").c_str()), 0);
  log_later_at_epoch(dir.path());
  EXPECT_EQ(test::read_file(other / "victim"), "precious\n");
}

// Blocks the writer inside its sink, fills the queue behind it and checks that a further record is
// refused rather than made to wait. The two promises make the order certain without sleeping:
// `entered` says that the writer is stuck, `release` sets it going again.
TEST(LogWriter, FullQueueDropsNewLinesWithoutWaiting) {
  EXPECT_EQ(kQueueCapacity, 128000u);
  std::promise<void> entered, release;
  auto release_f = release.get_future().share();
  // Guards `written`, which the sink fills on the writer's side and the test reads at the end.
  std::mutex m;
  std::vector<std::string> written;
  bool first = true;
  Options o;
  o.capacity = 4;
  o.clock = [] { return int64_t{0}; };
  o.sink = [&](const Line& line) {
    {
      std::lock_guard g(m);
      written.push_back(line.text);
    }
    // True for the first line only. Later lines must skip this branch, because setting the same
    // promise twice throws. The lock above is already released here, so it is not held during the
    // wait.
    if (std::exchange(first, false)) {
      entered.set_value();
      release_f.wait();  // the disk is stuck
    }
  };
  auto logger = Logger::start(o);
  logger->record(log::Level::Info, "tarnwick", "line 0");
  entered.get_future().wait();  // the writer holds line 0; the queue is empty
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(logger->record(log::Level::Info, "tarnwick", "line " + std::to_string(i)));
  EXPECT_FALSE(logger->record(log::Level::Info, "tarnwick", "line 5"));  // returns at once, dropped
  EXPECT_EQ(logger->dropped(), 1u);
  release.set_value();
  // Must follow the release: a flush while the sink is stuck would have nothing to end it.
  logger->flush();
  EXPECT_TRUE(logger->record(log::Level::Info, "tarnwick", "line 6"));  // room again
  logger->stop();

  std::lock_guard g(m);
  ASSERT_EQ(written.size(), 6u);
  for (int i = 0; i <= 4; ++i) EXPECT_THAT(written[i], ::testing::EndsWith("line " + std::to_string(i) + "\n"));
  EXPECT_THAT(written[5], ::testing::EndsWith("line 6\n"));
}

// ---- the process-wide log ----------------------------------------------------------------

// A UTC time of the line form ('9' stands for any digit), then the record.
bool is_start_line(std::string_view line) {
  constexpr std::string_view shape = "9999-99-99T99:99:99.999999Z  INFO tarnwick::logging: app start version=";
  // The version is the project's own, the one the updater compares with.
  if (line.size() != shape.size() + kVersion.size() || !line.ends_with(kVersion)) return false;
  // Only digits and fixed characters are checked, not the calendar: month 99 would pass. The cast
  // keeps isdigit defined for bytes above 127.
  for (size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
  return true;
}

// Uses EXPECT because ASSERT cannot return from a function with a result. The test therefore goes
// on after a failure, and the early return for an empty list keeps names[0] valid.
std::string only_log_file(const std::string& dir) {
  auto names = names_in(dir);
  EXPECT_EQ(names.size(), 1u);
  if (names.empty()) return {};
  EXPECT_TRUE(names[0].starts_with("tarnwick.log.")) << names[0];
  return test::read_file(dir + "/" + names[0]);
}

// EXPECT_DEATH runs the block in a child process, so init() changes the process-wide log there and
// not in the test program. An exception leaving a thread's function ends in std::terminate, and
// the matched text on stderr shows that the usual report still follows the logged one.
TEST(LogInitDeathTest, UncaughtExceptionIsLoggedBeforeTheUsualReport) {
  TempDir root;
  // Not created here, so init() has to make the folder itself.
  const std::string dir = root / "logs";
  EXPECT_DEATH(
      {
        init(dir);
        log::info("tarnwick::test", "before the crash");
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      "terminate called after throwing an instance of 'std::runtime_error'");
  auto lines = lines_of(only_log_file(dir));
  // The start record, the ordinary record and the panic. All three must have reached the disk
  // although the process died without an orderly stop.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(is_start_line(lines[0])) << lines[0];
  EXPECT_THAT(lines[1], ::testing::EndsWith("  INFO tarnwick::test: before the crash"));
  EXPECT_THAT(lines[2], ::testing::EndsWith(
                            " ERROR tarnwick::logging: panic: uncaught exception of type std::runtime_error: boom"));
}

// The empty pattern accepts any stderr output, so the proof lies in the file: the start record
// followed by one line naming the signal.
TEST(LogInitDeathTest, FatalSignalIsLogged) {
  TempDir root;
  const std::string dir = root / "logs";
  EXPECT_DEATH(
      {
        init(dir);
        ::raise(SIGBUS);
      },
      "");
  auto lines = lines_of(only_log_file(dir));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(is_start_line(lines[0])) << lines[0];
  EXPECT_THAT(lines[1], ::testing::EndsWith(" ERROR tarnwick::logging: panic: fatal signal SIGBUS (bus error)"));
}

// ---- the test host starts with the setup hook -----------------------------------------------

TEST(TestHostStart, SetupHookStartsTheDailyLogInTheStateLogFolder) {
  // Runs the real test host as a child with its state and data folders moved into a temporary one,
  // then reads the log that it writes. Standard output serves as the ready signal and carries the
  // port.
  TempDir root;
  const std::string state_home = root / "state";
  const std::string logs = state_home + "/com.tarnwick.app/logs";
  test::make_dirs(logs);
  test::write_file(logs + "/tarnwick.log.2000-01-01", "old\n");  // purged at start

  std::vector<std::string> env;
  // Inherits everything but the three variables set below. Leaving the old entries in would give
  // the child duplicate names, and which of them wins is not certain.
  for (char** e = environ; *e; ++e) {
    std::string_view v = *e;
    if (!v.starts_with("XDG_STATE_HOME=") && !v.starts_with("XDG_DATA_HOME=") && !v.starts_with("TW_TESTHOST_TOKEN="))
      env.emplace_back(v);
  }
  env.push_back("XDG_STATE_HOME=" + state_home);
  env.push_back("XDG_DATA_HOME=" + (root / "data"));
  env.push_back("TW_TESTHOST_TOKEN=test-token");
  // Filled only once `env` is complete: a push_back that moved the strings would leave these
  // pointers dangling. The list ends with a null pointer, as posix_spawn requires.
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both original ends out of the child. The copy that adddup2 makes as its
  // standard output does not carry the flag and stays open.
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  std::string exe = TW_TESTHOST_PATH;
  // Port 0 lets the system choose a free one, so parallel runs do not collide. The arrays are
  // writable because argv takes non-const pointers.
  char port_flag[] = "--port", any_port[] = "0";
  char* argv[] = {exe.data(), port_flag, any_port, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);

  // Reads up to the first newline. The parent has closed its own write end, so a host that exits
  // early gives end of file here instead of a hang.
  std::string said;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') said += c;
  ::close(out[0]);
  EXPECT_THAT(said, ::testing::StartsWith("listening http://127.0.0.1:"));

  // Ready means the setup hook has returned, with the first record on disk.
  auto lines = lines_of(only_log_file(logs));
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(is_start_line(lines[0])) << lines[0];
  EXPECT_FALSE(test::exists(logs + "/tarnwick.log.2000-01-01"));

  // A command's record reaches the same file, written after the reply.
  const int port = std::atoi(said.c_str() + std::strlen("listening http://127.0.0.1:"));
  EXPECT_EQ(test::testhost_invoke(static_cast<uint16_t>(port), "test-token",
                                  R"({"cmd":"shell_context_cmd","args":{"path":"/srv/x","submenuLabel":"T",)"
                                  R"("actions":[],"paneId":0,"background":true}})"),
            R"({"ok":true,"value":null})");
  const std::string expected =
      "  WARN tarnwick::shell_context: shell context menu failed err=shell context menu is Windows-only path=/srv/x "
      "background=true";
  bool seen = false;
  // Polls for up to 500 * 20 ms = 10 seconds, rereading the file each time, because the reply does
  // not promise that the record is already written.
  for (int i = 0; i < 500 && !seen; ++i) {
    for (const auto& l : lines_of(only_log_file(logs))) seen = seen || l.ends_with(expected);
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(seen);

  ::kill(pid, SIGTERM);
  // Collects the child after SIGTERM, so no zombie is left and the folder is not removed under a
  // running host.
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace
}  // namespace tw::logging
