// The colour-rule family: rules in priority order, first match wins.
#include <fmt/format.h>

#include "cli/run_families.h"
#include "store/color_rule.h"

namespace tw::cli {

namespace {

// Shows and edits the colour rules held in the store. An edit makes one state::color_* call, and a
// refusal goes back to the caller as console text before anything is printed; add, update and
// remove then report the rule count from the state that call returned. Add and update build their
// rule here, by position, from the fields as typed. Listing loads its own snapshot and prints it
// in stored order.
ColorRule rule_of(const ColorFields& f) { return ColorRule{f.id, f.kind, f.value, f.color}; }

}  // namespace

RunResult color_list(const StateStore& store, const ColorList&) {
  const AppState s = store.load();
  if (s.colorRules.empty()) out("（无着色规则；color add <id> <kind> <value> <color> 添加）");
  // Raised before it is printed, so the first rule is numbered 1.
  size_t n = 0;
  for (const ColorRule& r : s.colorRules)
    out(fmt::format("{}. {} {} {} {}", pad_left(std::to_string(++n), 2), pad_right(r.id, 10), pad_right(r.kind, 9),
                    pad_right(r.value, 20), r.color));
  return {};
}

RunResult color_add(const StateStore& store, const ColorAdd& c) {
  const AppState s = TRY(store_result(state::color_add(store, rule_of(c.rule))));
  out(fmt::format("已添加着色规则（共 {} 条）", s.colorRules.size()));
  return {};
}

RunResult color_update(const StateStore& store, const ColorUpdate& c) {
  // The id goes in twice, to find the rule and inside its replacement, so this command never asks
  // for a change of id.
  const AppState s = TRY(store_result(state::color_update(store, c.rule.id, rule_of(c.rule))));
  out(fmt::format("已更新着色规则 {}（共 {} 条）", c.rule.id, s.colorRules.size()));
  return {};
}

RunResult color_remove(const StateStore& store, const ColorRemove& c) {
  const AppState s = TRY(store_result(state::color_remove(store, c.id)));
  out(fmt::format("已删除着色规则 {}（剩 {} 条）", c.id, s.colorRules.size()));
  return {};
}

RunResult color_move(const StateStore& store, const ColorMove& c) {
  // At either end nothing moves; the confirmation reads the same.
  return confirm(state::color_move(store, c.id, c.up), fmt::format("已{}着色规则 {}", c.up ? "上移" : "下移", c.id));
}

}  // namespace tw::cli
