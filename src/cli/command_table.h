// The console's commands, one row each: the words it answers to, its lines
// in the usage text, its options, and its command's type with the parser
// that makes it and the runner that carries it out. The parser, the usage
// text and the families' sub-command lists all read the rows, so a command
// is one row and one body.
#pragma once

#include <any>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/run.h"

namespace tw::cli {

using Words = std::span<const std::string>;
using Status = std::expected<void, std::string>;

// What a command does with words after its positional ones that are none
// of its options.
enum class Extra {
  Unknown,         // "未知选项: {0}"
  Skipped,         // passed over
  Ignored,         // the command has no options: the rest is not read
  UnknownCommand,  // any further word makes the whole command unknown
};

struct Option;
// Stores an option's value (the word after it, or "" for a flag) into the
// command being built, of the option's type.
using ApplyOption = Status (*)(const Option&, void* command, const std::string& value);

struct Option {
  std::string_view name;   // the long name, also the one its error texts use
  std::string_view alias;  // the short name, or ""
  bool takes_value = false;
  const std::type_info* of = nullptr;  // the command type it writes into
  ApplyOption apply = nullptr;
  std::string_view choices;  // "a|b|c": the only values allowed, or "" for any
  std::string_view help;     // its own line under the command in the usage text, or ""
  std::string_view missing;  // its missing-value text when not "<name> 需要参数"

  constexpr Option with_help(std::string_view line) const {
    Option o = *this;
    o.help = line;
    return o;
  }
  constexpr Option with_missing(std::string_view text) const {
    Option o = *this;
    o.missing = text;
    return o;
  }
};

struct Row;
// Reads the row's command from the words from the row's own word on (the
// sub-command word for a family's rows); the value is of the row's type.
using ParseRow = std::expected<std::any, std::string> (*)(const Row&, Words);
// Carries out a command of the row's type.
using RunRow = RunResult (*)(const std::any&);
// The password typed on the command line, when the row's type has one.
using PasswordOf = const std::string* (*)(const std::any&);

// A row's command type with its parser and its runner.
struct Body {
  const std::type_info* type = nullptr;
  ParseRow parse = nullptr;
  RunRow run = nullptr;
  PasswordOf password = nullptr;
};

struct Row {
  std::string_view family;              // "remote", ...; "" for a top-level command
  std::vector<std::string_view> words;  // the (sub-)command words it answers to
  std::vector<std::string_view> usage;  // its lines in the usage text, after the two leading blanks
  Body body;
  Extra extra = Extra::Unknown;
  std::vector<Option> options;
  // A family's text for missing positional words, after "<family> <word> ".
  std::string_view lacking = "缺少参数";

  Row with(std::vector<Option> o) && {
    options = std::move(o);
    return std::move(*this);
  }
  Row then(Extra e) && {
    extra = e;
    return std::move(*this);
  }
  Row lacks(std::string_view text) && {
    lacking = text;
    return std::move(*this);
  }
};

// Every command in the order of the usage text.
const std::vector<Row>& command_rows();

// ---- a row's body from its parser and runner -------------------------------

template <class L>
using Parsed = std::expected<L, std::string>;

// The command type that the parser `Parse` makes.
template <auto Parse>
using command_of = typename std::invoke_result_t<decltype(Parse), const Row&, Words>::value_type;

template <auto Parse>
std::expected<std::any, std::string> parse_any(const Row& row, Words w) {
  auto parsed = Parse(row, w);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  return std::any(std::move(*parsed));
}

// A runner takes the command alone, or the console's store (opened first)
// and the command.
template <class L, auto Run>
RunResult run_any(const std::any& a) {
  const L& l = *std::any_cast<L>(&a);
  if constexpr (std::is_invocable_v<decltype(Run), const L&>) {
    return Run(l);
  } else {
    auto store = state_store();
    if (!store) return std::unexpected(std::move(store).error());
    return Run(*store, l);
  }
}

template <class L>
const std::string* password_any(const std::any& a) {
  if constexpr (requires(const L& l) { l.password; }) {
    const L& l = *std::any_cast<L>(&a);
    return l.password ? &*l.password : nullptr;
  } else {
    return nullptr;
  }
}

// The body of a row whose command `Parse` reads and `Run` carries out.
template <auto Parse, auto Run>
Body body_of() {
  using L = command_of<Parse>;
  static_assert(
      std::is_invocable_v<decltype(Run), const L&> || std::is_invocable_v<decltype(Run), const StateStore&, const L&>,
      "the runner takes the command its parser makes");
  return Body{&typeid(L), &parse_any<Parse>, &run_any<L, Run>, &password_any<L>};
}

}  // namespace tw::cli
