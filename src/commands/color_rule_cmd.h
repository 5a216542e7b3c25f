// Commands of the colour rules and their error wrapper.
#pragma once

#include <expected>
#include <string>

#include "commands/cmd_error.h"
#include "services/app.h"
#include "store/color_rule.h"

namespace tw {

// The `rule` argument: all four texts required (also as an array of four).
struct ColorRuleIn {
  std::string id;
  std::string kind;
  std::string value;
  std::string color;
};
TW_JSON_RECORD_AS(ColorRuleIn, "ColorRuleIn", json::required("id", &ColorRuleIn::id),
                  json::required("kind", &ColorRuleIn::kind), json::required("value", &ColorRuleIn::value),
                  json::required("color", &ColorRuleIn::color));

namespace color_rule {

// Same code and message, after one "color rule command error" warning.
CmdError color_err(state::ShelfError e);

// Each checks the rule before the store is opened.
std::expected<AppState, CmdError> color_add_cmd(const AppHandle& app, ColorRuleIn rule);
std::expected<AppState, CmdError> color_update_cmd(const AppHandle& app, std::string id, ColorRuleIn rule);
std::expected<AppState, CmdError> color_remove_cmd(const AppHandle& app, std::string id);
std::expected<AppState, CmdError> color_move_cmd(const AppHandle& app, std::string id, bool up);

}  // namespace color_rule
}  // namespace tw
