// The shortcut family: overrides of the rebindable keyboard shortcuts.
#include <fmt/format.h>

#include "cli/run_families.h"
#include "store/shortcuts.h"

namespace tw::cli {

namespace {

// The factory combinations, in the order of the store's action table.
constexpr std::array<const char*, 7> kFactory = {"F2", "F5", "Backspace", "Ctrl+C", "Ctrl+X", "Ctrl+V", "Ctrl+A"};
static_assert(kFactory.size() == state::SHORTCUT_ACTIONS.size());

}  // namespace

RunResult shortcut_list(const StateStore& store, const ShortcutList&) {
  const AppState s = store.load();
  out(fmt::format("{} {} 说明", pad_right("动作", 12), pad_right("当前", 16)));
  for (size_t i = 0; i < kFactory.size(); ++i) {
    const auto it = s.shortcuts.find(state::SHORTCUT_ACTIONS[i]);
    const bool custom = it != s.shortcuts.end();
    out(fmt::format("{} {} 出厂默认{}", pad_right(state::SHORTCUT_ACTIONS[i], 12),
                    pad_right(custom ? std::string_view(it->second) : kFactory[i], 16), custom ? " (自定义)" : ""));
  }
  return {};
}

RunResult shortcut_set(const StateStore& store, const ShortcutSet& c) {
  // A malformed combination is refused before the state is read.
  std::string combo = TRY(store_result(state::validate_combo(c.combo)));
  const AppState s = TRY(store_result(state::shortcut_set(store, c.action, combo)));
  out(fmt::format("{0} → {1}（覆盖 {2} 项；shortcut clear {0} 恢复默认）", c.action, combo, s.shortcuts.size()));
  return {};
}

RunResult shortcut_clear(const StateStore& store, const ShortcutClear& c) {
  const AppState s = TRY(store_result(state::shortcut_set(store, c.action, std::nullopt)));
  out(fmt::format("{} 已恢复默认（剩余覆盖 {} 项）", c.action, s.shortcuts.size()));
  return {};
}

}  // namespace tw::cli
