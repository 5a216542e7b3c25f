#include "cli/run.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include <fmt/format.h>

#include "cli/command_table.h"
#include "cli/help.h"
#include "cli/output.h"
#include "cli/parse_args.h"
#include "cli/run_families.h"
#include "files/fscore.h"
#include "platform/user_dirs.h"
#include "store/state_rename_journal.h"
#include "support/json_value.h"
#include "support/os.h"
#include "support/text.h"
#include "support/try.h"
#include "support/version.h"

namespace tw::cli {

RunResult run_help(const Help&) {
  out(help_text(version()));
  return {};
}

RunResult run_version(const Version&) {
  out(fmt::format("{} v{}", kProgram, version()));
  return {};
}

RunResult run_drives(const Drives&) {
  constexpr double kGiB = 1073741824.0;
  for (const DriveInfo& d : fscore::list_drives())
    out(fmt::format("{} {} 可用 {:.1f} GB / 共 {:.1f} GB", d.letter, pad_right(d.kind, 8),
                    static_cast<double>(d.freeBytes) / kGiB, static_cast<double>(d.totalBytes) / kGiB));
  return {};
}

namespace {

// The record's text under `key`, or "" when it is missing or not a string
// (or the record is no object).
std::string text_of(const json::Value& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::string ts_text(const json::Value& record) {
  auto it = record.find("ts");
  if (it == record.end()) return "-";
  if (it->is_number_integer() && !it->is_number_unsigned()) return time_text(it->get<int64_t>());
  if (it->is_number_unsigned()) {
    const uint64_t u = it->get<uint64_t>();
    return time_text(u > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u));
  }
  if (it->is_number_float()) {
    const double f = it->get<double>();
    if (std::isfinite(f) && f > -9.2e18 && f < 9.2e18) return time_text(static_cast<int64_t>(f));
  }
  return "-";
}

}  // namespace

RunResult run_log(const Log& c) {
  const StateStore store = TRY(state_store());
  // A record that is no object has none of the keys: "- []  ".
  for (const json::Value& r : store.read_log(c.count))
    out(fmt::format("{} [{}] {} {}", ts_text(r), text_of(r, "section"), text_of(r, "action"), text_of(r, "detail")));
  return {};
}

std::string_view version() { return kVersion; }

std::expected<std::string, std::string> state_dir() {
  const char* appdata = std::getenv("APPDATA");
  if (!appdata || !text::valid_utf8(appdata)) return fail(std::string(kNoStateFolder));
  // An empty value leaves the folder relative to the working folder.
  return *appdata ? os::join_path(appdata, kAppId) : std::string(kAppId);
}

std::expected<StateStore, std::string> state_store() { return StateStore::make(TRY(state_dir())); }

RunResult run(const Command& command) { return command.row->body.run(command.args); }

namespace {

// Blanks a typed password in the process's own argument memory once it has
// been read, so that process listings of this machine no longer show it.
void blank_password(int argc, char** argv, const Command& command) {
  const std::string* password = command.row->body.password(command.args);
  if (!password || password->empty()) return;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--password") == 0 && argv[i + 1] == *password)
      std::memset(argv[i + 1], 0, password->size());
}

int run_args(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<size_t>(argc - 1) : 0);
  // Words are taken as their bytes: a path that is not UTF-8 names its entry
  // exactly, and is printed back as the same bytes.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  auto command = parse_args(args);
  if (!command) {
    err(command.error());
    return 1;
  }
  blank_password(argc, argv, *command);
  // A batch rename an earlier run left unfinished is settled first.
  auto dir = state_dir();
  state::settle_journals(user_dirs::app_journal_dir(), dir ? std::optional(*dir) : std::nullopt);
  RunResult result = run(*command);
  if (!flush_out()) {
    const int e = errno;
    if (result) result = fail("标准输出写入失败: " + os::error_text(e));
  }
  if (!result) {
    err(result.error());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Large blocks from the heap, kept there when freed: a batch rename's
  // tables and lists (megabytes at 100,000 entries) are each not a mapping
  // of their own, made, faulted in and unmapped again.
  os::tune_heap();
  // Many result lines (a large listing) go out in few writes when they do
  // not go to a terminal.
  static char buffer[1 << 16];
  if (!::isatty(STDOUT_FILENO)) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  try {
    return run_args(argc, argv);
  } catch (const std::exception& e) {
    err(fmt::format("内部错误: {}", e.what()));
    return 1;
  }
}

}  // namespace tw::cli
