/*
 * Keeps the ordered list of colour rules in the stored state. Adding and updating first pass the
 * rule through the validator, which needs no stored data; then, like removing and moving, they
 * change the list inside one store cycle. The order of the vector decides which rule wins, so
 * nothing here sorts it.
 */
#include "store/color_rule.h"

#include <algorithm>

#include "store/state_ops.h"
#include "support/text.h"

namespace tw {

namespace {
using state::ShelfError;
using namespace state::ops;

std::unexpected<ShelfError> rule_not_found(const std::string& id) {
  return std::unexpected(ShelfError{"color rule id not found: " + id, "notFound"});
}

}  // namespace

namespace state {

// The rule is tested but not rewritten, so it is stored as the caller gave it. Kinds hidden and
// readonly pass with whatever value they carry.
std::expected<void, ShelfError> validate_color_rule(const ColorRule& rule) {
  if (!one_of(rule.kind, COLOR_KINDS)) return invalid("kind must be ext|hidden|readonly|path, got: " + rule.kind);
  if (!one_of(rule.color, COLOR_NAMES)) return invalid("color must be one of " + list_form(COLOR_NAMES));
  if (rule.id.empty() || text::trim(rule.id) != rule.id) return invalid("rule id required (no surrounding spaces)");
  if (rule.kind == "path" && text::trim(rule.value).empty()) return invalid("path rule requires a value");
  if (rule.kind == "ext") {
    // Trimmed first, then all leading dots go: " ..txt" leaves "txt", while "." leaves nothing and
    // is refused.
    std::string_view ext = text::trim(rule.value);
    while (ext.starts_with('.')) ext.remove_prefix(1);
    if (ext.empty()) return invalid("ext rule requires a value");
  }
  return {};
}

}  // namespace state

std::expected<AppState, ShelfError> state::color_add(const StateStore& store, const ColorRule& rule) {
  if (auto ok = state::validate_color_rule(rule); !ok) return std::unexpected(ok.error());
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        // Ids must stay unique, because update and move act on the first match only.
        if (std::ranges::find(s.colorRules, rule.id, &ColorRule::id) != s.colorRules.end())
          return std::unexpected(ShelfError{"color rule id exists: " + rule.id, "duplicate"});
        s.colorRules.push_back(rule);
        return LogEntry{"colorRule", "add", std::to_string(s.colorRules.size())};
      },
      save_failed);
}

std::expected<AppState, ShelfError> state::color_update(const StateStore& store, const std::string& id,
                                                        ColorRule rule) {
  // Set before the check, so an empty or padded `id` is refused as a bad entry rather than looked
  // up.
  rule.id = id;
  if (auto ok = state::validate_color_rule(rule); !ok) return std::unexpected(ok.error());
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        auto it = std::ranges::find(s.colorRules, id, &ColorRule::id);
        if (it == s.colorRules.end()) return rule_not_found(id);
        *it = rule;
        return LogEntry{"colorRule", "update", id};
      },
      save_failed);
}

std::expected<AppState, ShelfError> state::color_remove(const StateStore& store, const std::string& id) {
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        // An id that is not in the list is no error here, unlike in update and move.
        std::erase_if(s.colorRules, [&](const ColorRule& r) { return r.id == id; });
        return LogEntry{"colorRule", "remove", id};
      },
      save_failed);
}

std::expected<AppState, ShelfError> state::color_move(const StateStore& store, const std::string& id, bool up) {
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        auto it = std::ranges::find(s.colorRules, id, &ColorRule::id);
        if (it == s.colorRules.end()) return rule_not_found(id);
        // At either end nothing moves and the call still succeeds. With a, b, c, moving c up gives
        // a, c, b; moving c down leaves the list alone.
        if (up && it != s.colorRules.begin()) std::iter_swap(it, it - 1);
        if (!up && it + 1 != s.colorRules.end()) std::iter_swap(it, it + 1);
        return LogEntry{"colorRule", up ? "moveUp" : "moveDown", id};
      },
      save_failed);
}

}  // namespace tw
