// The shelf family: fill, show, empty, and copy or move the whole shelf
// into one folder. A transfer goes on past a failed item and reports each
// failure on standard error; moved items leave the shelf afterwards.
#include <fmt/format.h>

#include "cli/run_families.h"
#include "files/fs_transfer.h"
#include "store/shelf.h"

namespace tw::cli {

RunResult shelf_add(const StateStore& store, const ShelfAdd& c) {
  // Every path is checked before anything is stored: one bad path adds none.
  std::vector<ShelfItem> items;
  items.reserve(c.paths.size());
  for (const std::string& p : c.paths) items.push_back(TRY(store_result(state::probe_shelf_item(p))));
  const AppState s = TRY(store_result(state::shelf_add(store, items)));
  out(fmt::format("已加入暂存架（共 {} 项）", s.shelf.size()));
  return {};
}

RunResult shelf_list(const StateStore& store, const ShelfList&) {
  const AppState s = store.load();
  if (s.shelf.empty()) {
    out("（暂存架为空；shelf add <path> 加入）");
    return {};
  }
  size_t n = 0;
  for (const ShelfItem& it : s.shelf)
    out(fmt::format("{} {} {}", pad_left(std::to_string(++n), 3), it.isDir ? "<DIR>" : "     ", it.path));
  return {};
}

RunResult shelf_remove(const StateStore& store, const ShelfRemove& c) {
  const AppState s = TRY(plain_result(state::shelf_remove(store, c.paths)));
  out(fmt::format("已移出暂存架（剩 {} 项）", s.shelf.size()));
  return {};
}

RunResult shelf_clear(const StateStore& store, const ShelfClear&) {
  TRY(plain_result(state::shelf_clear(store)));
  out("暂存架已清空");
  return {};
}

RunResult shelf_transfer(const StateStore& store, const ShelfTransfer& c) {
  // One snapshot: the items are those on the shelf when the command began.
  const std::vector<ShelfItem> items = store.load().shelf;
  if (items.empty()) return fail("[emptyShelf] 暂存架为空");
  const bool move = c.action == "move";
  size_t ok = 0, failed = 0;
  std::vector<std::string> moved;
  for (const ShelfItem& it : items) {
    auto dest =
        move ? fscore::move_path(it.path, c.dest, c.overwrite) : fscore::copy_path(it.path, c.dest, c.overwrite);
    if (!dest) {
      ++failed;
      err(fmt::format("  [{}] {}: {}", dest.error().code(), it.path, dest.error().text()));
      continue;
    }
    ++ok;
    if (move) moved.push_back(it.path);
    out(fmt::format("{} → {}", it.name, *dest));
  }
  // Failed items stay on the shelf; the files already moved stay moved.
  if (!moved.empty()) TRY(plain_result(state::shelf_remove(store, moved)));
  out(fmt::format("shelf {} → {} ok, {} failed", c.action, ok, failed));
  if (failed != 0) return fail(fmt::format("{} 项未转移", failed));
  return {};
}

}  // namespace tw::cli
