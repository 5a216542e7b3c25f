/*
 * Adds, renames and removes the view presets held in AppState. Names and view settings are checked
 * first, so bad input returns before a store cycle starts. The change itself runs as a callback on
 * the state, which yields either a log entry or a ShelfError.
 */
#include "store/view_presets.h"

#include <algorithm>

#include "store/side_groups.h"
#include "store/state_ops.h"
#include "support/text.h"

namespace tw {

namespace {
using state::ShelfError;
using namespace state::ops;

// Stops at the first value refused and returns that check's error, so a preset with several bad
// values reports only one.
std::expected<void, ShelfError> check_values(const ViewPreset& p) {
  if (auto ok = state::validate_view_mode(p.viewMode); !ok) return ok;
  if (auto ok = state::validate_sort_by(p.sortBy); !ok) return ok;
  if (auto ok = state::validate_sort_dir(p.sortDir); !ok) return ok;
  if (auto ok = state::validate_group_by(p.groupBy); !ok) return ok;
  return state::validate_columns(p.columns);
}

}  // namespace

std::expected<AppState, ShelfError> state::preset_add(const StateStore& store, std::string_view name,
                                                      const ViewPreset& preset) {
  auto cut = state::validate_group_name(name);
  if (!cut) return std::unexpected(cut.error());
  if (auto ok = check_values(preset); !ok) return std::unexpected(ok.error());
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        // Compares the validated name, not the raw argument: with "Work" stored, "work" is refused
        // as a duplicate.
        for (const auto& p : s.viewPresets)
          if (text::iequals_ascii(p.name, *cut))
            return std::unexpected(ShelfError{"preset name exists: " + *cut, "duplicate"});
        // The new number is derived from the ids in this same state, so they are gathered inside
        // the callback.
        std::vector<std::string> ids;
        for (const auto& p : s.viewPresets) ids.push_back(p.id);
        ViewPreset added = preset;
        added.id = "vp-" + std::to_string(state::next_seq(ids, "vp-"));
        added.name = *cut;
        s.viewPresets.push_back(std::move(added));
        // Logs the count after the append: adding to two presets records "3", not the new id.
        return LogEntry{"preset", "add", std::to_string(s.viewPresets.size())};
      },
      save_failed);
}

std::expected<AppState, ShelfError> state::preset_rename(const StateStore& store, const std::string& id,
                                                         std::string_view name) {
  auto cut = state::validate_group_name(name);
  if (!cut) return std::unexpected(cut.error());
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        auto it = std::ranges::find(s.viewPresets, id, &ViewPreset::id);
        if (it == s.viewPresets.end()) return std::unexpected(ShelfError{"preset not found: " + id, "notFound"});
        it->name = *cut;
        return LogEntry{"preset", "rename", id};
      },
      save_failed);
}

std::expected<AppState, ShelfError> state::preset_remove(const StateStore& store, const std::string& id) {
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        // An unknown id erases nothing and still returns a log entry, unlike preset_rename, which
        // answers "notFound".
        std::erase_if(s.viewPresets, [&](const ViewPreset& p) { return p.id == id; });
        return LogEntry{"preset", "remove", id};
      },
      save_failed);
}

}  // namespace tw
