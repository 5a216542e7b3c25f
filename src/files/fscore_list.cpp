// Folder listing, name search and drives: one read of each folder, each
// entry's metadata read relative to the open folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "files/dir_walk.h"
#include "files/fscore.h"
#include "support/text.h"
#include "support/try.h"

namespace tw::fscore {

namespace {

using Clock = std::chrono::steady_clock;
using dir_walk::DirReader;
using dir_walk::fold_into;
using dir_walk::stat_at;

// Initial room only: rows are capped by max_rows in list_dir, and the vector grows past this when
// it must.
constexpr size_t kListRoom = 512;
// Both the batch size of list_dir and the number of entries between its clock reads. The count
// reaches a multiple of 1024 at the last row of a full batch, so a folder of 1000 entries finishes
// without a deadline test.
constexpr uint64_t kDeadlineEvery = 1024;

Clock::time_point now(const WalkBounds& b) { return b.now ? b.now() : Clock::now(); }

// A clock supplied through the bounds may run backwards; without the clamp a difference of -1 ms
// would turn into a huge unsigned number.
uint64_t elapsed_ms(const WalkBounds& b, Clock::time_point start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now(b) - start).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

// True only when owner, group and others all lack the write bit: 0444 is read-only, 0644 is not.
// Whether this process may write is not asked.
bool readonly_of(const struct statx& st) { return (st.stx_mode & 0222) == 0; }

int compare_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0;
}

template <class T>
int compare_num(T a, T b) {
  // Comparing instead of subtracting keeps unsigned sizes from wrapping: 1 - 2 would come out as a
  // large positive value.
  return a < b ? -1 : a > b;
}

// Sorts `rows` stably by `before` on their indices, so that keys made once
// per row can be compared without moving the rows around.
template <class T, class Before>
void sort_by_index(std::vector<T>& rows, Before before) {
  std::vector<uint32_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  // `before` receives original row numbers and its callers look into the rows with them, so the
  // rows must stay in place until the sort is over.
  std::stable_sort(order.begin(), order.end(), before);
  std::vector<T> sorted;
  sorted.reserve(rows.size());
  for (uint32_t i : order) sorted.push_back(std::move(rows[i]));
  rows.swap(sorted);
}

}  // namespace

std::string type_text(std::string_view name) {
  // The last dot counts: "a.tar.gz" gives "gz", ".profile" gives "profile", and both "README" and
  // "a." give empty text.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return text::to_lower(name.substr(dot + 1));
}

void sort_entries(std::vector<Entry>& rows, SortKey key, bool descending) {
  size_t n = rows.size();
  std::vector<std::string> lower(n);
  // The type text is lower-cased on its own: cut from the lower-cased name
  // it could differ (a final sigma after the ".").
  std::vector<std::string> type(key == SortKey::Type ? n : 0);
  for (size_t i = 0; i < n; ++i) {
    fold_into(rows[i].name, lower[i]);
    if (key == SortKey::Type) type[i] = type_text(rows[i].name);
  }
  auto compare = [&](size_t a, size_t b) {
    int c = 0;
    switch (key) {
      case SortKey::Name: break;
      case SortKey::Size: c = compare_num(rows[a].size, rows[b].size); break;
      case SortKey::Mtime: c = compare_num(rows[a].mtimeMs, rows[b].mtimeMs); break;
      case SortKey::Type: c = compare_bytes(type[a], type[b]); break;
    }
    return c != 0 ? c : compare_bytes(lower[a], lower[b]);
  };
  sort_by_index(rows, [&](uint32_t a, uint32_t b) {
    if (rows[a].isDir != rows[b].isDir) return rows[a].isDir;
    // Both tests are strict, so c == 0 is false either way, as stable_sort requires, and rows with
    // equal keys keep their folder order. Descending also turns the name tie-break round: of two
    // files of equal size, "b" then comes before "a". Folders lead in both directions.
    int c = compare(a, b);
    return descending ? c > 0 : c < 0;
  });
}

SortKey sort_key(std::string_view sort_by) {
  // The match is exact: "Size" or an unknown word sorts by name.
  return sort_by == "size"    ? SortKey::Size
         : sort_by == "mtime" ? SortKey::Mtime
         : sort_by == "type"  ? SortKey::Type
                              : SortKey::Name;
}

std::expected<Listing, FsError> list_dir(std::string_view path, bool show_hidden, SortKey key, bool descending,
                                         std::optional<uint64_t> limit, const WalkBounds& bounds) {
  const auto start = now(bounds);
  DirPaths dir = TRY(normalize_dir(path));
  auto fd = os::open(dir.canonical, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(classify(fd.error()));

  Listing out;
  out.entries.reserve(kListRoom);
  const auto deadline = start + bounds.deadline;
  // A limit of 0 is taken literally and yields no rows; only an absent limit selects
  // kListRowLimit.
  const uint64_t max_rows = limit.value_or(kListRowLimit);
  uint64_t count = 0;
  DirReader reader(fd->get());
  // Items are read a deadline interval at a time and their metadata read
  // together; then each is taken in folder order, as if read one by one.
  std::vector<std::string> names;
  std::vector<char> failed, ok;
  std::vector<struct statx> st;
  bool more = true;
  while (more) {
    names.clear();
    failed.clear();
    while (names.size() < kDeadlineEvery) {
      auto item = reader.next();
      if (!item) {
        more = false;
        break;
      }
      // A hidden row would be dropped after its metadata read; skip the read.
      bool wanted = !item->failed && (show_hidden || !item->name.starts_with('.'));
      // names, failed, st and ok share one index, so an unwanted entry keeps its slot under an
      // empty name and is still counted below.
      names.emplace_back(wanted ? item->name : std::string_view());
      failed.push_back(item->failed);
    }
    dir_walk::stat_many(fd->get(), names, st, ok);
    for (size_t i = 0; i < names.size(); ++i) {
      ++count;
      if (!failed[i]) {
        // The limit is tested when a further entry turns up, so a folder holding exactly max_rows
        // files is not marked truncated. With a limit of 2 and five plain files, the third sets
        // truncated and ends the reading, which leaves total at 3.
        if (out.entries.size() >= max_rows) {
          out.truncated = true;
          more = false;
          break;
        }
        // An entry without metadata, say one deleted since its name was read, gives no row but
        // stays in the count.
        if (ok[i]) {
          Entry& e = out.entries.emplace_back();
          e.name = names[i];
          e.path = join_display(dir.display, e.name);
          e.isDir = S_ISDIR(st[i].stx_mode);
          e.isHidden = names[i].starts_with('.');
          e.readonly = readonly_of(st[i]);
          // Not every file system records a birth time; the mask tells whether the field was
          // filled, and 0 stands for none.
          e.createdMs = (st[i].stx_mask & STATX_BTIME) ? time_ms(st[i].stx_btime.tv_sec, st[i].stx_btime.tv_nsec) : 0;
          e.size = e.isDir ? 0 : st[i].stx_size;
          e.mtimeMs = mtime_ms(st[i]);
        }
      }
      // A timeout drops the rows gathered so far, whereas search_dir returns its partial hits
      // marked truncated.
      if (count % kDeadlineEvery == 0 && now(bounds) > deadline)
        return std::unexpected(FsError::of(FsError::Kind::Timeout));
    }
  }
  // Sorting follows the limit: a truncated listing holds the first rows in folder order, then
  // sorted, not the first rows of the sorted folder.
  sort_entries(out.entries, key, descending);
  out.path = std::move(dir.display);
  out.total = count;
  out.readMs = elapsed_ms(bounds, start);
  return out;
}

std::expected<SearchResult, FsError> search_dir(std::string_view root, std::string_view query, size_t hit_limit,
                                                bool show_hidden, const WalkBounds& bounds) {
  const std::string needle = text::to_lower(text::trim(query));
  // An empty needle would be found in every name, so a blank query is refused before any folder is
  // opened.
  if (needle.empty()) return std::unexpected(FsError::of(FsError::Kind::InvalidPath));
  const auto start = now(bounds);
  DirPaths top = TRY(normalize_dir(root));

  SearchResult out;
  const auto deadline = start + bounds.deadline;
  const size_t max_hits = std::max<size_t>(hit_limit, 1);
  // Folders still to read, taken from the back, so a subfolder pushed last is read next. An
  // explicit stack keeps deep trees off the call stack.
  std::vector<std::string> stack{top.canonical};
  std::string folded;
  DirReader reader(-1);
  bool stop = false;
  while (!stop && !stack.empty()) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    // A folder that became a link since it was pushed is not followed, and one that cannot be
    // opened is skipped without ending the search.
    auto fd = os::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd) continue;
    reader.reset(fd->get());
    std::optional<std::string> display;  // made on the folder's first hit
    while (auto item = reader.next()) {
      if (item->failed) continue;
      // Tested before the entry is looked at: with a scan bound of 1000 the 1001st entry stops the
      // search and scanned reads 1001. A full hit list likewise shows as truncated only if another
      // entry comes.
      if (++out.scanned > bounds.scan_bound || out.hits.size() >= max_hits || now(bounds) > deadline) {
        out.truncated = stop = true;
        break;
      }
      auto push_child = [&] {
        std::string child = folder;
        // Under the root folder this gives "/etc" rather than "//etc".
        if (!child.ends_with('/')) child += '/';
        child += item->name;
        stack.push_back(std::move(child));
      };
      // The folder's own entry type saves a metadata read on every entry
      // that is no hit; only unknown types need one.
      auto is_real_dir = [&] {
        // A symbolic link has its own type here, so a link to a folder is not descended and cannot
        // lead the search round in a loop.
        if (item->type != DT_UNKNOWN) return item->type == DT_DIR;
        struct statx st;
        return stat_at(fd->get(), item->name, st) && S_ISDIR(st.stx_mode);
      };
      // A hidden name is no hit itself, but a hidden folder is still entered: "notes.txt" inside
      // ".config" can be found.
      if (!show_hidden && item->name.starts_with('.')) {
        if (is_real_dir()) push_child();
        continue;
      }
      fold_into(item->name, folded);
      if (folded.find(needle) == std::string::npos) {
        if (is_real_dir()) push_child();
        continue;
      }
      struct statx st;
      if (!stat_at(fd->get(), item->name, st)) continue;
      if (!display) display = strip_prefix_magic(folder);
      SearchHit& h = out.hits.emplace_back();
      h.name = item->name;
      h.path = join_display(*display, h.name);
      h.isDir = S_ISDIR(st.stx_mode);
      h.readonly = readonly_of(st);
      h.size = h.isDir ? 0 : st.stx_size;
      h.mtimeMs = mtime_ms(st);
      if (h.isDir) push_child();
    }
  }

  // Folders first, then by lower-cased name; no direction.
  std::vector<std::string> lower(out.hits.size());
  for (size_t i = 0; i < out.hits.size(); ++i) fold_into(out.hits[i].name, lower[i]);
  // Hits whose folded names are equal, such as the same name in two folders, stay in the order
  // they were found.
  sort_by_index(out.hits, [&](uint32_t a, uint32_t b) {
    if (out.hits[a].isDir != out.hits[b].isDir) return out.hits[a].isDir;
    return lower[a] < lower[b];
  });

  out.root = std::move(top.display);
  out.readMs = elapsed_ms(bounds, start);
  return out;
}

std::vector<DriveInfo> list_drives() {
  const char* home = std::getenv("HOME");
  // With HOME unset, empty or not valid UTF-8 there is no drive to show, and the list is empty
  // rather than an error.
  if (!home || !*home || !text::valid_utf8(home)) return {};
  return {DriveInfo{home, home, std::nullopt, "home", 0, 0}};
}

}  // namespace tw::fscore
