#include "files/sync_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "files/dir_walk.h"
#include "platform/file_batch.h"
#include "platform/file_copy.h"
#include "platform/trash.h"
#include "support/json_shape.h"
#include "support/log.h"
#include "support/text.h"
#include "support/try.h"

namespace tw {

namespace json {

namespace {
constexpr std::array<const char*, 3> kDirections{"ltr", "rtl", "both"};
}

void Codec<SyncDirection>::read(Source& s, SyncDirection& v) {
  v = read_enum<SyncDirection>(s, kDirections, "one of `ltr`, `rtl`, `both`");
}

void Codec<SyncDirection>::write(Writer& w, const SyncDirection& v) { w.string(sync_dir::direction_text(v)); }
Value Shape<SyncDirection>::of(Value&) { return enum_shape(kDirections); }

}  // namespace json

namespace sync_dir {

namespace {

constexpr std::string_view kTarget = "tarnwick::sync_dir";
using Kind = FsError::Kind;

Clock::time_point tick(const Now& now) { return now ? now() : Clock::now(); }

std::unexpected<SyncError> fail(std::string code, std::string message) {
  return std::unexpected(SyncError{std::move(message), std::move(code)});
}
std::unexpected<SyncError> fail(const FsError& e) { return std::unexpected(SyncError::of(e)); }

std::expected<std::string, SyncError> resolve(std::string_view text) {
  auto canonical = fscore::canonicalize_fallback(std::string(text));
  if (!canonical) return fail(fscore::classify(canonical.error()));
  return std::move(*canonical);
}

bool is_folder(const std::string& path) {
  auto st = os::stat(path);
  return st && S_ISDIR(st->st_mode);
}

// True when `inner` lies below `outer`, comparing whole path components.
bool inside(std::string_view inner, std::string_view outer) {
  if (inner.size() <= outer.size() || !inner.starts_with(outer)) return false;
  return outer.ends_with('/') || inner[outer.size()] == '/';
}

// ---- scanning --------------------------------------------------------------

// A folder waiting to be read, relative to the root ("" for the root).
struct Pending {
  std::string raw;        // bytes, for opening
  std::string rel;        // text
  std::string key;        // lower-cased text
  bool repaired = false;  // some name on the way had invalid bytes
};

void append_name(std::string& path, std::string_view name) {
  if (!path.empty()) path += '/';
  path += name;
}

Seen seen_of(const struct statx& st, bool followed) {
  return Seen{
      st.stx_size, st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec, st.stx_ino, makedev(st.stx_dev_major, st.stx_dev_minor),
      followed};
}

// Records the folder `dir` as unknown with the error that stopped its reading.
void mark_unknown(Scan& out, const Pending& dir, int err) {
  if (!out.map.unknown.empty() && out.map.unknown.back() == dir.key) return;
  const FsError e = fscore::classify(err);
  out.map.unknown.push_back(dir.key);
  out.unreadable.push_back(SyncOpError{dir.rel.empty() ? "." : dir.rel, std::string(e.code()), e.text()});
}

}  // namespace

std::string_view direction_text(SyncDirection d) {
  switch (d) {
    case SyncDirection::Ltr: return "ltr";
    case SyncDirection::Rtl: return "rtl";
    case SyncDirection::Both: return "both";
  }
  return "ltr";
}

std::optional<SyncDirection> parse_direction(std::string_view text) {
  if (text == "ltr") return SyncDirection::Ltr;
  if (text == "rtl") return SyncDirection::Rtl;
  if (text == "both") return SyncDirection::Both;
  return std::nullopt;
}

const ScanItem* ScanMap::find(std::string_view key) const {
  auto it = std::lower_bound(items.begin(), items.end(), key,
                             [](const ScanItem& i, std::string_view k) { return i.key < k; });
  return it != items.end() && it->key == key ? &*it : nullptr;
}

std::expected<Scan, SyncError> scan_tree(const std::string& root, uint64_t max_entries, Clock::time_point deadline,
                                         const Now& now) {
  auto root_fd = os::open(root, O_RDONLY | O_DIRECTORY);
  if (!root_fd) return fail(fscore::classify(root_fd.error()));

  Scan out;
  std::vector<ScanItem>& items = out.map.items;
  std::vector<Pending> stack(1);
  dir_walk::DirReader reader(-1);
  std::string folded;
  while (!stack.empty()) {
    Pending dir = std::move(stack.back());
    stack.pop_back();
    os::Fd sub;
    int fd = root_fd->get();
    if (!dir.raw.empty()) {
      auto opened = os::openat(root_fd->get(), dir.raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (!opened) {
        if (opened.error().err != ENOENT) mark_unknown(out, dir, opened.error().err);
        continue;
      }
      sub = std::move(*opened);
      fd = sub.get();
    }
    reader.reset(fd);
    while (auto item = reader.next()) {
      if (item->failed) {
        mark_unknown(out, dir, errno);
        break;
      }
      if (++out.visited > max_entries || tick(now) > deadline) {
        out.truncated = true;
        stack.clear();
        break;
      }
      struct statx st;
      bool folder = item->type == DT_DIR, followed = false;
      // A folder needs no metadata; opening it later tells whether it is
      // still there.
      if (!folder) {
        if (!dir_walk::stat_at(fd, item->name, st)) {
          if (errno != ENOENT) mark_unknown(out, dir, errno);
          continue;
        }
        folder = S_ISDIR(st.stx_mode);
        // A copy takes the content a link to a file points to, so that
        // file's metadata is what the other side's copy is compared with;
        // otherwise the pair would never look alike.
        struct statx to;
        if (S_ISLNK(st.stx_mode) && dir_walk::stat_at(fd, item->name, to, true) && S_ISREG(to.stx_mode)) {
          st = to;
          followed = true;
        }
      }
      // A copy's file in progress, or its debris: not an entry yet. A user's
      // file or folder of a like name is an entry like any other.
      if (!folder && os::is_temp_name(item->name)) {
        std::string raw = dir.raw;
        append_name(raw, item->name);
        out.temps.push_back(std::move(raw));
        continue;
      }
      const bool valid = text::valid_utf8(item->name);
      std::string rel = dir.rel;
      // The bytes as they are: the JSON writer carries any name reversibly,
      // and a lossy text would name a look-alike.
      append_name(rel, item->name);
      std::string raw;
      const bool repaired = dir.repaired || !valid;
      if (repaired) {
        raw = dir.raw;
        append_name(raw, item->name);
      }
      dir_walk::fold_into(item->name, folded);
      std::string key = dir.key;
      append_name(key, folded);
      if (folder) {
        if (!repaired) raw = rel;
        stack.push_back(Pending{std::move(raw), std::move(rel), std::move(key), repaired});
        continue;
      }
      ScanItem& rec = items.emplace_back();
      rec.key = std::move(key);
      rec.rel = std::move(rel);
      rec.raw = std::move(raw);
      rec.meta = FileMeta{st.stx_size, fscore::mtime_ms(st)};
      rec.seen = seen_of(st, followed);
    }
  }

  // Sorting indices moves 4 bytes per swap instead of a whole item.
  std::vector<uint32_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return items[a].key < items[b].key; });
  // Names that differ only in letter case share a key: keep one item and
  // mark it, so that neither file is compared, copied or deleted.
  std::vector<ScanItem> sorted;
  sorted.reserve(items.size());
  for (uint32_t i : order) {
    if (!sorted.empty() && sorted.back().key == items[i].key) sorted.back().clash = true;
    else sorted.push_back(std::move(items[i]));
  }
  items.swap(sorted);

  std::vector<uint32_t> unknown(out.map.unknown.size());
  for (size_t i = 0; i < unknown.size(); ++i) unknown[i] = static_cast<uint32_t>(i);
  std::sort(unknown.begin(), unknown.end(),
            [&](uint32_t a, uint32_t b) { return out.map.unknown[a] < out.map.unknown[b]; });
  std::vector<std::string> keys;
  std::vector<SyncOpError> errors;
  for (uint32_t i : unknown) {
    keys.push_back(std::move(out.map.unknown[i]));
    errors.push_back(std::move(out.unreadable[i]));
  }
  out.map.unknown = std::move(keys);
  out.unreadable = std::move(errors);
  return out;
}

namespace {

// True when `key`, or a folder above it, could not be read in `m`.
bool unknown_at(const ScanMap& m, std::string_view key) {
  if (m.unknown.empty()) return false;
  auto has = [&](std::string_view k) { return std::binary_search(m.unknown.begin(), m.unknown.end(), k); };
  if (has("")) return true;
  for (size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1))
    if (has(key.substr(0, slash))) return true;
  return has(key);
}

}  // namespace

Comparison compare(const ScanMap& left, const ScanMap& right, SyncDirection direction, bool delete_extras) {
  Comparison out;
  const bool ltr = direction == SyncDirection::Ltr, rtl = direction == SyncDirection::Rtl;
  auto disk = [](const ScanItem& i) -> const std::string& { return i.raw.empty() ? i.rel : i.raw; };
  // `from` is read, `to` (when there) is written over.
  auto add = [&](const char* action, const char* reason, const ScanItem& from, const ScanItem* to, uint32_t& count) {
    SyncOp& op = out.ops.emplace_back();
    op.action = action;
    op.rel = from.rel;
    op.reason = reason;
    if (disk(from) != op.rel) op.source = disk(from);
    const std::string& target = to ? disk(*to) : disk(from);
    if (target != op.rel) op.target = target;
    if (op.action.starts_with("delete")) op.seen = from.seen;
    else if (to) op.seen = to->seen;
    ++count;
  };

  const auto& ls = left.items;
  const auto& rs = right.items;
  size_t i = 0, j = 0;
  while (i < ls.size() || j < rs.size()) {
    const ScanItem* l = nullptr;
    const ScanItem* r = nullptr;
    if (j >= rs.size() || (i < ls.size() && ls[i].key < rs[j].key)) l = &ls[i++];
    else if (i >= ls.size() || rs[j].key < ls[i].key) r = &rs[j++];
    else {
      l = &ls[i++];
      r = &rs[j++];
    }

    const std::string& key = (l ? l : r)->key;
    if (unknown_at(left, key) || unknown_at(right, key)) {
      ++out.skip;
      continue;
    }
    if ((l && l->clash) || (r && r->clash)) {
      log::warn(kTarget, "sync case conflict", {{"rel", (l ? l : r)->rel}});
      ++out.conflict;
      continue;
    }
    if (l && r) {
      const int64_t lt = l->meta.mtimeMs, rt = r->meta.mtimeMs;
      if (lt == rt && l->meta.size == r->meta.size) ++out.skip;
      else if (lt > rt) {
        if (rtl) ++out.skip;
        else add("copyLtr", "newer", *l, r, out.copyLtr);
      } else if (rt > lt) {
        if (ltr) ++out.skip;
        else add("copyRtl", "newer", *r, l, out.copyRtl);
      } else if (ltr) add("copyLtr", "newer", *l, r, out.copyLtr);
      else if (rtl) add("copyRtl", "newer", *r, l, out.copyRtl);
      else ++out.conflict;
    } else if (l) {
      if (!rtl) add("copyLtr", "missing", *l, nullptr, out.copyLtr);
      else if (delete_extras) add("deleteL", "extra", *l, nullptr, out.deleteL);
      else ++out.skip;
    } else {
      if (!ltr) add("copyRtl", "missing", *r, nullptr, out.copyRtl);
      else if (delete_extras) add("deleteR", "extra", *r, nullptr, out.deleteR);
      else ++out.skip;
    }
  }
  return out;
}

std::expected<SyncPlan, SyncError> plan_sync_with_limit(std::string_view left, std::string_view right,
                                                        SyncDirection direction, bool delete_extras,
                                                        uint64_t max_entries, uint64_t time_limit_secs,
                                                        const Now& now) {
  const std::string_view l = fscore::exact_or_trimmed(left), r = fscore::exact_or_trimmed(right);
  if (l.empty() || r.empty()) return fail("invalidPath", "empty sync path");
  const std::string lc = TRY(resolve(l));
  const std::string rc = TRY(resolve(r));
  if (!is_folder(lc)) return fail("notADir", "not a directory: " + text::lossy(l));
  if (!is_folder(rc)) return fail("notADir", "not a directory: " + text::lossy(r));
  if (lc == rc) return fail("sameDir", "left and right are the same directory");
  if (inside(lc, rc) || inside(rc, lc)) return fail("overlap", "directories overlap (one contains the other)");

  // About a century: a larger limit would overflow the clock.
  const auto limit = std::chrono::seconds(std::min<uint64_t>(time_limit_secs, uint64_t{1} << 32));
  const auto deadline = tick(now) + limit;
  Scan ls = TRY(scan_tree(lc, max_entries, deadline, now));
  Scan rs;
  if (!ls.truncated) {
    const uint64_t rest = std::max<uint64_t>(ls.visited >= max_entries ? 0 : max_entries - ls.visited, 1);
    rs = TRY(scan_tree(rc, rest, deadline, now));
  }

  Comparison c = compare(ls.map, rs.map, direction, delete_extras);
  SyncPlan plan;
  plan.left = fscore::strip_prefix_magic(lc);
  plan.right = fscore::strip_prefix_magic(rc);
  plan.direction = direction;
  plan.ops = std::move(c.ops);
  plan.copyLtr = c.copyLtr;
  plan.copyRtl = c.copyRtl;
  plan.deleteL = c.deleteL;
  plan.deleteR = c.deleteR;
  plan.skip = c.skip;
  plan.conflict = c.conflict;
  plan.truncated = ls.truncated || rs.truncated;
  plan.scanned = ls.visited + rs.visited;
  plan.leftDir = lc;
  plan.rightDir = rc;
  plan.leftTemps = std::move(ls.temps);
  plan.rightTemps = std::move(rs.temps);
  plan.unreadable = std::move(ls.unreadable);
  plan.unreadable.insert(plan.unreadable.end(), rs.unreadable.begin(), rs.unreadable.end());
  return plan;
}

std::expected<SyncPlan, SyncError> plan_sync(std::string_view left, std::string_view right, SyncDirection direction,
                                             bool delete_extras) {
  return plan_sync_with_limit(left, right, direction, delete_extras, kMaxEntries, kTimeLimitSecs);
}

// ---- applying ----------------------------------------------------------------

namespace {

using Done = std::expected<void, FsError>;

std::unexpected<FsError> sys_fail(int err) { return std::unexpected(fscore::classify(err)); }
std::unexpected<FsError> sys_fail(const os::SysError& e) { return sys_fail(e.err); }

// A relative path of a plan: names joined by "/", none empty, "." or "..",
// so that an operation never leaves its folder.
bool safe_rel(std::string_view rel) {
  if (rel.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t slash = rel.find('/', start);
    std::string_view name = rel.substr(start, slash == std::string_view::npos ? rel.npos : slash - start);
    if (name.empty() || name == "." || name == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The folder that holds `rel` below the open root, with `create` making
// missing folders (0777 before the umask; each one made goes to `made`).
// Never follows a link on the way, so no operation reaches outside the tree.
std::expected<os::Fd, FsError> open_parent(int root, std::string_view rel, bool create,
                                           std::vector<std::string>* made = nullptr) {
  os::Fd cur;
  int at = root;
  size_t start = 0;
  while (true) {
    size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) break;
    const std::string name(rel.substr(start, slash - start));
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
    auto next = os::openat(at, name, kFlags);
    if (!next && next.error().err == ENOENT && create) {
      auto dir = os::mkdir_at(at, name);
      if (!dir && dir.error().err != EEXIST) return sys_fail(dir.error());
      if (dir && made) made->emplace_back(rel.substr(0, slash));
      next = os::openat(at, name, kFlags);
    }
    if (!next) return sys_fail(next.error());
    cur = std::move(*next);
    at = cur.get();
    start = slash + 1;
  }
  if (!cur) {
    auto self = os::openat(root, ".", O_RDONLY | O_DIRECTORY);
    if (!self) return sys_fail(self.error());
    cur = std::move(*self);
  }
  return cur;
}

// The folder `rel` itself below the open root, reached the same way: each
// of its names is a parent of what follows the last slash.
std::expected<os::Fd, FsError> open_folder(int root, std::string_view rel) {
  return open_parent(root, std::string(rel) + '/', false);
}

std::string_view base_name(std::string_view rel) {
  size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

// The first `names` names of `rel`.
std::string_view leading(std::string_view rel, size_t names) {
  size_t end = 0;
  for (size_t i = 0; i < names && end != std::string_view::npos; ++i) end = rel.find('/', end ? end + 1 : 0);
  return rel.substr(0, end);
}

FsError not_regular() { return FsError::make_io("not a regular file"); }

// True when the entry `name` of the open folder `dir` is still the file the
// scan saw (`seen`) or, with none, holds no file (a folder there is left to
// the operation, which refuses it). What cannot be read is left to the
// operation too, whose own error then says why.
bool still_seen(int dir, const std::string& name, const std::optional<Seen>& seen) {
  struct statx st;
  if (!dir_walk::stat_at(dir, name, st)) return errno != ENOENT || !seen;
  if (!seen) return S_ISDIR(st.stx_mode);
  if (seen->followed && (!S_ISLNK(st.stx_mode) || !dir_walk::stat_at(dir, name, st, true) || !S_ISREG(st.stx_mode)))
    return false;
  return seen_of(st, seen->followed) == *seen;
}

// The folder holding the operations' files on one side, read or written,
// kept for the next operation: in key order the files of one folder
// follow each other, and the batch holds the folder until they are named.
struct ParentCache {
  std::string rel;  // the folder's relative path, "" for the root
  file_batch::Folder dir;
};

std::expected<file_batch::Folder, FsError> cached_parent(int root, std::string_view rel, bool create,
                                                         std::vector<std::string>* made, ParentCache& cache) {
  const size_t slash = rel.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
  if (cache.dir && cache.rel == folder) return cache.dir;
  os::Fd fd = TRY(open_parent(root, rel, create, made));
  auto dir = file_batch::folder(std::move(fd));
  if (!dir) return sys_fail(dir.error());
  cache = ParentCache{std::string(folder), *dir};
  return std::move(*dir);
}

// The cached folders of an apply: read and written, on each side.
struct Parents {
  ParentCache read[2], written[2];  // [0] left, [1] right
};

// Queues a copy of a regular file (a link is followed to one) over the
// target in `batch`: the target is replaced only when the batch names its
// files, after their flush, so a failure never leaves a half-written
// target. Keeps the source's permission bits and times. Folders made on the
// way go to `made`; how the naming went goes to `then`. Right before the
// naming, a target that is no longer what the scan saw (`seen`) is left as
// it is, and `changed` is set.
Done queue_copy(int src_root, std::string_view src_rel, int dst_root, std::string_view dst_rel, bool to_left,
                std::vector<std::string>& made, Parents& parents, file_batch::Batch& batch, file_batch::Then then,
                const std::optional<Seen>& seen, char& changed) {
  // Both folders are reached without following links, so neither side can
  // be redirected outside its tree; only the entry itself is followed.
  const file_batch::Folder src_parent =
      TRY(cached_parent(src_root, src_rel, false, nullptr, parents.read[to_left ? 1 : 0]));
  const std::string src(base_name(src_rel));
  // Refused before opening: opening a device or a FIFO can block or act.
  auto before = os::stat_at(src_parent->fd.get(), src, true);
  if (!before) return sys_fail(before.error());
  if (!S_ISREG(before->st_mode)) return std::unexpected(not_regular());
  auto in = os::openat(src_parent->fd.get(), src, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!in) return sys_fail(in.error());
  auto st = os::fstat(in->get());
  if (!st) return sys_fail(st.error());
  if (!S_ISREG(st->st_mode)) return std::unexpected(not_regular());

  const file_batch::Folder parent =
      TRY(cached_parent(dst_root, dst_rel, true, &made, parents.written[to_left ? 0 : 1]));
  const os::OpenFile file{std::move(*in), *st};
  std::string name(base_name(dst_rel));
  auto staged = file_copy::stage_copy(batch, file, parent, name, true);
  if (!staged) return sys_fail(staged.error());
  then.check = [parent, name = std::move(name), seen, &changed]() -> os::Result<void> {
    if (still_seen(parent->fd.get(), name, seen)) return {};
    changed = 1;
    return os::fail("statx", ESTALE);
  };
  batch.add(std::move(*staged), std::move(then));
  return {};
}

// Trashes the entry itself (a link as the link), from its folder reached
// from the root without following links: a folder swapped for a link meanwhile
// cannot send a file from elsewhere to the trash.
// One that is no longer what the scan saw (`seen`) stays, and `changed` is set.
Done trash_file(int root, const std::string& root_path, std::string_view rel, const std::optional<Seen>& seen,
                char& changed) {
  os::Fd parent = TRY(open_parent(root, rel, false));
  const std::string path = os::join_path(root_path, rel);
  const std::string name(base_name(rel));
  // A deletion the scan did not see is no deletion of what it saw.
  if (!seen || !still_seen(parent.get(), name, seen)) {
    changed = 1;
    return sys_fail(ESTALE);
  }
  auto moved = trash::move_to_trash_at(parent.get(), os::dir_part(path).value_or("/"), name);
  if (!moved) return std::unexpected(FsError::make_io(moved.error().message));
  return {};
}

// Removes the temporary files found by a scan that are debris of copies
// no longer running.
void remove_stale(int root, const std::vector<std::string>& temps) {
  for (const std::string& rel : temps) {
    if (!safe_rel(rel)) continue;
    auto parent = open_parent(root, rel, false);
    if (parent) (void)os::remove_if_stale(parent->get(), std::string(base_name(rel)));
  }
}

// Removes the folders above `rel` while they are empty, never the root;
// each through its parent opened without following links.
void remove_empty_parents(int root, std::string_view rel) {
  while (true) {
    size_t slash = rel.rfind('/');
    if (slash == std::string_view::npos) return;
    rel = rel.substr(0, slash);
    auto parent = open_parent(root, rel, false);
    if (!parent || !os::unlink_at(parent->get(), std::string(base_name(rel)), AT_REMOVEDIR)) return;
  }
}

// A folder an apply made on the way to its copies, and the source folder
// it stands for.
struct NewFolder {
  bool on_left;
  std::string rel;   // on the written side
  std::string from;  // on the read side
};

// True when a path of the ordered `paths` lies below the folder `rel`.
bool holds_any(const std::vector<std::string>& paths, const std::string& rel) {
  const std::string below = rel + '/';
  auto it = std::lower_bound(paths.begin(), paths.end(), below);
  return it != paths.end() && it->starts_with(below);
}

// Gives each folder the apply made the permission bits and times of its
// source folder, innermost first (each is made before what it holds), once
// its contents are in. One that a failed copy was to fill stays as made,
// writable, for a later run to complete.
void keep_folder_attributes(int left, int right, const std::vector<NewFolder>& made,
                            std::vector<std::string> failed_left, std::vector<std::string> failed_right) {
  std::sort(failed_left.begin(), failed_left.end());
  std::sort(failed_right.begin(), failed_right.end());
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (holds_any(it->on_left ? failed_left : failed_right, it->rel)) continue;
    auto from = open_folder(it->on_left ? right : left, it->from);
    auto to = open_folder(it->on_left ? left : right, it->rel);
    bool kept = false;
    if (from && to) {
      auto attrs = os::fstat(from->get());
      kept = attrs && file_copy::keep_attributes(to->get(), *attrs);
    }
    if (!kept) log::warn(kTarget, "sync folder attributes not kept", {{"rel", it->rel}});
  }
}

}  // namespace

std::expected<SyncReport, SyncError> apply_sync(const SyncPlan& plan) {
  if (plan.truncated) return fail("truncated", "plan is incomplete (scan limit hit) — rescan with narrower scope");
  const std::string lc = TRY(resolve(plan.leftDir.empty() ? fscore::exact_or_trimmed(plan.left) : plan.leftDir));
  const std::string rc = TRY(resolve(plan.rightDir.empty() ? fscore::exact_or_trimmed(plan.right) : plan.rightDir));
  auto lfd = os::open(lc, O_RDONLY | O_DIRECTORY);
  if (!lfd) return fail(fscore::classify(lfd.error()));
  auto rfd = os::open(rc, O_RDONLY | O_DIRECTORY);
  if (!rfd) return fail(fscore::classify(rfd.error()));

  if (plan.direction != SyncDirection::Rtl) remove_stale(rfd->get(), plan.rightTemps);
  if (plan.direction != SyncDirection::Ltr) remove_stale(lfd->get(), plan.leftTemps);

  SyncReport report;
  std::vector<NewFolder> made;
  std::vector<std::string> failed_left, failed_right, fresh;
  for (const SyncOpError& e : plan.unreadable) {
    log::warn(kTarget, "sync folder unreadable", {{"code", e.code}, {"rel", e.rel}});
    ++report.failed;
    report.errors.push_back(e);
  }
  // Copies go through one batch, flushed once per batch before their
  // targets are replaced; so each copy's outcome is known only once its
  // batch is named, and the report is made after the last one.
  file_batch::Batch batch;
  Parents parents;
  std::vector<std::optional<FsError>> failures(plan.ops.size());
  // Operations left because their target changed since the scan.
  std::vector<char> changed(plan.ops.size(), 0);
  for (size_t i = 0; i < plan.ops.size(); ++i) {
    const SyncOp& op = plan.ops[i];
    const std::string_view from = op.source.empty() ? op.rel : op.source;
    const std::string_view to = op.target.empty() ? op.rel : op.target;
    const bool known =
        op.action == "copyLtr" || op.action == "copyRtl" || op.action == "deleteL" || op.action == "deleteR";
    const bool to_left = op.action == "copyRtl";
    Done done;
    if (!known) {
      log::warn(kTarget, "unknown sync action (plan corrupt?)", {{"action", op.action}, {"rel", op.rel}});
      done = std::unexpected(FsError::of(Kind::InvalidPath));
    } else if (!safe_rel(from) || !safe_rel(to) || os::is_temp_name(base_name(from)) ||
               os::is_temp_name(base_name(to))) {
      // Another copy's file in progress is never read, replaced or trashed.
      done = std::unexpected(FsError::of(Kind::InvalidPath));
    } else if (to_left || op.action == "copyLtr") {
      file_batch::Then then;
      then.done = [&failures, i](const os::Result<void>& named, const std::string&) {
        if (!named) failures[i] = fscore::classify(named.error());
      };
      done = to_left ? queue_copy(rfd->get(), from, lfd->get(), to, true, fresh, parents, batch, std::move(then),
                                  op.seen, changed[i])
                     : queue_copy(lfd->get(), from, rfd->get(), to, false, fresh, parents, batch, std::move(then),
                                  op.seen, changed[i]);
      if (batch.due()) (void)batch.pass();
    } else if (op.action == "deleteL") {
      done = trash_file(lfd->get(), lc, from, op.seen, changed[i]);
    } else {
      done = trash_file(rfd->get(), rc, from, op.seen, changed[i]);
    }
    for (std::string& rel : fresh) {
      const size_t names = static_cast<size_t>(std::count(rel.begin(), rel.end(), '/')) + 1;
      made.push_back(NewFolder{to_left, std::move(rel), std::string(leading(from, names))});
    }
    fresh.clear();
    if (!done) failures[i] = std::move(done).error();
  }
  (void)batch.commit();

  for (size_t i = 0; i < plan.ops.size(); ++i) {
    const SyncOp& op = plan.ops[i];
    if (!failures[i]) {
      ++report.done;
      continue;
    }
    const bool to_left = op.action == "copyRtl";
    if (to_left || op.action == "copyLtr")
      (to_left ? failed_left : failed_right).emplace_back(op.target.empty() ? op.rel : op.target);
    const std::string code(failures[i]->code());
    log::warn(kTarget, "sync op failed", {{"code", code}, {"rel", op.rel}, {"action", op.action}});
    ++report.failed;
    if (changed[i]) {
      // The target named as the operation would have written or trashed it.
      const bool left_side = to_left || op.action == "deleteL";
      const std::string_view at = op.action.starts_with("delete") ? (op.source.empty() ? op.rel : op.source)
                                                                  : (op.target.empty() ? op.rel : op.target);
      report.errors.push_back(
          SyncOpError{op.rel, code, "changed during the sync: " + os::join_path(left_side ? lc : rc, at)});
    } else {
      report.errors.push_back(SyncOpError{op.rel, code, failures[i]->text()});
    }
  }

  if (plan.deleteL != 0 || plan.deleteR != 0) {
    for (const SyncOp& op : plan.ops) {
      const bool left_side = op.action == "deleteL";
      if (!left_side && op.action != "deleteR") continue;
      const std::string_view from = op.source.empty() ? op.rel : op.source;
      if (safe_rel(from)) remove_empty_parents(left_side ? lfd->get() : rfd->get(), from);
    }
  }
  keep_folder_attributes(lfd->get(), rfd->get(), made, std::move(failed_left), std::move(failed_right));

  log::info(kTarget, "sync apply finished",
            {{"left", plan.left},
             {"right", plan.right},
             {"done", std::to_string(report.done)},
             {"failed", std::to_string(report.failed)}});
  return report;
}

}  // namespace sync_dir
}  // namespace tw
