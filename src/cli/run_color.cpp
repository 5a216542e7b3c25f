// The colour-rule family: rules in priority order, first match wins.
#include <fmt/format.h>

#include "cli/run_families.h"
#include "store/color_rule.h"

namespace tw::cli {

namespace {

ColorRule rule_of(const ColorFields& f) { return ColorRule{f.id, f.kind, f.value, f.color}; }

RunResult color_list(const StateStore& store) {
  const AppState s = store.load();
  if (s.colorRules.empty()) out("（无着色规则；color add <id> <kind> <value> <color> 添加）");
  size_t n = 0;
  for (const ColorRule& r : s.colorRules)
    out(fmt::format("{}. {} {} {} {}", pad_left(std::to_string(++n), 2), pad_right(r.id, 10), pad_right(r.kind, 9),
                    pad_right(r.value, 20), r.color));
  return {};
}

}  // namespace

RunResult run_color(const StateStore& store, const Color& c) {
  return std::visit(
      Overloaded{
          [&](const ColorList&) { return color_list(store); },
          [&](const ColorAdd& a) -> RunResult {
            const AppState s = TRY(store_result(state::color_add(store, rule_of(a.rule))));
            out(fmt::format("已添加着色规则（共 {} 条）", s.colorRules.size()));
            return {};
          },
          [&](const ColorUpdate& u) -> RunResult {
            const AppState s = TRY(store_result(state::color_update(store, u.rule.id, rule_of(u.rule))));
            out(fmt::format("已更新着色规则 {}（共 {} 条）", u.rule.id, s.colorRules.size()));
            return {};
          },
          [&](const ColorRemove& r) -> RunResult {
            const AppState s = TRY(store_result(state::color_remove(store, r.id)));
            out(fmt::format("已删除着色规则 {}（剩 {} 条）", r.id, s.colorRules.size()));
            return {};
          },
          [&](const ColorMove& m) -> RunResult {
            // At either end nothing moves; the confirmation reads the same.
            TRY(store_result(state::color_move(store, m.id, m.up)));
            out(fmt::format("已{}着色规则 {}", m.up ? "上移" : "下移", m.id));
            return {};
          },
      },
      c.sub);
}

}  // namespace tw::cli
