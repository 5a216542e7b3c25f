// The console's commands, one row each: the words it answers to, its lines
// in the usage text, its options, its parser and its runner. The parser,
// the usage text and the families' sub-command lists all read the rows, so
// a command or an option is added in one place.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cli/command.h"
#include "cli/run.h"

namespace tw::cli {

using Words = std::span<const std::string>;
using Parsed = std::expected<CliCommand, std::string>;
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
// command being built.
using ApplyOption = Status (*)(const Option&, CliCommand&, const std::string& value);

struct Option {
  std::string_view name;   // the long name, also the one its error texts use
  std::string_view alias;  // the short name, or ""
  bool takes_value = false;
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
// Given the words from the row's own word on (the sub-command word for a
// family's rows).
using ParseRow = Parsed (*)(const Row&, Words);

// Finds the row's kind of command in a parsed command and carries it out.
struct Runner {
  bool (*holds)(const CliCommand&) = nullptr;
  RunResult (*run)(const CliCommand&) = nullptr;
};

struct Row {
  std::string_view family;             // "remote", ...; "" for a top-level command
  std::vector<std::string_view> words;  // the (sub-)command words it answers to
  std::vector<std::string_view> usage;  // its lines in the usage text, after the two leading blanks
  ParseRow parse = nullptr;
  Runner runner;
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

// ---- where a sub-command sits in `CliCommand` ------------------------------

template <class A>
concept HasSub = requires(const A& a) { a.sub; };

template <class T, class V>
struct is_alternative : std::false_type {};
template <class T, class... A>
struct is_alternative<T, std::variant<A...>> : std::bool_constant<(std::is_same_v<T, A> || ...)> {};

template <class L, class A>
constexpr bool holds_leaf() {
  if constexpr (std::is_same_v<L, A>) return true;
  else if constexpr (HasSub<A>) return is_alternative<L, decltype(A::sub)>::value;
  else return false;
}

template <class L, class... A>
struct first_holder {
  using type = void;
};
template <class L, class A, class... R>
struct first_holder<L, A, R...> {
  using type = std::conditional_t<holds_leaf<L, A>(), A, typename first_holder<L, R...>::type>;
};
template <class L, class V>
struct holder_in;
template <class L, class... A>
struct holder_in<L, std::variant<A...>> : first_holder<L, A...> {};

// The alternative of `CliCommand` that is `L` or holds it as a sub-command.
template <class L>
using family_t = typename holder_in<L, CliCommand>::type;

template <class L>
const L* leaf(const CliCommand& c) {
  using F = family_t<L>;
  static_assert(!std::is_void_v<F>, "no family holds this command");
  const F* f = std::get_if<F>(&c);
  if constexpr (std::is_same_v<F, L>) return f;
  else return f ? std::get_if<L>(&f->sub) : nullptr;
}
template <class L>
L* leaf(CliCommand& c) {
  return const_cast<L*>(leaf<L>(std::as_const(c)));
}

template <class L>
CliCommand wrap(L l) {
  using F = family_t<L>;
  if constexpr (std::is_same_v<F, L>) return CliCommand(std::move(l));
  else return CliCommand(F{std::move(l)});
}

// ---- runners ---------------------------------------------------------------

template <class F>
struct runner_of;
// A command run on its own.
template <class L>
struct runner_of<RunResult (*)(const L&)> {
  using leaf = L;
  static RunResult call(RunResult (*f)(const L&), const L& l) { return f(l); }
};
// A command run on the console's store, opened first.
template <class L>
struct runner_of<RunResult (*)(const StateStore&, const L&)> {
  using leaf = L;
  static RunResult call(RunResult (*f)(const StateStore&, const L&), const L& l) {
    auto store = state_store();
    if (!store) return std::unexpected(std::move(store).error());
    return f(*store, l);
  }
};

template <class L>
bool holds(const CliCommand& c) {
  return leaf<L>(c) != nullptr;
}
template <auto F>
RunResult run_leaf(const CliCommand& c) {
  using R = runner_of<decltype(F)>;
  return R::call(F, *leaf<typename R::leaf>(c));
}
template <auto F>
inline constexpr Runner runs{&holds<typename runner_of<decltype(F)>::leaf>, &run_leaf<F>};

}  // namespace tw::cli
