/*
 * Keeps named groups of local paths in the stored state. Names and new paths are checked before
 * the store cycle; what depends on the loaded groups, such as the next id, duplicates and the item
 * cap, is settled inside it. Items are matched by path key within their own group, so one path may
 * sit in several groups.
 */
#include "store/side_groups.h"

#include <algorithm>

#include "files/fscore.h"
#include "remote/remote.h"
#include "store/state_ops.h"
#include "support/os.h"
#include "support/text.h"

namespace tw {

namespace {
using state::ShelfError;
using namespace state::ops;

// Counted in code points, not bytes, so 40 two-byte letters pass. The error text in
// validate_group_name spells the number out and must change with it.
constexpr size_t kMaxNameChars = 40;

std::unexpected<ShelfError> group_not_found(const std::string& id) {
  return std::unexpected(ShelfError{"group not found: " + id, "notFound"});
}

// Gives the first match or null. The pointer goes into the vector, so it holds only until groups
// are added or removed.
SideGroup* find_group(AppState& s, const std::string& id) {
  auto it = std::ranges::find(s.sideGroups, id, &SideGroup::id);
  return it == s.sideGroups.end() ? nullptr : &*it;
}

// The number after `prefix`: an optional "+", then only digits, at most 2^32-1.
std::optional<uint32_t> seq_number(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  std::string_view rest = id.substr(prefix.size());
  // "sg-+7" counts as 7 for the prefix "sg-", while "sg-" and "sg-7a" count as no number.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so n is at most 4294967295 before the next step, and ten times
    // that plus 9 still fits in 64 bits.
    if (n > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(n);
}

}  // namespace

namespace state {

std::expected<std::string, ShelfError> validate_group_name(std::string_view name) {
  std::string_view cut = text::trim(name);
  size_t n = text::code_points(cut);
  if (n < 1 || n > kMaxNameChars) return std::unexpected(ShelfError{"group name required (≤40 chars)", "invalidEntry"});
  return std::string(cut);
}

uint32_t next_seq(const std::vector<std::string>& ids, std::string_view prefix) {
  std::vector<uint32_t> used;
  for (const auto& id : ids)
    if (auto n = seq_number(id, prefix)) used.push_back(*n);
  if (used.empty()) return 1;
  uint32_t top = *std::ranges::max_element(used);
  // Gaps are not filled: 1 and 3 give 4. Once the id with the largest number is gone from the
  // list, that number can be given out again.
  if (top < UINT32_MAX) return top + 1;
  // No number after the largest: take the smallest free one. Fewer ids than
  // numbers exist, so there always is one.
  std::ranges::sort(used);
  uint32_t want = 1;
  // The numbers are sorted, so one pass is enough: 1, 2, 2, 4, 4294967295 moves `want` to 3,
  // passes the repeated 2 and stops at 4, giving 3. A 0 is passed over, since `want` starts at 1.
  for (uint32_t n : used) {
    if (n > want) break;
    if (n == want) ++want;
  }
  return want;
}

}  // namespace state

std::expected<AppState, ShelfError> state::side_group_add(const StateStore& store, std::string_view name) {
  auto cut = state::validate_group_name(name);
  if (!cut) return std::unexpected(cut.error());
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        std::vector<std::string> ids;
        for (const auto& g : s.sideGroups) ids.push_back(g.id);
        // Worked out inside the cycle, because it needs the ids of the groups as loaded.
        uint32_t n = state::next_seq(ids, "sg-");
        s.sideGroups.push_back(SideGroup{"sg-" + std::to_string(n), *cut, {}});
        return LogEntry{"sideGroup", "add", std::to_string(s.sideGroups.size())};
      },
      save_failed);
}

std::expected<AppState, ShelfError> state::side_group_rename(const StateStore& store, const std::string& id,
                                                             std::string_view name) {
  auto cut = state::validate_group_name(name);
  if (!cut) return std::unexpected(cut.error());
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        SideGroup* g = find_group(s, id);
        if (!g) return group_not_found(id);
        g->name = *cut;
        return LogEntry{"sideGroup", "rename", id};
      },
      save_failed);
}

std::expected<AppState, ShelfError> state::side_group_remove(const StateStore& store, const std::string& id) {
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        // An unknown id is no error here, unlike in rename and the item calls.
        std::erase_if(s.sideGroups, [&](const SideGroup& g) { return g.id == id; });
        return LogEntry{"sideGroup", "remove", id};
      },
      save_failed);
}

std::expected<AppState, ShelfError> state::side_group_item_add(const StateStore& store, const std::string& id,
                                                               std::string_view path) {
  std::string cut(fscore::exact_or_trimmed(path));
  if (cut.empty() || remote::is_remote(cut))
    return std::unexpected(ShelfError{"bad group item path: " + cut, "invalidPath"});
  // The message comes from the system error, the code from the file layer's classes, so callers
  // can tell failures apart without reading the text.
  if (auto st = os::stat(cut); !st)
    return std::unexpected(ShelfError{os::error_text(st.error()), std::string(fscore::classify(st.error()).code())});
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        SideGroup* g = find_group(s, id);
        if (!g) return group_not_found(id);
        const std::string key = path_key(cut);
        for (const auto& item : g->items)
          if (path_key(item.path) == key) return std::nullopt;  // already there: nothing written
        // Tested after the duplicates, so adding an item that is already there succeeds in a full
        // group.
        if (g->items.size() >= state::GROUP_ITEM_CAP)
          return std::unexpected(
              ShelfError{"group cap " + std::to_string(state::GROUP_ITEM_CAP) + " reached", "groupFull"});
        g->items.push_back(SideGroupItem{cut, state::display_name(cut)});
        return LogEntry{"sideGroup", "itemAdd", id};
      },
      save_failed);
}

std::expected<AppState, ShelfError> state::side_group_item_remove(const StateStore& store, const std::string& id,
                                                                  const std::string& path) {
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        SideGroup* g = find_group(s, id);
        if (!g) return group_not_found(id);
        const std::string key = path_key(path);
        // The disk is not consulted, so an item whose file is gone can be removed. An absent item
        // is no error, but an absent group is.
        std::erase_if(g->items, [&](const SideGroupItem& item) { return path_key(item.path) == key; });
        return LogEntry{"sideGroup", "itemRemove", id};
      },
      save_failed);
}

}  // namespace tw
