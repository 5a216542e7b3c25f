// Unicode text helpers: UTF-8 checks and repair, full case mapping in the
// root locale (never the process locale), white space and code points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw::text {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes
// there are not one (overlong, surrogate, truncated, out of range).
size_t utf8_sequence_length(std::string_view s, size_t i);

bool valid_utf8(std::string_view s);

// The end of the run of printable ASCII from s[i] that a JSON string holds
// as it is: the first byte below U+0020, above U+007F, a double quote or a
// backslash, or the end. Eight bytes at a time.
size_t plain_json_end(std::string_view s, size_t i);

// The bytes as text, each invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);
// The same for bytes that come in pieces: appends the text of every byte
// but those at the end that more bytes could still make one sequence with
// (unless `last`), and returns how many bytes it took. Pieces taken this
// way, each starting with what the one before left, give lossy's text.
size_t lossy_append(std::string_view bytes, std::string& out, bool last);

void append_utf8(std::string& out, uint32_t cp);

// Number of code points (the text must be valid UTF-8).
size_t code_points(std::string_view s);

// Full Unicode case mappings (one character may become several; a final
// capital sigma becomes the final small sigma). Bytes that are not UTF-8
// are kept as they are.
std::string to_lower(std::string_view s);
// The same, in place (no copy for an ASCII text).
void lower_in_place(std::string& s);
// The same, appended to `out`.
void append_lower(std::string& out, std::string_view s);
std::string to_upper(std::string_view s);
// First character upper case, the rest lower case.
std::string capitalize(std::string_view s);

// Unicode white space (the White_Space property).
bool is_space(uint32_t cp);
// Trims Unicode white space at both ends.
std::string_view trim(std::string_view s);

// Decodes the code point at s[i] and advances i; invalid bytes give U+FFFD.
uint32_t next_code_point(std::string_view s, size_t& i);

// ASCII-only lower case, for comparisons that ignore ASCII letter case.
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace tw::text
