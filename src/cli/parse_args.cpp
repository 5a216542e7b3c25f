/*
 * Turns the argument words into a command paired with the table row that runs it. parse_args picks
 * a top-level row or a family's sub-command row, and that row's own parser reads the remaining
 * words. Those parsers come back here for the shared helpers in the words namespace, which check
 * numbers and choices, scan options and phrase errors. Failures travel up as plain text in
 * std::expected, and the first one ends the parse.
 */
#include "cli/parse_args.h"

#include <limits>

#include "cli/parse_words.h"
#include "support/json_value.h"
#include "support/try.h"

namespace tw::cli {

namespace words {

std::unexpected<std::string> unknown_command(std::string_view word) {
  return fail("未知命令: " + std::string(word) + "（" + std::string(kProgram) + " help 查看用法）");
}

// A lone "+" and an empty word give nullopt, as does overflow of 64 bits, which is caught before
// the comparison with max. Leading zeros pass, so "+007" is 7.
std::optional<uint64_t> parse_unsigned(std::string_view word, uint64_t max) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, uint64_t{10}, &v) || __builtin_add_overflow(v, uint64_t(c - '0'), &v))
      return std::nullopt;
  }
  if (v > max) return std::nullopt;
  return v;
}

std::expected<uint64_t, std::string> count_of(const Option& o, const std::string& v) {
  auto n = parse_unsigned(v, std::numeric_limits<uint64_t>::max());
  if (!n) return fail(std::string(o.name) + " 非法数字: " + v);
  return *n;
}

// Zero passes the number check and gets its own message; 65536 exceeds the 16-bit limit and is
// reported like a malformed number. The cast therefore cannot lose bits.
std::expected<uint16_t, std::string> port_of(const Option& o, const std::string& v) {
  auto n = parse_unsigned(v, std::numeric_limits<uint16_t>::max());
  if (!n) return fail(std::string(o.name) + " 非法: " + v);
  if (*n == 0) return fail(std::string(o.name) + " 不能为 0");
  return static_cast<uint16_t>(*n);
}

Status check_choice(const Option& o, const std::string& v, bool as_optional) {
  if (o.choices.empty()) return {};
  for (std::string_view rest = o.choices;;) {
    // With "a|b|c" and "b", the first round compares "a" and drops "a|", the second matches. For
    // the last choice bar is npos, so substr yields all that is left and it is compared before the
    // loop breaks.
    const size_t bar = rest.find('|');
    if (rest.substr(0, bar) == v) return {};
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  const std::string shown = as_optional ? "Some(" + json::debug_string(v) + ")" : v;
  return fail(std::string(o.name) + " 仅支持 " + std::string(o.choices) + ": " + shown);
}

std::unexpected<std::string> shortfall(const Row& row, Words w) {
  // A top-level command short of its words is no command at all.
  if (row.family.empty()) return unknown_command(w[0]);
  return fail(std::string(row.family) + " " + w[0] + " " + std::string(row.lacking));
}

std::expected<uint64_t, std::string> scan_options(const Row& row, Words w, size_t from, void* c,
                                                  const std::type_info& type) {
  // Bit k stands for row.options[k], so the order of a row's options matters to callers that test
  // a bit, and a row must keep to 64 options.
  uint64_t seen = 0;
  for (size_t i = from; i < w.size(); ++i) {
    const std::string& word = w[i];
    size_t k = 0;
    while (k < row.options.size() && word != row.options[k].name && word != row.options[k].alias) ++k;
    if (k == row.options.size()) {
      if (row.extra == Extra::Skipped) continue;
      return unknown_option(word);
    }
    const Option& o = row.options[k];
    // apply casts the untyped pointer back to the option's own command type, so a mismatch has to
    // stop here, before anything is written.
    if (*o.of != type) return fail("internal: " + std::string(o.name) + " belongs to another command");
    static const std::string kNone;
    const std::string* value = &kNone;
    if (o.takes_value) {
      // The next word, whatever it looks like.
      if (i + 1 >= w.size())
        return fail(o.missing.empty() ? std::string(o.name) + " 需要参数" : std::string(o.missing));
      // Advancing i consumes the value, so it is not scanned again as an option, even when it
      // looks like one. A repeated option is applied again each time.
      value = &w[++i];
    }
    TRY(o.apply(o, c, *value));
    seen |= uint64_t{1} << k;
  }
  return seen;
}

Status finish_words(const Row& row, Words w, size_t from, void* c, const std::type_info& type) {
  switch (row.extra) {
    case Extra::Ignored: return {};
    case Extra::UnknownCommand:
      // The error names the command word w[0], not the surplus word.
      if (w.size() > from) return unknown_command(w[0]);
      return {};
    case Extra::Unknown:
    case Extra::Skipped: break;
  }
  TRY(scan_options(row, w, from, c, type));
  return {};
}

}  // namespace words

namespace {

using namespace words;

bool answers(const Row& row, std::string_view word) {
  for (std::string_view w : row.words)
    if (w == word) return true;
  return false;
}

// "<family> 缺少子命令（a/b/c）" with the family's words in row order.
std::string missing_sub(std::string_view family) {
  // Rows with several words contribute each of them, so aliases appear in the list too.
  std::string text = std::string(family) + " 缺少子命令（";
  bool first = true;
  for (const Row& row : command_rows()) {
    if (row.family != family) continue;
    for (std::string_view w : row.words) {
      if (!first) text += '/';
      text += w;
      first = false;
    }
  }
  return text + "）";
}

bool is_family(std::string_view word) {
  for (const Row& row : command_rows())
    if (row.family == word) return true;
  return false;
}

// The pointer refers into the table itself and ends up in the returned Command, so the rows must
// stay in place while a command is in use.
const Row* top_level(std::string_view word) {
  for (const Row& row : command_rows())
    if (row.family.empty() && answers(row, word)) return &row;
  return nullptr;
}

// The row's command read from `w`, with the row that runs it.
std::expected<Command, std::string> parse_row(const Row& row, Words w) {
  // The row's parser decides the type held in the any; keeping the same row beside it makes sure
  // the matching runner later casts it back.
  std::any args = TRY(row.body.parse(row, w));
  return Command{std::move(args), &row};
}

// The words after the family word: the first selects the row.
std::expected<Command, std::string> parse_family(std::string_view family, Words w) {
  if (w.empty()) return fail(missing_sub(family));
  for (const Row& row : command_rows())
    if (row.family == family && answers(row, w[0])) return parse_row(row, w);
  return fail("未知 " + std::string(family) + " 子命令: " + w[0]);
}

}  // namespace

std::expected<Command, std::string> parse_args(std::span<const std::string> w) {
  static const std::string kHelp = "help";
  // No arguments means help. The result of top_level is dereferenced unchecked, so the table must
  // keep a top-level row answering to "help".
  if (w.empty()) return parse_row(*top_level(kHelp), std::span(&kHelp, 1));
  const std::string& cmd = w[0];
  const Row* plain = top_level(cmd);
  if (is_family(cmd)) {
    // "rename" is both: "rename one" is its row, anything else the batch.
    const bool sub = w.size() >= 2 && std::ranges::any_of(command_rows(), [&](const Row& row) {
                       return row.family == cmd && answers(row, w[1]);
                     });
    // A word that is only a family goes to parse_family even without a second word, which then
    // lists the sub-commands. subspan(1) drops the family word, so a row's parser finds its own
    // word at w[0] in both cases.
    if (!plain || sub) return parse_family(cmd, w.subspan(1));
  }
  if (plain) return parse_row(*plain, w);
  return unknown_command(cmd);
}

}  // namespace tw::cli
