// Small pieces the command parsers share: option values, numbers and the
// common error texts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tw::cli::words {

using Words = std::span<const std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

inline std::unexpected<std::string> unknown_option(std::string_view word) {
  return fail("未知选项: " + std::string(word));
}

// The word after the option at `i` (and `i` moved onto it), or `missing`.
inline std::expected<std::string, std::string> value(Words w, size_t& i, std::string_view missing) {
  if (i + 1 >= w.size()) return fail(std::string(missing));
  return w[++i];
}

// The same with the usual "<option> 需要参数" text.
inline std::expected<std::string, std::string> option_value(Words w, size_t& i, std::string_view option) {
  return value(w, i, std::string(option) + " 需要参数");
}

// A decimal number of at most `max`: ASCII digits after one optional "+".
std::optional<uint64_t> parse_unsigned(std::string_view word, uint64_t max);

// "--limit" with its value as an unsigned 64-bit count.
std::expected<uint64_t, std::string> limit_value(Words w, size_t& i);

// "--port" with its value: 1 to 65535.
std::expected<uint16_t, std::string> port_value(Words w, size_t& i);

// Reads one of the listing options of "list" and "remote ls" at `i` into
// `c` (fields all, sort, dir, limit); false when the word is none of them.
template <class C>
std::expected<bool, std::string> listing_option(Words w, size_t& i, C& c) {
  const std::string& o = w[i];
  if (o == "-a" || o == "--all") {
    c.all = true;
  } else if (o == "--sort" || o == "--dir") {
    auto v = option_value(w, i, o);
    if (!v) return std::unexpected(std::move(v).error());
    (o == "--sort" ? c.sort : c.dir) = std::move(*v);
  } else if (o == "--limit") {
    auto n = limit_value(w, i);
    if (!n) return std::unexpected(std::move(n).error());
    c.limit = *n;
  } else {
    return false;
  }
  return true;
}

// True for a word that could only be meant as a long option ("--x", "--").
inline bool looks_like_long_option(std::string_view word) { return word.size() >= 2 && word.starts_with("--"); }

}  // namespace tw::cli::words
