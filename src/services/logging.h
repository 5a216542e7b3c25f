// The windowed application's log: one plain-text file per UTC day in the
// per-user log folder, fed by a writer thread through a bounded queue that
// drops new lines when full, so emitting never waits for the disk. Old
// dated files are purged at start-up; crashes are recorded before the
// process ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/log.h"

namespace tw::logging {

inline constexpr size_t kQueueCapacity = 128000;
// Dated files older than this many days before today are deleted.
inline constexpr int64_t kKeepDays = 14;
inline constexpr std::string_view kFilePrefix = "tarnwick.log";

// Days since 1970-01-01 in the proleptic Gregorian calendar; a day past the
// month's end counts on into the next month (2026-02-31 is 2026-03-03).
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);

// The day number of the date a file name ends in: the text after its last
// dot (the whole name without one) as year-month-day; none for other names.
std::optional<int64_t> name_day(std::string_view name);

// Today's day number by the system clock, UTC (0 before 1970).
int64_t today_utc();

// Deletes the files of `dir` dated more than kKeepDays before `today`.
// Folders, undated names and every error are left alone.
void purge_old(const std::string& dir, int64_t today);

// "tarnwick.log.2026-12-14" for the day number.
std::string file_name(int64_t day);

// Records of targets beginning with "tarnwick", at info level and above.
bool enabled(log::Level level, std::string_view target);

// One record's line, without the line end: UTC time with microseconds,
// the level right-aligned in five characters, "target:", the message and
// every field as name=value in call order. Control characters inside
// field values are escaped so a value cannot forge a line of its own.
std::string format_line(int64_t micros, log::Level level, std::string_view target, std::string_view message,
                        std::span<const log::Field> fields);

// A queued line: its record's time (which picks the daily file) and its
// text including the line end.
struct Line {
  int64_t micros = 0;
  std::string text;
};

struct Options {
  std::string dir;                        // folder of the daily files
  size_t capacity = kQueueCapacity;       // lines waiting at most
  std::function<int64_t()> clock;         // microseconds since 1970 UTC; the system clock when empty
  std::function<void(const Line&)> sink;  // replaces the daily files (tests)
};

// A running log: filter, format, queue and writer thread.
class Logger {
 public:
  static std::shared_ptr<Logger> start(Options options);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Filters, formats and queues one record without waiting; false when the
  // filter refused it or the queue was full (the line is dropped).
  bool record(log::Level level, std::string_view target, std::string_view message,
              std::span<const log::Field> fields = {});
  // Waits until every line queued so far has been written.
  void flush();
  // As flush, giving up after `ms` milliseconds; true when drained.
  bool flush_for(int64_t ms);
  // Writes an error record of target "tarnwick::logging" to the file now,
  // after the lines already queued where that is possible (crash path).
  void write_now(std::string_view message);
  // Drains and stops the writer thread; later records are dropped.
  void stop();
  uint64_t dropped() const;

  struct Impl;

 private:
  friend void init(const std::string& log_dir);
  explicit Logger(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Sets the log up once for the process: creates the folder, purges old
// files, starts the writer, installs the sink and the crash hooks, and
// writes the "app start" record before it returns. Later calls do nothing.
void init(const std::string& log_dir);

}  // namespace tw::logging
