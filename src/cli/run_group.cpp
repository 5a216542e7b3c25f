// The side-bar group family: groups and their items. Confirmations repeat
// the ids and paths as typed; only "add" reads the new group back.
#include <fmt/format.h>

#include "cli/run_families.h"
#include "store/side_groups.h"

namespace tw::cli {

// Edits the side-bar groups in the store and the paths inside them. Rename, remove and the two
// item commands hand the store's result and a ready line to confirm. Adding cannot, because its
// line shows an id that the command was not given and must read from the returned state. Listing
// prints each group with its paths indented below it.
RunResult group_list(const StateStore& store, const GroupList&) {
  const AppState s = store.load();
  if (s.sideGroups.empty()) out("（无自定义分组；group add <name> 新建）");
  for (const SideGroup& g : s.sideGroups) {
    out(fmt::format("{} [{}]", g.id, g.name));
    for (const SideGroupItem& it : g.items) out("    " + it.path);
  }
  return {};
}

RunResult group_add(const StateStore& store, const GroupAdd& c) {
  const AppState s = TRY(store_result(state::side_group_add(store, c.name)));
  // back() on an empty vector is undefined, so this check has to come first.
  if (s.sideGroups.empty()) return fail("internal: group missing");
  // Relies on side_group_add putting the new group last. The reference points into s, which must
  // stay alive until the line is printed.
  const SideGroup& g = s.sideGroups.back();
  out(fmt::format("已新建分组 {} [{}]", g.id, g.name));
  return {};
}

RunResult group_rename(const StateStore& store, const GroupRename& c) {
  return confirm(state::side_group_rename(store, c.id, c.name), fmt::format("已重命名 {} → {}", c.id, c.name));
}

RunResult group_remove(const StateStore& store, const GroupRemove& c) {
  return confirm(state::side_group_remove(store, c.id), "已删除分组 " + c.id);
}

RunResult group_item_add(const StateStore& store, const GroupItemAdd& c) {
  return confirm(state::side_group_item_add(store, c.id, c.path), fmt::format("已入组 {}: {}", c.id, c.path));
}

RunResult group_item_remove(const StateStore& store, const GroupItemRemove& c) {
  return confirm(state::side_group_item_remove(store, c.id, c.path), fmt::format("已出组 {}: {}", c.id, c.path));
}

}  // namespace tw::cli
