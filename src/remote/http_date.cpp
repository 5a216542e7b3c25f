/*
 * Turns HTTP date text into seconds since 1970 and back. For reading, parse tries three fixed
 * shapes in turn; each walks a Reader over the text, fills a Fields and hands it to to_seconds,
 * which checks ranges and weekday before it returns a time. For writing, format runs the calendar
 * arithmetic the other way. Both directions share the name tables and weekday(), and nothing is
 * kept between calls.
 */
#include "remote/http_date.h"

#include <array>

#include <fmt/format.h>

namespace tw::http_date {

namespace {

// Monday comes first because a name's position here is compared with the number weekday() gives.
constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so a leap day is the last day of
  // its counted year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: for 6 November the month becomes 8, (153 * 8 + 2) / 5 is 245, and the day
  // brings it to 250.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kLen[m - 1];
}

// 0 for Monday.
unsigned weekday(int64_t days) { return static_cast<unsigned>(((days % 7) + 7 + 3) % 7); }

struct Fields {
  int64_t year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, wday = 0;
};

std::optional<int64_t> to_seconds(const Fields& f) {
  // The month is tested before days_in_month runs, since that indexes its table with it. A leap
  // second (60) is refused.
  if (f.year < 1970 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1 ||
      f.day > days_in_month(f.year, f.month) || f.hour > 23 || f.minute > 59 || f.second > 59)
    return std::nullopt;
  const int64_t days = days_from_civil(f.year, f.month, f.day);
  // 6 November 1994 is day 9075, which gives 6, so only "Sun" or "Sunday" passes.
  if (weekday(days) != f.wday) return std::nullopt;
  return days * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

// Reads a fixed shape left to right.
struct Reader {
  std::string_view s;
  size_t i = 0;

  // A mismatch leaves the position alone, so name() can try its next entry and asctime() can test
  // for an optional blank.
  bool lit(std::string_view w) {
    if (s.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  }
  // Exactly `n` digits.
  std::optional<unsigned> digits(size_t n) {
    if (i + n > s.size()) return std::nullopt;
    unsigned v = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    i += n;
    return v;
  }
  // One of the names; its index.
  template <size_t N>
  std::optional<unsigned> name(const std::array<std::string_view, N>& names) {
    for (unsigned k = 0; k < N; ++k)
      if (lit(names[k])) return k;
    return std::nullopt;
  }
  bool end() const { return i == s.size(); }
  // "hh:mm:ss".
  bool clock(Fields& f) {
    auto h = digits(2);
    if (!h || !lit(":")) return false;
    auto m = digits(2);
    if (!m || !lit(":")) return false;
    auto sec = digits(2);
    if (!sec) return false;
    // Only the shape is checked here; "99:99:99" gets this far and is refused by to_seconds.
    f.hour = *h, f.minute = *m, f.second = *sec;
    return true;
  }
};

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<int64_t> imf_fixdate(std::string_view s) {
  Reader r{s};
  Fields f;
  auto wd = r.name(kDays);
  // A long day name stops here: "Sun" matches the start of "Sunday", but the comma does not
  // follow.
  if (!wd || !r.lit(", ")) return std::nullopt;
  auto d = r.digits(2);
  if (!d || !r.lit(" ")) return std::nullopt;
  auto mon = r.name(kMonths);
  if (!mon || !r.lit(" ")) return std::nullopt;
  auto y = r.digits(4);
  if (!y || !r.lit(" ") || !r.clock(f) || !r.lit(" GMT") || !r.end()) return std::nullopt;
  f.wday = *wd, f.day = *d, f.month = *mon + 1, f.year = *y;
  return to_seconds(f);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year below 70 is in the 2000s.
std::optional<int64_t> rfc850(std::string_view s) {
  Reader r{s};
  Fields f;
  auto wd = r.name(kLongDays);
  if (!wd || !r.lit(", ")) return std::nullopt;
  auto d = r.digits(2);
  if (!d || !r.lit("-")) return std::nullopt;
  auto mon = r.name(kMonths);
  if (!mon || !r.lit("-")) return std::nullopt;
  auto y = r.digits(2);
  if (!y || !r.lit(" ") || !r.clock(f) || !r.lit(" GMT") || !r.end()) return std::nullopt;
  f.wday = *wd, f.day = *d, f.month = *mon + 1, f.year = *y < 70 ? 2000 + *y : 1900 + *y;
  return to_seconds(f);
}

// "Sun Nov  6 08:49:37 1994" (the day padded with a blank, or two digits).
std::optional<int64_t> asctime(std::string_view s) {
  Reader r{s};
  Fields f;
  auto wd = r.name(kDays);
  if (!wd || !r.lit(" ")) return std::nullopt;
  auto mon = r.name(kMonths);
  if (!mon || !r.lit(" ")) return std::nullopt;
  std::optional<unsigned> d;
  // After a second blank exactly one digit is read. "Nov 6" with a single blank fails, as
  // digits(2) meets the blank behind the 6.
  if (r.lit(" ")) d = r.digits(1);
  else d = r.digits(2);
  if (!d || !r.lit(" ") || !r.clock(f) || !r.lit(" ")) return std::nullopt;
  auto y = r.digits(4);
  if (!y || !r.end()) return std::nullopt;
  f.wday = *wd, f.day = *d, f.month = *mon + 1, f.year = *y;
  return to_seconds(f);
}

}  // namespace

std::optional<int64_t> parse(std::string_view text) {
  // Tests whether a value is present, not what it is, so 0 (the first second of 1970) counts as
  // read.
  if (auto t = imf_fixdate(text)) return t;
  if (auto t = rfc850(text)) return t;
  return asctime(text);
}

std::string format(int64_t seconds) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  // Division rounds toward zero, so a time before 1970 needs a step back: -1 becomes day -1,
  // second 86399.
  if (rest < 0) rest += 86400, --days;
  // Civil date from days (the inverse of days_from_civil).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. For 6 November 1994 doe is 144155, and (144155
  // - 98 + 3 - 0) / 365 gives 394, the year within its 400-year era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months since March: day 250 gives 8, which becomes November, and 250 - 245 + 1 gives the 6th.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[weekday(days)], d, kMonths[m - 1], y,
                     rest / 3600, rest / 60 % 60, rest % 60);
}

}  // namespace tw::http_date
