/*
 * Bodies of the four colour rule commands: each opens the store for one call, passes the change to
 * the state layer and answers with the state it returns or with a logged error. Adding and
 * updating validate the rule first, so a refused rule never gets as far as the store.
 */
#include "commands/color_rule_cmd.h"

#include "commands/commands.h"
#include "support/try.h"

namespace tw::color_rule {

namespace {
ColorRule rule_of(ColorRuleIn in) {
  return ColorRule{std::move(in.id), std::move(in.kind), std::move(in.value), std::move(in.color)};
}
}  // namespace

CmdError color_err(state::ShelfError e) {
  return CmdError::wrap(std::move(e), "tarnwick::color_rule", "color rule command error");
}

std::expected<AppState, CmdError> color_add_cmd(const AppHandle& app, ColorRuleIn in) {
  ColorRule rule = rule_of(std::move(in));
  if (auto ok = state::validate_color_rule(rule); !ok) return std::unexpected(color_err(std::move(ok).error()));
  return map_error(state::color_add(commands::store(app), rule), color_err);
}

std::expected<AppState, CmdError> color_update_cmd(const AppHandle& app, std::string id, ColorRuleIn in) {
  ColorRule rule = rule_of(std::move(in));
  // The separate id argument wins over the one inside the rule: with id "a" and a rule that says
  // "b", "a" is validated and updated.
  rule.id = id;
  if (auto ok = state::validate_color_rule(rule); !ok) return std::unexpected(color_err(std::move(ok).error()));
  return map_error(state::color_update(commands::store(app), id, std::move(rule)), color_err);
}

std::expected<AppState, CmdError> color_remove_cmd(const AppHandle& app, std::string id) {
  return map_error(state::color_remove(commands::store(app), id), color_err);
}

std::expected<AppState, CmdError> color_move_cmd(const AppHandle& app, std::string id, bool up) {
  return map_error(state::color_move(commands::store(app), id, up), color_err);
}

}  // namespace tw::color_rule
