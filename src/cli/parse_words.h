// Small pieces the command parsers share: the options' readers, the
// positional words, numbers and the common error texts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "cli/command_table.h"
#include "support/try.h"

namespace tw::cli::words {

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

inline std::unexpected<std::string> unknown_option(std::string_view word) {
  return fail("未知选项: " + std::string(word));
}

std::unexpected<std::string> unknown_command(std::string_view word);

// A decimal number of at most `max`: ASCII digits after one optional "+".
std::optional<uint64_t> parse_unsigned(std::string_view word, uint64_t max);

// True for a word that could only be meant as a long option ("--x", "--").
inline bool looks_like_long_option(std::string_view word) { return word.size() >= 2 && word.starts_with("--"); }

// The row's missing-positional text for the words `w` (its own word first):
// the unknown command for a top-level command, else "<family> <word> …".
std::unexpected<std::string> shortfall(const Row& row, Words w);

// Reads the row's options from `w[from]` on into `c`, of type `type`, left
// to right; the first failure ends it. Bit i of the result is set when
// option i was read.
std::expected<uint64_t, std::string> scan_options(const Row& row, Words w, size_t from, void* c,
                                                  const std::type_info& type);
template <class L>
std::expected<uint64_t, std::string> scan_options(const Row& row, Words w, size_t from, L& c) {
  return scan_options(row, w, from, &c, typeid(L));
}

// Reads the words after the `from` positional ones into `c`, as the row's
// `extra` says.
Status finish_words(const Row& row, Words w, size_t from, void* c, const std::type_info& type);
template <class L>
Parsed<L> finish(const Row& row, Words w, size_t from, L c) {
  TRY(finish_words(row, w, from, &c, typeid(L)));
  return c;
}

// ---- positional words ------------------------------------------------------

// `L` with the words after the row's word stored into the fields `F`, in
// order; the row's shortfall text when there are fewer.
template <class L, auto... F>
std::expected<L, std::string> take(const Row& row, Words w) {
  if (w.size() < sizeof...(F) + 1) return shortfall(row, w);
  L l{};
  [[maybe_unused]] size_t i = 1;
  ((l.*F = w[i++]), ...);
  return l;
}

// The command of the row's positional words and then its options.
template <class L, auto... F>
Parsed<L> fields(const Row& row, Words w) {
  L l = TRY((take<L, F...>(row, w)));
  return finish(row, w, sizeof...(F) + 1, std::move(l));
}

// The same, with the row's own word ("copy" or "move") stored in `Word`.
template <class L, auto Word, auto... F>
Parsed<L> worded(const Row& row, Words w) {
  L l = TRY((take<L, F...>(row, w)));
  l.*Word = w[0];
  return finish(row, w, sizeof...(F) + 1, std::move(l));
}

// ---- options ---------------------------------------------------------------

template <class M>
struct member;
template <class C, class T>
struct member<T C::*> {
  using of = C;
};

// The command type whose field the member pointers lead to.
template <auto First, auto...>
struct first_member {
  using of = typename member<decltype(First)>::of;
};
template <auto... P>
using command_type = typename first_member<P...>::of;

// The field that the member pointers `P` lead to from the command `c`
// (`&QlAdd::entry, &QlEntry::args` for a field of a field).
template <auto First, auto... Rest>
auto& field_of(void* c) {
  auto& l = *static_cast<command_type<First>*>(c);
  if constexpr (sizeof...(Rest) == 0) return l.*First;
  else return ((l.*First).*....*Rest);
}

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

Status check_choice(const Option& o, const std::string& v, bool as_optional);

template <auto... P>
Status set_flag(const Option&, void* c, const std::string&) {
  field_of<P...>(c) = true;
  return {};
}
template <auto... P>
Status set_text(const Option& o, void* c, const std::string& v) {
  auto& f = field_of<P...>(c);
  // An optional field names a refused value the way it was read: Some("…").
  TRY(check_choice(o, v, is_optional<std::remove_reference_t<decltype(f)>>));
  f = v;
  return {};
}
template <auto... P>
Status add_text(const Option&, void* c, const std::string& v) {
  field_of<P...>(c).push_back(v);
  return {};
}
std::expected<uint64_t, std::string> count_of(const Option& o, const std::string& v);
template <auto... P>
Status set_count(const Option& o, void* c, const std::string& v) {
  field_of<P...>(c) = TRY(count_of(o, v));
  return {};
}
std::expected<uint16_t, std::string> port_of(const Option& o, const std::string& v);
template <auto... P>
Status set_port(const Option& o, void* c, const std::string& v) {
  field_of<P...>(c) = TRY(port_of(o, v));
  return {};
}

constexpr Option option(std::string_view name, std::string_view alias, bool takes_value, const std::type_info& of,
                        ApplyOption apply, std::string_view choices = {}) {
  Option o;
  o.name = name;
  o.alias = alias;
  o.takes_value = takes_value;
  o.of = &of;
  o.apply = apply;
  o.choices = choices;
  return o;
}

// A flag: sets its field to true.
template <auto... P>
constexpr Option flag(std::string_view name, std::string_view alias = {}) {
  return option(name, alias, false, typeid(command_type<P...>), &set_flag<P...>);
}
// The next word as it is, or one of `choices` ("a|b|c").
template <auto... P>
constexpr Option text(std::string_view name, std::string_view alias = {}, std::string_view choices = {}) {
  return option(name, alias, true, typeid(command_type<P...>), &set_text<P...>, choices);
}
// The next word added to a list: the option may be given again.
template <auto... P>
constexpr Option repeated(std::string_view name) {
  return option(name, {}, true, typeid(command_type<P...>), &add_text<P...>);
}
// An unsigned 64-bit count.
template <auto... P>
constexpr Option count(std::string_view name) {
  return option(name, {}, true, typeid(command_type<P...>), &set_count<P...>);
}
// A port, 1 to 65535.
template <auto... P>
constexpr Option port(std::string_view name) {
  return option(name, {}, true, typeid(command_type<P...>), &set_port<P...>);
}

}  // namespace tw::cli::words
