// The local file layer's error record and path rules, folder listing,
// name search and drives.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/os.h"
#include "support/record_io.h"

namespace tw {

// The file error kinds; `Io` carries the system's (or a fixed) text.
struct FsError {
  enum class Kind { NotFound, Permission, NameTooLong, InvalidPath, NotADir, Timeout, DestExists, IntoSelf, Io };
  Kind kind = Kind::Io;
  std::string io;  // the carried text of `Io`

  static FsError of(Kind k) { return FsError{k, {}}; }
  static FsError make_io(std::string text) { return FsError{Kind::Io, std::move(text)}; }
  // "notFound", "permission", ...
  std::string_view code() const;
  // "path not found", ..., "io error: <text>"
  std::string text() const;
  bool operator==(const FsError&) const = default;
};

// One row of a folder listing; also filled by the remote file systems.
struct Entry {
  std::string name;
  std::string path;    // display path
  bool isDir = false;  // the entry itself; a link is never a folder
  bool isHidden = false;
  bool readonly = false;
  int64_t createdMs = 0;
  uint64_t size = 0;  // 0 for a folder
  int64_t mtimeMs = 0;
  bool operator==(const Entry&) const = default;
};

struct Listing {
  std::string path;  // display path of the folder
  std::vector<Entry> entries;
  bool truncated = false;
  uint64_t total = 0;
  uint64_t readMs = 0;
  bool operator==(const Listing&) const = default;
};

struct SearchHit {
  std::string path;
  std::string name;
  bool isDir = false;
  bool readonly = false;
  uint64_t size = 0;
  int64_t mtimeMs = 0;
  bool operator==(const SearchHit&) const = default;
};

struct SearchResult {
  std::string root;
  std::vector<SearchHit> hits;
  bool truncated = false;
  uint64_t scanned = 0;
  uint64_t readMs = 0;
  bool operator==(const SearchResult&) const = default;
};

struct DriveInfo {
  std::string letter;
  std::string root;
  std::optional<std::string> label;
  std::string kind;
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  bool operator==(const DriveInfo&) const = default;
};

TW_JSON_RECORD(Entry, name, path, isDir, isHidden, readonly, createdMs, size, mtimeMs);
TW_JSON_RECORD(Listing, path, entries, truncated, total, readMs);
TW_JSON_RECORD(SearchHit, path, name, isDir, readonly, size, mtimeMs);
TW_JSON_RECORD(SearchResult, root, hits, truncated, scanned, readMs);
TW_JSON_RECORD(DriveInfo, letter, root, label, kind, freeBytes, totalBytes);

}  // namespace tw

namespace tw::fscore {

// ---- errors and path rules --------------------------------------------------

// Sorts a system error (by its errno) into a file error kind.
FsError classify(int err);
inline FsError classify(const os::SysError& e) { return classify(e.err); }

// The canonical path (absolute, links resolved); after a not-found failure
// one more try with the extended-length prefix, unless the path has it.
os::Result<std::string> canonicalize_fallback(const std::string& path);

// An existing folder: its canonical path (bytes, for system calls) and its
// display path (text).
struct DirPaths {
  std::string canonical;
  std::string display;
  bool operator==(const DirPaths&) const = default;
};

// The path a command acts on: `path` itself when it names an entry (a name
// may end in blanks), else its trimmed form, so a typed path with stray
// blanks still works.
std::string_view exact_or_trimmed(std::string_view path);

// Resolves `text` (exact, else trimmed) to an existing folder: `InvalidPath` when
// blank, `NotADir` for a file, `NotFound` for anything else that is no folder.
std::expected<DirPaths, FsError> normalize_dir(std::string_view text);

// The display text of a path: without the extended-length prefix
// ("\\?\C:\x" → "C:\x", "\\?\UNC\s\h" → "\\s\h"), invalid UTF-8 as U+FFFD.
std::string strip_prefix_magic(std::string_view path);

// `name` inside the display folder `folder`, with the folder's separator
// ("/" when it begins with "/", else a backslash).
std::string join_display(std::string_view folder, std::string_view name);

// The parent folder's text, or none; "/"-paths by the Unix rules, every
// other text by the Windows rules (drive roots keep their backslash).
std::optional<std::string> parent_of(std::string_view path);

// Milliseconds since 1970 of a time in seconds and nanoseconds; 0 before 1970.
int64_t time_ms(int64_t sec, uint32_t nsec);
// The modification time in milliseconds; 0 when absent or before 1970.
int64_t mtime_ms(const struct statx& st);
int64_t mtime_ms(const struct stat& st);

// ---- listing, search, drives -----------------------------------------------------

enum class SortKey { Name, Size, Mtime, Type };

inline constexpr uint64_t kListRowLimit = 20000;
inline constexpr uint64_t kSearchScanBound = 200000;
inline constexpr size_t kSearchCmdHits = 500;

// The clock and bounds of the two walks. The public defaults are the
// system's; tests inject a clock or a smaller bound.
struct WalkBounds {
  std::function<std::chrono::steady_clock::time_point()> now;  // empty: the steady clock
  std::chrono::nanoseconds deadline = std::chrono::seconds(5);
  uint64_t scan_bound = kSearchScanBound;  // the search only
};

// Reads one folder into sorted rows. At most `limit` rows (20000 when none)
// are kept; the item after them sets `truncated`. Fails with `Timeout` when
// a deadline test (every 1024th item) finds the deadline passed.
std::expected<Listing, FsError> list_dir(std::string_view path, bool show_hidden, SortKey key, bool descending,
                                         std::optional<uint64_t> limit = std::nullopt, const WalkBounds& bounds = {});

// Stable sort: folders first in both directions, then by `key` with the
// lower-cased name breaking ties; `descending` reverses all but the first rule.
void sort_entries(std::vector<Entry>& rows, SortKey key, bool descending);
// The key a command's "sortBy" names: "size", "mtime", "type", else name.
SortKey sort_key(std::string_view sort_by);

// The lower-cased text after the last "." of a name ("" when none or at the end).
std::string type_text(std::string_view name);

// Searches the tree below `root` for names containing `query` (trimmed,
// case folded). Only an empty query and a bad root fail; every bound ends
// the search with `truncated` and the hits so far.
std::expected<SearchResult, FsError> search_dir(std::string_view root, std::string_view query, size_t hit_limit,
                                                bool show_hidden, const WalkBounds& bounds = {});

// The roots to browse from: here the home folder, when "HOME" is set.
std::vector<DriveInfo> list_drives();

}  // namespace tw::fscore
