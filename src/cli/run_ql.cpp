// The quick-launch family: the launchers as detected, starting one on a
// path, and the custom launchers with their enabled state.
#include <algorithm>

#include <fmt/format.h>

#include "cli/run_families.h"
#include "files/quick_launch.h"
#include "store/state_quick_launch.h"

namespace tw::cli {

namespace {

// Lists the launchers, starts one on a path, and maintains the custom entries and the disabled ids
// in the store. Listing and opening hand the stored settings to quick_launch, while add and update
// turn the typed fields into a QuickLaunchEntry, validate it and only then write it. state_word
// tests the enabled flag before detection, so a launcher that is switched off reads as disabled
// even when it is available.
std::string_view state_word(const QlItem& q) {
  if (!q.enabled) return "禁用";
  return q.available ? "可用" : "未检出";
}

}  // namespace

RunResult ql_list(const StateStore& store, const QlList&) {
  for (const QlItem& q : quick_launch::detect_all(store.load().quickLaunch))
    out(fmt::format("{} {} {} {} [{}]", pad_right(q.id, 18), pad_right(q.isBuiltin ? "内置" : "自定义", 4),
                    pad_right(state_word(q), 4), q.name, q.program));
  return {};
}

namespace {

// Filled by position, so the order here must follow that of QuickLaunchEntry.
QuickLaunchEntry entry_of(const QlEntry& e) { return QuickLaunchEntry{e.id, e.name, e.program, e.args, e.scope}; }

}  // namespace

RunResult ql_add(const StateStore& store, const QlAdd& c) {
  QuickLaunchEntry e = entry_of(c.entry);
  // Runs before the entry is moved into the store call; a rejected entry ends the command with
  // nothing written.
  TRY(store_result(state::validate_ql_entry(e)));
  const AppState s = TRY(store_result(state::ql_custom_add(store, std::move(e))));
  out(fmt::format("已添加启动项（自定义共 {} 项）", s.quickLaunch.custom.size()));
  return {};
}

RunResult ql_update(const StateStore& store, const QlUpdate& c) {
  QuickLaunchEntry e = entry_of(c.entry);
  TRY(store_result(state::validate_ql_entry(e)));
  // The id comes from c.entry, not from e: e is given away in the same call, and the order in
  // which arguments are evaluated is not fixed.
  const AppState s = TRY(store_result(state::ql_custom_update(store, c.entry.id, std::move(e))));
  out(fmt::format("已更新启动项 {}（自定义共 {} 项）", c.entry.id, s.quickLaunch.custom.size()));
  return {};
}

RunResult ql_set_enabled(const StateStore& store, const QlSetEnabled& c) {
  // The store keeps the disabled ids, so the wish is inverted: enabled true is passed as false.
  const AppState s = TRY(store_result(state::ql_set_disabled(store, c.id, !c.enabled)));
  // The word printed follows the returned state, not the request.
  const bool off = std::ranges::find(s.quickLaunch.disabled, c.id) != s.quickLaunch.disabled.end();
  out(fmt::format("{} {}", c.id, off ? "已禁用" : "已启用"));
  return {};
}

RunResult ql_open(const StateStore& store, const QlOpen& c) {
  // Started without waiting; nothing is printed on success.
  return op_result(quick_launch::open_with_st(store.load().quickLaunch, c.path, c.id));
}

RunResult ql_remove(const StateStore& store, const QlRemove& c) {
  const AppState s = TRY(store_result(state::ql_custom_remove(store, c.id)));
  out(fmt::format("已删除启动项 {}（自定义剩 {} 项）", c.id, s.quickLaunch.custom.size()));
  return {};
}

}  // namespace tw::cli
