// Single-entry operations of the local file layer: the head of a file as
// text, renaming one entry inside its folder, the trash, and opening with
// the desktop's default program (not available on this platform).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "files/fscore.h"
#include "support/record_io.h"

namespace tw {

// The preview of a file: its first bytes as text.
struct TextHead {
  std::string text;        // invalid UTF-8 replaced by U+FFFD
  bool truncated = false;  // the read stopped at the size bound
  bool binary = false;     // a zero byte was read
  bool operator==(const TextHead&) const = default;
};
TW_JSON_RECORD(TextHead, text, truncated, binary);

// How a path was opened; never produced on this platform.
struct OpenResult {
  std::string via;
  bool operator==(const OpenResult&) const = default;
};
TW_JSON_RECORD(OpenResult, via);

}  // namespace tw

namespace tw::fscore {

inline constexpr size_t kPreviewBytes = 16384;
inline constexpr size_t kPreviewRead = 8192;

// The text carried by `Io` from both open operations.
inline constexpr std::string_view kOpenUnsupported = "shell open not supported on this platform";

// At most the first 16384 bytes of the regular file at the trimmed path.
// A folder fails with the is-a-directory text; a FIFO, socket or device is
// refused without reading, so nothing can block.
std::expected<TextHead, FsError> read_text_head(std::string_view path);

// Renames `old_name` inside `parent` to the trimmed `new_name` without ever
// replacing another entry; returns the entry's new display path. Only the
// same file under another letter case skips the existence test.
std::expected<std::string, FsError> rename_entry(std::string_view parent, std::string_view old_name,
                                                 std::string_view new_name);

// Moves the entry at the trimmed path to the system trash; never deletes.
std::expected<void, FsError> trash_delete(std::string_view path);

// Checks that the path exists, then fails: opening is not supported here.
std::expected<OpenResult, FsError> open_path(std::string_view path, bool reveal);

// Checks the address form ("http://", "https://" or "mailto:" with more
// after it), then fails: opening is not supported here.
std::expected<void, FsError> open_url(std::string_view url);

}  // namespace tw::fscore
