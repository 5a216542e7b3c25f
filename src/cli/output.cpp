/*
 * Writes result and error lines through stdio and renders sizes, times, padded fields and errors
 * as text. The two writers are tied together: an error line first flushes standard output. The
 * rendering functions only build strings and leave printing to their caller.
 */
#include "cli/output.h"

#include <cstdio>

#include <fmt/format.h>

#include "files/fscore.h"
#include "files/op_error.h"
#include "files/rename_batch.h"
#include "files/sync_dir.h"
#include "store/state.h"
#include "support/text.h"

namespace tw::cli {

void out(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void err(std::string_view line) {
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

// ferror also catches a write that failed earlier, which a final successful flush alone would
// hide.
bool flush_out() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

std::string size_text(uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double v = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // The unit is chosen before rounding: 1048575 bytes stays at 1023.999 KB and prints as "1024.0
  // KB". The second condition stops at TB, so larger values just grow.
  while (v >= 1024.0 && unit + 1 < std::size(kUnits)) {
    v /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", v, kUnits[unit]);
}

std::string time_text(int64_t ms) {
  if (ms < 1) return "-";
  // Whole seconds in UTC+8, then the proleptic Gregorian date of the day
  // count (days from civil, after Howard Hinnant).
  const int64_t secs = ms / 1000 + 8 * 3600;
  const int64_t days = secs / 86400, rem = secs % 86400;
  // Shifts day 0 from 1970-01-01 to 0000-03-01; with years starting in March, the leap day comes
  // last.
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March = 0. For 1 May doy is 61, so mp = 307 / 153 = 2, month 5, and day
  // = 61 - 61 + 1 = 1.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", year, month, day, rem / 3600, rem % 3600 / 60);
}

namespace {

size_t scalars(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) text::next_code_point(s, i);
  return n;
}

}  // namespace

std::string pad_right(std::string_view s, size_t width) {
  std::string r(s);
  const size_t n = scalars(s);
  if (n < width) r.append(width - n, ' ');
  return r;
}

std::string pad_left(std::string_view s, size_t width) {
  const size_t n = scalars(s);
  std::string r;
  if (n < width) r.assign(width - n, ' ');
  r.append(s);
  return r;
}

std::string fs_error_text(const FsError& e) { return fmt::format("[{}] {}", e.code(), e.text()); }
std::string op_error_text(const OpError& e) { return fmt::format("[{}] {}", e.code, e.message); }
std::string store_error_text(const SyncError& e) { return fmt::format("[{}] {}", e.code, e.text()); }
std::string store_error_text(const state::ShelfError& e) { return fmt::format("[{}] {}", e.code, e.text()); }
std::string plain_error_text(std::string_view message) { return fmt::format("[io] {}", message); }

}  // namespace tw::cli
