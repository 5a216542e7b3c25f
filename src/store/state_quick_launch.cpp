/*
 * Checks custom launchers and applies changes to the quick-launch record of the stored state. Add
 * and update check the entry before they open a cycle, so a malformed one is refused without
 * reading the state file. Whatever depends on stored data, such as a taken or missing id, is
 * decided inside the callback, on the state just loaded under the folder lock. A refusal there
 * writes nothing; a returned LogEntry makes the cycle save the state along with that record.
 */
#include "store/state_quick_launch.h"

#include <algorithm>

#include "store/state_ops.h"
#include "support/text.h"

namespace tw {

namespace {

using state::ShelfError;
using state::ops::Change;
using state::ops::save_failed;

std::unexpected<ShelfError> refuse(std::string message, const char* code = "invalidEntry") {
  return std::unexpected(ShelfError{std::move(message), code});
}

// Resumes after each closing brace: in "{dir}/{path}" the pairs at 0-4 and 6-11 both pass.
// "{{dir}" gives the inner text "{dir" and is refused, as is "{}"; a '}' with no '{' before it is
// left alone.
std::expected<void, ShelfError> check_placeholders(std::string_view arg) {
  size_t pos = 0;
  while ((pos = arg.find('{', pos)) != std::string_view::npos) {
    size_t close = arg.find('}', pos + 1);
    if (close == std::string_view::npos) return refuse("unbalanced '{' in args");
    std::string_view inner = arg.substr(pos + 1, close - pos - 1);
    if (inner != "path" && inner != "dir")
      return refuse("unknown placeholder {" + std::string(inner) + "} (only {dir}/{path})");
    pos = close + 1;
  }
  return {};
}

}  // namespace

namespace state {

std::expected<void, ShelfError> validate_ql_entry(const QuickLaunchEntry& e) {
  // Beginning with "c-" already rules out leading white space.
  if (!e.id.starts_with("c-") || e.id.size() < 3 || text::trim(e.id).size() != e.id.size())
    return refuse("custom quick launch id must start with 'c-' (no surrounding spaces, len>=3)");
  // Trimming serves the test only; both texts are stored with their surrounding spaces.
  if (text::trim(e.name).empty() || text::trim(e.program).empty()) return refuse("name and program are required");
  if (e.scope != "dir" && e.scope != "file" && e.scope != "both")
    return refuse("scope must be dir|file|both, got: " + e.scope);
  for (const auto& a : e.args)
    if (auto ok = check_placeholders(a); !ok) return ok;
  return {};
}

}  // namespace state

std::expected<AppState, ShelfError> state::ql_custom_add(const StateStore& store, QuickLaunchEntry entry) {
  if (auto ok = state::validate_ql_entry(entry); !ok) return std::unexpected(ok.error());
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        auto& custom = s.quickLaunch.custom;
        for (const auto& e : custom)
          if (e.id == entry.id) return refuse("quick launch id exists: " + entry.id, "duplicate");
        // The move must follow the duplicate loop, which still reads entry.id. The logged detail
        // is the count after the append, so the first launcher logs "1".
        custom.push_back(std::move(entry));
        return LogEntry{"quickLaunch", "add", std::to_string(custom.size())};
      },
      save_failed);
}

std::expected<AppState, ShelfError> state::ql_custom_update(const StateStore& store, const std::string& id,
                                                            QuickLaunchEntry entry) {
  // Set before the check, so the id that is checked is the one stored, and an update cannot rename
  // a launcher.
  entry.id = id;
  if (auto ok = state::validate_ql_entry(entry); !ok) return std::unexpected(ok.error());
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        auto& custom = s.quickLaunch.custom;
        auto it = std::find_if(custom.begin(), custom.end(), [&](const QuickLaunchEntry& e) { return e.id == id; });
        if (it == custom.end()) return refuse("quick launch id not found: " + id, "notFound");
        *it = std::move(entry);
        return LogEntry{"quickLaunch", "update", id};
      },
      save_failed);
}

std::expected<AppState, ShelfError> state::ql_custom_remove(const StateStore& store, const std::string& id) {
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        std::erase_if(s.quickLaunch.custom, [&](const QuickLaunchEntry& e) { return e.id == id; });
        // If the id stayed here, a launcher added later under the same id would already be listed
        // as disabled.
        std::erase(s.quickLaunch.disabled, id);
        return LogEntry{"quickLaunch", "remove", id};
      },
      save_failed);
}

std::expected<AppState, ShelfError> state::ql_set_disabled(const StateStore& store, const std::string& id,
                                                           bool disabled) {
  if (text::trim(id).empty()) return refuse("empty quick launch id");
  return store.cycle<ShelfError>(
      [&](AppState& s) -> Change {
        auto& list = s.quickLaunch.disabled;
        if (disabled) {
          // A repeated disable adds nothing to the list but is still saved and logged.
          if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
          return LogEntry{"quickLaunch", "disable", id};
        }
        std::erase(list, id);
        return LogEntry{"quickLaunch", "enable", id};
      },
      save_failed);
}

}  // namespace tw
