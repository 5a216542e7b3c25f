// The file commands: each calls one operation of the local file layer and
// prints its result; a file error ends the command as "[code] text".
#include <fmt/format.h>

#include "cli/output.h"
#include "cli/run_families.h"
#include "files/fs_ops.h"
#include "files/fs_transfer.h"
#include "files/fscore.h"

namespace tw::cli {

namespace {

// Runs the console's commands on local files and folders. Each runner makes one fscore call, hands
// a failure to fail_fs and returns before printing a result, and otherwise formats the value it
// got back. Sorting and limits are passed down to fscore, not applied here, so rows print in the
// order they arrive. Nothing is kept between commands.
std::unexpected<std::string> fail_fs(const FsError& e) { return fail(fs_error_text(e)); }

// Unknown text is not an error: it falls through to Name, and since the match is exact, "Size"
// also sorts by name.
fscore::SortKey sort_key(std::string_view text) {
  if (text == "size") return fscore::SortKey::Size;
  if (text == "mtime") return fscore::SortKey::Mtime;
  if (text == "type") return fscore::SortKey::Type;
  return fscore::SortKey::Name;
}

// Both forms are five characters wide, which keeps the columns after them aligned.
std::string_view dir_mark(bool is_dir) { return is_dir ? "<DIR>" : "     "; }

}  // namespace

RunResult run_open(const Open& c) {
  auto r = fscore::open_path(c.path, c.reveal);
  if (!r) return fail_fs(r.error());
  out("已打开 " + c.path);
  return {};
}

RunResult run_trash(const Trash& c) {
  auto r = fscore::trash_delete(c.path);
  if (!r) return fail_fs(r.error());
  out("已移入回收站 " + c.path);
  return {};
}

RunResult run_search(const Search& c) {
  const uint64_t limit = c.limit.value_or(fscore::kSearchCmdHits);
  auto r = fscore::search_dir(c.dir, c.query, static_cast<size_t>(limit), c.all);
  if (!r) return fail_fs(r.error());
  for (const SearchHit& h : r->hits) out(fmt::format("{} {}", dir_mark(h.isDir), h.path));
  if (r->truncated) out("（命中超上限，结果截断）");
  // Counts the rows printed above, so after a truncated search it is not the total number of
  // matches.
  out(fmt::format("{} 项", r->hits.size()));
  return {};
}

RunResult run_preview(const Preview& c) {
  auto head = fscore::read_text_head(c.path);
  if (!head) return fail_fs(head.error());
  // A binary file counts as success: the note replaces the text and the command ends without an
  // error.
  if (head->binary) {
    out("[二进制文件，不预览文本]");
    return {};
  }
  out(head->text);
  if (head->truncated) out("…（已截断）");
  return {};
}

RunResult run_rename_one(const RenameOne& c) {
  auto to = fscore::rename_entry(c.dir, c.old_name, c.new_name);
  if (!to) return fail_fs(to.error());
  out(c.old_name + " → " + *to);
  return {};
}

RunResult run_list(const List& c) {
  // Only the exact word "desc" sets the direction flag; other text passes false.
  auto listing = fscore::list_dir(c.path, c.all, sort_key(c.sort), c.dir == "desc", c.limit);
  if (!listing) return fail_fs(listing.error());
  out(fmt::format("{}  ({} items{}{}, {} ms)", listing->path, listing->entries.size(),
                  listing->truncated ? ", TRUNCATED" : "", c.all ? ", all" : "", listing->readMs));
  // One buffer serves the rows in turn. Without the clear below, each row would repeat those
  // before it.
  std::string line;
  for (const Entry& e : listing->entries) {
    line.clear();
    line.append(dir_mark(e.isDir)).append(e.isHidden ? " H" : "  ").append(" ");
    line.append(pad_left(size_text(e.size), 10)).append("  ");
    line.append(time_text(e.mtimeMs)).append("  ").append(e.name);
    out(line);
  }
  return {};
}

RunResult run_transfer(const Transfer& c) {
  // Only the exact word "move" moves; another action copies and leaves the source in place.
  auto dest = c.action == "move" ? fscore::move_path(c.src, c.dest, c.overwrite)
                                 : fscore::copy_path(c.src, c.dest, c.overwrite);
  if (!dest) return fail_fs(dest.error());
  out(c.action + " → " + *dest);
  return {};
}

}  // namespace tw::cli
