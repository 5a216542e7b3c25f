// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]): strict parsing,
// printing and precedence. Build metadata is kept but never compared.
#pragma once

#include <compare>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tw::semver {

struct Version {
  // Decimal digits without leading zeros, of any length.
  std::string major = "0", minor = "0", patch = "0";
  std::vector<std::string> pre;    // dot-separated identifiers, empty for a release
  std::vector<std::string> build;  // metadata identifiers, ignored by precedence
};

// Parses the whole text; no leading "v", no blanks, no leading zeros in
// numeric parts. The error says what is wrong.
std::expected<Version, std::string> parse(std::string_view text);

// The canonical text of the version.
std::string to_string(const Version& v);

// Precedence: numbers first (by value, whatever their length), a pre-release
// below its release, identifiers compared one by one (numeric <
// alphanumeric, numbers by value).
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace tw::semver
