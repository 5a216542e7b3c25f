#include "cli/parse_args.h"

#include <limits>

#include "cli/parse_words.h"
#include "support/try.h"

namespace tw::cli {

namespace words {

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

std::expected<uint64_t, std::string> limit_value(Words w, size_t& i) {
  const std::string v = TRY(option_value(w, i, "--limit"));
  auto n = parse_unsigned(v, std::numeric_limits<uint64_t>::max());
  if (!n) return fail("--limit 非法数字: " + v);
  return *n;
}

std::expected<uint16_t, std::string> port_value(Words w, size_t& i) {
  const std::string v = TRY(option_value(w, i, "--port"));
  auto n = parse_unsigned(v, std::numeric_limits<uint16_t>::max());
  if (!n) return fail("--port 非法: " + v);
  if (*n == 0) return fail("--port 不能为 0");
  return static_cast<uint16_t>(*n);
}

}  // namespace words

namespace {

using namespace words;

std::unexpected<std::string> unknown_command(std::string_view word) {
  return fail("未知命令: " + std::string(word) + "（" + std::string(kProgram) + " help 查看用法）");
}

// list <path> [-a|--all] [--sort k] [--dir d] [--limit n]
std::expected<CliCommand, std::string> parse_list(Words w) {
  List c;
  c.path = w[1];
  for (size_t i = 2; i < w.size(); ++i)
    if (!TRY(listing_option(w, i, c))) return unknown_option(w[i]);
  return c;
}

// Given the command word, source, destination and what follows them.
std::expected<CliCommand, std::string> parse_transfer(std::string_view action, std::string_view src,
                                                      std::string_view dest, Words rest) {
  Transfer c{std::string(action), std::string(src), std::string(dest), false};
  for (const std::string& o : rest) {
    if (o == "-y" || o == "--overwrite") c.overwrite = true;
    else return unknown_option(o);
  }
  return c;
}

// Given left, right and what follows them. The direction is checked as soon
// as it is read, before any later word.
std::expected<CliCommand, std::string> parse_sync(std::string_view left, std::string_view right, Words rest) {
  Sync c;
  c.left = left;
  c.right = right;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& o = rest[i];
    if (o == "-d" || o == "--direction") {
      c.direction = TRY(option_value(rest, i, "--direction"));
      if (c.direction != "ltr" && c.direction != "rtl" && c.direction != "both")
        return fail("--direction 仅支持 ltr|rtl|both: " + c.direction);
    } else if (o == "--delete") {
      c.delete_extras = true;
    } else if (o == "-n" || o == "--dry-run") {
      c.dry_run = true;
    } else {
      return unknown_option(o);
    }
  }
  return c;
}

// rename --batch <plan> [-n|--dry-run]; the words after "rename".
std::expected<CliCommand, std::string> parse_rename_batch(Words rest) {
  RenameBatch c;
  std::optional<std::string> plan;
  for (size_t i = 0; i < rest.size(); ++i) {
    const std::string& o = rest[i];
    if (o == "--batch") plan = TRY(value(rest, i, "--batch 需要计划文件路径"));
    else if (o == "-n" || o == "--dry-run") c.dry_run = true;
    else return unknown_option(o);
  }
  if (!plan) return fail("rename 需要 --batch <plan.json>（批量重命名计划文件）");
  c.plan = std::move(*plan);
  return c;
}

// rename one <dir> <old> <new>; later words are ignored.
std::expected<CliCommand, std::string> parse_rename_one(Words w) {
  if (w.size() < 3) return fail("rename one 需要 <dir>");
  if (w.size() < 4) return fail("rename one 需要 <old>");
  if (w.size() < 5) return fail("rename one 需要 <new>");
  return PathCmd{RenameOne{w[2], w[3], w[4]}};
}

std::expected<CliCommand, std::string> parse_open(Words w) {
  Open c{w[1], false};
  for (size_t i = 2; i < w.size(); ++i) {
    if (w[i] == "-r" || w[i] == "--reveal") c.reveal = true;
    else return unknown_option(w[i]);
  }
  return PathCmd{c};
}

std::expected<CliCommand, std::string> parse_search(Words w) {
  Search c;
  c.dir = w[1];
  c.query = w[2];
  for (size_t i = 3; i < w.size(); ++i) {
    const std::string& o = w[i];
    if (o == "-a" || o == "--all") c.all = true;
    else if (o == "--limit") c.limit = TRY(limit_value(w, i));
    else return unknown_option(o);
  }
  return PathCmd{c};
}

std::expected<CliCommand, std::string> parse_log(Words w) {
  Log c;
  if (w.size() >= 2) {
    auto n = parse_unsigned(w[1], std::numeric_limits<uint64_t>::max());
    if (!n) return fail("log 条数非法: " + w[1]);
    c.count = *n;
  }
  return c;
}

// A family parser's result as the command.
template <class T>
std::expected<CliCommand, std::string> family(std::expected<T, std::string> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return CliCommand(std::move(*r));
}

}  // namespace

std::expected<CliCommand, std::string> parse_args(std::span<const std::string> w) {
  if (w.empty()) return Help{};
  const std::string& cmd = w[0];
  const size_t n = w.size();
  const Words after = w.subspan(1);

  if (cmd == "help" || cmd == "-h" || cmd == "--help") return Help{};
  if (cmd == "version" || cmd == "-V" || cmd == "--version") return Version{};

  struct FamilyWord {
    const char* word;
    const char* missing;
  };
  static constexpr FamilyWord kFamilies[] = {
      {"remote", "remote 缺少子命令（add/list/show/update/remove/test/ls/download/upload）"},
      {"shelf", "shelf 缺少子命令（add/list/remove/clear/copy/move）"},
      {"ql", "ql 缺少子命令（list/open/add/update/remove/enable/disable）"},
      {"template", "template 缺少子命令（list/new）"},
      {"color", "color 缺少子命令（list/add/update/remove/move）"},
      {"shortcut", "shortcut 缺少子命令（list/set/clear）"},
      {"group", "group 缺少子命令（list/add/rename/remove/item-add/item-remove）"},
      {"folderview", "folderview 缺少子命令（list/set/clear）"},
      {"preset", "preset 缺少子命令（list/add/rename/remove）"},
      {"fav", "fav 缺少子命令（list/add/remove）"},
  };
  for (const FamilyWord& f : kFamilies)
    if (cmd == f.word && n == 1) return fail(f.missing);

  if (cmd == "remote") return family(parse_remote(after));
  if (cmd == "shelf") return family(parse_shelf(after));
  if (cmd == "ql") return family(parse_ql(after));
  if (cmd == "template") return family(parse_template(after));
  if (cmd == "color") return family(parse_color(after));
  if (cmd == "shortcut") return family(parse_shortcut(after));
  if (cmd == "group") return family(parse_group(after));
  if (cmd == "folderview") return family(parse_folderview(after));
  if (cmd == "preset") return family(parse_preset(after));
  if (cmd == "fav") return family(parse_fav(after));

  if (cmd == "rename") {
    if (n >= 2 && w[1] == "one") return parse_rename_one(w);
    return parse_rename_batch(after);
  }
  // A shortfall of positional words makes the command unknown.
  if (cmd == "list" && n >= 2) return parse_list(w);
  if ((cmd == "copy" || cmd == "move") && n >= 3) return parse_transfer(cmd, w[1], w[2], w.subspan(3));
  if (cmd == "sync" && n >= 3) return parse_sync(w[1], w[2], w.subspan(3));
  if (cmd == "search" && n >= 3) return parse_search(w);
  if (cmd == "open" && n >= 2) return parse_open(w);
  if (cmd == "trash" && n == 2) return PathCmd{Trash{w[1]}};
  if (cmd == "preview" && n == 2) return PathCmd{Preview{w[1]}};
  if (cmd == "drives" && n == 1) return Drives{};
  if (cmd == "log") return parse_log(w);
  return unknown_command(cmd);
}

}  // namespace tw::cli
