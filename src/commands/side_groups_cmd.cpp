/*
 * Runs the side-bar group commands, each as one store operation on a store obtained for that call.
 * Every failure goes through the same wrapper, which logs it before it is returned.
 */
#include "commands/side_groups_cmd.h"

#include "commands/commands.h"
#include "support/try.h"

namespace tw::side_groups {

CmdError sg_err(state::ShelfError e) {
  return CmdError::wrap(std::move(e), "tarnwick::side_groups", "side group command error");
}

std::expected<AppState, CmdError> side_group_add_cmd(const AppHandle& app, std::string name) {
  return map_error(state::side_group_add(commands::store(app), name), sg_err);
}

std::expected<AppState, CmdError> side_group_rename_cmd(const AppHandle& app, std::string id, std::string name) {
  // The id and the name are both strings here, so keep their order in step with the store
  // function; a swap could compile unnoticed.
  return map_error(state::side_group_rename(commands::store(app), id, name), sg_err);
}

std::expected<AppState, CmdError> side_group_remove_cmd(const AppHandle& app, std::string id) {
  return map_error(state::side_group_remove(commands::store(app), id), sg_err);
}

std::expected<AppState, CmdError> side_group_item_add_cmd(const AppHandle& app, std::string id, std::string path) {
  // The id picks the group and the path is the item within it.
  return map_error(state::side_group_item_add(commands::store(app), id, path), sg_err);
}

std::expected<AppState, CmdError> side_group_item_remove_cmd(const AppHandle& app, std::string id, std::string path) {
  return map_error(state::side_group_item_remove(commands::store(app), id, path), sg_err);
}

}  // namespace tw::side_groups
