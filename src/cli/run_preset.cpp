// The view-preset family: named sets of view settings, numbered by the store.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/run_families.h"
#include "store/view_presets.h"
#include "support/text.h"

namespace tw::cli {

namespace {

// "size, ,mtime" → size, mtime: pieces trimmed, empty ones dropped.
std::vector<std::string> column_list(std::string_view text) {
  std::vector<std::string> cols;
  // Steps from comma to comma: for "size, ,mtime" the start goes 0, 5, 7, and the blank piece at 5
  // is trimmed to nothing and dropped.
  for (size_t at = 0;;) {
    const size_t comma = text.find(',', at);
    // Without a further comma, npos as the length takes the rest. After a trailing comma the start
    // equals the size, which substr accepts and answers with an empty piece.
    const std::string_view piece = text::trim(text.substr(at, comma == std::string_view::npos ? comma : comma - at));
    if (!piece.empty()) cols.emplace_back(piece);
    // Comes after the piece is stored, so the last one is kept, and before the step, where npos +
    // 1 would wrap to 0 and start over.
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return cols;
}

}  // namespace

RunResult preset_list(const StateStore& store, const PresetList&) {
  const AppState s = store.load();
  if (s.viewPresets.empty()) out("（无视图预设；preset add <name> --view ... 新建）");
  // Columns size and mtime print as "size+mtime".
  for (const ViewPreset& p : s.viewPresets)
    out(fmt::format("{} [{}] view={} sort={}:{} group={} columns={}", p.id, p.name, p.viewMode, p.sortBy, p.sortDir,
                    p.groupBy, fmt::join(p.columns, "+")));
  return {};
}

RunResult preset_add(const StateStore& store, const PresetAdd& c) {
  // Name and id stay unset here: the name is passed separately and the id is read back afterwards.
  ViewPreset p;
  p.viewMode = c.view;
  p.sortBy = c.sort;
  p.sortDir = c.dir;
  p.groupBy = c.group;
  p.columns = column_list(c.columns);
  const AppState s = TRY(store_result(state::preset_add(store, c.name, p)));
  // Guards back(), which also relies on the store putting the new preset last.
  if (s.viewPresets.empty()) return fail("internal: preset missing");
  out(fmt::format("已新建预设 {} [{}]", s.viewPresets.back().id, s.viewPresets.back().name));
  return {};
}

RunResult preset_rename(const StateStore& store, const PresetRename& c) {
  return confirm(state::preset_rename(store, c.id, c.name), fmt::format("已重命名 {} → {}", c.id, c.name));
}

RunResult preset_remove(const StateStore& store, const PresetRemove& c) {
  return confirm(state::preset_remove(store, c.id), "已删除预设 " + c.id);
}

}  // namespace tw::cli
