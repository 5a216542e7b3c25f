/*
 * Parses, prints and orders semantic versions. parse cuts the text from the right, first build
 * metadata, then pre-release, then the three numbers, and validates each piece as it goes. compare
 * relies on that validation, so a Version filled in by hand must keep the same rules. Numbers stay
 * decimal text throughout, which lets them be of any length without overflow.
 */
#include "platform/update/semver.h"

#include <algorithm>

namespace tw::semver {

namespace {

bool all_digits(std::string_view s) {
  // Empty text is not a number; without the first test all_of would accept it.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// "0" passes and "01" does not; compare_number depends on this.
std::expected<std::string, std::string> number(std::string_view s, const char* what) {
  if (s.empty()) return std::unexpected(std::string("empty ") + what + " number");
  if (!all_digits(s)) return std::unexpected(std::string("invalid ") + what + " number `" + std::string(s) + "`");
  if (s.size() > 1 && s[0] == '0')
    return std::unexpected(std::string("leading zero in ") + what + " number `" + std::string(s) + "`");
  return std::string(s);
}

// Splits at dots and refuses empty pieces, so "a..b" and "a." both fail. Leading zeros are refused
// only in numeric pre-release identifiers: "007" is valid as build metadata, and "0a" is valid in
// both.
std::expected<std::vector<std::string>, std::string> identifiers(std::string_view s, bool pre) {
  const char* what = pre ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return std::unexpected(std::string("empty ") + what + " identifier");
    if (!std::all_of(id.begin(), id.end(), ident_char))
      return std::unexpected(std::string("invalid character in ") + what + " identifier `" + std::string(id) + "`");
    if (pre && all_digits(id) && id.size() > 1 && id[0] == '0')
      return std::unexpected("leading zero in pre-release identifier `" + std::string(id) + "`");
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += '.';
    out += ids[i];
  }
  return out;
}

// Two numbers without leading zeros: a longer one is the larger.
std::strong_ordering compare_number(std::string_view a, std::string_view b) {
  // Length decides first, so "10" ranks above "9" although it sorts before it as text. At equal
  // length, text order and numeric order agree.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

// Numeric identifiers compare by value and rank below those with letters or hyphens, so 2 < 11 <
// "alpha". The others compare by byte, which puts upper case before lower case.
std::strong_ordering compare_ident(const std::string& a, const std::string& b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) return compare_number(a, b);
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::expected<Version, std::string> parse(std::string_view text) {
  if (text.empty()) return std::unexpected("empty version");
  std::string_view rest = text;
  Version v;
  // Build metadata must come off first because it may itself contain a hyphen. "1.2.3-rc.1+b-7"
  // gives build "b-7" here and leaves "1.2.3-rc.1".
  size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    auto b = identifiers(rest.substr(plus + 1), false);
    if (!b) return std::unexpected(b.error());
    v.build = std::move(*b);
    rest = rest.substr(0, plus);
  }
  // The first hyphen starts the pre-release and later ones belong to it: "1.2.3-a-b" has the
  // single identifier "a-b".
  size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    auto p = identifiers(rest.substr(dash + 1), true);
    if (!p) return std::unexpected(p.error());
    v.pre = std::move(*p);
    rest = rest.substr(0, dash);
  }
  size_t d1 = rest.find('.');
  size_t d2 = d1 == std::string_view::npos ? d1 : rest.find('.', d1 + 1);
  if (d1 == std::string_view::npos || d2 == std::string_view::npos || rest.find('.', d2 + 1) != std::string_view::npos)
    return std::unexpected("expected MAJOR.MINOR.PATCH");
  auto ma = number(rest.substr(0, d1), "major");
  if (!ma) return std::unexpected(ma.error());
  auto mi = number(rest.substr(d1 + 1, d2 - d1 - 1), "minor");
  if (!mi) return std::unexpected(mi.error());
  auto pa = number(rest.substr(d2 + 1), "patch");
  if (!pa) return std::unexpected(pa.error());
  v.major = std::move(*ma);
  v.minor = std::move(*mi);
  v.patch = std::move(*pa);
  return v;
}

std::string to_string(const Version& v) {
  std::string out = v.major + "." + v.minor + "." + v.patch;
  if (!v.pre.empty()) out += "-" + join(v.pre);
  if (!v.build.empty()) out += "+" + join(v.build);
  return out;
}

// Build metadata is ignored, so equal here does not mean that the two texts match.
std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = compare_number(a.major, b.major); c != 0) return c;
  if (auto c = compare_number(a.minor, b.minor); c != 0) return c;
  if (auto c = compare_number(a.patch, b.patch); c != 0) return c;
  if (a.pre.empty() || b.pre.empty()) {
    // A release ranks above any of its pre-releases.
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // The first differing identifier decides. If the shared ones all match, the longer list ranks
  // higher: 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta.
  size_t n = std::min(a.pre.size(), b.pre.size());
  for (size_t i = 0; i < n; ++i)
    if (auto c = compare_ident(a.pre[i], b.pre[i]); c != 0) return c;
  return a.pre.size() <=> b.pre.size();
}

}  // namespace tw::semver
