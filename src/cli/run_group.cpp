// The side-bar group family: groups and their items. Confirmations repeat
// the ids and paths as typed; only "add" reads the new group back.
#include <fmt/format.h>

#include "cli/run_families.h"
#include "store/side_groups.h"

namespace tw::cli {

namespace {

RunResult group_list(const StateStore& store) {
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
  if (s.sideGroups.empty()) return fail("internal: group missing");
  const SideGroup& g = s.sideGroups.back();
  out(fmt::format("已新建分组 {} [{}]", g.id, g.name));
  return {};
}

}  // namespace

RunResult run_group(const StateStore& store, const Group& c) {
  return std::visit(Overloaded{
                        [&](const GroupList&) { return group_list(store); },
                        [&](const GroupAdd& a) { return group_add(store, a); },
                        [&](const GroupRename& r) -> RunResult {
                          TRY(store_result(state::side_group_rename(store, r.id, r.name)));
                          out(fmt::format("已重命名 {} → {}", r.id, r.name));
                          return {};
                        },
                        [&](const GroupRemove& r) -> RunResult {
                          TRY(store_result(state::side_group_remove(store, r.id)));
                          out("已删除分组 " + r.id);
                          return {};
                        },
                        [&](const GroupItemAdd& a) -> RunResult {
                          TRY(store_result(state::side_group_item_add(store, a.id, a.path)));
                          out(fmt::format("已入组 {}: {}", a.id, a.path));
                          return {};
                        },
                        [&](const GroupItemRemove& r) -> RunResult {
                          TRY(store_result(state::side_group_item_remove(store, r.id, r.path)));
                          out(fmt::format("已出组 {}: {}", r.id, r.path));
                          return {};
                        },
                    },
                    c.sub);
}

}  // namespace tw::cli
