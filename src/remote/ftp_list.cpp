/*
 * Turns the text of an FTP folder listing into rows. read_listing splits the text and hands each
 * line to read_line, which trims it, tries the Unix form and then the DOS form through parse_line,
 * and guesses from the last word when neither fits. Both parsers walk a Cursor from left to right
 * and give up at the first field of the wrong shape, so a half-read line never yields a row. The
 * work is done on views into the caller's text, and only names are copied out.
 */
#include "remote/ftp_list.h"

#include <array>

#include "support/text.h"

namespace tw::ftp {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads fields left to right; every step fails without moving on a
// shape it does not expect.
struct Cursor {
  std::string_view s;
  size_t i = 0;

  bool at_end() const { return i >= s.size(); }
  // At least one blank.
  bool blanks() {
    size_t from = i;
    while (i < s.size() && is_blank(s[i])) ++i;
    return i > from;
  }
  // A run of anything but blanks (may be empty).
  std::string_view word() {
    size_t from = i;
    while (i < s.size() && !is_blank(s[i])) ++i;
    return s.substr(from, i - from);
  }
  // The clamp matters because substr throws when its start lies past the end; here the result is
  // an empty view instead.
  std::string_view rest() { return s.substr(std::min(i, s.size())); }
};

bool all_digits(std::string_view w) {
  // An empty field fails, so a caller need not test for a missing word first.
  if (w.empty()) return false;
  for (char c : w)
    if (!is_digit(c)) return false;
  return true;
}

// Decimal digits as a number; none on overflow.
std::optional<uint64_t> number(std::string_view digits) {
  uint64_t v = 0;
  for (char c : digits) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With v =
    // 1844674407370955161 a next digit of 5 still fits and gives UINT64_MAX, while a 6 is refused.
    // The digits must have been checked by the caller.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

bool is_month(std::string_view w) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  if (w.size() != 3) return false;
  for (auto m : kMonths)
    if (text::iequals_ascii(w, m)) return true;
  return false;
}

// "h:mm", "hh:mm" or a four-digit year.
bool is_time_or_year(std::string_view w) {
  if (w.size() == 4 && all_digits(w)) return true;
  size_t colon = w.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view h = w.substr(0, colon), m = w.substr(colon + 1);
  return (h.size() == 1 || h.size() == 2) && all_digits(h) && m.size() == 2 && all_digits(m);
}

std::optional<ListLine> parse_unix(std::string_view line) {
  static constexpr std::string_view kPermLetters = "-rwxsStT";
  // Eleven characters cover the type, nine permission letters and one more, so the fixed indexes
  // below stay inside the line.
  if (line.size() < 11) return std::nullopt;
  ListLine out;
  switch (line[0]) {
    case '-': out.type = EntryType::File; break;
    case 'd': out.type = EntryType::Dir; break;
    case 'l': out.type = EntryType::Link; break;
    default: return std::nullopt;
  }
  for (size_t k = 1; k <= 9; ++k)
    if (kPermLetters.find(line[k]) == std::string_view::npos) return std::nullopt;
  // The first blank must stand right at index 10. A mark glued to the permissions, as in
  // "-rw-r--r--+", therefore makes the line unreadable here.
  Cursor c{line, 10};
  if (!c.blanks() || !all_digits(c.word())) return std::nullopt;  // link count
  if (!c.blanks() || c.word().empty()) return std::nullopt;       // owner
  if (!c.blanks() || c.word().empty()) return std::nullopt;       // group
  if (!c.blanks()) return std::nullopt;
  auto size_word = c.word();
  if (!all_digits(size_word)) return std::nullopt;
  auto size = number(size_word);
  if (!size) return std::nullopt;
  if (!c.blanks() || !is_month(c.word())) return std::nullopt;
  if (!c.blanks()) return std::nullopt;
  auto day = c.word();
  if (day.empty() || day.size() > 2 || !all_digits(day)) return std::nullopt;
  if (!c.blanks() || !is_time_or_year(c.word())) return std::nullopt;
  // One blank, then the name: a name may itself begin with blanks.
  if (c.at_end() || !is_blank(line[c.i])) return std::nullopt;
  ++c.i;
  std::string_view name = c.rest();
  // Cuts at the first arrow, so "a -> b" gives "a". For files and folders an arrow stays part of
  // the name.
  if (out.type == EntryType::Link)
    if (size_t arrow = name.find(" -> "); arrow != std::string_view::npos) name = name.substr(0, arrow);
  if (name.empty()) return std::nullopt;
  out.name = std::string(name);
  out.size = *size;
  return out;
}

// "MM-DD-YY".
bool is_dos_date(std::string_view w) {
  return w.size() == 8 && is_digit(w[0]) && is_digit(w[1]) && w[2] == '-' && is_digit(w[3]) && is_digit(w[4]) &&
         w[5] == '-' && is_digit(w[6]) && is_digit(w[7]);
}

// "hh:mmAM" or "hh:mmPM".
bool is_dos_time(std::string_view w) {
  if (w.size() != 7 || !is_digit(w[0]) || !is_digit(w[1]) || w[2] != ':' || !is_digit(w[3]) || !is_digit(w[4]))
    return false;
  std::string_view half = w.substr(5);
  return text::iequals_ascii(half, "am") || text::iequals_ascii(half, "pm");
}

std::optional<ListLine> parse_dos(std::string_view line) {
  Cursor c{line, 0};
  if (!is_dos_date(c.word()) || !c.blanks() || !is_dos_time(c.word()) || !c.blanks()) return std::nullopt;
  ListLine out;
  auto field = c.word();
  if (field == "<DIR>") {
    out.type = EntryType::Dir;
  } else {
    std::string digits;
    // Commas are dropped wherever they stand: "1,234" becomes 1234. A field of commas alone leaves
    // no digits and is refused below.
    for (char ch : field) {
      if (is_digit(ch)) digits += ch;
      else if (ch != ',') return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    auto size = number(digits);
    if (!size) return std::nullopt;
    out.size = *size;
  }
  // Skips the whole run of blanks, unlike the Unix form, so leading blanks are not kept as part of
  // a DOS name.
  if (!c.blanks()) return std::nullopt;
  std::string_view name = c.rest();
  if (name.empty()) return std::nullopt;
  out.name = std::string(name);
  return out;
}

// The last run of characters that are not white space; empty when none.
std::string_view last_word(std::string_view s) {
  size_t end = 0, start = 0;
  bool in_word = false;
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    // next_code_point moves i on, so a character of several bytes is judged whole. In "ab cd "
    // start ends at 3 and end at 5, which gives "cd"; trailing space changes neither.
    bool space = text::is_space(text::next_code_point(s, i));
    if (!space && !in_word) start = at;
    if (!space) end = i;
    in_word = !space;
  }
  return s.substr(start, end - start);
}

bool is_dot_name(std::string_view n) { return n == "." || n == ".."; }

}  // namespace

std::optional<ListLine> parse_line(std::string_view line) {
  // The order cannot change a result: the Unix form begins with a letter or "-", the DOS form with
  // a digit.
  if (auto u = parse_unix(line)) return u;
  return parse_dos(line);
}

std::optional<ListRow> read_line(std::string_view raw) {
  std::string_view line = text::trim(raw);
  if (line.empty()) return std::nullopt;
  if (auto p = parse_line(line)) {
    if (is_dot_name(p->name)) return std::nullopt;
    return ListRow{std::move(p->name), p->type == EntryType::Dir, p->size, true};
  }
  // The guess accepts nearly everything: "total 12" becomes a file row named "12". A caller that
  // acts on names has to look at `parsed` first.
  std::string_view name = last_word(line);
  if (name.empty() || is_dot_name(name)) return std::nullopt;
  return ListRow{std::string(name), line.front() == 'd', 0, false};
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // The condition keeps a final LF from adding an empty line: "a\r\nb\n" gives "a" and "b". Empty
  // lines in between are kept. The views point into `text`, which must outlive them.
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::vector<ListRow> read_listing(std::string_view text) {
  std::vector<ListRow> rows;
  for (auto line : split_lines(text))
    if (auto row = read_line(line)) rows.push_back(std::move(*row));
  return rows;
}

}  // namespace tw::ftp
