// Console output: result lines on standard output, error and failure lines
// on standard error, every line ended by a line feed; the text renderings
// shared by the commands (sizes, times, padded fields, error forms).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tw {
struct FsError;
struct OpError;
struct SyncError;
namespace state {
struct ShelfError;
}
}  // namespace tw

namespace tw::cli {

// One result line (a line feed is added).
void out(std::string_view line);
// One line on standard error; what standard output holds so far is written
// out first, so both streams keep their order on one terminal.
void err(std::string_view line);
// Writes out what standard output holds; false when it could not be written.
bool flush_out();

// "512 B", "1.5 KB", ... "1024.0 TB": steps of 1024, one decimal above bytes.
std::string size_text(uint64_t bytes);
// "2024-05-01 13:07" in UTC+8 whatever the machine's zone; "-" below 1 ms.
std::string time_text(int64_t ms);

// The text padded with blanks to `width` Unicode scalar values; a longer
// text is kept whole.
std::string pad_right(std::string_view s, size_t width);  // left-aligned
std::string pad_left(std::string_view s, size_t width);   // right-aligned

// The error forms: "[code] text".
std::string fs_error_text(const FsError& e);
std::string op_error_text(const OpError& e);
// "[code] code: message".
std::string store_error_text(const SyncError& e);
std::string store_error_text(const state::ShelfError& e);
// A store operation that fails with a plain message: "[io] message".
std::string plain_error_text(std::string_view message);

}  // namespace tw::cli
