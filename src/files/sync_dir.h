// The folder synchronisation engine: checks of the two folders, the
// bounded scan of a tree, the comparison that yields the operations and
// the execution of a plan. Knows nothing of the state store or commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/fscore.h"
#include "support/record_io.h"

namespace tw {

enum class SyncDirection { Ltr, Rtl, Both };

namespace json {
// Written as "ltr", "rtl", "both".
template <>
struct Codec<SyncDirection> {
  static void read(Source& s, SyncDirection& v);
  static void write(Writer& w, const SyncDirection& v);
};
template <>
struct Shape<SyncDirection> {
  static Value of(Value&);
};
}  // namespace json

// The one argument of both sync commands; "direction" is checked later.
struct SyncArgs {
  std::string left;
  std::string right;
  std::string direction;
  bool deleteExtras = false;
  bool operator==(const SyncArgs&) const = default;
};

// What a scan keeps of one file.
struct FileMeta {
  uint64_t size = 0;
  int64_t mtimeMs = 0;
  bool operator==(const FileMeta&) const = default;
};

// What a scan saw of a file, to tell later whether it is still that file:
// its size, modification time to the nanosecond and inode; for a link to a
// file, those of the file it points to (what the comparison used).
struct Seen {
  uint64_t size = 0;
  int64_t mtime_sec = 0;
  uint32_t mtime_nsec = 0;
  uint64_t ino = 0;
  uint64_t dev = 0;
  bool followed = false;  // a link to a file: the file it points to
  bool operator==(const Seen&) const = default;
};

struct SyncOp {
  std::string action;  // "copyLtr", "copyRtl", "deleteL", "deleteR"
  std::string rel;     // as found on the side the operation reads
  std::string reason;  // "newer", "missing", "extra"
  // Not part of the record: the relative paths as the file system spells
  // them, on the side read and on the side written (empty: `rel`). A copy
  // onto a file whose name differs only in letter case replaces that file.
  std::string source;
  std::string target;
  // Not part of the record: what the scan saw of the file a copy replaces
  // or a deletion trashes, which the apply checks just before; none for a
  // copy to where the scan saw no file.
  std::optional<Seen> seen;
  bool operator==(const SyncOp&) const = default;
};

struct SyncOpError {
  std::string rel;
  std::string code;
  std::string message;
  bool operator==(const SyncOpError&) const = default;
};

struct SyncPlan {
  std::string left;
  std::string right;
  SyncDirection direction = SyncDirection::Ltr;
  std::vector<SyncOp> ops;
  uint32_t copyLtr = 0;
  uint32_t copyRtl = 0;
  uint32_t deleteL = 0;
  uint32_t deleteR = 0;
  uint32_t skip = 0;
  uint32_t conflict = 0;
  bool truncated = false;
  uint64_t scanned = 0;
  // Not part of the record: the canonical folders the plan was made from,
  // which an apply resolves instead of `left` and `right` (trimming those
  // could drop a blank that ends a folder name, and their text has invalid
  // bytes replaced). Empty: `left` and `right` are used.
  std::string leftDir;
  std::string rightDir;
  // Not part of the record: the temporary names each scan found, which an
  // apply removes from the sides it writes when they are debris.
  std::vector<std::string> leftTemps;
  std::vector<std::string> rightTemps;
  // Not part of the record: the folders either scan could not read, left
  // first, which an apply reports as failed.
  std::vector<SyncOpError> unreadable;
  bool operator==(const SyncPlan&) const = default;
};

struct SyncReport {
  uint64_t done = 0;
  uint64_t failed = 0;
  std::vector<SyncOpError> errors;
  bool operator==(const SyncReport&) const = default;
};

struct SyncError {
  std::string message;
  std::string code;
  static SyncError of(const FsError& e) { return SyncError{e.text(), std::string(e.code())}; }
  // "code: message", the console program's form.
  std::string text() const { return code + ": " + message; }
  bool operator==(const SyncError&) const = default;
};

TW_JSON_RECORD_AS(SyncArgs, "SyncArgs", json::required("left", &SyncArgs::left),
                  json::required("right", &SyncArgs::right), json::required("direction", &SyncArgs::direction),
                  json::required("deleteExtras", &SyncArgs::deleteExtras));
TW_JSON_RECORD(FileMeta, size, mtimeMs);
TW_JSON_RECORD_AS(SyncOp, "SyncOp", json::field("action", &SyncOp::action), json::field("rel", &SyncOp::rel),
                  json::field("reason", &SyncOp::reason));
TW_JSON_RECORD(SyncPlan, left, right, direction, ops, copyLtr, copyRtl, deleteL, deleteR, skip, conflict, truncated,
               scanned);
TW_JSON_RECORD(SyncOpError, rel, code, message);
TW_JSON_RECORD(SyncReport, done, failed, errors);
TW_JSON_RECORD(SyncError, message, code);

}  // namespace tw

namespace tw::sync_dir {

using Clock = std::chrono::steady_clock;
// The monotonic clock of a planning; empty: the steady clock. Tests inject one.
using Now = std::function<Clock::time_point()>;

inline constexpr uint64_t kMaxEntries = 100000;
inline constexpr uint64_t kTimeLimitSecs = 30;

// "ltr", "rtl", "both".
std::string_view direction_text(SyncDirection d);
// The direction of exactly one of those texts.
std::optional<SyncDirection> parse_direction(std::string_view text);

// One file of a scan, under its key (the lower-cased relative path).
struct ScanItem {
  std::string key;
  std::string rel;  // as found, invalid bytes as U+FFFD, "/" between names
  std::string raw;  // the bytes on disk when they differ from `rel`, else empty
  // A link to a file counts as the file it points to, whose content a copy
  // takes; any other link as itself.
  FileMeta meta;
  Seen seen;
  // Two files on this side share the key (names differing only in letter
  // case): the key cannot be compared and is left alone.
  bool clash = false;
};

// The scan of one tree: one item per key, ordered by the key's bytes.
struct ScanMap {
  std::vector<ScanItem> items;
  // The keys of folders whose contents could not be read, ordered: what is
  // below them is unknown, not absent ("" for the root).
  std::vector<std::string> unknown;
  const ScanItem* find(std::string_view key) const;
};

struct Scan {
  ScanMap map;
  // One error per folder of `map.unknown`, in the same order (rel "." for
  // the root).
  std::vector<SyncOpError> unreadable;
  // Files under the temporary names of copies (os::is_temp_name), as
  // relative paths on disk: never compared, copied or deleted.
  std::vector<std::string> temps;
  uint64_t visited = 0;  // entries visited, folders and unreadable ones included
  bool truncated = false;
};

// Walks the tree below the canonical folder `root` depth first, visiting at
// most `max_entries` entries (the one past the bound is counted) until
// `deadline`. Only a root that cannot be opened fails; a folder below it
// that cannot be opened or read, or holds an entry whose metadata cannot
// be read, is recorded as unknown. What vanished meanwhile is absent.
std::expected<Scan, SyncError> scan_tree(const std::string& root, uint64_t max_entries, Clock::time_point deadline,
                                         const Now& now = {});

struct Comparison {
  std::vector<SyncOp> ops;
  uint32_t copyLtr = 0, copyRtl = 0, deleteL = 0, deleteR = 0, skip = 0, conflict = 0;
};

// The operations that make the trees agree, in key order, with the six
// counters. A key at or below an unknown folder of either side counts as
// skipped, so nothing unseen is deleted or written over; one that clashes
// on either side counts as a conflict.
Comparison compare(const ScanMap& left, const ScanMap& right, SyncDirection direction, bool delete_extras);

// Checks both folders, then scans them with one budget of `max_entries`
// and one deadline `time_limit_secs` from now. Hitting a bound marks the
// plan truncated; nothing on disk is touched.
std::expected<SyncPlan, SyncError> plan_sync_with_limit(std::string_view left, std::string_view right,
                                                        SyncDirection direction, bool delete_extras,
                                                        uint64_t max_entries, uint64_t time_limit_secs,
                                                        const Now& now = {});

// The same with 100,000 entries and 30 s.
std::expected<SyncPlan, SyncError> plan_sync(std::string_view left, std::string_view right, SyncDirection direction,
                                             bool delete_extras);

// Carries a plan out in order: copies are written in batches, each batch
// flushed to disk before its targets are replaced in one step; deletions go
// to the trash, folders emptied by deletions are removed while empty, and
// folders made for copies get their source folder's permission bits and
// times once filled. Debris of copies no longer running goes from the
// sides the plan writes. Each unreadable folder of the
// plan comes first in the report, as one failure. Failed operations go into the report;
// only a truncated plan or an unresolvable folder is an error.
std::expected<SyncReport, SyncError> apply_sync(const SyncPlan& plan);

}  // namespace tw::sync_dir
