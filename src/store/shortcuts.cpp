/*
 * Checks key combinations and keeps the overrides that bind them to actions. A combination is
 * split at "+", checked and rebuilt in one fixed modifier order before the store cycle; inside the
 * cycle that text is compared with the other actions' bindings. The comparison is plain text
 * equality, so it relies on stored bindings being in normal form too.
 */
#include "store/shortcuts.h"

#include <algorithm>

#include "store/state_ops.h"
#include "support/text.h"

namespace tw {

namespace {
using state::ShelfError;
using namespace state::ops;

// "F" and digits whose value is 1 to 24; leading zeros allowed.
bool function_key(std::string_view k) {
  if (k.size() < 2 || k[0] != 'F') return false;
  std::string_view digits = k.substr(1);
  if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return false;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  // Also bounds the sum below: two digits cannot overflow it. "F007" is down to "7" here and
  // passes; "F0" gives 0 and fails the range.
  if (digits.size() > 2) return false;
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n >= 1 && n <= 24;
}

// Accepted by validate_combo only with a modifier: "Ctrl+a" passes, a bare "a" does not.
bool character_key(std::string_view k) {
  if (k.size() != 1) return false;
  char c = k[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

namespace state {

std::expected<std::string, ShelfError> validate_combo(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    size_t plus = text.find('+', start);
    std::string_view piece = text::trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    // Empty pieces are dropped, so "Ctrl++A" reads as "Ctrl+A" and the plus sign itself cannot be
    // a key.
    if (!piece.empty()) pieces.push_back(piece);
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (pieces.empty()) return invalid("empty combo");
  std::array<bool, COMBO_MODIFIERS.size()> held{};
  // Each piece but the last must be a modifier, spelled exactly and used once. "Ctrl" alone is
  // taken as the key and refused.
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    auto m = std::ranges::find_if(COMBO_MODIFIERS, [&](const char* t) { return pieces[i] == t; });
    if (m == COMBO_MODIFIERS.end() || held[static_cast<size_t>(m - COMBO_MODIFIERS.begin())])
      return invalid("bad modifier: " + std::string(pieces[i]));
    held[static_cast<size_t>(m - COMBO_MODIFIERS.begin())] = true;
  }
  std::string_view key = pieces.back();
  bool modified = pieces.size() > 1;
  if (!one_of(key, NAMED_KEYS) && !function_key(key) && !(modified && character_key(key)))
    return invalid("bad key: " + std::string(key));
  std::string out;
  // Going by the table and not by the input turns "Shift+Ctrl+a" into "Ctrl+Shift+a"; the key
  // keeps its case.
  for (size_t i = 0; i < COMBO_MODIFIERS.size(); ++i)
    if (held[i]) (out += COMBO_MODIFIERS[i]) += '+';
  return out += key;
}

}  // namespace state

std::expected<AppState, ShelfError> state::shortcut_set(const StateStore& store, std::string_view action,
                                                        const std::optional<std::string>& combo) {
  if (!one_of(action, state::SHORTCUT_ACTIONS))
    return invalid("unknown shortcut action: " + std::string(action) + " (one of " +
                   state::list_form(state::SHORTCUT_ACTIONS) + ")");
  // The combination needs no stored data either: refuse it before loading.
  std::optional<std::string> normal;
  if (combo) {
    auto n = state::validate_combo(*combo);
    if (!n) return std::unexpected(n.error());
    normal = std::move(*n);
  }
  const std::string name(action);
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        if (normal) {
          // The action's own binding is skipped, so setting the same combination again succeeds.
          for (const auto& [other, bound] : s.shortcuts)
            if (other != name && bound == *normal)
              return std::unexpected(ShelfError{"combo " + *normal + " already bound to " + other, "duplicate"});
          s.shortcuts[name] = *normal;
        } else {
          s.shortcuts.erase(name);
        }
        return LogEntry{"shortcut", "set", name};
      },
      save_failed);
}

}  // namespace tw
