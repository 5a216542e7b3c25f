/*
 * Formats log records and has one writer thread append them to a file per UTC day. The caller's
 * thread filters, formats and queues a record; the writer swaps the whole queue out and writes it
 * while holding file_mutex, and the accepted and written counters tell a flush when its lines are
 * through. Queue, counters and flags belong to mutex, which is not held during a write, so logging
 * does not wait for the disk. An uncaught exception is still recorded through the logger, but a
 * fatal signal bypasses it, using a stack buffer and a descriptor that init stores last.
 */
#include "services/logging.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <type_traits>
#include <typeinfo>

#include <fmt/format.h>

#include "files/dir_walk.h"
#include "support/os.h"
#include "support/text.h"
#include "support/version.h"

namespace tw::logging {

namespace {

constexpr int64_t kMicrosPerDay = 86'400'000'000;
constexpr std::string_view kTarget = "tarnwick::logging";

// Rounds down where plain division rounds toward zero, so times before 1970 land in the right day:
// floor_div(-1, kMicrosPerDay) is -1, not 0. The divisors used here are positive.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

// Inverse of days_from_civil. Days are counted from 0000-03-01, so a leap day is the last day of
// its year, and split into 400-year eras of 146097 days. Day 0 becomes 719468, which is day 135080
// of era 4; that gives year 369 of the era, day 306 and month index 10, and so 1970-01-01.
Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Writes `v` with at least `width` digits; returns the end. No allocation:
// the crash path uses it inside a signal handler.
char* put_num(char* out, int64_t v, int width) {
  if (v < 0) {
    *out++ = '-';
    v = -v;
  }
  // Digits come out lowest first, so they are collected here and copied back reversed after zero
  // padding; 7 with width 2 gives 07. The do loop makes sure 0 yields one digit.
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 && n < 23);
  while (n < width) tmp[n++] = '0';
  while (n > 0) *out++ = tmp[--n];
  return out;
}

// "2026-12-14T19:54:39.123456Z" into `out` (at least 48 bytes); returns the end.
char* put_time(char* out, int64_t micros) {
  // Flooring keeps in_day from going negative for times before 1970: -1 is day -1 with 86399999999
  // left, printed as 1969-12-31T23:59:59.999999Z.
  const int64_t day = floor_div(micros, kMicrosPerDay);
  const int64_t in_day = micros - day * kMicrosPerDay;
  const Civil c = civil_from_days(day);
  const int64_t secs = in_day / 1'000'000;
  out = put_num(out, c.year, 4);
  *out++ = '-';
  out = put_num(out, c.month, 2);
  *out++ = '-';
  out = put_num(out, c.day, 2);
  *out++ = 'T';
  out = put_num(out, secs / 3600, 2);
  *out++ = ':';
  out = put_num(out, secs / 60 % 60, 2);
  *out++ = ':';
  out = put_num(out, secs % 60, 2);
  *out++ = '.';
  out = put_num(out, in_day % 1'000'000, 6);
  *out++ = 'Z';
  return out;
}

std::string date_text(int64_t day) {
  const Civil c = civil_from_days(day);
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

const char* level_text(log::Level level) {
  switch (level) {
    case log::Level::Trace: return "TRACE";
    case log::Level::Debug: return "DEBUG";
    case log::Level::Info: return "INFO";
    case log::Level::Warn: return "WARN";
    case log::Level::Error: return "ERROR";
  }
  return "ERROR";
}

// Decimal digits with an optional leading sign; none on overflow or junk.
template <class T>
std::optional<T> parse_decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || (std::is_signed_v<T> && s[0] == '-'))) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  using Wide = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
  Wide v = 0;
  // Negative numbers are built up below zero, because the smallest value of T has no positive
  // counterpart.
  const Wide limit = negative ? static_cast<Wide>(std::numeric_limits<T>::min()) : std::numeric_limits<T>::max();
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const int digit = ch - '0';
    if (negative) {
      if (v < (limit + digit) / 10) return std::nullopt;
      v = v * 10 - digit;
    } else {
      // Tests before multiplying, so v cannot overflow. For uint32_t, 429496729 followed by 5
      // passes, since (4294967295 - 5) / 10 is 429496729; followed by 6 the bound is 429496728 and
      // the result is none.
      if (v > (limit - static_cast<Wide>(digit)) / 10) return std::nullopt;
      v = v * 10 + static_cast<Wide>(digit);
    }
  }
  return static_cast<T>(v);
}

int64_t now_micros() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

// Appends `value` with control characters escaped.
void append_escaped(std::string& out, std::string_view value) {
  for (unsigned char c : value) {
    if (c >= 0x20 && c != 0x7f) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
}

// The day's file, reopened when a line of another UTC day arrives. A file
// that cannot be opened is tried again with the next line.
class DailyFile {
 public:
  explicit DailyFile(std::string dir) : dir_(std::move(dir)) {}

  void write(const Line& line) {
    // The day comes from the record's time, not from the clock at writing, so a line queued just
    // before midnight still reaches its own day's file.
    const int64_t day = floor_div(line.micros, kMicrosPerDay);
    if (!fd_ || day != day_) open(day);
    if (fd_) (void)os::write_all(fd_.get(), line.text);
  }

  // Keeps a descriptor number that always names the current file, for the
  // crash path (which may not allocate or lock).
  int crash_fd() {
    // A duplicate with its own number, made once; open later points that number at each new file.
    // Stays -1 until a file is open.
    if (crash_fd_ < 0 && fd_) crash_fd_ = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    return crash_fd_;
  }

 private:
  void open(int64_t day) {
    const std::string path = dir_ + "/" + file_name(day);
    auto fd = os::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
    if (!fd) {
      // The old day's file is let go as well, so lines are lost rather than put under the wrong
      // date. The empty fd_ makes the next write try again, while crash_fd_ still names the last
      // file that opened.
      fd_.reset();
      if (!warned_) {
        warned_ = true;
        std::fprintf(stderr, "tarnwick: cannot open log file %s: %s\n", path.c_str(),
                     os::error_text(fd.error()).c_str());
      }
      return;
    }
    fd_ = std::move(*fd);
    day_ = day;
    if (crash_fd_ >= 0) ::dup2(fd_.get(), crash_fd_);  // atomic switch to the new day's file
  }

  std::string dir_;
  int64_t day_ = std::numeric_limits<int64_t>::min();
  os::Fd fd_;
  int crash_fd_ = -1;
  bool warned_ = false;
};

}  // namespace

// ---- names and dates ---------------------------------------------------------

int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  // January and February count as months 10 and 11 of the year before. For 1970-01-01 this gives y
  // 1969, era 4, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t mp = month > 2 ? month - 3 : month + 9;
  const int64_t doy = (153 * mp + 2) / 5 + static_cast<int64_t>(day) - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<int64_t> name_day(std::string_view name) {
  const size_t dot = name.rfind('.');
  std::string_view date = dot == std::string_view::npos ? name : name.substr(dot + 1);
  std::string_view parts[3];
  size_t count = 0;
  while (true) {
    const size_t dash = date.find('-');
    // A fourth part means the text is no date; testing before the store keeps parts from being
    // overrun.
    if (count == 3) return std::nullopt;
    parts[count++] = date.substr(0, dash);
    if (dash == std::string_view::npos) break;
    date.remove_prefix(dash + 1);
  }
  if (count != 3) return std::nullopt;
  auto year = parse_decimal<int64_t>(parts[0]);
  auto month = parse_decimal<uint32_t>(parts[1]);
  auto day = parse_decimal<uint32_t>(parts[2]);
  if (!year || !month || !day) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  // Years this far out are simply far in the past or future; the clamp
  // keeps the day arithmetic in range.
  constexpr int64_t kYearLimit = 1'000'000'000'000;
  const int64_t y = std::clamp(*year, -kYearLimit, kYearLimit);
  return days_from_civil(y, *month, *day);
}

int64_t today_utc() {
  const int64_t micros = now_micros();
  return micros < 0 ? 0 : micros / kMicrosPerDay;
}

// Goes by the date alone, not by kFilePrefix. A file 14 days old stays and one of 15 days goes; a
// date in the future gives a negative age and stays.
void purge_old(const std::string& dir, int64_t today) {
  auto folder = os::open_dir_at(AT_FDCWD, dir, true);
  if (!folder) return;
  dir_walk::DirReader reader(folder->get());
  while (auto item = reader.next()) {
    if (item->failed) break;
    std::string_view name = item->name;
    if (!text::valid_utf8(name)) continue;
    auto day = name_day(name);
    if (!day || today - *day <= kKeepDays) continue;
    (void)os::unlink_at(folder->get(), std::string(name));  // a folder so named stays
  }
}

std::string file_name(int64_t day) { return std::string(kFilePrefix) + "." + date_text(day); }

bool enabled(log::Level level, std::string_view target) {
  return level >= log::Level::Info && target.starts_with("tarnwick");
}

std::string format_line(int64_t micros, log::Level level, std::string_view target, std::string_view message,
                        std::span<const log::Field> fields) {
  char when[48];
  char* end = put_time(when, micros);
  std::string out = fmt::format("{} {:>5} {}: {}", std::string_view(when, static_cast<size_t>(end - when)),
                                level_text(level), target, message);
  // Only field values are escaped; target, message and field names go in as given.
  for (const auto& f : fields) {
    out += ' ';
    out += f.name;
    out += '=';
    append_escaped(out, text::lossy(f.value));
  }
  return out;
}

// ---- the logger ----------------------------------------------------------------

struct Logger::Impl {
  explicit Impl(Options o) : options(std::move(o)), file(options.dir) {
    if (!options.clock) options.clock = now_micros;
  }

  // Refuses rather than waits. A line refused for a full queue adds to dropped; one that comes
  // after stop does not.
  bool push(Line line) {
    {
      std::lock_guard g(mutex);
      if (stopping) return false;
      if (queue.size() >= options.capacity) {
        ++dropped;
        return false;
      }
      queue.push_back(std::move(line));
      ++accepted;
    }
    work.notify_one();
    return true;
  }

  void write(const Line& line) {
    if (options.sink) options.sink(line);
    else file.write(line);
  }

  void run() {
    while (true) {
      std::deque<Line> batch;
      {
        std::unique_lock lk(mutex);
        work.wait(lk, [&] { return !queue.empty() || stopping; });
        // Stopping ends the loop only once the queue is empty, so lines accepted before stop are
        // still written.
        if (queue.empty()) break;
        batch.swap(queue);
      }
      {
        std::lock_guard g(file_mutex);
        for (const auto& line : batch) {
          try {
            write(line);
          } catch (...) {
            // A line that cannot be written is lost; the writer goes on.
          }
        }
      }
      {
        std::lock_guard g(mutex);
        // Counts lines lost to an exception too; otherwise wait_written would wait for them in
        // vain.
        written += batch.size();
      }
      done.notify_all();
    }
  }

  bool wait_written(std::optional<int64_t> ms) {
    std::unique_lock lk(mutex);
    // Fixed at the start, so lines queued by other threads meanwhile do not prolong the wait: with
    // 10 accepted and 7 written, it ends once written reaches 10.
    const uint64_t target = accepted;
    auto drained = [&] { return written >= target || finished; };
    if (!ms) {
      done.wait(lk, drained);
      return true;
    }
    return done.wait_for(lk, std::chrono::milliseconds(*ms), drained);
  }

  // Must stay declared before file, whose initialiser reads options.dir.
  Options options;
  DailyFile file;
  std::timed_mutex file_mutex;  // held by the writer while it writes
  std::mutex mutex;
  std::condition_variable work, done;
  std::deque<Line> queue;
  uint64_t accepted = 0, written = 0, dropped = 0;
  bool stopping = false, finished = false;
  std::thread writer;
};

Logger::Logger(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::shared_ptr<Logger> Logger::start(Options options) {
  std::shared_ptr<Logger> logger(new Logger(std::make_unique<Impl>(std::move(options))));
  // A plain pointer is enough for the thread: stop, called by the destructor, joins it before
  // impl_ is destroyed.
  Impl* impl = logger->impl_.get();
  impl->writer = std::thread([impl] { impl->run(); });
  return logger;
}

Logger::~Logger() { stop(); }

bool Logger::record(log::Level level, std::string_view target, std::string_view message,
                    std::span<const log::Field> fields) {
  if (!enabled(level, target)) return false;
  const int64_t micros = impl_->options.clock();
  std::string text = format_line(micros, level, target, message, fields);
  text += '\n';
  return impl_->push(Line{micros, std::move(text)});
}

// Not for the writer thread or a sink: the batch being written counts only when it is done, so the
// wait would not end.
void Logger::flush() { impl_->wait_written(std::nullopt); }

bool Logger::flush_for(int64_t ms) { return impl_->wait_written(ms); }

void Logger::write_now(std::string_view message) {
  Impl& im = *impl_;
  const int64_t micros = im.options.clock();
  Line line{micros, format_line(micros, log::Level::Error, kTarget, message, {}) + "\n"};
  if (std::this_thread::get_id() == im.writer.get_id()) {
    im.write(line);  // the writer itself is failing: it holds the file already
    return;
  }
  (void)flush_for(1000);
  // If the writer keeps the lock for the whole second, the line is written regardless, since the
  // crash record matters more than its place among the other lines.
  const bool locked = im.file_mutex.try_lock_for(std::chrono::seconds(1));
  im.write(line);
  if (locked) im.file_mutex.unlock();
}

void Logger::stop() {
  {
    std::lock_guard g(impl_->mutex);
    if (impl_->stopping) return;
    impl_->stopping = true;
  }
  impl_->work.notify_all();
  if (impl_->writer.joinable()) impl_->writer.join();
  {
    std::lock_guard g(impl_->mutex);
    impl_->finished = true;
  }
  impl_->done.notify_all();
}

uint64_t Logger::dropped() const {
  std::lock_guard g(impl_->mutex);
  return impl_->dropped;
}

// ---- process-wide set-up and crash hooks ------------------------------------------

namespace {

Logger* g_logger = nullptr;           // the process's log, never destroyed
std::atomic<int> g_crash_fd{-1};      // names the current daily file
std::atomic<bool> g_panicked{false};  // one crash record per process
std::terminate_handler g_previous_terminate = nullptr;
struct sigaction g_previous_action[NSIG];
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

std::string demangle(const char* name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && d ? d : name;
  std::free(d);
  return out;
}

std::string describe_termination() {
  std::exception_ptr ep = std::current_exception();
  if (!ep) return "terminate called without an active exception";
  const std::type_info* type = abi::__cxa_current_exception_type();
  std::string name = type ? demangle(type->name()) : "unknown";
  try {
    // Rethrowing gives access to what() through the exception_ptr. Other types are reported by
    // name alone: throw 42 gives type int.
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return "uncaught exception of type " + name + ": " + e.what();
  } catch (...) {
    return "uncaught exception of type " + name;
  }
}

void on_terminate() {
  if (!g_panicked.exchange(true) && g_logger) {
    try {
      g_logger->write_now("panic: " + describe_termination());
    } catch (...) {
    }
  }
  if (g_previous_terminate) g_previous_terminate();  // the usual report on standard error
  // A terminate handler must not return. The SIGABRT raised here or by the previous handler
  // reaches on_fatal_signal, which finds g_panicked set and adds no second record.
  std::abort();
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGABRT: return "SIGABRT (aborted)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic exception)";
    case SIGILL: return "SIGILL (illegal instruction)";
  }
  return "unknown signal";
}

char* put_text(char* out, const char* end, const char* s) {
  while (*s && out < end) *out++ = *s++;
  return out;
}

// Async-signal-safe: formats into the stack and writes once.
void on_fatal_signal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  const int fd = g_crash_fd.load();
  if (!g_panicked.exchange(true) && fd >= 0) {
    char buf[256];
    // Keeps one byte back for the line end, which is added without a check.
    char* end = buf + sizeof buf - 1;
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    char* p = put_time(buf, static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000);
    p = put_text(p, end, " ERROR tarnwick::logging: panic: fatal signal ");
    p = put_text(p, end, signal_name(sig));
    *p++ = '\n';
    (void)os::write_once(fd, std::string_view(buf, static_cast<size_t>(p - buf)));
  }
  // Hand the signal on to whoever handled it before (the default action in
  // the end): a fault re-raises itself on return, a sent signal is raised.
  ::sigaction(sig, &g_previous_action[sig], nullptr);
  // A si_code of 0 or less marks a signal sent by software, such as by raise or abort. The signal
  // is blocked while its handler runs, so this one is delivered after the return.
  if (!info || info->si_code <= 0) ::raise(sig);
  errno = saved_errno;
}

void install_crash_hooks() {
  g_previous_terminate = std::set_terminate(on_terminate);

  // Room to run the handler when the main thread's stack is exhausted.
  stack_t current{};
  // An alternate stack belongs to one thread, so this serves the thread that calls init; one
  // already in place is kept.
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    constexpr size_t kSize = 64 * 1024;
    stack_t alt{};
    alt.ss_sp = new char[kSize];  // lives as long as the process
    alt.ss_size = kSize;
    (void)::sigaltstack(&alt, nullptr);
  }
  for (int sig : kFatalSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = on_fatal_signal;
    // SA_SIGINFO supplies the si_code the handler needs; SA_ONSTACK uses the alternate stack on
    // threads that have one and the normal stack on others.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    (void)::sigaction(sig, &sa, &g_previous_action[sig]);
  }
}

}  // namespace

void init(const std::string& log_dir) {
  static std::once_flag once;
  std::call_once(once, [&] {
    (void)os::mkdirs(log_dir, 0700);
    purge_old(log_dir, today_utc());

    Options options;
    options.dir = log_dir;
    // Never released: the writer runs until the process ends.
    auto* keep = new std::shared_ptr<Logger>(Logger::start(std::move(options)));
    g_logger = keep->get();

    // Set after g_logger, which the sink dereferences without a check.
    log::set_sink([](log::Level level, std::string_view target, std::string_view message,
                     std::span<const log::Field> fields) { g_logger->record(level, target, message, fields); });
    install_crash_hooks();

    g_logger->record(log::Level::Info, kTarget, fmt::format("app start version={}", tw::kVersion));
    // The first record is on disk before start-up goes on, so the crash
    // path has a file to write to from the start.
    g_logger->flush();
    {
      // crash_fd reads and sets members that the writer thread also uses under this lock.
      std::lock_guard g(g_logger->impl_->file_mutex);
      // Stays -1 when no file could be opened, and the signal handler then writes nothing.
      g_crash_fd.store(g_logger->impl_->file.crash_fd());
    }
  });
}

}  // namespace tw::logging
