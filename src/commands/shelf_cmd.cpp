/*
 * Passes shelf requests on to the state store and answers with the application state or a
 * converted error. Failures of probing and adding keep their own code, while removing and clearing
 * fail with plain text and get the code "io".
 */
#include "commands/shelf_cmd.h"

#include "commands/commands.h"
#include "support/log.h"
#include "support/try.h"

namespace tw::shelf {

namespace {
constexpr std::string_view kTarget = "tarnwick::shelf";
constexpr std::string_view kFeature = "shelf command error";
}  // namespace

CmdError shelf_err(state::ShelfError e) { return CmdError::wrap(std::move(e), kTarget, kFeature); }

CmdError io_err(std::string message) {
  // The warning must come first, because the next line moves the message away.
  log::warn(kTarget, kFeature, {{"message", message}});
  return CmdError{"io", std::move(message)};
}

std::expected<AppState, CmdError> shelf_add_cmd(const AppHandle& app, std::vector<std::string> paths) {
  std::vector<ShelfItem> items;
  items.reserve(paths.size());
  for (const auto& p : paths) {
    // One failing path ends the call: with three paths and a bad second one, nothing is added.
    auto item = state::probe_shelf_item(p);
    if (!item) return std::unexpected(shelf_err(std::move(item).error()));
    items.push_back(std::move(*item));
  }
  return map_error(state::shelf_add(commands::store(app), items), shelf_err);
}

std::expected<AppState, CmdError> shelf_remove_cmd(const AppHandle& app, std::vector<std::string> paths) {
  return map_error(state::shelf_remove(commands::store(app), paths), io_err);
}

std::expected<AppState, CmdError> shelf_clear_cmd(const AppHandle& app) {
  return map_error(state::shelf_clear(commands::store(app)), io_err);
}

}  // namespace tw::shelf
